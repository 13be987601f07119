/*
 * Holds the sync tasks and their logs, runs tasks through the engine and keeps the storage, the
 * timers and the view models in step. A run starts from a timer, a view or the run of all enabled
 * tasks, and each way leads to runSync(). That method marks the task, awaits the engine, writes
 * the outcome to the task as it then stands and ends in finishRun(). Since tasks can be edited or
 * deleted at any suspension, code looks them up by id again after a co_await instead of keeping an
 * index. The status Syncing lives in memory only: tasksForStorage() replaces it in what is saved.
 */
#include "syncprovider.h"

#include "accountprovider.h"
#include "services/storage/storageservice.h"
#include "services/sync/schedulerservice.h"
#include "services/sync/syncengine.h"
#include "utils/error.h"
#include "utils/ids.h"
#include "utils/qmlaction.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSyncState, "kelvane.state")

namespace {
const QString kRunException = QStringLiteral("同步异常: ");

// No id stands for a task not yet created, so unsaved new tasks share one draft and a later one
// replaces it.
QString draftKey(const std::optional<QString> &taskId)
{
    return taskId ? *taskId : SyncProvider::kNewTaskDraftKey;
}
} // namespace

SyncProvider::SyncProvider(StorageService *storage, QNetworkAccessManager *network, int minuteMs,
                           QObject *parent)
    : QObject(parent), m_storage(storage), m_engine(std::make_unique<SyncEngine>(network)),
      m_scheduler(std::make_unique<SchedulerService>(minuteMs)), m_taskModel(new TaskListModel(this)),
      m_logModel(new LogListModel(this))
{
    m_scheduler->setOnTrigger([this](const QString &taskId) { _onSchedulerTrigger(taskId); });
    m_taskModel->setRunLookup([this](const QString &taskId) { return runStateOf(taskId); });
    m_taskModel->setConflictLookup([this](const QString &taskId) { return m_conflictCopies.value(taskId); });
}

void SyncProvider::setAccountLookup(AccountLookup lookup)
{
    m_accountLookup = std::move(lookup);
    refreshNames();
}

void SyncProvider::setBucketConfigLookup(BucketConfigLookup lookup)
{
    m_bucketConfigLookup = std::move(lookup);
    refreshNames();
}

// The lookups keep the plain pointer, so accounts must live for as long as tasks are shown or run.
// The connection makes renamed accounts and buckets show in the task list.
void SyncProvider::followAccounts(AccountProvider *accounts)
{
    setAccountLookup([accounts](const QString &id) { return accounts->getAccountById(id); });
    setBucketConfigLookup([accounts](const QString &id) { return accounts->getBucketConfigById(id); });
    connect(accounts, &AccountProvider::changed, this, &SyncProvider::refreshNames);
}

void SyncProvider::refreshNames()
{
    // The closures read the lookup members when called, and give no name when the lookup is unset
    // or the id is unknown.
    m_taskModel->setNameLookups(
        [this](const SyncTask &t) -> std::optional<QString> {
            const auto account = m_accountLookup ? m_accountLookup(t.accountId) : std::nullopt;
            return account ? std::optional(account->name) : std::nullopt;
        },
        [this](const SyncTask &t) -> std::optional<QString> {
            const auto config = m_bucketConfigLookup ? m_bucketConfigLookup(t.bucketConfigId) : std::nullopt;
            return config ? std::optional(config->bucketName) : std::nullopt;
        });
}

void SyncProvider::notify()
{
    m_taskModel->setTasks(m_tasks);
    Q_EMIT changed();
}

TaskRunState SyncProvider::runStateOf(const QString &taskId) const
{
    return {m_running.contains(taskId), progressOf(taskId)};
}

void SyncProvider::setRunning(const QString &taskId, bool running)
{
    const bool anyBefore = hasAnySyncing();
    // Taken before the sets change, because the model is handed the old state to compare with the
    // new one.
    const TaskRunState before = runStateOf(taskId);
    if (running) {
        m_running.insert(taskId);
    } else {
        m_running.remove(taskId);
        // Progress goes together with the running mark, so a finished run leaves no old progress
        // behind.
        m_progress.remove(taskId);
    }
    m_taskModel->runChanged(taskId, before);
    // Signals only when the overall answer flips, not for each task that starts or ends.
    if (anyBefore != hasAnySyncing())
        Q_EMIT hasAnySyncingChanged();
}

void SyncProvider::setProgress(const QString &taskId, const SyncProgress &progress)
{
    const TaskRunState before = runStateOf(taskId);
    m_progress.insert(taskId, progress);
    m_taskModel->runChanged(taskId, before);
    Q_EMIT progressChanged(taskId);
}

SyncProvider::~SyncProvider()
{
    // Runs still going would resume later into a holder that is gone: stop
    // them now, while everything they touch is still here.
    m_shuttingDown = true;
    m_scheduler->cancelAll();
    m_engine->cancelAll();
}

std::optional<QString> SyncProvider::getProgress(const QString &taskId) const
{
    const auto it = m_progress.constFind(taskId);
    return it == m_progress.constEnd() ? std::nullopt : std::optional(it->text());
}

std::optional<SyncProgress> SyncProvider::progressOf(const QString &taskId) const
{
    const auto it = m_progress.constFind(taskId);
    return it == m_progress.constEnd() ? std::nullopt : std::optional(*it);
}

qsizetype SyncProvider::indexOfTask(const QString &id) const
{
    for (qsizetype i = 0; i < m_tasks.size(); ++i)
        if (m_tasks[i].id == id)
            return i;
    return -1;
}

std::optional<SyncTask> SyncProvider::getTaskById(const QString &id) const
{
    const auto i = indexOfTask(id);
    return i < 0 ? std::nullopt : std::optional(m_tasks[i]);
}

// Builds the record only; addTask() lists, stores and schedules it.
SyncTask SyncProvider::createNewTask(const QString &accountId, const QString &bucketConfigId,
                                     int intervalMinutes, const QString &localPath, const QString &name,
                                     const QString &remotePath, SyncDirection syncDirection) const
{
    SyncTask t;
    t.id = newRecordId();
    t.name = name;
    t.accountId = accountId;
    t.bucketConfigId = bucketConfigId;
    t.localPath = localPath;
    t.remotePath = remotePath;
    t.syncDirection = syncDirection;
    t.intervalMinutes = intervalMinutes;
    t.isEnabled = true;
    t.status = SyncStatus::Idle;
    t.createdAt = LocalDateTime::now();
    return t;
}

std::optional<QVariantMap> SyncProvider::getDraft(const std::optional<QString> &taskId) const
{
    const auto it = m_drafts.constFind(draftKey(taskId));
    return it == m_drafts.constEnd() ? std::nullopt : std::optional(*it);
}

void SyncProvider::saveDraft(const std::optional<QString> &taskId, const QVariantMap &draft)
{
    m_drafts.insert(draftKey(taskId), draft);
}

void SyncProvider::clearDraft(const std::optional<QString> &taskId)
{
    m_drafts.remove(draftKey(taskId));
}

// Works on a copy, so the running status stays visible in memory. A task that stood at Success
// when its run began is written as Success while it runs; one with no recorded status is written
// as Idle.
QList<SyncTask> SyncProvider::tasksForStorage() const
{
    QList<SyncTask> out = m_tasks;
    for (SyncTask &t : out) {
        if (t.status != SyncStatus::Syncing)
            continue;
        t.status = m_statusBeforeRun.value(t.id, SyncStatus::Idle);
    }
    return out;
}

QCoro::Task<> SyncProvider::saveTasks()
{
    co_await m_storage->saveSyncTasks(tasksForStorage());
}

// Passes the folders still in use, not the one dropped: a folder shared by two tasks stays listed
// when one of them is deleted.
QCoro::Task<> SyncProvider::forgetUnusedDigests()
{
    QStringList folders;
    for (const SyncTask &t : std::as_const(m_tasks))
        folders.append(t.localPath);
    co_await m_engine->forgetDigestsExcept(folders);
}

QCoro::Task<> SyncProvider::init()
{
    QList<SyncTask> tasks = co_await m_storage->loadSyncTasks();
    // No run survives a restart: a task stored as running is idle.
    for (SyncTask &t : tasks)
        if (t.status == SyncStatus::Syncing)
            t.status = SyncStatus::Idle;
    m_tasks = std::move(tasks);
    QList<SyncLog> logs = co_await m_storage->loadSyncLogs();
    m_logs = std::move(logs);
    m_logModel->setLogs(m_logs);
    // Timers are set once the tasks are in memory, as a trigger finds its task there by id.
    m_scheduler->reloadAll(m_tasks);
    notify();
    co_await forgetUnusedDigests();
}

QCoro::Task<> SyncProvider::addTask(SyncTask task)
{
    m_tasks.append(task);
    co_await saveTasks();
    // Scheduled after the store, so a task whose save throws gets no timer.
    m_scheduler->scheduleTask(task);
    notify();
}

QCoro::Task<> SyncProvider::updateTask(SyncTask task)
{
    const auto i = indexOfTask(task.id);
    if (i < 0)
        co_return;
    // An editor holds a copy taken before a run may have ended: the run's own
    // fields are never the editor's to change.
    task.status = m_tasks[i].status;
    task.lastSyncAt = m_tasks[i].lastSyncAt;
    task.lastError = m_tasks[i].lastError;
    // Has to be worked out before the next line overwrites the old path.
    const bool folderChanged = m_tasks[i].localPath != task.localPath;
    m_tasks[i] = task;
    // The old timer must not tick while the change is being stored: it would
    // start a run of the changed task before its new timer is set.
    m_scheduler->cancelTask(task.id);
    co_await saveTasks();
    m_scheduler->scheduleTask(task);
    notify();
    if (folderChanged)
        co_await forgetUnusedDigests();
}

QCoro::Task<> SyncProvider::toggleTaskEnabled(QString taskId)
{
    const auto i = indexOfTask(taskId);
    if (i < 0)
        co_return;
    m_tasks[i] = m_tasks[i].copyWith({.isEnabled = !m_tasks[i].isEnabled});
    // A copy for the scheduler: during the save the list may change, and the index could then
    // point at another task.
    const SyncTask toggled = m_tasks[i];
    co_await saveTasks();
    m_scheduler->scheduleTask(toggled);
    notify();
}

QCoro::Task<> SyncProvider::deleteTask(QString taskId)
{
    // Leaves memory first. A timer that ticks during the save then finds no task and runSync()
    // returns, so the timer can be cancelled afterwards.
    m_tasks.removeIf([&](const SyncTask &t) { return t.id == taskId; });
    m_conflictCopies.remove(taskId);
    co_await saveTasks();
    m_scheduler->cancelTask(taskId);
    co_await m_storage->clearLogsByTask(taskId);
    m_logs.removeIf([&](const SyncLog &l) { return l.taskId == taskId; });
    m_logModel->removeTask(taskId);
    notify();
    co_await forgetUnusedDigests();
}

QCoro::Task<> SyncProvider::clearAllLogs()
{
    m_logs.clear();
    co_await m_storage->clearLogs();
    m_logModel->clear();
    notify();
}

// Shows the log at once and returns it, so that runSync() can announce it as the run's end. The
// closing notify() also brings the error status, set by the caller just before, to the views.
SyncLog SyncProvider::_addErrorLog(const SyncTask &task, const QString &message)
{
    SyncLog log;
    log.id = newRecordId();
    log.taskId = task.id;
    log.taskName = task.name;
    log.timestamp = LocalDateTime::now();
    log.level = LogLevel::Error;
    log.message = message;
    m_logs.prepend(log);
    m_logModel->prepend(log);
    // Not waited for: should the store fail, the log stays in memory only.
    [](StorageService *storage, SyncLog stored) -> QCoro::Task<> {
        // The storage and the log are parameters, not captures: a coroutine's frame keeps its
        // parameters, while the closure itself is gone after this statement.
        try {
            co_await storage->appendSyncLog(std::move(stored));
        } catch (const std::exception &e) {
            qCWarning(lcSyncState) << "could not store an error log:" << e.what();
        }
    }(m_storage, log);
    notify();
    return log;
}

// Returns quietly when the task is already running, is unknown or the program is quitting, and
// throws when its account or bucket configuration cannot be found. Later std::exception failures
// of the run become an error log and the task's status instead of reaching the caller.
QCoro::Task<> SyncProvider::runSync(QString taskId)
{
    // One run per task at a time. Nothing suspends between this test and setRunning(), so two
    // calls cannot both pass it.
    if (m_running.contains(taskId) || m_shuttingDown)
        co_return;
    const auto found = getTaskById(taskId);
    if (!found)
        co_return;
    // The engine works from this copy, so edits made during the run take effect with the next one.
    const SyncTask task = *found;

    const auto account = m_accountLookup ? m_accountLookup(task.accountId) : std::nullopt;
    const auto bucketConfig = m_bucketConfigLookup ? m_bucketConfigLookup(task.bucketConfigId) : std::nullopt;
    // Its cards say so already, and will until it is edited: a log each
    // time it is asked to run would only repeat them.
    if (!account || !bucketConfig)
        throw KelvaneError(missingConfigText());

    // Recorded before the task is marked Syncing, since a save of another task during the run
    // reads it in tasksForStorage().
    m_statusBeforeRun.insert(taskId, task.status);
    m_tasks[indexOfTask(taskId)] = task.copyWith({.status = SyncStatus::Syncing});
    m_taskModel->setTasks(m_tasks);
    // Set before changed() goes out, so listeners see the new status and the running mark
    // together.
    setRunning(taskId, true);
    Q_EMIT changed();

    // The inner handlers deal with the expected endings. Whatever else escapes, including a throw
    // from a handler, is kept here so that finishRun() still clears the running mark before it is
    // rethrown.
    std::exception_ptr escaped;
    // The log that tells how this run ended; a failure to store its outcome
    // replaces it.
    std::optional<SyncLog> ended;
    try {
        try {
            // Named, not a temporary inside the co_await: GCC 12 destroys such
            // a temporary twice.
            const ProgressCallback onProgress = [this, taskId](SyncProgress progress) {
                setProgress(taskId, progress);
            };
            const SyncLog log = co_await m_engine->runSync(*account, *bucketConfig, onProgress, task);
            // Stored before it is shown. If this throws, the run ends in the std::exception
            // handler below and counts as failed, although the engine had finished.
            co_await m_storage->appendSyncLog(log);
            // Before the log shows: a logs page in view has shown the conflict.
            if (indexOfTask(taskId) >= 0) {
                for (const QString &copy : conflictCopiesOf(log.message)) {
                    QStringList &copies = m_conflictCopies[taskId];
                    // Copies add up over runs until the user acknowledges them, so a name already
                    // listed is not added twice.
                    if (!copies.contains(copy))
                        copies.append(copy);
                }
            }
            m_logs.prepend(log);
            m_logModel->prepend(log);
            ended = log;
            // The outcome lands on the task as it is now, found by id: an edit,
            // toggle or reorder made during the run is kept, and a task deleted
            // meanwhile stays deleted.
            const auto i = indexOfTask(taskId);
            if (i >= 0) {
                SyncTask &current = m_tasks[i];
                // A warning (a settled conflict) is a run that went well.
                current.status = log.level == LogLevel::Error ? SyncStatus::Error : SyncStatus::Success;
                // Set for a failed run too: it is the time of the last finished run, not of the
                // last good one.
                current.lastSyncAt = log.timestamp;
                // Assigned directly because copyWith() cannot clear a field, and a good run has to
                // remove the old error.
                current.lastError = log.level == LogLevel::Error ? std::optional(log.message) : std::nullopt;
            }
            // No longer needed once the final status is set; the save below writes that status as
            // it is.
            m_statusBeforeRun.remove(taskId);
            co_await saveTasks();
        } catch (const SyncCancelled &) {
            // Quitting cut the run off: no log, and the task as it was.
            const auto i = indexOfTask(taskId);
            // Needs no save: anything stored during the run already carried the earlier status. A
            // task whose outcome has been set is left alone.
            if (i >= 0 && m_tasks[i].status == SyncStatus::Syncing)
                m_tasks[i].status = m_statusBeforeRun.value(taskId, SyncStatus::Idle);
        } catch (const std::exception &e) {
            const QString text = errorText(e);
            const auto i = indexOfTask(taskId);
            if (i >= 0) {
                m_tasks[i].status = SyncStatus::Error;
                m_tasks[i].lastError = text;
            }
            // Uses the task as it is now, so the log carries a name changed during the run; if the
            // task was deleted, the copy from the start serves.
            ended = _addErrorLog(i >= 0 ? m_tasks[i] : task, kRunException + text);
        }
    } catch (...) {
        escaped = std::current_exception();
    }
    finishRun(taskId, ended);
    if (escaped)
        std::rethrow_exception(escaped);
}

// Blocks new runs, cancels the timers and the engine's work, then waits for the runs under way to
// unwind through finishRun().
QCoro::Task<> SyncProvider::shutdown(std::chrono::milliseconds grace)
{
    m_shuttingDown = true;
    m_scheduler->cancelAll();
    m_engine->cancelAll();
    QElapsedTimer waited;
    waited.start();
    // Checks about every 10 ms. A grace of 500 ms allows up to some 50 checks, and a grace of 0
    // does not wait at all.
    while (!m_running.isEmpty() && waited.elapsed() < grace.count())
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    if (!m_running.isEmpty())
        qCWarning(lcSyncState) << m_running.size() << "runs had not ended when the program quit";
}

// The order matters to listeners: the model gets the final status, the running mark goes, and
// runEnded() comes last, when the task can be started again. A cancelled run has no log and so
// sends no runEnded().
void SyncProvider::finishRun(const QString &taskId, const std::optional<SyncLog> &ended)
{
    m_statusBeforeRun.remove(taskId);
    m_taskModel->setTasks(m_tasks);
    setRunning(taskId, false);
    Q_EMIT changed();
    if (ended)
        Q_EMIT runEnded(*ended);
}

// Runs the tasks one after another, each awaited before the next begins.
QCoro::Task<> SyncProvider::runAllEnabledTasks()
{
    // The ids are copied first because m_tasks may change while a run is awaited.
    QStringList ids;
    for (const SyncTask &t : m_tasks)
        ids << t.id;
    for (const QString &id : ids) {
        // Looked up when reached: a task deleted or switched off meanwhile is passed over.
        const auto task = getTaskById(id);
        if (!task || !task->isEnabled || !canRun(*task))
            continue;
        try {
            co_await runSync(id);
        } catch (const std::exception &e) {
            // One failed run is logged and the loop goes on with the next task.
            qCWarning(lcSyncState) << "run of" << id << "failed:" << e.what();
        }
    }
}

// Asks the same question as the check in runSync(), so callers can pass over such a task without
// meeting its exception.
bool SyncProvider::canRun(const SyncTask &task) const
{
    return m_accountLookup && m_accountLookup(task.accountId) && m_bucketConfigLookup &&
           m_bucketConfigLookup(task.bucketConfigId);
}

void SyncProvider::_onSchedulerTrigger(const QString &taskId)
{
    // A task that cannot run waits, marked, for its account and bucket.
    const auto task = getTaskById(taskId);
    // An id with no task goes on to startSync(), where runSync() returns without doing anything.
    if (task && !canRun(*task))
        return;
    startSync(taskId);
}

// For callers that do not wait. The coroutine runs on by itself, so errors are logged here, as
// nobody else would receive them.
void SyncProvider::startSync(const QString &taskId)
{
    // The pointer and the id are parameters so that they live in the coroutine's frame; the
    // reference taskId may be gone by the time it resumes.
    [](SyncProvider *self, QString id) -> QCoro::Task<> {
        try {
            co_await self->runSync(std::move(id));
        } catch (const std::exception &e) {
            qCWarning(lcSyncState) << "run failed:" << e.what();
        }
    }(this, taskId);
}

void SyncProvider::startAllEnabledTasks()
{
    // Needs no handler like the one in startSync(), as runAllEnabledTasks() catches the
    // std::exception of each run itself.
    [](SyncProvider *self) -> QCoro::Task<> { co_await self->runAllEnabledTasks(); }(this);
}

QCoro::QmlTask SyncProvider::run(const QString &taskId)
{
    return qmlAction(runSync(taskId));
}

QCoro::QmlTask SyncProvider::runAll()
{
    return qmlAction(runAllEnabledTasks());
}

QCoro::QmlTask SyncProvider::toggleEnabled(const QString &taskId)
{
    return qmlAction(toggleTaskEnabled(taskId));
}

QCoro::QmlTask SyncProvider::removeTask(const QString &taskId)
{
    return qmlAction(deleteTask(taskId));
}

QCoro::QmlTask SyncProvider::clearLogs()
{
    return qmlAction(clearAllLogs());
}

// An empty id acknowledges the conflicts of all tasks. When there is nothing to remove, it returns
// before the model is refreshed.
void SyncProvider::acknowledgeConflicts(const QString &taskId)
{
    if (m_conflictCopies.isEmpty())
        return;
    if (taskId.isEmpty())
        m_conflictCopies.clear();
    else if (!m_conflictCopies.remove(taskId))
        return;
    m_taskModel->refreshConflicts();
}

// Gives the copies' names in message order, and an empty list for a message without conflict
// lines. A line "冲突 a.txt: ... 另存为 b.txt" yields "b.txt".
QStringList SyncProvider::conflictCopiesOf(const QString &message)
{
    // "冲突 <path>: ...，... 的版本在两边另存为 <copy>", one line a conflict.
    static const QString kSavedAs = QStringLiteral("另存为 ");
    QStringList copies;
    for (const QString &line : message.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QStringLiteral("冲突 ")))
            continue;
        // Searched from the end, because the path earlier in the line may itself contain these
        // words.
        const qsizetype at = line.lastIndexOf(kSavedAs);
        if (at >= 0)
            copies.append(line.mid(at + kSavedAs.size()).trimmed());
    }
    return copies;
}
