/*
 * Tests the sync holder through whole runs against a local OSS server, with its lists kept in real
 * storage under a temporary home. A World holds the surroundings; a test opens a provider from it,
 * adds tasks made by newTask and waits for the calls it makes. Opening a second provider on the
 * same World plays a restart: it sees only what the first one stored. Tests that must act in the
 * middle of a run slow the server down and do their work in a handler of the provider's signals.
 * The logs are read newest first throughout, so logs()[0] is the latest run.
 */
#include "localossserver.h"
#include "memoryvault.h"
#include "providers/syncprovider.h"
#include "services/storage/digestcache.h"
#include "services/storage/preferencestore.h"
#include "services/storage/storageservice.h"
#include "services/sync/schedulerservice.h"
#include "services/sync/syncengine.h"
#include "taskwait.h"
#include "testhome.h"
#include "utils/error.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kBucket = QStringLiteral("test-bucket");

// One program's worth of state over a temporary home and the local server.
struct World
{
    // The server is started before the network that routes to it is made. Account and bucket refer
    // to each other through the id "acc", so a task made with both ids has a complete
    // configuration until a test breaks it.
    World()
    {
        server.start();
        network.reset(createRoutingNetwork(server));
        account = AccountModel{QStringLiteral("acc"), QStringLiteral("账户"), QStringLiteral("LTAItestkey"),
                               QStringLiteral("test-secret"), LocalDateTime::now()};
        bucket = BucketConfig{QStringLiteral("bkt"),
                              QStringLiteral("acc"),
                              QStringLiteral("桶"),
                              kBucket,
                              QStringLiteral("oss-cn-hangzhou.aliyuncs.com"),
                              QStringLiteral("cn-hangzhou"),
                              LocalDateTime::now()};
    }

    // Makes a provider over a fresh StorageService and returns it loaded. minuteMs is the length
    // of one scheduler minute: with 20, a task of intervalMinutes 1 ticks every 20 ms. The lookups
    // capture this World, so the provider must go before it; tests get that by declaring the
    // provider after the World.
    std::unique_ptr<SyncProvider> open(int minuteMs = 60'000)
    {
        // Each "restart" gets its own storage; earlier holders keep theirs.
        storages.push_back(std::make_unique<StorageService>(&vault));
        // Points at the newest holder only: after a second open, w.storage is no longer the one
        // the first provider uses. The unique_ptrs keep earlier holders at their addresses while
        // the vector grows.
        storage = storages.back().get();
        waitForTask(storage->init());
        auto provider = std::make_unique<SyncProvider>(storage, network.get(), minuteMs);
        // The lookups read the World's fields at the time of the call. A test can therefore change
        // w.account after open, and providers already open get the changed record at their next
        // lookup.
        provider->setAccountLookup(
            [this](const QString &id) { return id == account.id ? std::optional(account) : std::nullopt; });
        provider->setBucketConfigLookup(
            [this](const QString &id) { return id == bucket.id ? std::optional(bucket) : std::nullopt; });
        waitForTask(provider->init());
        return provider;
    }

    // Prepares a folder with the single file a.txt, whose content is the task's name, and returns
    // a task for it that is not yet in the provider's list. The remote prefix is the name plus a
    // slash, so task "a" uploads to the key "a/a.txt".
    SyncTask newTask(SyncProvider &p, const QString &name, SyncDirection direction = SyncDirection::Upload)
    {
        const QString folder = dir.filePath(name);
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/a.txt"));
        f.open(QIODevice::WriteOnly);
        f.write(name.toUtf8());
        return p.createNewTask(account.id, bucket.id, 0, folder, name, name + QStringLiteral("/"), direction);
    }

    // Members are destroyed from the bottom up. The storages go before the network, the server and
    // the vault they point to, and the temporary home, made first, goes last.
    TestHome home;
    MemoryVault vault;
    LocalOssServer server;
    std::unique_ptr<QNetworkAccessManager> network;
    std::vector<std::unique_ptr<StorageService>> storages;
    StorageService *storage = nullptr;
    QTemporaryDir dir;
    AccountModel account;
    BucketConfig bucket;
};

int countRequests(const LocalOssServer &server, const QByteArray &method)
{
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto &r : server.requests())
        n += r.method == method;
    return n;
}
} // namespace

// Qt Test calls the private slots one after another. Each builds its own World, so no tasks, logs
// or requests pass from one test to the next.
class TestSyncProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tasksDraftsAndRestart()
    {
        World w;
        auto p = w.open();
        // Counts the notices from here on: one for addTask, one for the rename, none for the
        // update of a task that is not in the list, which makes the 2 checked below.
        QSignalSpy changed(p.get(), &SyncProvider::changed);
        SyncTask a = w.newTask(*p, QStringLiteral("a"));
        a.intervalMinutes = 5;
        waitForTask(p->addTask(a));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(p->scheduler()->scheduledTaskIds(), QStringList{a.id});

        waitForTask(p->updateTask(a.copyWith({.name = QStringLiteral("改名")})));
        waitForTask(p->updateTask(w.newTask(*p, QStringLiteral("ghost")))); // unknown: nothing at all
        QCOMPARE(changed.count(), 2);
        // The interval is still 5 minutes; being switched off is enough to take the task out of
        // the scheduler.
        waitForTask(p->toggleTaskEnabled(a.id));
        QVERIFY(p->scheduler()->scheduledTaskIds().isEmpty());
        QCOMPARE(p->getTaskById(a.id)->isEnabled, false);

        // Drafts are kept per task id, and nullopt is a key of its own: the two drafts stand side
        // by side, and clearing that of a leaves the other.
        p->saveDraft(std::nullopt, {{QStringLiteral("name"), QStringLiteral("草稿")}});
        p->saveDraft(a.id, {{QStringLiteral("name"), QStringLiteral("X")}});
        QCOMPARE(p->getDraft(std::nullopt)->value(QStringLiteral("name")), QVariant(QStringLiteral("草稿")));
        QVERIFY(!p->getDraft(QStringLiteral("other")));
        p->clearDraft(a.id);
        QVERIFY(!p->getDraft(a.id));

        // The first provider is still alive here, so what the second one shows can only have come
        // through storage.
        auto again = w.open();
        QCOMPARE(again->tasks().size(), 1);
        QCOMPARE(again->tasks()[0].name, QStringLiteral("改名"));
        QCOMPARE(again->tasks()[0].isEnabled, false);
        QVERIFY(!again->getDraft(std::nullopt)); // drafts live in memory only
    }

    // Deleting a task must clean up in three places: the logs in memory, the logs in storage and
    // the timer. The second task shows that only the deleted task's logs go.
    void deleteTaskTakesItsLogsAndTimer()
    {
        World w;
        auto p = w.open();
        SyncTask a = w.newTask(*p, QStringLiteral("a"));
        a.intervalMinutes = 1;
        const SyncTask b = w.newTask(*p, QStringLiteral("b"));
        waitForTask(p->addTask(a));
        waitForTask(p->addTask(b));
        waitForTask(p->runSync(a.id));
        waitForTask(p->runSync(b.id));
        QCOMPARE(p->logs().size(), 2);
        waitForTask(p->deleteTask(a.id));
        QCOMPARE(p->logs().size(), 1);
        QCOMPARE(p->logs()[0].taskId, b.id);
        // Only a was given an interval, so without it nothing is left to schedule.
        QVERIFY(p->scheduler()->scheduledTaskIds().isEmpty());
        QCOMPARE(waitForTask(w.storage->loadSyncLogs()).size(), 1);

        waitForTask(p->clearAllLogs());
        QVERIFY(p->logs().isEmpty());
        QVERIFY(waitForTask(w.storage->loadSyncLogs()).isEmpty());
    }

    // The digests kept for a folder go when no task syncs it any more: the
    // task deleted, its folder changed, or (found at start) a folder of an
    // older task list; a folder another task still syncs keeps them.
    void digestsGoWithTheLastTaskOfTheirFolder()
    {
        World w;
        auto p = w.open();
        const SyncTask a = w.newTask(*p, QStringLiteral("a"));
        const SyncTask b = w.newTask(*p, QStringLiteral("b"));
        // Takes over the folder of a but keeps the remote prefix "a2/". Two tasks then share one
        // cache file, since the file is found by the local folder.
        const SyncTask sameFolderAsA =
            w.newTask(*p, QStringLiteral("a2")).copyWith({.localPath = a.localPath});
        // A run is what writes the cache, so every task has to run before its file can be
        // expected.
        for (const SyncTask &t : {a, b, sameFolderAsA}) {
            waitForTask(p->addTask(t));
            waitForTask(p->runSync(t.id));
        }
        const QString cacheFolder = SyncEngine::defaultDigestCacheFolder();
        const auto cacheOf = [&](const QString &folder) {
            return QFileInfo::exists(DigestCache::fileFor(cacheFolder, folder));
        };
        QVERIFY(cacheOf(a.localPath) && cacheOf(b.localPath));

        waitForTask(p->deleteTask(a.id));
        QVERIFY(cacheOf(a.localPath));
        // The second deletion takes the last task of this folder, and only now does the cache go.
        waitForTask(p->deleteTask(sameFolderAsA.id));
        QVERIFY(!cacheOf(a.localPath));
        QVERIFY(cacheOf(b.localPath));

        const QString moved = w.dir.filePath(QStringLiteral("b-moved"));
        // An edit that leaves the folder alone must not cost the digests, or the next run would
        // hash everything again. The next edit does change the folder, and the cache of the old
        // one goes without a run in between.
        waitForTask(p->updateTask(b.copyWith({.name = QStringLiteral("改名")})));
        QVERIFY(cacheOf(b.localPath));
        waitForTask(p->updateTask(b.copyWith({.localPath = moved})));
        QVERIFY(!cacheOf(b.localPath));

        // A cache nobody's task list names, as an older list may leave.
        QVERIFY(DigestCache::save(DigestCache::fileFor(cacheFolder, a.localPath), a.localPath, {}, {}));
        // The stored list now holds only b, with its moved folder, so loading it finds no task for
        // the cache just saved and removes the file.
        auto again = w.open();
        QVERIFY(!cacheOf(a.localPath));
    }

    // A start while the same task is already running must not begin a second run. One log and one
    // PUT prove it, as a second pass would at least have left a log of its own.
    void twoStartsGiveOneRun()
    {
        World w;
        auto p = w.open();
        const SyncTask a = w.newTask(*p, QStringLiteral("a"));
        waitForTask(p->addTask(a));
        auto first = p->runSync(a.id);
        auto second = p->runSync(a.id);
        // The later call is awaited first, so it has to finish whichever way the two are waited
        // for. The first is awaited as well, so that no run is left when the World goes.
        waitForTask(std::move(second));
        waitForTask(std::move(first));
        QCOMPARE(p->logs().size(), 1);
        QCOMPARE(countRequests(w.server, "PUT"), 1);
        QCOMPARE(p->getTaskById(a.id)->status, SyncStatus::Success);
    }

    // A task whose bucket or account is gone is refused at once, by hand,
    // among all and by its timer, with no log: its cards say it already.
    // It counts as in error until its configuration is there again.
    void missingConfigurationRefusesTheRunWithoutALog()
    {
        World w;
        auto p = w.open(20);
        SyncTask a = w.newTask(*p, QStringLiteral("a"));
        a.bucketConfigId = QStringLiteral("deleted");
        a.intervalMinutes = 1;
        SyncTask b = w.newTask(*p, QStringLiteral("b"));
        b.accountId = QStringLiteral("gone");
        const SyncTask fine = w.newTask(*p, QStringLiteral("fine"));
        waitForTask(p->addTask(a));
        waitForTask(p->addTask(b));
        waitForTask(p->addTask(fine));
        // Both orphans count as in error before any run was tried. The count comes from the
        // missing configuration and not from the stored status, which is still Idle further down.
        QCOMPARE(p->taskModel()->errorCount(), 2);
        // Looks at every notice, since a run that began and ended between two checks of the test
        // would otherwise pass unseen.
        bool everSyncing = false;
        connect(p.get(), &SyncProvider::changed, this,
                [&] { everSyncing |= p->isSyncing(a.id) || p->isSyncing(b.id); });
        QSignalSpy ended(p.get(), &SyncProvider::runEnded);

        // Covers a missing bucket and a missing account; both are refused with the same text.
        for (const SyncTask &orphan : {a, b}) {
            try {
                waitForTask(p->runSync(orphan.id));
                QFAIL("the run of a task without its configuration was not refused");
            } catch (const KelvaneError &e) {
                QCOMPARE(errorText(e),
                         QStringLiteral("账户或存储桶配置不存在：请编辑任务，重新选择账户和存储桶"));
            }
        }
        // Unlike a single run by hand, running all does not throw for the orphans. It passes them
        // over and runs the remaining task, which gives the one log and the one runEnded below.
        waitForTask(p->runAllEnabledTasks());
        // Three of the timer's minutes: its ticks pass the task over.
        QTest::qWait(60);
        QVERIFY(!everSyncing);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(p->logs().size(), 1);
        QCOMPARE(p->logs()[0].taskId, fine.id);
        QCOMPARE(p->getTaskById(a.id)->status, SyncStatus::Idle);
        QVERIFY(!p->getTaskById(a.id)->lastSyncAt);
        QCOMPARE(waitForTask(w.storage->loadSyncLogs()).size(), 1);

        // Given its bucket again, it counts no more; an account gone later
        // counts every task of it at once.
        // Without its timer: a run it started now would outlive the test.
        waitForTask(p->updateTask(a.copyWith({.bucketConfigId = w.bucket.id, .intervalMinutes = 0})));
        // The count goes from 2 to 1, as b still lacks its account.
        QVERIFY(!p->isSyncing(a.id));
        QCOMPARE(p->taskModel()->errorCount(), 1);
        QSignalSpy counts(p->taskModel(), &TaskListModel::countsChanged);
        // The account the lookup knows no longer has the id that a and fine carry, so these two
        // join b and the count becomes 3. The provider cannot see the World's field change;
        // refreshNames makes it look again.
        w.account.id = QStringLiteral("other");
        p->refreshNames();
        QVERIFY(!counts.isEmpty());
        QCOMPARE(p->taskModel()->errorCount(), 3);
    }

    // A run that the server rejects does not throw, unlike one without configuration: it ends with
    // a log, and the task carries Error and the message until a later run succeeds.
    void failureThenSuccessClearsError()
    {
        World w;
        auto p = w.open();
        const SyncTask a = w.newTask(*p, QStringLiteral("a"));
        waitForTask(p->addTask(a));
        // The next run gets the account through the lookup, so the request is signed with this
        // secret and the server answers 403.
        w.account.accessKeySecret = QStringLiteral("wrong");
        waitForTask(p->runSync(a.id));
        QCOMPARE(p->getTaskById(a.id)->status, SyncStatus::Error);
        QVERIFY(p->getTaskById(a.id)->lastError->contains(
            QStringLiteral("同步失败: HTTP 403 SignatureDoesNotMatch")));

        w.account.accessKeySecret = QStringLiteral("test-secret");
        waitForTask(p->runSync(a.id));
        const SyncTask done = *p->getTaskById(a.id);
        QCOMPARE(done.status, SyncStatus::Success);
        QVERIFY(!done.lastError);
        // The task's time of last sync and the timestamp of its newest log are the same value, not
        // two readings of the clock.
        QCOMPARE(done.lastSyncAt, std::optional(p->logs()[0].timestamp));

        auto again = w.open();
        QCOMPARE(again->getTaskById(a.id)->status, SyncStatus::Success);
        QVERIFY(!again->getTaskById(a.id)->lastError);
        // The failed run left its log too, hence two.
        QCOMPARE(again->logs().size(), 2);
    }

    // While a run goes on its progress shows; both clear with the final notice.
    void progressDuringRun()
    {
        World w;
        auto p = w.open();
        const SyncTask a = w.newTask(*p, QStringLiteral("a"));
        waitForTask(p->addTask(a));
        // Slow answers keep the run going long enough for its steps to be observed.
        w.server.setLatencyMs(150);
        QStringList progress;
        bool sawAny = false;
        // Called on both signals. A text is added only if it differs from the last one, so several
        // notices during one step give one entry.
        const auto look = [&] {
            if (p->hasAnySyncing()) {
                sawAny = true;
                QVERIFY(p->isSyncing(a.id));
                if (const auto text = p->getProgress(a.id);
                    text && (progress.isEmpty() || progress.last() != *text))
                    progress << *text;
            } else {
                // Also checked in the notice that ends the run: by then the text must be gone
                // together with the running state.
                QVERIFY(!p->getProgress(a.id));
            }
        };
        // Steps are announced apart from the changes of tasks and runs.
        QSignalSpy runChanges(p.get(), &SyncProvider::changed);
        QList<qsizetype> runChangesAtSteps;
        connect(p.get(), &SyncProvider::changed, this, look);
        connect(p.get(), &SyncProvider::progressChanged, this, [&](const QString &taskId) {
            QCOMPARE(taskId, a.id);
            // Notes how many changed notices had come by this step. If all entries are equal, for
            // example 1, 1, 1, none came between the first step and the last.
            runChangesAtSteps << runChanges.count();
            look();
        });
        waitForTask(p->runSync(a.id));
        QVERIFY(sawAny);
        // No change of tasks or runs is announced from the first step to the last.
        QVERIFY(runChangesAtSteps.size() >= 3);
        QCOMPARE(runChangesAtSteps.count(runChangesAtSteps.first()), runChangesAtSteps.size());
        QCOMPARE(progress,
                 QStringList({QStringLiteral("正在获取本地文件列表..."),
                              QStringLiteral("正在获取 OSS 文件列表..."), QStringLiteral("上传: a.txt")}));
        QVERIFY(!p->hasAnySyncing());
        QVERIFY(!p->getProgress(a.id));
    }

    // Of four tasks only a and c may run: b is off from the start, and d is switched off while a
    // is running. The walk must therefore ask whether a task is enabled when its turn comes, not
    // when the walk begins.
    void runAllGoesOneByOne()
    {
        World w;
        auto p = w.open();
        const SyncTask a = w.newTask(*p, QStringLiteral("a"));
        SyncTask b = w.newTask(*p, QStringLiteral("b"));
        b.isEnabled = false;
        const SyncTask c = w.newTask(*p, QStringLiteral("c"));
        const SyncTask d = w.newTask(*p, QStringLiteral("d"));
        for (const SyncTask &t : {a, b, c, d})
            waitForTask(p->addTask(t));
        w.server.setLatencyMs(30);
        QStringList started;
        int maxRunning = 0;
        connect(p.get(), &SyncProvider::changed, this, [&] {
            int running = 0;
            for (const SyncTask &t : p->tasks()) {
                running += p->isSyncing(t.id);
                if (p->isSyncing(t.id) && !started.contains(t.name))
                    started << t.name;
            }
            maxRunning = std::max(maxRunning, running);
            // Switched off while the walk is still on an earlier task.
            if (started == QStringList{QStringLiteral("a")} && p->getTaskById(d.id)->isEnabled)
                p->toggleTaskEnabled(d.id);
        });
        waitForTask(p->runAllEnabledTasks());
        QCOMPARE(started, QStringList({QStringLiteral("a"), QStringLiteral("c")}));
        QCOMPARE(maxRunning, 1);
        QCOMPARE(p->logs().size(), 2);
        QCOMPARE(p->logs()[0].taskName, QStringLiteral("c"));
        QCOMPARE(p->getTaskById(b.id)->status, SyncStatus::Idle);
    }

    // An edit made during a run must survive its end: the run may write its results to the task
    // but not put back the name and interval it started with. The running state itself must not
    // reach storage.
    void editDuringRunSurvivesAndNothingStoredAsSyncing()
    {
        World w;
        auto p = w.open();
        const SyncTask a = w.newTask(*p, QStringLiteral("a"));
        const SyncTask other = w.newTask(*p, QStringLiteral("other"));
        waitForTask(p->addTask(a));
        waitForTask(p->addTask(other));
        w.server.setLatencyMs(100);
        bool edited = false;
        QString storedStatusDuringRun;
        connect(p.get(), &SyncProvider::changed, this, [&] {
            if (!edited && p->isSyncing(a.id)) {
                // Set before updateTask, which announces a change itself and so can enter this
                // handler again.
                edited = true;
                const SyncTask current = *p->getTaskById(a.id);
                p->updateTask(current.copyWith({.name = QStringLiteral("运行中改名"), .intervalMinutes = 7}));
                // Read right after the call, while the run goes on. a was added first, so it is
                // the first entry.
                storedStatusDuringRun = w.storage->prefs().stringList(QStringLiteral("sync_tasks"))->first();
            }
        });
        waitForTask(p->runSync(a.id));
        QVERIFY(edited);
        QVERIFY2(storedStatusDuringRun.contains(QStringLiteral("\"status\":\"idle\"")),
                 qPrintable(storedStatusDuringRun));
        const SyncTask done = *p->getTaskById(a.id);
        QCOMPARE(done.name, QStringLiteral("运行中改名"));
        QCOMPARE(done.intervalMinutes, 7);
        QCOMPARE(done.status, SyncStatus::Success);
        QCOMPARE(p->logs()[0].taskName, QStringLiteral("a")); // the name when the run began

        // A task stored as syncing by an older version comes back idle.
        QStringList stored = w.storage->prefs().stringList(QStringLiteral("sync_tasks")).value();
        // Entry 1 is the task "other", which has never run, so its text contains the idle status
        // that is replaced here.
        stored[1].replace(QStringLiteral("\"status\":\"idle\""), QStringLiteral("\"status\":\"syncing\""));
        waitForTask(w.storage->prefs().setStringList(QStringLiteral("sync_tasks"), stored));
        auto again = w.open();
        QCOMPARE(again->getTaskById(other.id)->status, SyncStatus::Idle);
    }

    // The end of a run must not bring back a task deleted meanwhile, neither in the list nor in
    // storage. The run still completes: its log is written after the deletion has cleared the
    // task's logs, so one remains.
    void taskDeletedDuringRunStaysDeleted()
    {
        World w;
        auto p = w.open();
        const SyncTask a = w.newTask(*p, QStringLiteral("a"));
        waitForTask(p->addTask(a));
        w.server.setLatencyMs(100);
        bool deleted = false;
        connect(p.get(), &SyncProvider::changed, this, [&] {
            if (!deleted && p->isSyncing(a.id)) {
                deleted = true;
                p->deleteTask(a.id);
            }
        });
        waitForTask(p->runSync(a.id));
        QVERIFY(p->tasks().isEmpty());
        QCOMPARE(p->logs().size(), 1);
        QVERIFY(waitForTask(w.storage->loadSyncTasks()).isEmpty());
    }

    void timerStartsRuns()
    {
        World w;
        auto p = w.open(20); // a "minute" of 20 ms
        SyncTask a = w.newTask(*p, QStringLiteral("a"));
        a.intervalMinutes = 1;
        waitForTask(p->addTask(a));
        // Two logs prove that the timer goes on after its first tick.
        QTRY_VERIFY_WITH_TIMEOUT(p->logs().size() >= 2, 5000);
        QCOMPARE(p->logs()[0].taskId, a.id);

        auto again = w.open(20); // timers of enabled periodic tasks come back with the tasks
        QCOMPARE(again->scheduler()->scheduledTaskIds(), QStringList{a.id});
        // Let every run started by a tick end before the holders go.
        p->scheduler()->cancelAll();
        again->scheduler()->cancelAll();
        // Cancelling stops further ticks but not a run already begun, so both providers are waited
        // for.
        QTRY_VERIFY(!p->hasAnySyncing() && !again->hasAnySyncing());
    }

    // An editor may hold its copy across a run. updateTask takes the edited fields from such a
    // copy but keeps status, lastSyncAt and lastError as the list has them.
    void editFromAStaleCopyKeepsTheRunsFields()
    {
        World w;
        auto p = w.open();
        const SyncTask a = w.newTask(*p, QStringLiteral("a"));
        waitForTask(p->addTask(a));
        // What an editor holds: a copy taken before the run.
        const SyncTask stale = *p->getTaskById(a.id);
        // The run is made to fail so that all three fields differ from those of the stale copy,
        // and an overwrite would show.
        w.account.accessKeySecret = QStringLiteral("wrong");
        waitForTask(p->runSync(a.id));
        const SyncTask ran = *p->getTaskById(a.id);
        QCOMPARE(ran.status, SyncStatus::Error);
        QVERIFY(ran.lastSyncAt && ran.lastError);

        waitForTask(p->updateTask(stale.copyWith({.name = QStringLiteral("改了名"), .intervalMinutes = 30})));
        // Even a copy that claims a run is going cannot say so.
        SyncTask claims = stale.copyWith({.status = SyncStatus::Syncing});
        claims.lastError = QStringLiteral("made up");
        waitForTask(p->updateTask(claims.copyWith({.name = QStringLiteral("又改名")})));

        // The same checks for the task in memory and for the one loaded from storage.
        for (const SyncTask &t : {*p->getTaskById(a.id), waitForTask(w.storage->loadSyncTasks()).first()}) {
            QCOMPARE(t.name, QStringLiteral("又改名"));
            QCOMPARE(t.status, SyncStatus::Error);
            QCOMPARE(t.lastSyncAt, ran.lastSyncAt);
            QCOMPARE(t.lastError, ran.lastError);
            QCOMPARE(t.createdAt, a.createdAt);
        }
        QVERIFY(!p->isSyncing(a.id));
    }

    // The message of a run with very many failures is shortened before it is stored, as the task's
    // lastError and as the log's message alike.
    void manyFailedFilesStoreAHundredLines()
    {
        World w;
        auto p = w.open();
        SyncTask a = w.newTask(*p, QStringLiteral("a"));
        // Without a.txt the folder holds exactly the 300 files that will fail, f000.txt to
        // f299.txt.
        QFile::remove(a.localPath + QStringLiteral("/a.txt"));
        for (int i = 0; i < 300; ++i) {
            const QString name = QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
            QFile f(a.localPath + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(name.toUtf8());
            w.server.failKey(QStringLiteral("a/") + name, 403); // a read-only AccessKey
        }
        waitForTask(p->addTask(a));
        waitForTask(p->runSync(a.id));

        auto again = w.open();
        const QString stored = *again->getTaskById(a.id)->lastError;
        // One heading line, 100 failed files and one closing line make 102; the closing line
        // counts the remaining 300 - 100 = 200.
        QCOMPARE(stored.split(QLatin1Char('\n')).size(), 1 + 100 + 1);
        QCOMPARE(stored.split(QLatin1Char('\n')).last(), QStringLiteral("……另有 200 个错误未列出"));
        QCOMPARE(again->logs().first().message, stored);
    }

    // Shutdown in the middle of a run must come back quickly and leave no trace of the run: no
    // log, and the task keeps the result of its previous run.
    void shutdownStopsRunsWithoutALog()
    {
        World w;
        auto p = w.open();
        SyncTask a = w.newTask(*p, QStringLiteral("a"));
        a.intervalMinutes = 5;
        waitForTask(p->addTask(a));
        waitForTask(p->runSync(a.id)); // success, stored
        QFile big(a.localPath + QStringLiteral("/big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // 4 GiB. The cast comes first because the shifted value does not fit into a 32-bit int.
        QVERIFY(big.resize(qint64(4) << 30)); // holes: gigabytes to hash, nothing to write
        big.close();

        // Starts the run without waiting for it, so the test can go on while the file is hashed.
        p->startSync(a.id);
        QTRY_VERIFY(p->getProgress(a.id) == QStringLiteral("正在获取本地文件列表..."));
        QTest::qWait(200); // time itself: the hashing gets under way
        QVERIFY(p->isSyncing(a.id));
        QElapsedTimer clock;
        clock.start();
        waitForTask(p->shutdown(std::chrono::milliseconds(1500)));
        // Less than the 1500 ms allowed, so the run really stopped and shutdown did not merely
        // reach its limit.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!p->hasAnySyncing());
        QVERIFY(p->scheduler()->scheduledTaskIds().isEmpty());
        QCOMPARE(p->logs().size(), 1);
        QCOMPARE(p->getTaskById(a.id)->status, SyncStatus::Success);
        // Nothing starts any more.
        waitForTask(p->runSync(a.id));
        QCOMPARE(p->logs().size(), 1);
        QCOMPARE(waitForTask(w.storage->loadSyncLogs()).size(), 1);
        QCOMPARE(waitForTask(w.storage->loadSyncTasks()).first().status, SyncStatus::Success);
    }

    // Storage keeps the newest 500 logs, while the running provider keeps all of its own. After
    // 503 runs the three oldest are missing from a restart.
    void moreThanFiveHundredRuns()
    {
        World w;
        auto p = w.open();
        SyncTask a = w.newTask(*p, QStringLiteral("a"));
        // With an empty folder a run has nothing to upload, which keeps 503 of them short.
        QFile::remove(a.localPath + QStringLiteral("/a.txt"));
        waitForTask(p->addTask(a));
        for (int i = 0; i < 503; ++i)
            waitForTask(p->runSync(a.id));
        QCOMPARE(p->logs().size(), 503);
        auto again = w.open();
        QCOMPARE(again->logs().size(), 500);
        QCOMPARE(again->logs()[0].id, p->logs()[0].id);
        // Index 499 is the oldest log kept. With both ends equal to the provider's first 500, the
        // logs dropped are those at the old end.
        QCOMPARE(again->logs()[499].id, p->logs()[499].id);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSyncProvider)
#include "tst_syncprovider.moc"
