/*
 * Reads both colour schemes from one JSON resource while the object is constructed, and takes the
 * font family from uiFontFamily(). A failure throws out of the constructor, so no object exists
 * with only part of its colours.
 */
#include "themedata.h"

#include "fontchoice.h"
#include "utils/error.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kTable = QStringLiteral(":/qt/qml/Kelvane/elements/themecolors.json");
}

ThemeData::ThemeData(QObject *parent)
    : QObject(parent), m_light(loadScheme(kTable, QStringLiteral("light"))),
      m_dark(loadScheme(kTable, QStringLiteral("dark"))), m_fontFamily(uiFontFamily())
{
}

QVariantMap ThemeData::loadScheme(const QString &path, const QString &brightness)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw KelvaneError(QStringLiteral("Cannot read the colour table %1").arg(path));
    const QJsonObject scheme = QJsonDocument::fromJson(file.readAll()).object().value(brightness).toObject();
    // Text that is not JSON, a missing scheme and an empty one all arrive here, because these Qt
    // conversions give an empty object instead of failing.
    if (scheme.isEmpty())
        throw KelvaneError(QStringLiteral("The colour table %1 has no %2 scheme").arg(path, brightness));
    QVariantMap out;
    for (auto it = scheme.begin(); it != scheme.end(); ++it) {
        const QColor color = QColor::fromString(it.value().toString());
        if (!color.isValid())
            throw KelvaneError(
                QStringLiteral("Colour %1 of the %2 scheme does not parse").arg(it.key(), brightness));
        out.insert(it.key(), color);
    }
    return out;
}
