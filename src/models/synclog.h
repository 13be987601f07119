#pragma once

#include "localdatetime.h"
#include "syncenums.h"
#include "utils/orderedjson.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <chrono>
#include <optional>

// The record of one run of a task, or of an attempt that failed before the
// run began.
struct SyncLog
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString taskId MEMBER taskId CONSTANT)
    Q_PROPERTY(QString taskName MEMBER taskName CONSTANT)
    Q_PROPERTY(QDateTime timestamp READ timestampDateTime CONSTANT)
    Q_PROPERTY(Kelvane::LogLevel level MEMBER level CONSTANT)
    Q_PROPERTY(QString levelName READ levelName CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)
    Q_PROPERTY(int filesUploaded MEMBER filesUploaded CONSTANT)
    Q_PROPERTY(int filesDownloaded MEMBER filesDownloaded CONSTANT)
    Q_PROPERTY(int filesSkipped MEMBER filesSkipped CONSTANT)
    Q_PROPERTY(int filesDeleted MEMBER filesDeleted CONSTANT)
    Q_PROPERTY(QVariant durationMs READ durationMsValue CONSTANT)

public:
    QString id;
    QString taskId;
    QString taskName;
    LocalDateTime timestamp;
    LogLevel level = LogLevel::Info;
    QString message;
    int filesUploaded = 0;
    int filesDownloaded = 0;
    int filesSkipped = 0;
    int filesDeleted = 0;
    std::optional<std::chrono::microseconds> duration;

    // Fields of the stored form that this version does not know (written
    // by a newer one): kept as they were, and stored again with the record.
    QJsonObject otherFields;

    OrderedJson toJson() const;
    QString toJsonString() const;
    static SyncLog fromJson(const QJsonObject &json);
    static SyncLog fromJsonString(const QString &text);

    QDateTime timestampDateTime() const { return timestamp.dateTime(); }
    QString levelName() const { return Kelvane::toName(level); }
    // Whole milliseconds, truncated toward zero; null when there is no duration.
    QVariant durationMsValue() const;
};

Q_DECLARE_METATYPE(SyncLog)
