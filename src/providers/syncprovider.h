#pragma once

#include "loglistmodel.h"
#include "models/accountmodel.h"
#include "models/bucketconfig.h"
#include "models/synclog.h"
#include "models/synctask.h"
#include "services/sync/syncprogress.h"
#include "tasklistmodel.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AccountProvider;

class QNetworkAccessManager;
class SchedulerService;
class StorageService;
class SyncEngine;

// The heart of the running program: holds the sync tasks and the log, runs
// tasks through the sync engine, keeps the periodic timers in step with the
// tasks, knows which tasks are running and what each is doing, and keeps the
// task editor's unsaved input. Changes are made in memory, stored, and then
// announced with changed().
class SyncProvider : public QObject
{
    Q_OBJECT
    // For views: the tasks with their runs and progress, and the log.
    Q_PROPERTY(TaskListModel *tasks READ taskModel CONSTANT)
    Q_PROPERTY(LogListModel *logs READ logModel CONSTANT)
    Q_PROPERTY(bool hasAnySyncing READ hasAnySyncing NOTIFY hasAnySyncingChanged)

public:
    using AccountLookup = std::function<std::optional<AccountModel>(const QString &)>;
    using BucketConfigLookup = std::function<std::optional<BucketConfig>(const QString &)>;
    static inline const QString kNewTaskDraftKey = QStringLiteral("__new__");

    // The storage is not owned. network: handed to the engine (tests route
    // requests through it). minuteMs: the scheduler's minute, shortened by
    // tests only.
    explicit SyncProvider(StorageService *storage, QNetworkAccessManager *network = nullptr,
                          int minuteMs = 60'000, QObject *parent = nullptr);
    ~SyncProvider() override;

    void setAccountLookup(AccountLookup lookup);
    void setBucketConfigLookup(BucketConfigLookup lookup);
    // Finds each task's account and bucket in accounts (not owned, outlives
    // this) and names them anew in task views whenever accounts change.
    void followAccounts(AccountProvider *accounts);
    // The account holder changed: the names the task views show follow.
    void refreshNames();

    TaskListModel *taskModel() const { return m_taskModel; }
    LogListModel *logModel() const { return m_logModel; }

    QList<SyncTask> tasks() const { return m_tasks; }
    QList<SyncLog> logs() const { return m_logs; }
    bool hasAnySyncing() const { return !m_running.isEmpty(); }
    Q_INVOKABLE bool isSyncing(const QString &taskId) const { return m_running.contains(taskId); }
    // The words of the task's latest progress, or none while it does not run.
    std::optional<QString> getProgress(const QString &taskId) const;
    std::optional<SyncProgress> progressOf(const QString &taskId) const;
    std::optional<SyncTask> getTaskById(const QString &id) const;

    SyncTask createNewTask(const QString &accountId, const QString &bucketConfigId, int intervalMinutes,
                           const QString &localPath, const QString &name, const QString &remotePath,
                           SyncDirection syncDirection) const;

    std::optional<QVariantMap> getDraft(const std::optional<QString> &taskId) const;
    void saveDraft(const std::optional<QString> &taskId, const QVariantMap &draft);
    void clearDraft(const std::optional<QString> &taskId);

    QCoro::Task<> init();
    QCoro::Task<> addTask(SyncTask task);
    QCoro::Task<> updateTask(SyncTask task);
    QCoro::Task<> toggleTaskEnabled(QString taskId);
    QCoro::Task<> deleteTask(QString taskId);
    QCoro::Task<> clearAllLogs();
    // Fails with missingConfigText(), writing no log, when the task's
    // account or bucket configuration is gone.
    QCoro::Task<> runSync(QString taskId);
    // What a task whose account or bucket configuration is gone says, and
    // what to do about it.
    static QString missingConfigText()
    {
        return QStringLiteral("账户或存储桶配置不存在：请编辑任务，重新选择账户和存储桶");
    }
    // Its account and bucket configuration are there.
    bool canRun(const SyncTask &task) const;
    QCoro::Task<> runAllEnabledTasks();

    // The program is quitting: no run starts any more, timers stop, the runs
    // under way are cancelled (hashing stops, requests are aborted, partial
    // files removed) and waited for, at most for grace. A run cut off so
    // leaves no log and no change to its task.
    QCoro::Task<> shutdown(std::chrono::milliseconds grace);

    // Timer ticks start a run and return at once.
    void _onSchedulerTrigger(const QString &taskId);
    SchedulerService *scheduler() const { return m_scheduler.get(); }

    // Start work without waiting for it.
    void startSync(const QString &taskId);
    void startAllEnabledTasks();

    // For views, one idiom: each resolves to an empty text once done, or to
    // the error's text. A page need not wait for a run.
    Q_INVOKABLE QCoro::QmlTask run(const QString &taskId);
    Q_INVOKABLE QCoro::QmlTask runAll();
    Q_INVOKABLE QCoro::QmlTask toggleEnabled(const QString &taskId);
    Q_INVOKABLE QCoro::QmlTask removeTask(const QString &taskId);
    Q_INVOKABLE QCoro::QmlTask clearLogs();

    // The user has seen the conflicts of the task (its editor opened), or of
    // every task (the logs shown, taskId empty): their marks go.
    Q_INVOKABLE void acknowledgeConflicts(const QString &taskId);
    // The names of the copies a run's message tells of, in its order.
    static QStringList conflictCopiesOf(const QString &message);

Q_SIGNALS:
    // Any change of tasks, logs or runs (a run starting or ending), for
    // observers in C++.
    void changed();
    // A step of the task's run; views follow it through the task's row.
    void progressChanged(const QString &taskId);
    void hasAnySyncingChanged();
    // A run of the task has ended with this log: once per run, never for a
    // run cut off by quitting nor for a task that cannot run.
    void runEnded(const SyncLog &log);

private:
    void notify();
    void setRunning(const QString &taskId, bool running);
    void setProgress(const QString &taskId, const SyncProgress &progress);
    TaskRunState runStateOf(const QString &taskId) const;
    SyncLog _addErrorLog(const SyncTask &task, const QString &message);
    QCoro::Task<> saveTasks();
    // Only once the tasks are stored: a cache is never dropped for a folder
    // that a task still syncs.
    QCoro::Task<> forgetUnusedDigests();
    QList<SyncTask> tasksForStorage() const;
    qsizetype indexOfTask(const QString &id) const;
    void finishRun(const QString &taskId, const std::optional<SyncLog> &ended);

    StorageService *m_storage;
    std::unique_ptr<SyncEngine> m_engine;
    std::unique_ptr<SchedulerService> m_scheduler;
    QList<SyncTask> m_tasks;
    QList<SyncLog> m_logs;
    // Whether each task runs and what its run is doing: kept here only, and
    // read by the task list model.
    QSet<QString> m_running;
    // The status each running task had before its run: what is stored for it
    // while it runs, so that no task is ever stored as syncing.
    QHash<QString, SyncStatus> m_statusBeforeRun;
    QHash<QString, SyncProgress> m_progress;
    QHash<QString, QVariantMap> m_drafts;
    // The copies that runs of each task made of conflicts, until the user
    // has looked at its logs or its task: in memory only.
    QHash<QString, QStringList> m_conflictCopies;
    AccountLookup m_accountLookup;
    BucketConfigLookup m_bucketConfigLookup;
    bool m_shuttingDown = false;
    TaskListModel *m_taskModel;
    LogListModel *m_logModel;
};
