// Notifications of ended runs: which logs call for one and what it says, and
// real runs against the local server, refused or not, through the sync
// holder, with a notifier that records what it was asked to show.
#include "localossserver.h"
#include "memoryvault.h"
#include "providers/settingsprovider.h"
#include "providers/syncprovider.h"
#include "recordingnotifier.h"
#include "runalerts.h"
#include "services/storage/storageservice.h"
#include "taskwait.h"
#include "testhome.h"
#include "utils/error.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Pins down when an ended run calls for a notification and what that notification says. One half
// feeds hand-made logs from logOf() to RunAlerts::alertFor(), row by row, with no run at all. The
// other half adds tasks to a SyncProvider, runs them against a local server that takes one account
// and refuses the other, and reads what RunAlerts handed to the recording notifier. init() builds
// storage, settings, sync holder, notifier and alerts anew for each test. The server, the network,
// the vault and the task folder last for the whole class, so a change made to them carries over
// unless cleanup() undoes it.
SyncLog logOf(LogLevel level, const QString &message, const QString &taskName = QStringLiteral("文档备份"))
{
    SyncLog log;
    log.id = QStringLiteral("log");
    log.taskId = QStringLiteral("task-1");
    log.taskName = taskName;
    log.level = level;
    log.message = message;
    return log;
}
} // namespace

// The pointers in the middle of the member list are rebuilt for each test and depend on each other
// in the order they are declared; the plain members keep their state from one test to the next.
class TestRunAlerts : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    MemoryVault m_vault;
    LocalOssServer m_server;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<StorageService> m_storage;
    std::unique_ptr<SettingsProvider> m_settings;
    std::unique_ptr<SyncProvider> m_sync;
    std::unique_ptr<RecordingNotifier> m_notifier;
    std::unique_ptr<RunAlerts> m_alerts;
    // Shared by the tests, so a task name used twice gives the same folder again. That is harmless
    // to addTask(): mkpath() accepts a folder that exists, and opening for writing empties the old
    // a.txt.
    QTemporaryDir m_dir;
    AccountModel m_goodAccount, m_refusedAccount;
    BucketConfig m_bucket;

    // Makes a folder with one small file, so that an upload has something to send, and registers a
    // task on it. The returned copy carries the id under which the holder knows the task. The
    // account is the caller's choice and decides whether the run is accepted; the bucket is the
    // same for all.
    SyncTask addTask(const QString &name, const AccountModel &account, bool enabled = true)
    {
        const QString folder = m_dir.filePath(name);
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/a.txt"));
        // QVERIFY returns without a value, so it cannot be used in a function that returns a task;
        // qFatal ends the program instead of letting a run go on without its file.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the task's file");
        file.write(name.toUtf8());
        file.close();
        SyncTask task = m_sync->createNewTask(account.id, m_bucket.id, 0, folder, name,
                                              name + QLatin1Char('/'), SyncDirection::Upload);
        task.isEnabled = enabled;
        waitForTask(m_sync->addTask(task));
        return task;
    }

    // Titles in the order they were shown, repeats included, so one comparison checks both the
    // number of notifications and whose they are.
    QStringList shownTitles() const
    {
        QStringList titles;
        for (const auto &s : m_notifier->shown)
            titles << s.title;
        return titles;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The server has to be running before the network that routes to it is made, and both then
        // serve all the tests of the class.
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_network.reset(createRoutingNetwork(m_server));
        m_goodAccount =
            AccountModel{QStringLiteral("good"), QStringLiteral("账户"), QStringLiteral("LTAItestkey"),
                         QStringLiteral("test-secret"), LocalDateTime::now()};
        // Signs with another secret: the server refuses every request.
        m_refusedAccount =
            AccountModel{QStringLiteral("refused"), QStringLiteral("旧账户"), QStringLiteral("LTAItestkey"),
                         QStringLiteral("an-old-secret"), LocalDateTime::now()};
        // One bucket for the tasks of both accounts: a task names its account itself, and that
        // account's secret signs the request. The host name is a public one, but m_network brings
        // the requests to m_server.
        m_bucket = BucketConfig{QStringLiteral("bkt"),
                                QStringLiteral("good"),
                                QStringLiteral("桶"),
                                QStringLiteral("test-bucket"),
                                QStringLiteral("oss-cn-hangzhou.aliyuncs.com"),
                                QStringLiteral("cn-hangzhou"),
                                LocalDateTime::now()};
    }

    void init()
    {
        // Built from the bottom up, since each object is handed plain pointers to the ones made
        // before it. The waits matter too: storage has finished loading before the providers are
        // built on it.
        m_home = std::make_unique<TestHome>();
        m_storage = std::make_unique<StorageService>(&m_vault);
        waitForTask(m_storage->init());
        m_settings = std::make_unique<SettingsProvider>(m_storage.get());
        m_sync = std::make_unique<SyncProvider>(m_storage.get(), m_network.get());
        // The holder knows accounts and buckets by id alone and asks these two functions for the
        // records. They read the members when called and answer nullopt for an id they do not
        // know, which is how a test can make a task's bucket disappear.
        m_sync->setAccountLookup([this](const QString &id) -> std::optional<AccountModel> {
            for (const AccountModel &a : {m_goodAccount, m_refusedAccount})
                if (a.id == id)
                    return a;
            return std::nullopt;
        });
        m_sync->setBucketConfigLookup(
            [this](const QString &id) { return id == m_bucket.id ? std::optional(m_bucket) : std::nullopt; });
        waitForTask(m_sync->init());
        m_notifier = std::make_unique<RecordingNotifier>();
        // Made last, and before any run starts, so that no run can end without it.
        m_alerts = std::make_unique<RunAlerts>(m_sync.get(), m_settings.get(), m_notifier.get());
    }

    void cleanup()
    {
        // The reverse of init(): whoever holds a pointer goes before the object pointed to.
        m_alerts.reset();
        m_notifier.reset();
        m_sync.reset();
        m_settings.reset();
        m_storage.reset();
        m_home.reset();
        // The server outlives the test, and cleanup() runs after a failed test as well, so a delay
        // set by one test cannot slow down the next.
        m_server.setLatencyMs(0);
    }

    void whatALogCallsFor_data()
    {
        // The level travels as an int and is cast back in the test. Rows without an alert leave
        // title and text empty, as these are not compared.
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("taskName");
        QTest::addColumn<bool>("alert");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const int error = int(LogLevel::Error);
        QTest::newRow("success") << int(LogLevel::Success) << QStringLiteral("同步成功: 上传 3 个文件")
                                 << QStringLiteral("文档备份") << false << QString() << QString();
        QTest::newRow("info") << int(LogLevel::Info) << QStringLiteral("说明") << QStringLiteral("文档备份")
                              << false << QString() << QString();
        // A warning is not enough by itself, even with a second line of detail; compare the row
        // "conflict settled", where the same level does call for a notification.
        QTest::newRow("warning") << int(LogLevel::Warning) << QStringLiteral("注意\n细节")
                                 << QStringLiteral("文档备份") << false << QString() << QString();
        // The first line only counts files, so the text is the line after it. The second failure,
        // b.txt, is left out: one notification tells one reason.
        QTest::newRow("files failed") << error
                                      << QStringLiteral("同步完成（有错误）: 上传 1 个文件\n上传失败 a.txt: "
                                                        "HTTP 403 AccessDenied\n上传失败 b.txt: "
                                                        "HTTP 403 AccessDenied")
                                      << QStringLiteral("照片同步") << true << QStringLiteral("照片同步")
                                      << QStringLiteral("上传失败 a.txt: HTTP 403 AccessDenied");
        QTest::newRow("run failed") << error
                                    << QStringLiteral(
                                           "同步完成（有错误）: 上传 0 个文件\n同步失败: Host not found")
                                    << QStringLiteral("文档备份") << true << QStringLiteral("文档备份")
                                    << QStringLiteral("同步失败: Host not found");
        // Here the failure is itself the first line, with no counts above it. It must be kept, so
        // the first line cannot simply be dropped whenever more lines follow.
        QTest::newRow("run failed before a file moved")
            << error
            << QStringLiteral("同步失败: 本地文件夹不存在（请重新连接磁盘，或在任务编辑器中重新选择文件夹）\n"
                              "上传失败 a.txt: 文件名含有 OSS 不接受的字符")
            << QStringLiteral("文档备份") << true << QStringLiteral("文档备份")
            << QStringLiteral("同步失败: 本地文件夹不存在（请重新连接磁盘，或在任务编辑器中重新选择文件夹）");
        QTest::newRow("attempt failed outright")
            << error << QStringLiteral("账户或存储桶配置不存在") << QStringLiteral("旧项目") << true
            << QStringLiteral("旧项目") << QStringLiteral("账户或存储桶配置不存在");
        // The empty line after the counts is passed over, and the spaces around the next one are
        // trimmed: "  下载失败 c.txt: gone  " becomes "下载失败 c.txt: gone".
        QTest::newRow("blank lines skipped")
            << error << QStringLiteral("同步完成（有错误）: 上传 0 个文件\n\n  下载失败 c.txt: gone  \n")
            << QStringLiteral("文档备份") << true << QStringLiteral("文档备份")
            << QStringLiteral("下载失败 c.txt: gone");
        // The run went well, yet one of the user's files now exists under a second name, so the
        // conflict line is worth telling although the level is only a warning.
        QTest::newRow("conflict settled")
            << int(LogLevel::Warning)
            << QStringLiteral("同步成功: 上传 2, 下载 1, 跳过 0\n冲突 a.txt: 本地和 OSS "
                              "都已修改，较新的本地版本保留原名，"
                              "OSS 上的版本在两边另存为 a (冲突副本 20261215-120000).txt")
            << QStringLiteral("文档备份") << true << QStringLiteral("文档备份")
            << QStringLiteral("冲突 a.txt: 本地和 OSS 都已修改，较新的本地版本保留原名，"
                              "OSS 上的版本在两边另存为 a (冲突副本 20261215-120000).txt");
        // With both kinds of line in one log, the failed upload is what gets told, not the
        // conflict below it.
        QTest::newRow("errors before a conflict")
            << int(LogLevel::Error)
            << QStringLiteral(
                   "同步完成（有错误）: 上传 0, 下载 0, 跳过 0\n上传失败 b.txt: HTTP 403 AccessDenied\n"
                   "冲突 a.txt: 本地和 OSS 都已修改")
            << QStringLiteral("文档备份") << true << QStringLiteral("文档备份")
            << QStringLiteral("上传失败 b.txt: HTTP 403 AccessDenied");
        // A name of two spaces counts as no name, and the program's own name takes its place as
        // the title.
        QTest::newRow("nameless task")
            << error << QStringLiteral("同步异常: boom") << QStringLiteral("  ") << true
            << QStringLiteral("Kelvane") << QStringLiteral("同步异常: boom");
    }
    void whatALogCallsFor()
    {
        QFETCH(int, level);
        QFETCH(QString, message);
        QFETCH(QString, taskName);
        QFETCH(bool, alert);
        QFETCH(QString, title);
        QFETCH(QString, text);
        const auto found = RunAlerts::alertFor(logOf(LogLevel(level), message, taskName));
        QCOMPARE(found.has_value(), alert);
        // Without an alert there is no value to look into, so the checks below must not be
        // reached.
        if (!alert)
            return;
        // The id that logOf() puts into each log; the notifications of real runs are keyed by the
        // task's id in the same way.
        QCOMPARE(found->taskId, QStringLiteral("task-1"));
        QCOMPARE(found->title, title);
        QCOMPARE(found->text, text);
    }

    // Each failed run, by hand or of all, gives one notification keyed by
    // its task; runs that went well, and a task that cannot run, give none.
    void oneNotificationForEachFailedRun()
    {
        const SyncTask refused = addTask(QStringLiteral("被拒绝"), m_refusedAccount);
        const SyncTask fine = addTask(QStringLiteral("正常"), m_goodAccount);
        // Counts the runs that ended, whatever their outcome, so that a missing notification can
        // be told from a run that never took place.
        QSignalSpy ended(m_sync.get(), &SyncProvider::runEnded);

        waitForTask(m_sync->runSync(fine.id));
        QCOMPARE(ended.count(), 1);
        QVERIFY(m_notifier->shown.isEmpty());

        // A refused run does not throw: it ends like any other, and its failure is in its log. An
        // exception here would fail the test.
        waitForTask(m_sync->runSync(refused.id));
        QCOMPARE(ended.count(), 2);
        QCOMPARE(m_notifier->shown.size(), 1);
        QCOMPARE(m_notifier->shown[0].key, refused.id);
        QCOMPARE(m_notifier->shown[0].title, QStringLiteral("被拒绝"));
        QVERIFY2(
            m_notifier->shown[0].text.startsWith(QStringLiteral("同步失败: HTTP 403 SignatureDoesNotMatch")),
            qPrintable(m_notifier->shown[0].text));
        // The log may have several lines, but the notification carries a single one.
        QVERIFY(!m_notifier->shown[0].text.contains(QLatin1Char('\n')));

        // All enabled tasks, one after another: one for the refused one again.
        waitForTask(m_sync->runAllEnabledTasks());
        // Two runs by hand and now one for each of the two enabled tasks make four. The list shown
        // grows from one to two, both for the refused task.
        QCOMPARE(ended.count(), 4);
        QCOMPARE(shownTitles(), (QStringList{QStringLiteral("被拒绝"), QStringLiteral("被拒绝")}));

        // A task whose bucket is gone does not run: its cards say so, and
        // no notification repeats it.
        SyncTask orphan = addTask(QStringLiteral("旧项目"), m_goodAccount);
        // The bucket lookup answers nullopt for this id. The account is the good one, so the
        // missing bucket is the sole reason why the task cannot run.
        orphan.bucketConfigId = QStringLiteral("gone");
        waitForTask(m_sync->updateTask(orphan));
        // Unlike a refused run this one throws to its caller, and runEnded is not emitted, which
        // the unchanged count of four confirms.
        QVERIFY_THROWS_EXCEPTION(KelvaneError, waitForTask(m_sync->runSync(orphan.id)));
        QCOMPARE(ended.count(), 4);
        QCOMPARE(m_notifier->shown.size(), 2);
    }

    void nothingWhileTurnedOff()
    {
        const SyncTask refused = addTask(QStringLiteral("被拒绝"), m_refusedAccount);
        // RunAlerts already exists when the setting is saved, so it has to go by the current value
        // at the end of a run, not by one read when it was made.
        waitForTask(m_storage->saveNotifyOnFailure(false));
        waitForTask(m_sync->runSync(refused.id));
        QVERIFY(m_notifier->shown.isEmpty());
        waitForTask(m_storage->saveNotifyOnFailure(true));
        waitForTask(m_sync->runSync(refused.id));
        // One and not two: the failure from the time it was turned off is not made up for later.
        QCOMPARE(m_notifier->shown.size(), 1);
    }

    // Quitting cuts a run off without a log: nothing to tell.
    void nothingForARunCutOffByQuitting()
    {
        const SyncTask refused = addTask(QStringLiteral("被拒绝"), m_refusedAccount);
        QSignalSpy ended(m_sync.get(), &SyncProvider::runEnded);
        // Longer than the three seconds that shutdown() is given below, so the server's answer
        // cannot end the run first.
        m_server.setLatencyMs(5000);
        m_sync->startSync(refused.id);
        // startSync() does not wait for the run, so the test lets the event loop turn until the
        // run is under way; otherwise there might be nothing to cut off.
        QTRY_VERIFY(m_sync->isSyncing(refused.id));
        waitForTask(m_sync->shutdown(std::chrono::milliseconds(3000)));
        QVERIFY(!m_sync->isSyncing(refused.id));
        QCOMPARE(ended.count(), 0);
        QVERIFY(m_notifier->shown.isEmpty());
    }
};

// No GUI is needed, as the notifier just records. The core application still provides the event
// loop that the network and the awaited tasks run on.
QTEST_GUILESS_MAIN(TestRunAlerts)
#include "tst_runalerts.moc"
