/*
 * Keeps the fields as a list of key and value pairs, so their order is the order of the add()
 * calls. Lookups walk that list from the front, and toCompactText() writes it out one pair at a
 * time.
 */
#include "orderedjson.h"

#include <QJsonArray>
#include <QJsonDocument>

OrderedJson &OrderedJson::add(const QString &key, const QJsonValue &value)
{
    // Appends without looking for the key; addMissing() is the one that checks first.
    m_fields.append({key, value});
    return *this;
}

OrderedJson &OrderedJson::addMissing(const QJsonObject &fields)
{
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        // A key stored with a JSON null counts as present, since null is not Undefined, and keeps
        // its null.
        if (value(it.key()).isUndefined())
            add(it.key(), it.value());
    }
    return *this;
}

QStringList OrderedJson::keys() const
{
    QStringList out;
    for (const auto &f : m_fields)
        out << f.first;
    return out;
}

QJsonValue OrderedJson::value(const QString &key) const
{
    for (const auto &f : m_fields)
        if (f.first == key)
            return f.second;
    return QJsonValue(QJsonValue::Undefined);
}

QJsonObject OrderedJson::toObject() const
{
    // The insertion order is lost here, as QJsonObject sorts its keys.
    QJsonObject o;
    for (const auto &f : m_fields)
        o.insert(f.first, f.second);
    return o;
}

namespace {
// Qt's encoder only writes whole documents; wrapping one value in an array
// and cutting the brackets reuses its escaping rules for a single value.
QByteArray encodeValue(const QJsonValue &v)
{
    // The text x encodes as ["x"], and dropping the first and last byte leaves "x" with its
    // quotes.
    const QByteArray doc = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return doc.mid(1, doc.size() - 2);
}
} // namespace

QString OrderedJson::toCompactText() const
{
    QByteArray out = "{";
    bool first = true;
    for (const auto &f : m_fields) {
        if (!first)
            out += ',';
        first = false;
        out += encodeValue(QJsonValue(f.first));
        out += ':';
        out += encodeValue(f.second);
    }
    out += '}';
    return QString::fromUtf8(out);
}
