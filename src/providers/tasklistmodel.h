#pragma once

#include "models/synctask.h"
#include "rowlistmodel.h"
#include "services/syncprogress.h"

#include <functional>
#include <optional>

struct TaskRow
{
    SyncTask task;
    bool running = false;
    std::optional<SyncProgress> progress;
    QString accountName;        // or "未知账户"
    QString bucketName;         // the bucket's name at the service, or "未知存储桶"
    bool configMissing = false; // its account or bucket configuration is gone: it cannot run
};

// The sync tasks as views show them, in the holder's order: each task's
// record, whether it runs, what its run is doing, and the names of its
// account and bucket. A progress step changes its task's row and no other.
class TaskListModel : public RowListModel<TaskRow>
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
        SyncDirectionRole, // ViewSyncDirection
        IntervalMinutesRole,
        IsEnabledRole,
        StatusRole,     // ViewTaskStatus
        LastSyncAtRole, // QDateTime, or null
        LastErrorRole,  // text, empty when none
        CreatedAtRole,
        IsSyncingRole,
        ProgressTextRole, // empty while there is no progress
        ProgressPhaseRole, // ViewSyncPhase, or -1
        ProgressDoneRole,
        ProgressTotalRole,
        AccountNameRole,
        BucketNameRole,
        ConfigMissingRole,
    };
    Q_ENUM(Role)

    using NameLookup = std::function<std::optional<QString>(const SyncTask &)>;

    explicit TaskListModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return rowCount(); }
    int enabledCount() const;
    int errorCount() const;
    Q_INVOKABLE int indexOf(const QString &taskId) const { return indexOfKey(taskId); }

    void setNameLookups(NameLookup accountName, NameLookup bucketName);
    // Follows the holder's list: only rows that changed are announced.
    void setTasks(const QList<SyncTask> &tasks);
    void setRunning(const QString &taskId, bool running);
    void setProgress(const QString &taskId, const std::optional<SyncProgress> &progress);
    // The account holder changed: names are looked up again.
    void refreshNames();

Q_SIGNALS:
    void countsChanged();

protected:
    QString keyOf(const TaskRow &row) const override { return row.task.id; }
    QList<int> changedRoles(const TaskRow &before, const TaskRow &after) const override;

private:
    void onRowsChanged() override { Q_EMIT countsChanged(); }
    TaskRow rowFor(const SyncTask &task, const TaskRow *old) const;

    NameLookup m_accountName;
    NameLookup m_bucketName;
};
