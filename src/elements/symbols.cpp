/*
 * Turns a symbol's name into the text that draws it. Constructing the object registers the two
 * font files, while the name table is read from a JSON resource at the first lookup. Both results
 * sit in function statics that all instances share, so a failure is also kept until the program
 * ends.
 */
#include "symbols.h"

#include <QFile>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSymbols, "kelvane.symbols")

namespace {
const QString kFilled = QStringLiteral("Material Icons");
const QString kOutlined = QStringLiteral("Material Icons Outlined");
} // namespace

Symbols::Symbols(QObject *parent) : QObject(parent)
{
    loadFonts();
}

bool Symbols::loadFonts()
{
    static const bool loaded = [] {
        bool ok = true;
        for (const char *file : {":/kelvane/assets/fonts/MaterialIcons-Regular.ttf",
                                 ":/kelvane/assets/fonts/MaterialIconsOutlined-Regular.ttf"}) {
            // A negative id means failure. The loop still goes on, so one font that fails does not
            // keep the other from loading.
            if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0) {
                qCWarning(lcSymbols) << "Cannot load the symbol font" << file;
                ok = false;
            }
        }
        return ok;
    }();
    return loaded;
}

QString Symbols::filledFamily() const
{
    return kFilled;
}
QString Symbols::outlinedFamily() const
{
    return kOutlined;
}

const QHash<QString, char32_t> &Symbols::table()
{
    static const QHash<QString, char32_t> names = [] {
        QHash<QString, char32_t> out;
        QFile file(QStringLiteral(":/qt/qml/Kelvane/elements/symbols.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcSymbols) << "Cannot read the symbol table";
            return out;
        }
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        // Values are hexadecimal text without a prefix needed: "e000" is stored as 0xE000.
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(it.key(), char32_t(it.value().toString().toUInt(nullptr, 16)));
        return out;
    }();
    return names;
}

bool Symbols::contains(const QString &name)
{
    return table().contains(name);
}

QString Symbols::glyph(const QString &name) const
{
    const auto it = table().constFind(name);
    if (it == table().constEnd()) {
        if (!name.isEmpty())
            qCWarning(lcSymbols) << "Unknown symbol" << name;
        return {};
    }
    const char32_t cp = *it;
    // A code point above U+FFFF becomes two QChars, so the text can have size 2.
    return QString::fromUcs4(&cp, 1);
}
