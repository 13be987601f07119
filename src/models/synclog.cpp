/*
 * Converts the record of a run to and from its stored JSON, and gives views its duration in
 * milliseconds. The duration is held in microseconds but stored through durationMsValue, so the
 * stored form and the views show the same number. Decoding throws on a missing required field or
 * an unknown level, while counts and duration may be absent.
 */
#include "synclog.h"

#include "jsonread.h"
#include "utils/error.h"

#include <QJsonValue>

namespace {
constexpr const char *kRecord = "SyncLog";
}

QVariant SyncLog::durationMsValue() const
{
    if (!duration)
        return {};
    // For example, 1999 microseconds give 1. Once stored and read back, that duration is 1000
    // microseconds.
    return QVariant::fromValue<qint64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(*duration).count());
}

OrderedJson SyncLog::toJson() const
{
    const QVariant ms = durationMsValue();
    // durationMs is written even without a duration, then as null, which fromJson reads back as
    // none.
    return OrderedJson()
        .add(QStringLiteral("id"), id)
        .add(QStringLiteral("taskId"), taskId)
        .add(QStringLiteral("taskName"), taskName)
        .add(QStringLiteral("timestamp"), timestamp.toIsoText())
        .add(QStringLiteral("level"), Kelvane::toName(level))
        .add(QStringLiteral("message"), message)
        .add(QStringLiteral("filesUploaded"), filesUploaded)
        .add(QStringLiteral("filesDownloaded"), filesDownloaded)
        .add(QStringLiteral("filesSkipped"), filesSkipped)
        .add(QStringLiteral("filesDeleted"), filesDeleted)
        .add(QStringLiteral("durationMs"), ms.isValid() ? QJsonValue(ms.toLongLong()) : QJsonValue())
        .addMissing(otherFields);
}

QString SyncLog::toJsonString() const
{
    return toJson().toCompactText();
}

SyncLog SyncLog::fromJson(const QJsonObject &json)
{
    using namespace JsonRead;
    SyncLog l;
    l.id = requiredString(json, QStringLiteral("id"), kRecord);
    l.taskId = requiredString(json, QStringLiteral("taskId"), kRecord);
    l.taskName = requiredString(json, QStringLiteral("taskName"), kRecord);
    l.timestamp = requiredDateTime(json, QStringLiteral("timestamp"), kRecord);
    const QString levelText = requiredString(json, QStringLiteral("level"), kRecord);
    // The level is stored by name, and a name that matches none refuses the record rather than
    // falling back to Info.
    const auto level = Kelvane::logLevelFromName(levelText);
    if (!level)
        throw KelvaneError(QStringLiteral("SyncLog: unknown level \"%1\"").arg(levelText));
    l.level = *level;
    l.message = requiredString(json, QStringLiteral("message"), kRecord);
    // An absent or null count reads as 0, but a count of another type, such as "3" in quotes,
    // still throws.
    l.filesUploaded = int(optionalInt(json, QStringLiteral("filesUploaded"), kRecord).value_or(0));
    l.filesDownloaded = int(optionalInt(json, QStringLiteral("filesDownloaded"), kRecord).value_or(0));
    l.filesSkipped = int(optionalInt(json, QStringLiteral("filesSkipped"), kRecord).value_or(0));
    l.filesDeleted = int(optionalInt(json, QStringLiteral("filesDeleted"), kRecord).value_or(0));
    // A stored 0 gives a duration of zero, which is not the same as none: durationMsValue returns
    // 0 for it and a null value for none.
    if (const auto ms = optionalInt(json, QStringLiteral("durationMs"), kRecord))
        l.duration = std::chrono::milliseconds(*ms);
    l.otherFields = JsonRead::otherFields(json, {"id", "taskId", "taskName", "timestamp", "level", "message",
                                                 "filesUploaded", "filesDownloaded", "filesSkipped",
                                                 "filesDeleted", "durationMs"});
    return l;
}

SyncLog SyncLog::fromJsonString(const QString &text)
{
    return fromJson(JsonRead::parseObject(text, kRecord));
}
