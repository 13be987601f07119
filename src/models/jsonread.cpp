/*
 * Reads typed values out of JSON objects for the records' decoders and throws KelvaneError on a
 * mismatch. The optional readers first ask isAbsentOrNull and then apply the same type check as
 * the required ones, so a wrong type is an error in both. The record and key passed in serve only
 * to word the message.
 */
#include "jsonread.h"

#include "utils/error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace JsonRead {
namespace {
[[noreturn]] void fail(const char *record, const QString &key, const char *expected)
{
    throw KelvaneError(
        QStringLiteral("%1: \"%2\" must be %3").arg(QLatin1String(record), key, QLatin1String(expected)));
}

// A key stored as null counts as absent, which lets records write null for a value they do not
// have.
bool isAbsentOrNull(const QJsonObject &o, const QString &key)
{
    const auto it = o.constFind(key);
    return it == o.constEnd() || it->isNull();
}

qint64 asInt(const QJsonValue &v, const char *record, const QString &key)
{
    if (!v.isDouble())
        fail(record, key, "an integer");
    const double d = v.toDouble();
    // JSON numbers arrive as doubles. 3.0 passes, 2.5 fails because its floor is 2, and anything
    // beyond 2^53 is refused because doubles no longer hold every integer there. The range check
    // must come before the cast, which is undefined for a double outside qint64.
    if (std::floor(d) != d || std::abs(d) > 9007199254740992.0)
        fail(record, key, "an integer");
    return qint64(d);
}
} // namespace

QJsonObject parseObject(const QString &text, const char *record)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        throw KelvaneError(
            QStringLiteral("%1: invalid JSON: %2").arg(QLatin1String(record), err.errorString()));
    // Valid JSON can still be an array: "[]" parses without error and is refused here.
    if (!doc.isObject())
        throw KelvaneError(QStringLiteral("%1: JSON text is not an object").arg(QLatin1String(record)));
    return doc.object();
}

QString requiredString(const QJsonObject &o, const QString &key, const char *record)
{
    // A missing key gives an undefined value, which is not a string, so it fails with the same
    // message as a wrong type.
    const QJsonValue v = o.value(key);
    if (!v.isString())
        fail(record, key, "a string");
    return v.toString();
}

qint64 requiredInt(const QJsonObject &o, const QString &key, const char *record)
{
    return asInt(o.value(key), record, key);
}

bool requiredBool(const QJsonObject &o, const QString &key, const char *record)
{
    const QJsonValue v = o.value(key);
    if (!v.isBool())
        fail(record, key, "true or false");
    return v.toBool();
}

LocalDateTime requiredDateTime(const QJsonObject &o, const QString &key, const char *record)
{
    return LocalDateTime::fromIsoText(requiredString(o, key, record));
}

std::optional<QString> optionalString(const QJsonObject &o, const QString &key, const char *record)
{
    if (isAbsentOrNull(o, key))
        return std::nullopt;
    return requiredString(o, key, record);
}

QStringList optionalStringList(const QJsonObject &o, const QString &key, const char *record)
{
    if (isAbsentOrNull(o, key))
        return {};
    const QJsonValue v = o.value(key);
    if (!v.isArray())
        fail(record, key, "an array of strings");
    QStringList out;
    for (const QJsonValue &item : v.toArray()) {
        // One item of another type rejects the whole list; nothing is skipped or converted.
        if (!item.isString())
            fail(record, key, "an array of strings");
        out << item.toString();
    }
    return out;
}

std::optional<qint64> optionalInt(const QJsonObject &o, const QString &key, const char *record)
{
    if (isAbsentOrNull(o, key))
        return std::nullopt;
    return asInt(o.value(key), record, key);
}

std::optional<LocalDateTime> optionalDateTime(const QJsonObject &o, const QString &key, const char *record)
{
    if (isAbsentOrNull(o, key))
        return std::nullopt;
    return requiredDateTime(o, key, record);
}

QJsonObject otherFields(const QJsonObject &o, std::initializer_list<const char *> known)
{
    // Works on a copy, so the caller's object keeps its fields. Removing a key that is not there
    // does nothing.
    QJsonObject other = o;
    for (const char *key : known)
        other.remove(QLatin1String(key));
    return other;
}
} // namespace JsonRead
