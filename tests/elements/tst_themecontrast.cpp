// Legibility of both looks, from the colours the theme reads: small text at
// least 4.5:1 against what lies behind it, outlines and focus rings at least
// 3:1 (WCAG 2.1 relative luminance). Each row names where the views put one
// colour over another; a tint is a colour at some opacity over the ground
// beneath, composited as the scene graph does.
#include "themedata.h"

#include <QColor>
#include <QTest>
#include <cmath>

namespace {

// One sheet of colour in a ground. The role is the key looked up in the theme's colour map, and an
// entry written without an opacity, such as {"cardFill"}, is opaque.
struct Layer
{
    const char *role;
    double alpha = 1.0;
};

// One expectation: the ink must reach the minimum ratio against its composited ground. The
// pointers refer to string literals, so a pair can be copied freely and owns no text.
struct Pair
{
    const char *where;
    const char *ink;
    // The list must not be empty. The lowest layer is taken as opaque, whatever its alpha says,
    // because nothing lies beneath it to mix with.
    QList<Layer> ground; // bottom first
    double minimum;
};

constexpr double kText = 4.5;
constexpr double kOutline = 3.0;

// Turns an sRGB channel in the range 0 to 1 into linear light. Very dark values follow a straight
// line, the others a power curve: 0.5 gives (0.555 / 1.055) to the power 2.4, about 0.214, so a
// middle value carries far less than half the light.
double channel(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The three weights add up to 1, so white has luminance 1 and black 0, and green counts the most.
double luminance(const QColor &c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The lighter colour always goes on top of the fraction, so the order of the arguments does not
// matter and the result is never below 1. The added 0.05 also keeps the divisor from being zero
// for black.
double ratio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Source-over mixing for an opaque ground: the result is opaque too, and an alpha held in the top
// colour itself is not looked at.
QColor over(const QColor &top, double alpha, const QColor &below)
{
    // Rounds to whole steps of 1/255, so that the ratio is taken from a colour a screen with 8
    // bits a channel can show, not from one between two steps.
    const auto mix = [&](double t, double b) {
        return std::round((t * alpha + b * (1 - alpha)) * 255) / 255;
    };
    return QColor::fromRgbF(mix(top.redF(), below.redF()), mix(top.greenF(), below.greenF()),
                            mix(top.blueF(), below.blueF()));
}

// Every level of the logs page in its colour: its tag on a card, its chip
// when chosen on the page.
QList<Pair> levelPairs()
{
    QList<Pair> out;
    // The level colour is both the ink and the tint beneath it, so a stronger tint draws the
    // ground towards the text and lowers the ratio. Four levels with three rows apiece make twelve
    // pairs.
    for (const char *level : {"blue", "orange", "red", "green"}) {
        out.append({"log tag on a card", level, {{"cardFill"}, {level, 0.12}}, kText});
        out.append({"chosen level chip on the page", level, {{"windowBackground"}, {level, 0.15}}, kText});
        // The outline is measured against the bare page around the chip, not against the chip's
        // own tint.
        out.append({"outline of a chosen level chip", level, {{"windowBackground"}}, kOutline});
    }
    return out;
}

QList<Pair> pairs()
{
    // The same two colours may stand in more than one row with different limits: primary on
    // windowBackground needs 4.5 as the label of a text button but 3 as a focus ring. Changing a
    // theme colour therefore has to satisfy the strictest row that uses it.
    QList<Pair> out = {
        // Texts of the pages.
        {"text on the page", "onSurface", {{"windowBackground"}}, kText},
        {"text on a card", "onSurface", {{"cardFill"}}, kText},
        {"muted text on the page", "onSurfaceVariant", {{"windowBackground"}}, kText},
        {"muted text on a card", "onSurfaceVariant", {{"cardFill"}}, kText},
        {"muted text in the side navigation", "onSurfaceVariant", {{"surfaceContainerLow"}}, kText},
        {"muted text in a dialog", "onSurfaceVariant", {{"surfaceContainerHigh"}}, kText},
        {"chosen navigation item", "primary", {{"surfaceContainerLow"}, {"primary", 0.12}}, kText},
        {"progress text on a card", "primary", {{"cardFill"}}, kText},
        {"field error on a card", "error", {{"cardFill"}}, kText},
        {"error in a dialog", "error", {{"surfaceContainerHigh"}}, kText},
        {"drop-down and menu entry", "onSurface", {{"surfaceContainer"}, {"onSurface", 0.08}}, kText},
        // Buttons, enabled and disabled ("同步中...", "测试中...").
        {"text button on the page", "primary", {{"windowBackground"}}, kText},
        {"text button in a dialog", "primary", {{"surfaceContainerHigh"}}, kText},
        {"filled button", "onPrimary", {{"primary"}}, kText},
        {"tonal button", "onSecondaryContainer", {{"secondaryContainer"}}, kText},
        {"button of a destructive action", "onStatusFill", {{"redFill"}}, kText},
        {"disabled button on the page",
         "onSurfaceVariant",
         {{"windowBackground"}, {"onSurface", 0.12}},
         kText},
        {"disabled button on a card", "onSurfaceVariant", {{"cardFill"}, {"onSurface", 0.12}}, kText},
        {"red text button on the page", "red", {{"windowBackground"}}, kText},
        {"red menu entry", "red", {{"surfaceContainer"}}, kText},
        // Tags, chips and badges.
        {"tag and bucket chip", "onSurfaceVariant", {{"surfaceContainerHighest"}}, kText},
        {"tag 未设置", "onTertiaryContainer", {{"tertiaryContainer"}}, kText},
        {"filter chip not chosen", "onSurfaceVariant", {{"surfaceContainerHighest"}}, kText},
        {"chosen chip 全部级别", "primary", {{"windowBackground"}, {"primary", 0.15}}, kText},
        {"chosen setting chip", "primary", {{"windowBackground"}, {"primary", 0.12}}, kText},
        {"chosen dialog option", "primary", {{"surfaceContainerHigh"}, {"primary", 0.10}}, kText},
        {"upload badge", "blue", {{"cardFill"}}, kText},
        {"download badge", "green", {{"cardFill"}}, kText},
        {"skip badge", "grey", {{"cardFill"}}, kText},
        // Errors and messages.
        {"error box", "red", {{"cardFill"}, {"red", 0.08}}, kText},
        {"message bar", "inverseOnSurface", {{"inverseSurface"}}, kText},
        {"message bar of an error", "onStatusFill", {{"redFill"}}, kText},
        {"message bar of a success", "onStatusFill", {{"greenFill"}}, kText},
        // Outlines, marks and focus rings.
        {"card outline against the page", "cardBorder", {{"windowBackground"}}, kOutline},
        {"card outline against the card", "cardBorder", {{"cardFill"}}, kOutline},
        {"field outline on a card", "outline", {{"cardFill"}}, kOutline},
        {"field outline on the page", "outline", {{"windowBackground"}}, kOutline},
        {"option and chip outline in a dialog", "outline", {{"surfaceContainerHigh"}}, kOutline},
        {"switch outline in the side navigation", "outline", {{"surfaceContainerLow"}}, kOutline},
        {"check box and round selector", "onSurfaceVariant", {{"surfaceContainerHigh"}}, kOutline},
        {"status mark of an error", "red", {{"cardFill"}}, kOutline},
        {"status mark of a success", "green", {{"cardFill"}}, kOutline},
        {"figure of the enabled tasks", "teal", {{"cardFill"}, {"teal", 0.12}}, kOutline},
        {"folder symbol of the preview", "orange", {{"windowBackground"}}, kOutline},
        {"focus ring on the page", "primary", {{"windowBackground"}}, kOutline},
        {"focus ring on a card", "primary", {{"cardFill"}}, kOutline},
        {"focus ring in the side navigation", "primary", {{"surfaceContainerLow"}}, kOutline},
        {"focus ring in a dialog", "primary", {{"surfaceContainerHigh"}}, kOutline},
        {"focus ring in a menu", "primary", {{"surfaceContainer"}}, kOutline},
    };
    out.append(levelPairs());
    return out;
}

} // namespace

class TestThemeContrast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Spreads the pairs over both looks, giving one test row for each pair in each look.
    void legibleInBothLooks_data()
    {
        QTest::addColumn<QString>("look");
        QTest::addColumn<QString>("ink");
        // The layers travel as two parallel lists, roles and opacities, which must keep the same
        // length and order because the test joins them again by index.
        QTest::addColumn<QStringList>("ground");
        QTest::addColumn<QList<double>>("alphas");
        QTest::addColumn<double>("minimum");
        for (const char *look : {"light", "dark"}) {
            for (const Pair &pair : pairs()) {
                QStringList roles;
                QList<double> alphas;
                for (const Layer &layer : pair.ground) {
                    roles << QString::fromLatin1(layer.role);
                    alphas << layer.alpha;
                }
                // The ink belongs in the row name: the rows from levelPairs() repeat their
                // description for four colours and would otherwise share a name.
                QTest::addRow("%s: %s (%s)", look, pair.where, pair.ink)
                    << QString::fromLatin1(look) << QString::fromLatin1(pair.ink) << roles << alphas
                    << pair.minimum;
            }
        }
    }

    // Rebuilds the ground from the bottom up, then measures the ink against the result.
    void legibleInBothLooks()
    {
        QFETCH(QString, look);
        QFETCH(QString, ink);
        QFETCH(QStringList, ground);
        QFETCH(QList<double>, alphas);
        QFETCH(double, minimum);

        const ThemeData data;
        // Whatever is not "light" is read from the dark scheme, so a third look would need a
        // branch here as well as a row above.
        const QVariantMap scheme = look == QLatin1String("light") ? data.light() : data.dark();
        // A misspelt or removed role would give an invalid colour, which reads as black and might
        // well pass on a light ground. Stopping the whole run keeps such a row from counting as
        // legible.
        const auto colour = [&](const QString &role) {
            const QColor c = scheme.value(role).value<QColor>();
            if (!c.isValid())
                qFatal("no colour %s in the %s look", qPrintable(role), qPrintable(look));
            return c;
        };
        // For the error box this starts with cardFill and lays red at 0.08 over it; red at full
        // strength is then the ink. The loop starts at 1 because the first layer is already the
        // base.
        QColor behind = colour(ground.first());
        for (qsizetype i = 1; i < ground.size(); ++i)
            behind = over(colour(ground[i]), alphas[i], behind);
        const QColor front = colour(ink);
        const double r = ratio(front, behind);
        // Printed for passing rows too, so the log shows how much room a colour has left before it
        // falls under its limit.
        qInfo("%5.2f:1  %s on %s", r, qPrintable(front.name()), qPrintable(behind.name()));
        // A ratio equal to the minimum passes. The message rounds to two places, so 4.496 fails
        // while being shown as 4.50.
        QVERIFY2(r >= minimum, qPrintable(QStringLiteral("%1 on %2 is %3:1, below %4:1")
                                              .arg(front.name(), behind.name())
                                              .arg(r, 0, 'f', 2)
                                              .arg(minimum)));
    }

    // The ratios themselves, against figures worked out by hand, so that a
    // wrong formula cannot pass every row above.
    void ratiosOfKnownPairs()
    {
        // Black and white are the two ends of the scale: (1 + 0.05) / (0 + 0.05) is 21, and a
        // colour against itself gives 1.
        QCOMPARE(ratio(Qt::black, Qt::white), 21.0);
        QCOMPARE(ratio(Qt::white, Qt::white), 1.0);
        // These two greys lie just above the limits for text and for outlines, where an error in
        // the curve or the weights would matter most.
        QVERIFY(std::abs(ratio(QColor("#767676"), Qt::white) - 4.54) < 0.01);
        QVERIFY(std::abs(ratio(QColor("#949494"), Qt::white) - 3.03) < 0.01);
        // Half of white is 127.5 of 255, which rounds up to 128, or 80 in hexadecimal; cutting it
        // off would give 7f.
        QCOMPARE(over(Qt::black, 0.5, Qt::white).name(), QStringLiteral("#808080"));
    }
};

QTEST_MAIN(TestThemeContrast)
#include "tst_themecontrast.moc"
