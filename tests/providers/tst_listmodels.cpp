// The list models views show, over the real holders, a temporary home and
// the local OSS server: each change reaches only its rows, a progress step
// changes one row, and no secret reaches a view.
#include "localossserver.h"
#include "memoryvault.h"
#include "providers/accountprovider.h"
#include "providers/syncprovider.h"
#include "serveraccount.h"
#include "services/storage/storageservice.h"
#include "taskwait.h"
#include "testhome.h"
#include "utils/qmlaction.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every signal a model sends, in a form a test can compare.
class ModelRecorder : public QObject
{
public:
    // The recorder is the context object of each connection, so they end when it is destroyed. It
    // does not own the model.
    explicit ModelRecorder(QAbstractItemModel *model)
    {
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                    // One signal may cover a range of rows; it becomes one entry per row. A change
                    // of rows 0 to 1 gives two entries with the same roles, so tests need not care
                    // whether the model sent one signal or two.
                    for (int row = from.row(); row <= to.row(); ++row)
                        changes.append({row, roles});
                });
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) {
                    // Both ends are inclusive: a single row added at the top reads "insert 0-0".
                    // The parent index is dropped, since these models are flat lists.
                    events << QStringLiteral("insert %1-%2").arg(first).arg(last);
                });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int last) {
                    events << QStringLiteral("remove %1-%2").arg(first).arg(last);
                });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { events << QStringLiteral("reset"); });
    }
    // Forgets what was recorded but stays connected, so a test can look at one step at a time.
    void clear()
    {
        changes.clear();
        events.clear();
    }
    // Rows come in the order of the signals and repeats are kept, so comparing with {0} also
    // proves that row 0 changed just once.
    QList<int> changedRows() const
    {
        QList<int> rows;
        for (const auto &[row, roles] : changes)
            rows << row;
        return rows;
    }

    // Changes and structural events are kept apart; their order relative to each other is not
    // recorded.
    QList<QPair<int, QList<int>>> changes;
    QStringList events;
};

struct World
{
    // Storage opens first because both holders load through it. The sync provider follows the
    // accounts before its own init, and the server's account is added last, so its names reach the
    // task rows through that link.
    World()
    {
        waitForTask(storage.init());
        waitForTask(accounts.init());
        sync.followAccounts(&accounts);
        waitForTask(sync.init());
        bucket = addLocalServerAccount(accounts);
    }

    // Makes a folder with files f0.txt, f1.txt and so on, each holding the name and its number,
    // such as "busy3", then adds an upload task for it. The returned task is the value as it was
    // added; later changes in the provider do not show in it.
    SyncTask addTask(const QString &name, int files = 1)
    {
        const QString folder = dir.filePath(name);
        QDir().mkpath(folder);
        for (int i = 0; i < files; ++i) {
            // Declared inside the loop, so each file is closed and its content flushed before a
            // sync can read it.
            QFile f(folder + QStringLiteral("/f%1.txt").arg(i));
            f.open(QIODevice::WriteOnly);
            f.write(name.toUtf8() + QByteArray::number(i));
        }
        SyncTask task =
            sync.createNewTask(bucket.accountId, bucket.id, 0, folder, name, name, SyncDirection::Upload);
        waitForTask(sync.addTask(task));
        return task;
    }

    // The order matters: the server starts while "started" is initialized, before the network
    // manager is made from it, and the sync provider borrows that manager by raw pointer, so it
    // must be destroyed first.
    TestHome home;
    MemoryVault vault;
    LocalOssServer server;
    bool started = server.start();
    std::unique_ptr<QNetworkAccessManager> network{createRoutingNetwork(server)};
    StorageService storage{&vault};
    AccountProvider accounts{&storage};
    SyncProvider sync{&storage, network.get()};
    BucketConfig bucket;
    QTemporaryDir dir;
};

QVariant roleOf(const QAbstractItemModel &model, int row, int role)
{
    return model.data(model.index(row, 0), role);
}

} // namespace

class TestListModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void taskChangesTouchOnlyTheirRows()
    {
        World w;
        TaskListModel *model = w.sync.taskModel();
        // Checks the model's consistency at each of its signals and reports a breach as a failure
        // of this test.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ModelRecorder rec(model);
        QSignalSpy counts(model, &TaskListModel::countsChanged);

        const SyncTask a = w.addTask(QStringLiteral("a"));
        const SyncTask b = w.addTask(QStringLiteral("b"));
        // New tasks are appended, each with its own insert and without a reset.
        QCOMPARE(rec.events, QStringList({QStringLiteral("insert 0-0"), QStringLiteral("insert 1-1")}));
        QCOMPARE(model->count(), 2);
        QCOMPARE(model->enabledCount(), 2);
        QVERIFY(counts.count() >= 2);
        QCOMPARE(roleOf(*model, 1, TaskListModel::NameRole).toString(), QStringLiteral("b"));
        QCOMPARE(roleOf(*model, 1, TaskListModel::AccountNameRole).toString(), QStringLiteral("测试账户"));
        QCOMPARE(roleOf(*model, 1, TaskListModel::BucketNameRole).toString(), QStringLiteral("test-bucket"));
        QCOMPARE(roleOf(*model, 0, TaskListModel::StatusRole).toInt(), int(SyncStatus::Idle));
        QVERIFY(roleOf(*model, 0, TaskListModel::LastSyncAtRole).isNull());

        rec.clear();
        waitForTask(w.sync.toggleTaskEnabled(b.id));
        QCOMPARE(rec.events, QStringList());
        // Exact on purpose: the toggle may touch row 1 alone, with this one role in a single
        // signal.
        QCOMPARE(rec.changes, (QList<QPair<int, QList<int>>>{{1, {TaskListModel::IsEnabledRole}}}));
        QCOMPARE(model->enabledCount(), 1);

        rec.clear();
        // Only the two named fields differ from a. The change must come as one signal for row 0
        // that includes both roles; further roles would be accepted.
        waitForTask(w.sync.updateTask(a.copyWith({.name = QStringLiteral("甲"), .intervalMinutes = 5})));
        QCOMPARE(rec.changedRows(), QList<int>{0});
        QVERIFY(rec.changes.first().second.contains(TaskListModel::NameRole));
        QVERIFY(rec.changes.first().second.contains(TaskListModel::IntervalMinutesRole));

        // The account holder's changes reach the names, and only those.
        rec.clear();
        AccountModel account = *w.accounts.getAccountById(w.bucket.accountId);
        waitForTask(w.accounts.updateAccount(
            account.copyWith(QStringLiteral("新名字"), account.accessKeyId, account.accessKeySecret)));
        // Both tasks use the renamed account, so each row changes once.
        QCOMPARE(rec.changedRows(), QList<int>({0, 1}));
        for (const auto &[row, roles] : rec.changes)
            QCOMPARE(roles, QList<int>{TaskListModel::AccountNameRole});
        QCOMPARE(roleOf(*model, 0, TaskListModel::ConfigMissingRole).toBool(), false);
        rec.clear();
        // The tasks outlive their bucket configuration: the rows stay, show a placeholder name and
        // turn ConfigMissingRole on.
        waitForTask(w.accounts.deleteBucketConfig(w.bucket.id));
        QCOMPARE(roleOf(*model, 0, TaskListModel::BucketNameRole).toString(), QStringLiteral("未知存储桶"));
        // A task that can no longer run says so.
        QCOMPARE(roleOf(*model, 0, TaskListModel::ConfigMissingRole).toBool(), true);
        QVERIFY(rec.changes.first().second.contains(TaskListModel::ConfigMissingRole));

        rec.clear();
        waitForTask(w.sync.deleteTask(a.id));
        QCOMPARE(rec.events, QStringList{QStringLiteral("remove 0-0")});
        // With row 0 removed, b moves up from row 1.
        QCOMPARE(roleOf(*model, 0, TaskListModel::IdRole).toString(), b.id);
    }

    // A progress step changes its task's row and nothing else: no other row,
    // no count, no other list.
    void aProgressStepChangesOneRow()
    {
        World w;
        const SyncTask quiet = w.addTask(QStringLiteral("quiet"));
        const SyncTask busy = w.addTask(QStringLiteral("busy"), 5);
        // It also brings the bucket level with the folder, so the next run has work only because
        // of the files rewritten below.
        waitForTask(w.sync.runSync(busy.id)); // a log for the log model to hold
        TaskListModel *tasks = w.sync.taskModel();
        QAbstractItemModelTester tester(tasks, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester logTester(w.sync.logModel(),
                                           QAbstractItemModelTester::FailureReportingMode::QtTest);
        ModelRecorder rec(tasks);
        ModelRecorder logs(w.sync.logModel());
        QSignalSpy counts(tasks, &TaskListModel::countsChanged);
        QSignalSpy anySyncing(&w.sync, &SyncProvider::hasAnySyncingChanged);

        // Every file differs from the bucket again: five uploads, each a step
        // when it starts and one when it ends.
        for (int i = 0; i < 5; ++i) {
            QFile f(busy.localPath + QStringLiteral("/f%1.txt").arg(i));
            f.open(QIODevice::WriteOnly);
            // Differs from the first content in length as well: "busy0" has 5 bytes, this has 7.
            f.write("changed");
        }
        QList<int> progressRows;
        QStringList texts;
        int steps = 0;
        // At the end of a run the signal comes once more with no progress to read; that one is not
        // counted as a step. Reading the role here also shows that the row already holds the new
        // text when the provider announces it.
        connect(&w.sync, &SyncProvider::progressChanged, this, [&] {
            const auto p = w.sync.progressOf(busy.id);
            if (!p)
                return;
            ++steps;
            texts << roleOf(*tasks, 1, TaskListModel::ProgressTextRole).toString();
        });
        // Picks out the changes that carry the progress text, so changes of other roles alone,
        // such as the status, do not add to the rows.
        connect(tasks, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                    if (roles.contains(TaskListModel::ProgressTextRole))
                        for (int r = from.row(); r <= to.row(); ++r)
                            progressRows << r;
                });
        waitForTask(w.sync.runSync(busy.id));

        // That makes 12 steps, and the row's progress text has to change 13 times, the last time
        // when it is cleared.
        QCOMPARE(steps, 2 + 2 * 5); // scanning, listing, five uploads
        QCOMPARE(texts.mid(0, 3),
                 QStringList({QStringLiteral("正在获取本地文件列表..."),
                              QStringLiteral("正在获取 OSS 文件列表..."), QStringLiteral("上传: f0.txt")}));
        // One row per step, plus the end of the run clearing it.
        QCOMPARE(progressRows, QList<int>(steps + 1, 1));
        QVERIFY(!rec.changedRows().contains(0)); // the quiet task never changed
        QVERIFY(rec.events.isEmpty());
        QCOMPARE(logs.events, QStringList{QStringLiteral("insert 0-0")}); // the run's log, once, at its end
        // Once when the run starts and once when it ends.
        QCOMPARE(anySyncing.count(), 2);
        QVERIFY(counts.count() <= 2); // the status going to syncing and back, never a progress step
        QVERIFY(roleOf(*tasks, 1, TaskListModel::ProgressTextRole).toString().isEmpty());
        QCOMPARE(roleOf(*tasks, 1, TaskListModel::IsSyncingRole).toBool(), false);
        QCOMPARE(roleOf(*tasks, 1, TaskListModel::StatusRole).toInt(), int(SyncStatus::Success));
        QVERIFY(!roleOf(*tasks, 1, TaskListModel::LastSyncAtRole).isNull());
        Q_UNUSED(quiet);
    }

    void logsComeAndGoByTask()
    {
        World w;
        const SyncTask a = w.addTask(QStringLiteral("a"));
        const SyncTask b = w.addTask(QStringLiteral("b"));
        LogListModel *model = w.sync.logModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ModelRecorder rec(model);
        // Each run puts its log on top, so the list ends as a, b, a with the newest first.
        for (const SyncTask &t : {a, b, a})
            waitForTask(w.sync.runSync(t.id));
        QCOMPARE(rec.events, QStringList(3, QStringLiteral("insert 0-0")));
        QCOMPARE(roleOf(*model, 0, LogListModel::TaskIdRole).toString(), a.id);
        QCOMPARE(roleOf(*model, 0, LogListModel::LevelRole).toInt(), int(LogLevel::Success));
        // The second run of a finds its one file already in the bucket and skips it.
        QCOMPARE(roleOf(*model, 0, LogListModel::FilesSkippedRole).toInt(), 1);
        QVERIFY(roleOf(*model, 0, LogListModel::DurationMsRole).isValid());

        rec.clear();
        waitForTask(w.sync.deleteTask(a.id));
        // The logs of a sit in rows 0 and 2. Removing from the bottom up keeps the remaining row
        // number valid; going top down, the log in row 2 would have moved to row 1. Only b's log
        // is left.
        QCOMPARE(rec.events, QStringList({QStringLiteral("remove 2-2"), QStringLiteral("remove 0-0")}));
        QCOMPARE(model->count(), 1);
        waitForTask(w.sync.clearAllLogs());
        QCOMPARE(model->count(), 0);
    }

    void accountsWithoutSecrets()
    {
        World w;
        AccountListModel *accounts = w.accounts.accountModel();
        BucketConfigListModel *configs = w.accounts.bucketConfigModel();
        QAbstractItemModelTester t1(accounts, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester t2(configs, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ModelRecorder rec(accounts);
        QCOMPARE(accounts->count(), 1);
        QCOMPARE(roleOf(*accounts, 0, AccountListModel::BucketCountRole).toInt(), 1);
        const BucketConfig second = w.accounts.createNewBucketConfig(
            w.bucket.accountId, QStringLiteral("第二个"), QStringLiteral("other"), QStringLiteral("e"),
            QStringLiteral("r"));
        waitForTask(w.accounts.addBucketConfig(second));
        // The account's row shows a number derived from the configurations, so adding one has to
        // reach it, with that role alone.
        QCOMPARE(rec.changes, (QList<QPair<int, QList<int>>>{{0, {AccountListModel::BucketCountRole}}}));
        QCOMPARE(configs->count(), 2);
        QCOMPARE(roleOf(*configs, 1, BucketConfigListModel::BucketNameRole).toString(),
                 QStringLiteral("other"));
        // The choice text is built from the display name and the bucket name in brackets.
        QCOMPARE(roleOf(*configs, 1, BucketConfigListModel::ChoiceTextRole).toString(),
                 QStringLiteral("第二个 (other)"));
        QCOMPARE(w.accounts.bucketNamesOf(w.bucket.accountId),
                 QStringList({QStringLiteral("test-bucket"), QStringLiteral("other")}));
        // A drop-down's text follows the bucket's name.
        ModelRecorder configChanges(configs);
        // A copy with the same id, so the update changes the second row and adds none.
        BucketConfig renamed = second;
        renamed.bucketName = QStringLiteral("renamed");
        waitForTask(w.accounts.updateBucketConfig(renamed));
        // The choice text is derived from the bucket name, so both roles must be announced
        // together, in one signal for row 1.
        QCOMPARE(configChanges.changes,
                 (QList<QPair<int, QList<int>>>{
                     {1, {BucketConfigListModel::BucketNameRole, BucketConfigListModel::ChoiceTextRole}}}));
        QCOMPARE(roleOf(*configs, 1, BucketConfigListModel::ChoiceTextRole).toString(),
                 QStringLiteral("第二个 (renamed)"));

        // No role of any row, and no property of the holder, holds the secret.
        const QString secret = LocalOssServer::Options().accessKeySecret;
        // Going through roleNames covers a role added to the model later without a change here.
        for (int role : accounts->roleNames().keys())
            QVERIFY(!roleOf(*accounts, 0, role).toString().contains(secret));
        // Starts at 0, so properties inherited from the base class are read too.
        for (int i = 0; i < w.accounts.metaObject()->propertyCount(); ++i)
            QVERIFY(!w.accounts.metaObject()->property(i).read(&w.accounts).toString().contains(secret));

        // Both configurations go with their account, and the two models must end up empty
        // together.
        waitForTask(w.accounts.deleteAccount(w.bucket.accountId));
        QCOMPARE(accounts->count(), 0);
        QCOMPARE(configs->count(), 0);
    }

    // The one idiom of the views: an empty text once done, else the error's.
    void actionsResolveToTheirErrorText()
    {
        World w;
        const SyncTask a = w.addTask(QStringLiteral("a"));
        // Run while the store still works, so the failure below can come only from the blocked
        // folder.
        QCOMPARE(waitForTask(outcomeOf(w.sync.toggleTaskEnabled(a.id))), QString());
        // A file where the preference folder should be: the store fails.
        const QString folder = QFileInfo(w.home.preferencesPath()).absolutePath();
        // The folder has to go first: a file cannot be created under a name that a folder holds.
        // With the file in place, the store cannot make its folder again.
        QDir(folder).removeRecursively();
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString error = waitForTask(outcomeOf(w.sync.toggleTaskEnabled(a.id)));
        // Only the start of the message is fixed here; the full text is printed if the check
        // fails.
        QVERIFY2(error.startsWith(QStringLiteral("Cannot create the folder")), qPrintable(error));
        // Frees the path again before the World is torn down.
        QFile::remove(folder);
    }
};

QTEST_GUILESS_MAIN(TestListModels)
#include "tst_listmodels.moc"
