/*
 * Turns the holder's tasks into rows and answers views' role queries from them. rowFor() asks the
 * name and conflict lookups once per build and keeps their answers in the row, so setTasks(),
 * refreshNames() and refreshConflicts() must build rows again for new answers to show. Run state
 * is kept in no row: data() asks the run lookup at each read, and runChanged() compares the state
 * its caller saved with the lookup's present answer. The holder therefore changes its own state
 * first and calls runChanged() afterwards.
 */
#include "tasklistmodel.h"

namespace {
// Shown when a lookup finds nothing. Tell a missing configuration by configMissing, not by this
// text, which a real name could equal.
const QString kUnknownAccount = QStringLiteral("未知账户");
const QString kUnknownBucket = QStringLiteral("未知存储桶");
} // namespace

TaskListModel::TaskListModel(QObject *parent) : RowListModel(parent), RowStore<TaskRow>(this) {}

QHash<int, QByteArray> TaskListModel::roleNames() const
{
    // QML delegates bind to these names, so renaming one breaks them without a compile error.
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
        {ConflictCopiesRole, "conflictCopies"},
    };
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    // Must come before m_rows.at(), which needs a row in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TaskRow &row = m_rows.at(index.row());
    const SyncTask &t = row.task;
    // A lambda, so that the lookup is called only for the run roles. With no lookup set, a task
    // reads as not running and without progress.
    const auto run = [this, &t] { return m_runState ? m_runState(t.id) : TaskRunState{}; };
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
        return run().running;
    case ProgressTextRole: {
        const auto progress = run().progress;
        return progress ? progress->text() : QString();
    }
    case ProgressPhaseRole: {
        const auto progress = run().progress;
        // -1 because 0 is already a phase, Scanning in ViewSyncPhase.
        return progress ? int(progress->phase) : -1;
    }
    case ProgressDoneRole: {
        const auto progress = run().progress;
        return progress ? progress->done : 0;
    }
    case ProgressTotalRole: {
        const auto progress = run().progress;
        // Zero without progress, so a view that divides done by total has to check for it.
        return progress ? progress->total : 0;
    }
    case AccountNameRole:
        return row.accountName;
    case BucketNameRole:
        return row.bucketName;
    case ConfigMissingRole:
        return row.configMissing;
    case ConflictCopiesRole:
        return row.conflictCopies;
    }
    return {};
}

int TaskListModel::enabledCount() const
{
    return int(
        std::count_if(m_rows.cbegin(), m_rows.cend(), [](const TaskRow &r) { return r.task.isEnabled; }));
}

int TaskListModel::errorCount() const
{
    // A task that cannot run is in error as much as one whose run failed.
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const TaskRow &r) {
        // A row that is both counts once, and disabled tasks count too.
        return r.task.status == SyncStatus::Error || r.configMissing;
    }));
}

int TaskListModel::countUsingAccount(const QString &accountId) const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(),
                             [&accountId](const TaskRow &r) { return r.task.accountId == accountId; }));
}

void TaskListModel::setNameLookups(NameLookup accountName, NameLookup bucketName)
{
    m_accountName = std::move(accountName);
    m_bucketName = std::move(bucketName);
    // Rows built before the lookups were set get their names now.
    refreshNames();
}

TaskRow TaskListModel::rowFor(const SyncTask &task) const
{
    TaskRow row;
    row.task = task;
    // A lookup not yet set counts as finding nothing, so until setNameLookups() is called every
    // row has configMissing set and counts as an error.
    const auto account = m_accountName ? m_accountName(task) : std::nullopt;
    const auto bucket = m_bucketName ? m_bucketName(task) : std::nullopt;
    row.accountName = account.value_or(kUnknownAccount);
    row.bucketName = bucket.value_or(kUnknownBucket);
    // One missing half is enough: with the account found and the bucket gone, the row shows the
    // account's real name beside "未知存储桶" and is marked. A name found but empty is kept and marks
    // nothing.
    row.configMissing = !account || !bucket;
    if (m_conflictCopies)
        row.conflictCopies = m_conflictCopies(task.id);
    return row;
}

void TaskListModel::setTasks(const QList<SyncTask> &tasks)
{
    QList<TaskRow> next;
    next.reserve(tasks.size());
    for (const SyncTask &task : tasks)
        next.append(rowFor(task));
    syncRows(next);
}

void TaskListModel::runChanged(const QString &taskId, const TaskRunState &before)
{
    const int i = indexOfKey(taskId);
    // The task may have left the list while its run went on; then there is no row to announce.
    if (i < 0 || !m_runState)
        return;
    const TaskRunState after = m_runState(taskId);
    QList<int> roles;
    if (before.running != after.running)
        roles << IsSyncingRole;
    // The four roles are read from one progress value and go out together. A step from 3 to 4 of
    // 10 announces these four but not IsSyncingRole, since the task was running before and after.
    if (before.progress != after.progress)
        roles << ProgressTextRole << ProgressPhaseRole << ProgressDoneRole << ProgressTotalRole;
    // Qt takes an empty role list to mean that all roles changed, so nothing may be emitted when
    // none did.
    if (!roles.isEmpty())
        Q_EMIT dataChanged(index(i), index(i), roles);
}

void TaskListModel::refreshNames()
{
    for (int i = 0; i < m_rows.size(); ++i)
        changeRow(i, rowFor(m_rows.at(i).task));
    // A configuration gone or back changes the error count.
    Q_EMIT countsChanged();
}

// Unlike refreshNames(), this emits no countsChanged() itself, as conflict copies enter no count.
void TaskListModel::refreshConflicts()
{
    for (int i = 0; i < m_rows.size(); ++i)
        changeRow(i, rowFor(m_rows.at(i).task));
}

// Compares the fields a row stores. A field added to TaskRow needs a check here, or its change is
// missing from the announced roles. The id is left out because it is the row's key, and the run
// roles because runChanged() announces them.
QList<int> TaskListModel::changedRoles(const TaskRow &a, const TaskRow &b) const
{
    QList<int> roles;
    const SyncTask &x = a.task;
    const SyncTask &y = b.task;
    const auto check = [&roles](bool differs, std::initializer_list<int> r) {
        if (differs)
            roles.append(r);
    };
    // The name answers two roles in data(), so both are announced.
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
    check(a.accountName != b.accountName, {AccountNameRole});
    check(a.bucketName != b.bucketName, {BucketNameRole});
    check(a.configMissing != b.configMissing, {ConfigMissingRole});
    check(a.conflictCopies != b.conflictCopies, {ConflictCopiesRole});
    return roles;
}
