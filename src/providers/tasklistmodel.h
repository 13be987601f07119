#pragma once

#include "models/synctask.h"
#include "rowlistmodel.h"
#include "services/sync/syncprogress.h"

#include <functional>
#include <optional>

// What a task's run is doing. The sync holder keeps it; the list model
// reads it from there.
struct TaskRunState
{
    bool running = false;
    std::optional<SyncProgress> progress;
};

struct TaskRow
{
    SyncTask task;
    QString accountName;        // or "未知账户"
    QString bucketName;         // the bucket's name at the service, or "未知存储桶"
    bool configMissing = false; // its account or bucket configuration is gone: it cannot run
    QStringList conflictCopies; // copies its runs made of conflicts the user has not seen yet
};

// The sync tasks as views show them, in the holder's order: each task's
// record, whether it runs, what its run is doing, and the names of its
// account and bucket. Run states are the holder's, read through a lookup;
// a progress step announces its task's row, with the roles that changed,
// and nothing else.
class TaskListModel : public RowListModel, protected RowStore<TaskRow>
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countsChanged)
    Q_PROPERTY(int enabledCount READ enabledCount NOTIFY countsChanged)
    Q_PROPERTY(int errorCount READ errorCount NOTIFY countsChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        AccountIdRole,
        BucketConfigIdRole,
        LocalPathRole,
        RemotePathRole,
        SyncDirectionRole, // SyncDirection
        IntervalMinutesRole,
        IsEnabledRole,
        StatusRole,     // SyncStatus
        LastSyncAtRole, // QDateTime, or null
        LastErrorRole,  // text, empty when none
        CreatedAtRole,
        IsSyncingRole,
        ProgressTextRole,  // empty while there is no progress
        ProgressPhaseRole, // SyncProgress::Phase, or -1
        ProgressDoneRole,
        ProgressTotalRole,
        AccountNameRole,
        BucketNameRole,
        ConfigMissingRole,
        ConflictCopiesRole, // list of texts: the copies' names
    };
    Q_ENUM(Role)

    using NameLookup = std::function<std::optional<QString>(const SyncTask &)>;
    using RunLookup = std::function<TaskRunState(const QString &taskId)>;
    using CopiesLookup = std::function<QStringList(const QString &taskId)>;

    explicit TaskListModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return rowCount(); }
    int enabledCount() const;
    // Tasks whose last run failed, and tasks that cannot run.
    int errorCount() const;
    // How many tasks name the account.
    Q_INVOKABLE int countUsingAccount(const QString &accountId) const;
    Q_INVOKABLE int indexOf(const QString &taskId) const { return indexOfKey(taskId); }

    void setNameLookups(NameLookup accountName, NameLookup bucketName);
    // Follows the holder's list: only rows that changed are announced.
    void setTasks(const QList<SyncTask> &tasks);
    void setRunLookup(RunLookup lookup) { m_runState = std::move(lookup); }
    void setConflictLookup(CopiesLookup lookup) { m_conflictCopies = std::move(lookup); }
    // The task's run state was before and is now what the lookup says: its
    // row announces the roles that differ.
    void runChanged(const QString &taskId, const TaskRunState &before);
    // The account holder changed: names are looked up again.
    void refreshNames();
    // The conflict copies the lookup gives changed: the rows follow.
    void refreshConflicts();

Q_SIGNALS:
    void countsChanged();

protected:
    int rowsHeld() const override { return int(m_rows.size()); }
    QString keyOf(const TaskRow &row) const override { return row.task.id; }
    QList<int> changedRoles(const TaskRow &before, const TaskRow &after) const override;

private:
    void onRowsChanged() override { Q_EMIT countsChanged(); }
    TaskRow rowFor(const SyncTask &task) const;

    NameLookup m_accountName;
    NameLookup m_bucketName;
    RunLookup m_runState;
    CopiesLookup m_conflictCopies;
};
