#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

// A JSON object that keeps its keys in insertion order. QJsonObject sorts its
// keys, but the stored form of every record has a fixed key order.
class OrderedJson
{
public:
    OrderedJson &add(const QString &key, const QJsonValue &value);
    // Adds each field of fields whose key is not here yet, after the others.
    OrderedJson &addMissing(const QJsonObject &fields);
    const QList<QPair<QString, QJsonValue>> &fields() const { return m_fields; }
    QStringList keys() const;
    QJsonValue value(const QString &key) const;
    QJsonObject toObject() const;
    // Compact JSON text, keys in insertion order, no added white space.
    QString toCompactText() const;

private:
    QList<QPair<QString, QJsonValue>> m_fields;
};
