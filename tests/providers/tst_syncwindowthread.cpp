// A run over a folder of a few thousand files, made through the sync holder
// with its task list followed as the dashboard follows it, never keeps the
// window's thread from serving its events for long: whatever goes through
// the whole folder (hashing, building and comparing the maps, tallying,
// writing the caches, freeing the maps) runs on worker threads.
//
// The server is a process of its own, as in the benchmarks, so that its work
// does not count as the program's. The bound is generous: it tells work
// proportional to the folder on this thread from the ordinary cost of one
// step, on a loaded machine too; how the gap grows with the folder is
// measured by bench_scale.

#include "benchsupport.h"
#include "gapmonitor.h"
#include "loopbacknetwork.h"
#include "memoryvault.h"
#include "providers/syncprovider.h"
#include "providers/tasklistmodel.h"
#include "serverprocess.h"
#include "services/storage/storageservice.h"
#include "taskwait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kFiles = 3000;
constexpr double kGenerousGapMs = 250;

// kFiles small files, 30 to a folder, each with content of its own.
bool writeTree(const QString &root)
{
    for (int i = 0; i < kFiles; ++i) {
        const QString folder = root + QStringLiteral("/d%1").arg(i / 30, 3, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder))
            return false;
        QFile file(folder + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(i).repeated(1 + i % 50)) < 0)
            return false;
    }
    return true;
}

QString summary(int uploaded, int downloaded, int skipped)
{
    return QStringLiteral("同步成功: 上传 %1, 下载 %2, 跳过 %3").arg(uploaded).arg(downloaded).arg(skipped);
}

} // namespace

class TestSyncWindowThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsLeaveTheEventLoopFree();
};

void TestSyncWindowThread::runsLeaveTheEventLoopFree()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString root = work.filePath(QStringLiteral("folder"));
    QVERIFY(writeTree(root));
    // The digest caches go where the program keeps them, under the test's
    // own folder.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(work.filePath(QStringLiteral("cache"))));

    ServerProcess server;
    QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("server"))));
    QVERIFY(server.start(QStringLiteral(KELVANE_OSS_SERVER), work.filePath(QStringLiteral("server")),
                         kBenchBucket, kBenchKeyId, kBenchSecret));
    LoopbackNetwork network(server.port());
    MemoryVault vault;
    StorageService storage(&vault, work.filePath(QStringLiteral("preferences.json")));
    waitForTask(storage.init());

    const AccountModel account = benchAccount();
    const BucketConfig bucket = benchBucket();
    SyncProvider sync(&storage, &network);
    lookUpBenchRecords(sync);
    waitForTask(sync.init());
    // The dashboard's list reads the row of every step.
    TaskListModel *model = sync.taskModel();
    int stepsSeen = 0;
    connect(model, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &from) {
        (void)model->data(from, TaskListModel::ProgressTextRole);
        ++stepsSeen;
    });

    // The first run uploads everything; the others (tasks of their own on
    // the same folder, sharing its digests) find both sides equal, each pass
    // going through the whole folder and listing.
    const struct
    {
        const char *name;
        SyncDirection direction;
        QString expected;
    } runs[] = {
        {"first upload", SyncDirection::Upload, summary(kFiles, 0, 0)},
        {"upload, nothing to do", SyncDirection::Upload, summary(0, 0, kFiles)},
        {"download, nothing to do", SyncDirection::Download, summary(0, 0, kFiles)},
        {"two-way, nothing to do", SyncDirection::Bidirectional, summary(0, 0, 2 * kFiles)},
    };
    for (const auto &run : runs) {
        const SyncTask task =
            sync.createNewTask(account.id, bucket.id, 0, root, QString::fromLatin1(run.name),
                               QStringLiteral("folder/"), run.direction);
        waitForTask(sync.addTask(task));
        std::optional<SyncLog> ended;
        const QMetaObject::Connection logged =
            connect(&sync, &SyncProvider::runEnded, this, [&](const SyncLog &log) { ended = log; });
        stepsSeen = 0;
        GapMonitor gaps;
        gaps.start();
        waitForTask(sync.runSync(task.id));
        const double longestMs = gaps.stopMs();
        disconnect(logged);
        QVERIFY2(ended, run.name);
        QCOMPARE(ended->message, run.expected);
        QVERIFY2(stepsSeen > 0, run.name);
        QVERIFY2(longestMs < kGenerousGapMs,
                 qPrintable(QStringLiteral("%1: the event loop stood still for %2 ms")
                                .arg(QString::fromLatin1(run.name))
                                .arg(longestMs, 0, 'f', 1)));
    }
    waitForTask(sync.shutdown(std::chrono::seconds(5)));
    waitForTask(storage.flush());
}

QTEST_GUILESS_MAIN(TestSyncWindowThread)
#include "tst_syncwindowthread.moc"
