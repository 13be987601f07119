#pragma once

#include "localdatetime.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>

// Strict readers shared by the records' decoders: each throws KelvaneError
// naming the record and key when a value is missing or of the wrong type.
namespace JsonRead {
QJsonObject parseObject(const QString &text, const char *record);
QString requiredString(const QJsonObject &o, const QString &key, const char *record);
qint64 requiredInt(const QJsonObject &o, const QString &key, const char *record);
bool requiredBool(const QJsonObject &o, const QString &key, const char *record);
LocalDateTime requiredDateTime(const QJsonObject &o, const QString &key, const char *record);
// Absent or null gives nothing; any other non-matching type throws.
std::optional<QString> optionalString(const QJsonObject &o, const QString &key, const char *record);
std::optional<qint64> optionalInt(const QJsonObject &o, const QString &key, const char *record);
std::optional<LocalDateTime> optionalDateTime(const QJsonObject &o, const QString &key, const char *record);
// An array of strings; absent or null gives an empty list.
QStringList optionalStringList(const QJsonObject &o, const QString &key, const char *record);
// The fields of o not among known: what a newer version of the program
// stored, kept so that saving the record again does not lose it.
QJsonObject otherFields(const QJsonObject &o, std::initializer_list<const char *> known);
} // namespace JsonRead
