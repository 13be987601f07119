// What the views rely on from the generated tables and the fonts: every
// colour role Theme.qml names exists in both schemes, every symbol a view
// names exists and both symbol fonts draw it, and the text font covers
// Chinese.
#include "fontchoice.h"
#include "symbols.h"
#include "themedata.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {
// Gives an empty string when the file cannot be opened, so a wrong path looks like a file without
// matches. The tests guard against that by requiring a minimum of names found.
QString readResource(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Lists the QML files compiled into the program's resources, subfolders included. The paths keep
// their leading ":/", so they can go straight to readResource().
QStringList qmlFiles()
{
    QStringList out;
    QDirIterator it(QStringLiteral(":/qt/qml/Kelvane"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}
} // namespace

// The views are read as plain text, not run: regular expressions collect the names they use, and
// each name is then looked up in the tables and fonts.
class TestThemeAssets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Font families are known to QFontDatabase only once they are loaded, so this comes before
        // every test. If a check here fails, Qt Test skips the remaining tests.
        QVERIFY(Symbols::loadFonts());
        // Without files the loops over them would run zero times and pass, so a minimum is
        // required.
        QVERIFY(qmlFiles().size() > 20);
    }

    void everyRoleOfTheThemeIsInBothSchemes()
    {
        const QString theme = readResource(QStringLiteral(":/qt/qml/Kelvane/elements/Theme.qml"));
        QSet<QString> roles;
        for (const auto &m :
             QRegularExpression(QStringLiteral(R"re(_role\("(\w+)"\)|_light\.(\w+))re")).globalMatch(theme)) {
            // Each match fills one of the two groups: _role("x") puts x in the first, _light.x
            // puts it in the second and leaves the first empty.
            QString role = m.captured(1);
            if (role.isEmpty())
                role = m.captured(2);
            roles << role;
        }
        QVERIFY(roles.size() > 20);
        const ThemeData data;
        for (const QString &role : roles) {
            // A missing key yields an empty variant and that an invalid colour, so an absent role
            // and a value that is no colour fail alike, with the role named.
            QVERIFY2(data.light().value(role).value<QColor>().isValid(), qPrintable(role));
            QVERIFY2(data.dark().value(role).value<QColor>().isValid(), qPrintable(role));
        }
        // Also catches a role present in one scheme only that Theme.qml never mentions.
        QCOMPARE(data.light().keys(), data.dark().keys());
    }

    void everySymbolAViewNamesIsDrawnByBothFonts()
    {
        // Symbol names stand in views as name:, symbol:, icon:, titleSymbol:
        // or leadingSymbol: followed by a text, or by a choice of texts.
        const QRegularExpression binding(
            QStringLiteral(R"re(\b(?:name|symbol|icon|titleSymbol|leadingSymbol)\s*:([^\n]*))re"));
        // Takes quoted texts made solely of lower-case letters, digits and underscores. From icon:
        // dark ? "light_mode" : "dark_mode" it collects both names. The binding expression
        // captures to the end of its line, so a choice continued on the next line is not seen
        // there.
        const QRegularExpression text(QStringLiteral(R"re("([a-z0-9_]+)")re"));
        QSet<QString> names;
        for (const QString &file : qmlFiles())
            for (const auto &b : binding.globalMatch(readResource(file)))
                for (const auto &t : text.globalMatch(b.captured(1)))
                    names << t.captured(1);
        // Names the scan must find. If the expressions stopped matching, the set would be empty
        // and the loop below would check nothing.
        for (const char *needed : {"dashboard", "manage_accounts", "sync", "history", "folder_open",
                                   "cloud_sync", "dark_mode", "light_mode", "help", "minimize", "logout"})
            QVERIFY2(names.contains(QString::fromLatin1(needed)), needed);

        Symbols symbols;
        const QFont filled(symbols.filledFamily());
        const QFont outlined(symbols.outlinedFamily());
        // QFont silently falls back to another family when the one asked for is missing, so the
        // families are confirmed before the metrics are trusted.
        QVERIFY(QFontDatabase::families().contains(symbols.filledFamily()));
        QVERIFY(QFontDatabase::families().contains(symbols.outlinedFamily()));
        const QFontMetrics filledMetrics(filled), outlinedMetrics(outlined);
        for (const QString &name : names) {
            const QString glyph = symbols.glyph(name);
            // One UTF-16 unit means that at(0) is the whole code point for the font lookups below.
            QVERIFY2(glyph.size() == 1, qPrintable(name));
            QVERIFY2(filledMetrics.inFontUcs4(glyph.at(0).unicode()), qPrintable(name));
            QVERIFY2(outlinedMetrics.inFontUcs4(glyph.at(0).unicode()), qPrintable(name));
        }
    }

    void unknownSymbolDrawsNothing()
    {
        Symbols symbols;
        // Has to be set before the call that warns. The test also fails if the warning does not
        // come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Unknown symbol")));
        QCOMPARE(symbols.glyph(QStringLiteral("no_such_symbol")), QString());
    }

    void textFontCoversChinese()
    {
        const QString family = uiFontFamily();
        QVERIFY(QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese));
        const QFontMetrics metrics{QFont(family)};
        // A font can declare a writing system and still lack some of its characters, so the
        // characters are checked one by one.
        for (const QChar c : QStringLiteral("深色模式浅色控制台账户管理同步任务日志文件预览"))
            QVERIFY2(metrics.inFont(c), qPrintable(QString(c)));
    }
};

QTEST_MAIN(TestThemeAssets)
#include "tst_themeassets.moc"
