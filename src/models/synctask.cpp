/*
 * Converts a sync task to and from its stored JSON and makes changed copies of it. Direction and
 * status are stored by name and looked up again on reading, where an unknown name throws. copyWith
 * leaves the task it is called on untouched and returns a new one, in which id, createdAt and
 * otherFields are carried over unchanged.
 */
#include "synctask.h"

#include "jsonread.h"
#include "utils/error.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {
constexpr const char *kRecord = "SyncTask";
}

OrderedJson SyncTask::toJson() const
{
    OrderedJson json;
    // lastSyncAt and lastError are written as null when the task has none, so their keys are
    // present in each stored task, unlike excludePatterns below.
    json.add(QStringLiteral("id"), id)
        .add(QStringLiteral("name"), name)
        .add(QStringLiteral("accountId"), accountId)
        .add(QStringLiteral("bucketConfigId"), bucketConfigId)
        .add(QStringLiteral("localPath"), localPath)
        .add(QStringLiteral("remotePath"), remotePath)
        .add(QStringLiteral("syncDirection"), Kelvane::toName(syncDirection))
        .add(QStringLiteral("intervalMinutes"), intervalMinutes)
        .add(QStringLiteral("isEnabled"), isEnabled)
        .add(QStringLiteral("lastSyncAt"), lastSyncAt ? QJsonValue(lastSyncAt->toIsoText()) : QJsonValue())
        .add(QStringLiteral("status"), Kelvane::toName(status))
        .add(QStringLiteral("lastError"), lastError ? QJsonValue(*lastError) : QJsonValue())
        .add(QStringLiteral("createdAt"), createdAt.toIsoText());
    // Only where there are any: a task without stays as older versions
    // wrote it.
    if (!excludePatterns.isEmpty())
        json.add(QStringLiteral("excludePatterns"), QJsonArray::fromStringList(excludePatterns));
    return json.addMissing(otherFields);
}

QString SyncTask::toJsonString() const
{
    return toJson().toCompactText();
}

SyncTask SyncTask::fromJson(const QJsonObject &json)
{
    using namespace JsonRead;
    SyncTask t;
    t.id = requiredString(json, QStringLiteral("id"), kRecord);
    t.name = requiredString(json, QStringLiteral("name"), kRecord);
    t.accountId = requiredString(json, QStringLiteral("accountId"), kRecord);
    t.bucketConfigId = requiredString(json, QStringLiteral("bucketConfigId"), kRecord);
    t.localPath = requiredString(json, QStringLiteral("localPath"), kRecord);
    t.remotePath = requiredString(json, QStringLiteral("remotePath"), kRecord);
    const QString direction = requiredString(json, QStringLiteral("syncDirection"), kRecord);
    const auto dir = Kelvane::syncDirectionFromName(direction);
    if (!dir)
        throw KelvaneError(QStringLiteral("SyncTask: unknown syncDirection \"%1\"").arg(direction));
    t.syncDirection = *dir;
    // No range is checked here: 0 and negative numbers are accepted, and Labels::interval shows
    // them as manual only.
    t.intervalMinutes = int(requiredInt(json, QStringLiteral("intervalMinutes"), kRecord));
    t.isEnabled = requiredBool(json, QStringLiteral("isEnabled"), kRecord);
    t.lastSyncAt = optionalDateTime(json, QStringLiteral("lastSyncAt"), kRecord);
    const auto statusText = optionalString(json, QStringLiteral("status"), kRecord);
    // A task stored without a status, or with null, keeps the one a new SyncTask starts with. A
    // status that is present must be a known name.
    if (statusText) {
        const auto st = Kelvane::syncStatusFromName(*statusText);
        if (!st)
            throw KelvaneError(QStringLiteral("SyncTask: unknown status \"%1\"").arg(*statusText));
        t.status = *st;
    }
    t.lastError = optionalString(json, QStringLiteral("lastError"), kRecord);
    t.createdAt = requiredDateTime(json, QStringLiteral("createdAt"), kRecord);
    t.excludePatterns = optionalStringList(json, QStringLiteral("excludePatterns"), kRecord);
    // The optional keys belong in this list too. If excludePatterns were missing from it, a task
    // whose patterns had been emptied would still carry the old ones in otherFields, and toJson
    // would pass them to addMissing.
    t.otherFields =
        JsonRead::otherFields(json, {"id", "name", "accountId", "bucketConfigId", "localPath", "remotePath",
                                     "syncDirection", "intervalMinutes", "isEnabled", "lastSyncAt", "status",
                                     "lastError", "createdAt", "excludePatterns"});
    return t;
}

SyncTask SyncTask::fromJsonString(const QString &text)
{
    return fromJson(JsonRead::parseObject(text, kRecord));
}

// An unset member of the changes means "keep the old value", so a caller sets only what differs.
// With only name set, for example, the copy differs in its name alone.
SyncTask SyncTask::copyWith(const SyncTaskChanges &c) const
{
    SyncTask t = *this;
    if (c.name)
        t.name = *c.name;
    if (c.accountId)
        t.accountId = *c.accountId;
    if (c.bucketConfigId)
        t.bucketConfigId = *c.bucketConfigId;
    if (c.localPath)
        t.localPath = *c.localPath;
    if (c.remotePath)
        t.remotePath = *c.remotePath;
    if (c.syncDirection)
        t.syncDirection = *c.syncDirection;
    if (c.intervalMinutes)
        t.intervalMinutes = *c.intervalMinutes;
    if (c.isEnabled)
        t.isEnabled = *c.isEnabled;
    // The optional is assigned whole, and only when it holds a time. An unset one means no change,
    // so this can replace the last sync time but not remove it.
    if (c.lastSyncAt)
        t.lastSyncAt = c.lastSyncAt;
    if (c.status)
        t.status = *c.status;
    // As with lastSyncAt, an unset value keeps the old error text. Passing an empty string stores
    // an empty text, which toJson writes as "" and not as null.
    if (c.lastError)
        t.lastError = c.lastError;
    // A set but empty list does count as a change: it removes the patterns, and toJson then leaves
    // the key out.
    if (c.excludePatterns)
        t.excludePatterns = *c.excludePatterns;
    return t;
}
