// The scan of the task's folder that opens every sync run: its order, what
// it reads and what it leaves out, a file held by another program, an
// unreadable entry, and cancelling it; real runs against the local
// OSS-compatible server over real sockets.

#include "backgroundrun.h"
#include "enginerig.h"
#include "services/files/localscanner.h"
#include "services/files/partialrecord.h"
#include "services/storage/digestcache.h"
#include "taskwait.h"
#include "testrecords.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// Root reads every file whatever its mode, so a test run as root gives that
// power up while this lives: it takes the effective user and group ids of
// "nobody", which drops the capabilities that bypass permission checks for
// every thread of the process; the saved ids give root back afterwards.
class WithoutRootPowers
{
public:
    WithoutRootPowers()
    {
        if (::geteuid() == 0) {
            m_groupDropped = ::setegid(kNobody) == 0;
            m_dropped = ::seteuid(kNobody) == 0;
        }
        m_usable = ::geteuid() != 0;
    }
    ~WithoutRootPowers()
    {
        if (m_dropped) [[maybe_unused]]
            const int restored = ::seteuid(0);
        if (m_groupDropped) [[maybe_unused]]
            const int restored = ::setegid(0);
    }
    bool usable() const { return m_usable; }

private:
    static constexpr uid_t kNobody = 65534;
    bool m_groupDropped = false;
    bool m_dropped = false;
    bool m_usable = false;
};
#endif

} // namespace

class TestScanPass : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void aFileHeldOpenByAnotherProgramIsBusyNotAFailure();
    void unreadableEntryFailsTheScanBeforeAnyTransfer_data();
    void unreadableEntryFailsTheScanBeforeAnyTransfer();
    void scanWalksInNameOrderWithoutLinks();
    void partialDownloadsAreNeitherUploadedNorKept();
    void cancelStopsAScanAtOnce();
    void laterRunsReadOnlyWhatChanged();
};

// Failures that persist are tried again at once; the limits stay real.
void TestScanPass::initTestCase()
{
    EngineRig::retryAtOnce();
}

// A file another program holds open without sharing it (Windows' sharing
// violation) is neither a failed file nor a failed run: it is named as busy,
// left alone on both sides (no object over it, nothing written to it), and
// goes at the next run once it is let go.
void TestScanPass::aFileHeldOpenByAnotherProgramIsBusyNotAFailure()
{
#ifndef KELVANE_HOLDFILE
    QSKIP("files held open without sharing are Windows' (POSIX opens share everything)");
#else
    EngineRig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    writeFile(data + QStringLiteral("/free.txt"), "free");
    writeFile(data + QStringLiteral("/held.docx"), "local draft");
    rig.server.putObject(kTestBucket, QStringLiteral("held.docx"), "the bucket's version");

    QProcess holder;
    holder.start(QStringLiteral(KELVANE_HOLDFILE),
                 {QDir::toNativeSeparators(data + QStringLiteral("/held.docx"))});
    QVERIFY(holder.waitForStarted());
    QVERIFY(holder.waitForReadyRead(30'000));
    QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("held"));

    const QString busyLine = QStringLiteral("held.docx: ") + LocalScanner::busyText();
    for (const SyncDirection direction :
         {SyncDirection::Upload, SyncDirection::Download, SyncDirection::Bidirectional}) {
        const SyncLog log = rig.run(testTask(data, direction));
        // Not a failure, but a file left for the next run: the warning
        // filter finds it, as it finds a settled conflict.
        QCOMPARE(log.level, LogLevel::Warning);
        QVERIFY2(log.message.split(QLatin1Char('\n')).contains(busyLine), qPrintable(log.message));
        QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("held.docx")),
                 std::optional<QByteArray>("the bucket's version"));
    }
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("free.txt")),
             std::optional<QByteArray>("free"));

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(30'000));
    QCOMPARE(readFile(data + QStringLiteral("/held.docx")), QByteArray("local draft"));
    const SyncLog after = rig.run(testTask(data, SyncDirection::Upload));
    QCOMPARE(after.message, QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 1"));
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("held.docx")),
             std::optional<QByteArray>("local draft"));
#endif
}

void TestScanPass::unreadableEntryFailsTheScanBeforeAnyTransfer_data()
{
    QTest::addColumn<QString>("lockedPath");
    QTest::addColumn<QString>("errorStart");
    QTest::newRow("file") << QStringLiteral("sub/locked.txt") << QStringLiteral("同步失败: Cannot read ");
    QTest::newRow("folder") << QStringLiteral("sub") << QStringLiteral("同步失败: Cannot read the folder ");
}

void TestScanPass::unreadableEntryFailsTheScanBeforeAnyTransfer()
{
#ifndef Q_OS_UNIX
    QSKIP("Permission bits that lock out the owner are a Unix notion");
#else
    QFETCH(QString, lockedPath);
    QFETCH(QString, errorStart);

    EngineRig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/a.txt"), "a");
    writeFile(data + QStringLiteral("/sub/b.txt"), "b");
    writeFile(data + QStringLiteral("/sub/locked.txt"), "locked");
    writeFile(data + QStringLiteral("/z.txt"), "z");
    // Everyone may enter the folders and read the files, except the one entry.
    const QFile::Permissions folderMode =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(rig.dir.path(), folderMode));
    for (const QString &entry : entriesUnder(rig.dir.path())) {
        const QString path = rig.dir.path() + QLatin1Char('/') + entry;
        QVERIFY(QFile::setPermissions(path, QFileInfo(path).isDir()
                                                ? folderMode
                                                : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    }
    QVERIFY(QFile::setPermissions(data + QLatin1Char('/') + lockedPath, {}));
    rig.server.clearRequests();

    SyncLog log;
    {
        WithoutRootPowers powerless;
        if (!powerless.usable())
            QSKIP("Running as root, and root's power to read any file cannot be given up here");
        log = rig.run(testTask(data, SyncDirection::Upload));
    }
    QVERIFY(QFile::setPermissions(data + QLatin1Char('/') + lockedPath,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QVERIFY2(!log.message.contains(QLatin1Char('\n')) &&
                 log.message.startsWith(errorStart +
                                        QDir::toNativeSeparators(data + QLatin1Char('/') + lockedPath) +
                                        QStringLiteral(": ")),
             qPrintable(log.message));
    QCOMPARE(log.level, LogLevel::Error);
    QCOMPARE(rig.progress, QStringList({kScanning}));
    QVERIFY(rig.server.requests().isEmpty());
#endif
}

void TestScanPass::scanWalksInNameOrderWithoutLinks()
{
    EngineRig rig;
    const QString data = rig.folder(QStringLiteral("data"));
    // Bigger than one read chunk, so the digest is built from several pieces.
    QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) >> 3);
    QMap<QString, QByteArray> contents = {
        {QStringLiteral("b.txt"), "b"},        {QStringLiteral("A.txt"), "A"},
        {QStringLiteral(".hidden"), "hidden"}, {QStringLiteral("a/z.txt"), "z"},
        {QStringLiteral("a/b/c.bin"), big},    {QStringLiteral("a/b/empty"), {}},
    };
    for (int i = 0; i < 120; ++i)
        contents.insert(QStringLiteral("many/f%1.dat").arg(i, 3, 10, QLatin1Char('0')),
                        QByteArray::number(i));
    for (auto it = contents.cbegin(); it != contents.cend(); ++it)
        writeFile(data + QLatin1Char('/') + it.key(), it.value());
    QVERIFY(QDir().mkpath(data + QStringLiteral("/empty-folder")));
    writeFile(rig.folder(QStringLiteral("elsewhere/outside.txt")), "outside");
#ifdef Q_OS_UNIX
    QVERIFY(QFile::link(rig.folder(QStringLiteral("elsewhere")), data + QStringLiteral("/linked-folder")));
    QVERIFY(QFile::link(data + QStringLiteral("/b.txt"), data + QStringLiteral("/linked-file.txt")));
    QVERIFY(QFile::link(data + QStringLiteral("/nowhere"), data + QStringLiteral("/dangling")));
#endif

    const LocalFileMap map = QCoro::waitFor(rig.engine->_scanLocalFiles(data));

    QStringList expectedOrder = {QStringLiteral(".hidden"),   QStringLiteral("A.txt"),
                                 QStringLiteral("a/b/c.bin"), QStringLiteral("a/b/empty"),
                                 QStringLiteral("a/z.txt"),   QStringLiteral("b.txt")};
    for (int i = 0; i < 120; ++i)
        expectedOrder.append(QStringLiteral("many/f%1.dat").arg(i, 3, 10, QLatin1Char('0')));
    QStringList order;
    for (const auto &[path, md5] : map) {
        order.append(path);
        const QString key = QString(path).replace(QDir::separator(), QLatin1Char('/'));
        QCOMPARE(md5, md5Hex(contents.value(key)));
    }
    for (QString &path : expectedOrder)
        path = local(path);
    QCOMPARE(order, expectedOrder);

    const LocalFileMap none =
        QCoro::waitFor(rig.engine->_scanLocalFiles(rig.folder(QStringLiteral("missing"))));
    QVERIFY(none.isEmpty());
}

void TestScanPass::partialDownloadsAreNeitherUploadedNorKept()
{
    EngineRig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/a.txt"), "a");
    // Left by downloads cut off by a crash or a power cut: on record.
    const PartialRecord record(rig.cacheDir.path(), data);
    const QString crashed = record.add();
    const QString crashedDeeper = record.add();
    writeFile(data + QLatin1Char('/') + PartialRecord::nameFor(crashed), "half a file");
    writeFile(data + QStringLiteral("/sub/") + PartialRecord::nameFor(crashedDeeper), "another half");
    // The user's own files, however alike in name, are files like any other,
    // even one of exactly that form that no record names (an object of the
    // bucket may be called so).
    writeFile(data + QStringLiteral("/.kelvane-notes.part"), "notes");
    writeFile(data + QStringLiteral("/sub/.kelvane-0123456789ABCDEF.part"), "upper case");
    writeFile(data + QStringLiteral("/.kelvane-0123456789abcdef.part"), "the user's, named like ours");
    rig.server.clearRequests();

    const SyncLog log = rig.run(testTask(data, SyncDirection::Upload, QStringLiteral("up")));

    QCOMPARE(log.message, QStringLiteral("同步成功: 上传 4, 下载 0, 跳过 0"));
    QCOMPARE(rig.server.keys(kTestBucket),
             QStringList({QStringLiteral("up/.kelvane-0123456789abcdef.part"),
                          QStringLiteral("up/.kelvane-notes.part"), QStringLiteral("up/a.txt"),
                          QStringLiteral("up/sub/.kelvane-0123456789ABCDEF.part")}));
    QCOMPARE(entriesUnder(data),
             QStringList({QStringLiteral(".kelvane-0123456789abcdef.part"),
                          QStringLiteral(".kelvane-notes.part"), QStringLiteral("a.txt"),
                          QStringLiteral("sub"), QStringLiteral("sub/.kelvane-0123456789ABCDEF.part")}));
    QVERIFY(record.tokens().isEmpty());
    // The next run finds them again as the user's.
    QCOMPARE(rig.run(testTask(data, SyncDirection::Upload, QStringLiteral("up"))).message,
             QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 4"));
}

void TestScanPass::cancelStopsAScanAtOnce()
{
    EngineRig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/a.txt"), "a");
    // Holes read as zeros: gigabytes to hash, nothing to write.
    QFile big(data + QStringLiteral("/big.bin"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(qint64(4) << 30));
    big.close();

    BackgroundRun run;
    auto running = runInBackground(rig.engine.get(), testTask(data, SyncDirection::Bidirectional), &run);
    // Time itself: the hashing gets well under way (a slower machine just
    // cancels it earlier in the file).
    QTest::qWait(300);
    QVERIFY(!run.ended);
    QElapsedTimer clock;
    clock.start();
    rig.engine->cancelAll();
    QTRY_VERIFY_WITH_TIMEOUT(run.ended, 2000);
    QVERIFY(run.cancelled);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(rig.server.requests().isEmpty());
    // Cancelled for good: a later run stops before it reads anything.
    BackgroundRun again;
    waitForTask(runInBackground(rig.engine.get(), testTask(data, SyncDirection::Upload), &again));
    QVERIFY(again.cancelled);
}

void TestScanPass::laterRunsReadOnlyWhatChanged()
{
#ifndef Q_OS_LINUX
    QSKIP("counts the bytes read through Linux's /proc/self/io");
#endif
    const auto bytesRead = [] {
        QFile io(QStringLiteral("/proc/self/io"));
        if (!io.open(QIODevice::ReadOnly))
            return qint64(-1);
        const QList<QByteArray> lines = io.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("rchar:"))
                return line.mid(6).trimmed().toLongLong();
        }
        return qint64(-1);
    };
    EngineRig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    constexpr qint64 kSize = 512 * 1024;
    constexpr int kFiles = 8;
    const QDateTime anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (int i = 0; i < kFiles; ++i) {
        const QString path = data + QStringLiteral("/f%1.bin").arg(i);
        writeFile(path, QByteArray(kSize, char('a' + i)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite) &&
                file.setFileTime(anHourAgo, QFileDevice::FileModificationTime));
    }
    // Digests are trusted only for files settled before they were taken.
    QThread::msleep(DigestCache::kRacyWindowNs / 1'000'000 + 100);
    const SyncTask task = testTask(data, SyncDirection::Upload, QStringLiteral("p"));
    const auto measuredRun = [&](const QString &expected) {
        const qint64 before = bytesRead();
        const SyncLog log = rig.run(task);
        const qint64 read = bytesRead() - before;
        if (log.message != expected)
            qWarning() << log.message;
        return log.message == expected ? read : -1;
    };

    // The first run reads each file to hash it and once more to send it;
    // the in-process server's reads of the bodies count too.
    const qint64 first = measuredRun(QStringLiteral("同步成功: 上传 %1, 下载 0, 跳过 0").arg(kFiles));
    QVERIFY(first >= 0);
    QVERIFY2(first < 3 * kFiles * kSize + kSize, qPrintable(QString::number(first)));
    // Nothing changed: the listing and the cache are all that is read.
    const qint64 second = measuredRun(QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 %1").arg(kFiles));
    QVERIFY(second >= 0);
    QVERIFY2(second < kSize, qPrintable(QString::number(second)));
    // Without its cache the run reads every file again, and finds the same.
    QVERIFY(QDir(rig.cacheDir.path()).removeRecursively());
    const qint64 third = measuredRun(QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 %1").arg(kFiles));
    QVERIFY(third >= 0);
    QVERIFY2(third >= kFiles * kSize, qPrintable(QString::number(third)));
}

QTEST_GUILESS_MAIN(TestScanPass)
#include "tst_scanpass.moc"
