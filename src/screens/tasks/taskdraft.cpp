/*
 * Converts the task editor's form between a stored SyncTask, the form as typed and the map a draft
 * is kept as. of() fills the form from a task, toMap() writes it out, and fromMap() reads it back
 * with a default for what is missing. toMap() and fromMap() share the key constants, so a field
 * added to one must be added to the other or it is lost on the way.
 */
#include "taskdraft.h"

namespace {
const QString kName = QStringLiteral("name");
const QString kLocalPath = QStringLiteral("localPath");
const QString kRemotePath = QStringLiteral("remotePath");
const QString kAccountId = QStringLiteral("accountId");
const QString kBucketConfigId = QStringLiteral("bucketConfigId");
const QString kSyncDirection = QStringLiteral("syncDirection");
const QString kIntervalMinutes = QStringLiteral("intervalMinutes");
const QString kIsEnabled = QStringLiteral("isEnabled");
const QString kExcludePatterns = QStringLiteral("excludePatterns");
} // namespace

TaskDraft TaskDraft::of(const SyncTask &task)
{
    // Filled by position: the order must follow the fields of TaskDraft, and two swapped strings
    // would still compile.
    return {task.name,
            task.localPath,
            task.remotePath,
            task.accountId,
            task.bucketConfigId,
            task.syncDirection,
            task.intervalMinutes,
            task.isEnabled,
            task.excludePatterns.join(QLatin1Char('\n'))};
}

TaskDraft TaskDraft::fromMap(const QVariantMap &map)
{
    // Missing, null and empty values all become no id, so the null that toMap() writes for an
    // unset id comes back unset.
    const auto id = [&](const QString &key) -> std::optional<QString> {
        const QVariant v = map.value(key);
        return v.isNull() || v.toString().isEmpty() ? std::nullopt : std::optional(v.toString());
    };
    TaskDraft d;
    d.name = map.value(kName).toString();
    d.localPath = map.value(kLocalPath).toString();
    d.remotePath = map.value(kRemotePath).toString();
    d.accountId = id(kAccountId);
    d.bucketConfigId = id(kBucketConfigId);
    d.direction =
        Kelvane::syncDirectionFromName(map.value(kSyncDirection).toString()).value_or(SyncDirection::Upload);
    d.intervalMinutes = map.value(kIntervalMinutes, 30).toInt();
    d.isEnabled = map.value(kIsEnabled, true).toBool();
    // Only a missing key brings the default patterns; a list the user emptied stays empty.
    d.excludePatterns = map.value(kExcludePatterns, d.excludePatterns).toString();
    return d;
}

QVariantMap TaskDraft::toMap() const
{
    const auto id = [](const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); };
    return {
        {kName, name},
        {kLocalPath, localPath},
        {kRemotePath, remotePath},
        {kAccountId, id(accountId)},
        {kBucketConfigId, id(bucketConfigId)},
        {kSyncDirection, Kelvane::toName(direction)},
        {kIntervalMinutes, intervalMinutes},
        {kIsEnabled, isEnabled},
        {kExcludePatterns, excludePatterns},
    };
}
