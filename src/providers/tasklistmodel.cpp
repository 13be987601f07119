#include "tasklistmodel.h"

#include "viewenums.h"

namespace {
const QString kUnknownAccount = QStringLiteral("未知账户");
const QString kUnknownBucket = QStringLiteral("未知存储桶");
} // namespace

TaskListModel::TaskListModel(QObject *parent) : RowListModel<TaskRow>(parent) {}

QHash<int, QByteArray> TaskListModel::roleNames() const
{
    return {
        {IdRole, "taskId"},
        {NameRole, "name"},
        {AccountIdRole, "accountId"},
        {BucketConfigIdRole, "bucketConfigId"},
        {LocalPathRole, "localPath"},
        {RemotePathRole, "remotePath"},
        {SyncDirectionRole, "syncDirection"},
        {IntervalMinutesRole, "intervalMinutes"},
        {IsEnabledRole, "isEnabled"},
        {StatusRole, "status"},
        {LastSyncAtRole, "lastSyncAt"},
        {LastErrorRole, "lastError"},
        {CreatedAtRole, "createdAt"},
        {IsSyncingRole, "isSyncing"},
        {ProgressTextRole, "progressText"},
        {ProgressPhaseRole, "progressPhase"},
        {ProgressDoneRole, "progressDone"},
        {ProgressTotalRole, "progressTotal"},
        {AccountNameRole, "accountName"},
        {BucketNameRole, "bucketName"},
        {ConfigMissingRole, "configMissing"},
    };
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TaskRow &row = m_rows.at(index.row());
    const SyncTask &t = row.task;
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return t.name;
    case IdRole:
        return t.id;
    case AccountIdRole:
        return t.accountId;
    case BucketConfigIdRole:
        return t.bucketConfigId;
    case LocalPathRole:
        return t.localPath;
    case RemotePathRole:
        return t.remotePath;
    case SyncDirectionRole:
        return int(t.syncDirection);
    case IntervalMinutesRole:
        return t.intervalMinutes;
    case IsEnabledRole:
        return t.isEnabled;
    case StatusRole:
        return int(t.status);
    case LastSyncAtRole:
        return t.lastSyncAt ? QVariant(t.lastSyncAt->dateTime()) : QVariant();
    case LastErrorRole:
        return t.lastError.value_or(QString());
    case CreatedAtRole:
        return t.createdAt.dateTime();
    case IsSyncingRole:
        return row.running;
    case ProgressTextRole:
        return row.progress ? row.progress->text() : QString();
    case ProgressPhaseRole:
        return row.progress ? int(row.progress->phase) : -1;
    case ProgressDoneRole:
        return row.progress ? row.progress->done : 0;
    case ProgressTotalRole:
        return row.progress ? row.progress->total : 0;
    case AccountNameRole:
        return row.accountName;
    case BucketNameRole:
        return row.bucketName;
    case ConfigMissingRole:
        return row.configMissing;
    }
    return {};
}

int TaskListModel::enabledCount() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const TaskRow &r) { return r.task.isEnabled; }));
}

int TaskListModel::errorCount() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(),
                             [](const TaskRow &r) { return r.task.status == SyncStatus::error; }));
}

void TaskListModel::setNameLookups(NameLookup accountName, NameLookup bucketName)
{
    m_accountName = std::move(accountName);
    m_bucketName = std::move(bucketName);
    refreshNames();
}

TaskRow TaskListModel::rowFor(const SyncTask &task, const TaskRow *old) const
{
    TaskRow row;
    row.task = task;
    if (old) {
        row.running = old->running;
        row.progress = old->progress;
    }
    const auto account = m_accountName ? m_accountName(task) : std::nullopt;
    const auto bucket = m_bucketName ? m_bucketName(task) : std::nullopt;
    row.accountName = account.value_or(kUnknownAccount);
    row.bucketName = bucket.value_or(kUnknownBucket);
    row.configMissing = !account || !bucket;
    return row;
}

void TaskListModel::setTasks(const QList<SyncTask> &tasks)
{
    QList<TaskRow> next;
    next.reserve(tasks.size());
    for (const SyncTask &task : tasks) {
        const int i = indexOfKey(task.id);
        next.append(rowFor(task, i >= 0 ? &m_rows.at(i) : nullptr));
    }
    syncRows(next);
}

void TaskListModel::setRunning(const QString &taskId, bool running)
{
    const int i = indexOfKey(taskId);
    if (i < 0)
        return;
    TaskRow row = m_rows.at(i);
    row.running = running;
    if (!running)
        row.progress.reset();
    changeRow(i, row);
}

void TaskListModel::setProgress(const QString &taskId, const std::optional<SyncProgress> &progress)
{
    const int i = indexOfKey(taskId);
    if (i < 0)
        return;
    TaskRow row = m_rows.at(i);
    row.progress = progress;
    changeRow(i, row);
}

void TaskListModel::refreshNames()
{
    for (int i = 0; i < m_rows.size(); ++i)
        changeRow(i, rowFor(m_rows.at(i).task, &m_rows.at(i)));
}

QList<int> TaskListModel::changedRoles(const TaskRow &a, const TaskRow &b) const
{
    QList<int> roles;
    const SyncTask &x = a.task;
    const SyncTask &y = b.task;
    const auto check = [&roles](bool differs, std::initializer_list<int> r) {
        if (differs)
            roles.append(r);
    };
    check(x.name != y.name, {NameRole, Qt::DisplayRole});
    check(x.accountId != y.accountId, {AccountIdRole});
    check(x.bucketConfigId != y.bucketConfigId, {BucketConfigIdRole});
    check(x.localPath != y.localPath, {LocalPathRole});
    check(x.remotePath != y.remotePath, {RemotePathRole});
    check(x.syncDirection != y.syncDirection, {SyncDirectionRole});
    check(x.intervalMinutes != y.intervalMinutes, {IntervalMinutesRole});
    check(x.isEnabled != y.isEnabled, {IsEnabledRole});
    check(x.status != y.status, {StatusRole});
    check(x.lastSyncAt != y.lastSyncAt, {LastSyncAtRole});
    check(x.lastError != y.lastError, {LastErrorRole});
    check(x.createdAt != y.createdAt, {CreatedAtRole});
    check(a.running != b.running, {IsSyncingRole});
    check(a.progress != b.progress, {ProgressTextRole, ProgressPhaseRole, ProgressDoneRole, ProgressTotalRole});
    check(a.accountName != b.accountName, {AccountNameRole});
    check(a.bucketName != b.bucketName, {BucketNameRole});
    check(a.configMissing != b.configMissing, {ConfigMissingRole});
    return roles;
}
