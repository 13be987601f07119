// Real sync runs: a SyncEngine against the local OSS-compatible server over
// real sockets, with real folders on disk.

#include "backgroundrun.h"
#include "localossserver.h"
#include "recordinglistener.h"
#include "scratchmount.h"
#include "services/files/localscanner.h"
#include "services/files/partialrecord.h"
#include "services/oss/osstimings.h"
#include "services/oss/serverclock.h"
#include "services/storage/digestcache.h"
#include "services/sync/pathrules.h"
#include "services/sync/syncbaseline.h"
#include "services/sync/syncengine.h"
#include "taskwait.h"
#include "testplatform.h"
#include "testrecords.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Relative paths in the engine's messages: the platform's separator.
QString local(QString relativeKey)
{
    return relativeKey.replace(QLatin1Char('/'), QDir::separator());
}

void writeFile(const QString &path, const QByteArray &data)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    QCOMPARE(file.write(data), data.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QString md5Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Every file and folder below root, relative with '/', sorted; links are
// listed but not followed.
QStringList entriesUnder(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(root).relativeFilePath(it.next()));
    found.sort();
    return found;
}

QList<RecordedRequest> transfers(const LocalOssServer &server)
{
    QList<RecordedRequest> result;
    const QList<RecordedRequest> all = server.requests();
    for (const RecordedRequest &request : all) {
        if (!request.target.startsWith("/?"))
            result.append(request);
    }
    return result;
}

// One local server, a network routed to it and an engine using that network.
struct Rig
{
    explicit Rig(bool tls = false) : server(LocalOssServer::Options{.tls = tls})
    {
        started = server.start();
        network.reset(createRoutingNetwork(server));
        engine = std::make_unique<SyncEngine>(network.get());
        engine->setDigestCacheFolder(cacheDir.path());
    }

    // onEvent sees each progress report as it is made, before the run goes on.
    SyncLog run(const SyncTask &task, const QString &secret = QStringLiteral("test-secret"),
                std::function<void(const SyncProgress &)> onEvent = {})
    {
        progress.clear();
        reports.clear();
        return QCoro::waitFor(engine->runSync(
            testAccount(secret), testBucket(),
            [this, onEvent](SyncProgress p) {
                reports.append(p);
                // A transfer reports when it starts and again, with the new
                // count, when it ends: the words change only at starts.
                if (progress.isEmpty() || progress.last() != p.text())
                    progress.append(p.text());
                if (onEvent)
                    onEvent(p);
            },
            task));
    }

    QString folder(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

    LocalOssServer server;
    std::unique_ptr<QNetworkAccessManager> network;
    std::unique_ptr<SyncEngine> engine;
    QTemporaryDir dir;
    QTemporaryDir cacheDir;
    QStringList progress;        // the words shown, in order
    QList<SyncProgress> reports; // every report
    bool started = false;
};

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

const QString kScanning = QStringLiteral("正在获取本地文件列表...");
const QString kListing = QStringLiteral("正在获取 OSS 文件列表...");

} // namespace

class TestSyncEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void aFileHeldOpenByAnotherProgramIsBusyNotAFailure();
    void pathsLongerThanTheOldWindowsLimitSync_data();
    void pathsLongerThanTheOldWindowsLimitSync();
    void equalFilesAreSkipped_data();
    void equalFilesAreSkipped();
    void refusedListingFailsTheRun();
    void listingThatIsNotWholeFailsTheRun_data();
    void listingThatIsNotWholeFailsTheRun();
    void listedKeyOutsideThePrefixFailsTheRun_data();
    void listedKeyOutsideThePrefixFailsTheRun();
    void redirectedTransferFailsItsFile_data();
    void redirectedTransferFailsItsFile();
    void uploadAnsweredByAPortalFailsItsFile_data();
    void uploadAnsweredByAPortalFailsItsFile();
    void failedUploadsAreListedAndTheRestGoOn();
    void twoWayRunKeepsAFileWhoseUploadFailed();
    void folderMarkersAreNoEntries();
    void missingFolderScansEmptyAndIsCreatedByDownload();
    void multipartObjectIsComparedByItsCrc();
    void hostileKeysAreRefused_data();
    void hostileKeysAreRefused();
    void unreadableEntryFailsTheScanBeforeAnyTransfer_data();
    void unreadableEntryFailsTheScanBeforeAnyTransfer();
    void scanWalksInNameOrderWithoutLinks();
    void normalizeRemotePath_data();
    void normalizeRemotePath();
    void downloadRefusal_data();
    void downloadRefusal();
    void downloadNeverWritesThroughALink();
    void listingWithoutNextMarkerIsWhole();
    void twoWayRunDoesNotFetchBackWhatItUploaded();
    void partialDownloadsAreNeitherUploadedNorKept();
    void manyErrorsAreCutToAHundredLines();
    void runStoppedBeforeAnyTransferSaysOnlyThat_data();
    void runStoppedBeforeAnyTransferSaysOnlyThat();
    void cancelStopsAScanAtOnce();
    void cancelStopsADownloadAndLeavesNoPartialFile();
    void transfersGoFourAtATimeAndErrorsKeepTheirOrder_data();
    void transfersGoFourAtATimeAndErrorsKeepTheirOrder();
    void fileChangedAfterTheScanIsNeverStoredWrongly_data();
    void fileChangedAfterTheScanIsNeverStoredWrongly();
    void laterRunsReadOnlyWhatChanged();
    void transientFailuresAreTriedAgain();
    void clockAnHourOffIsCorrectedOnce();
    void compressedObjectIsNeverUnpackedOrUploadedOver();
    void downloadLeavesAloneWhatChangedSinceTheScan_data();
    void downloadLeavesAloneWhatChangedSinceTheScan();
    void keysNamingOneLocalFileAreAllRefused_data();
    void keysNamingOneLocalFileAreAllRefused();
    void localFileKey_data();
    void localFileKey();
    void replacedFilesKeepModeAndReadOnlyOnesStay();
    void missingFolderOfAnEarlierRunFailsTheRun_data();
    void missingFolderOfAnEarlierRunFailsTheRun();
    void unnamableFileIsOneFailedFile();
    void namesWithControlCharactersAreNeverSynced_data();
    void namesWithControlCharactersAreNeverSynced();
    void refusedDigestIsForgotten();
    void fullDiskAndShortenedFileSayWhy_data();
    void fullDiskAndShortenedFileSayWhy();
    void twoWayRunsLoseNoVersion_data();
    void twoWayRunsLoseNoVersion();
    void conflictCopyTakesAFreeShortName_data();
    void conflictCopyTakesAFreeShortName();
    void folderDeletedOrMovedDuringTheRunSaysSo_data();
    void folderDeletedOrMovedDuringTheRunSaysSo();
    void twoWayBaselineIsPerBucket();
    void objectInPartsSettlesInATwoWayTask();
};

// Failures that persist are tried again at once; the limits stay real.
void TestSyncEngine::initTestCase()
{
    OssTimings timings;
    timings.firstRetryDelay = std::chrono::milliseconds(10);
    OssTimings::setDefaults(timings);
}

void TestSyncEngine::cleanup()
{
    ServerClock::setOffset(std::chrono::milliseconds(0));
}

void TestSyncEngine::equalFilesAreSkipped_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<QString>("message");

    const int n = 5;
    const auto same = [](int skipped) {
        return QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 %1").arg(skipped);
    };
    QTest::newRow("upload over http") << false << SyncDirection::Upload << same(n);
    QTest::newRow("download over http") << false << SyncDirection::Download << same(n);
    QTest::newRow("two-way over http") << false << SyncDirection::Bidirectional << same(2 * n);
    QTest::newRow("upload over https") << true << SyncDirection::Upload << same(n);
    QTest::newRow("two-way over https") << true << SyncDirection::Bidirectional << same(2 * n);
}

void TestSyncEngine::equalFilesAreSkipped()
{
    QFETCH(bool, tls);
    QFETCH(SyncDirection, direction);
    QFETCH(QString, message);

    Rig rig(tls);
    QVERIFY2(rig.started, qPrintable(rig.server.errorString()));
    const QStringList keys = {QStringLiteral("a.txt"), QStringLiteral("docs/b.txt"),
                              QStringLiteral("docs/deep/c.bin"), QStringLiteral(".hidden"),
                              QStringLiteral("empty")};
    for (const QString &key : keys) {
        const QByteArray data = key == QLatin1String("empty") ? QByteArray() : ("content of " + key.toUtf8());
        writeFile(rig.folder(QStringLiteral("data/") + key), data);
        rig.server.putObject(kTestBucket, QStringLiteral("backup/") + key, data);
    }
    rig.server.setLatencyMs(20);
    rig.server.clearRequests();

    const qint64 before = LocalDateTime::now().microsecondsSinceEpoch();
    const SyncLog log =
        rig.run(testTask(rig.folder(QStringLiteral("data")), direction, QStringLiteral("/backup")));
    const qint64 after = LocalDateTime::now().microsecondsSinceEpoch();

    QCOMPARE(log.message, message);
    QCOMPARE(log.level, LogLevel::Success);
    QCOMPARE(log.filesUploaded, 0);
    QCOMPARE(log.filesDownloaded, 0);
    QCOMPARE(log.filesSkipped, direction == SyncDirection::Bidirectional ? 10 : 5);
    QCOMPARE(log.filesDeleted, 0);
    QCOMPARE(log.taskId, testTask({}, direction).id);
    QCOMPARE(log.taskName, QStringLiteral("photos"));
    QCOMPARE(log.id.size(), 36);
    QCOMPARE(rig.progress, QStringList({kScanning, kListing}));
    QVERIFY(transfers(rig.server).isEmpty());
    // The timestamp is the start of the run and the duration covers it all:
    // with 20 ms before each answer, an end time would overshoot.
    QVERIFY(log.duration.has_value());
    QVERIFY(log.duration->count() >= 20'000);
    QVERIFY(log.timestamp.microsecondsSinceEpoch() >= before - 1000);
    QVERIFY(log.timestamp.microsecondsSinceEpoch() + log.duration->count() <= after + 1000);
}

void TestSyncEngine::refusedListingFailsTheRun()
{
    Rig rig;
    QVERIFY(rig.started);
    writeFile(rig.folder(QStringLiteral("data/a.txt")), "a");

    const SyncLog log = rig.run(testTask(rig.folder(QStringLiteral("data")), SyncDirection::Upload),
                                QStringLiteral("wrong-secret"));

    QCOMPARE(log.level, LogLevel::Error);
    QCOMPARE(log.filesUploaded, 0);
    QCOMPARE(log.filesDownloaded, 0);
    QCOMPARE(log.filesSkipped, 0);
    // Nothing moved: the run did not complete, and says only why it failed.
    QVERIFY2(!log.message.contains(QLatin1Char('\n')) &&
                 log.message.startsWith(QStringLiteral("同步失败: ")) &&
                 log.message.contains(QLatin1String("403")),
             qPrintable(log.message));
    QVERIFY(rig.server.keys(kTestBucket).isEmpty());
}

// A listing whose markers come round again, or a page that is no listing,
// fails the run before anything moves: a two-way task would otherwise take
// what the bucket holds for nothing and upload over it, a download task
// would report success with a short listing.
void TestSyncEngine::listingThatIsNotWholeFailsTheRun_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<QList<QByteArray>>("pages");
    // The remote file under its real ETag, so that a listing taken as whole
    // would download it.
    const QByteArray remoteEtag =
        "&quot;" + QCryptographicHash::hash("remote", QCryptographicHash::Md5).toHex().toUpper() + "&quot;";
    const auto page = [&](const QByteArray &key, const QByteArray &next) {
        return LocalOssServer::listingPage(kTestBucket, {{key, remoteEtag, 6}}, next);
    };
    const QList<QPair<const char *, QList<QByteArray>>> cases = {
        {"markers A B A", {page("remote.txt", "a"), page("remote.txt", "b"), page("remote.txt", "a")}},
        {"unclosed Contents",
         {"<ListBucketResult><IsTruncated>false</IsTruncated><Contents><Key>remote.txt</Key></"
          "ListBucketResult>"}},
        {"no XML ending like a listing", {"Please sign in to use this network.</ListBucketResult>"}},
        {"another root",
         {"<?xml version=\"1.0\"?><Result><Contents><Key>remote.txt</Key></Contents></Result>"}},
        // Keys percent-encoded, as only a listing asked for with
        // encoding-type=url has them: each would be taken for another key.
        {"keys encoded as no one asked",
         {page("remote.txt", {}).replace("<IsTruncated>", "<EncodingType>url</EncodingType><IsTruncated>")}},
        {"second page malformed",
         {page("remote.txt", "remote.txt"), "<ListBucketResult><Contents><Key>z</Key></Contents>"
                                            "<Contents></ListBucketResult>"}},
    };
    for (const auto &[name, pages] : cases) {
        QTest::addRow("download, %s", name) << SyncDirection::Download << pages;
        QTest::addRow("two-way, %s", name) << SyncDirection::Bidirectional << pages;
    }
}

void TestSyncEngine::listingThatIsNotWholeFailsTheRun()
{
    QFETCH(SyncDirection, direction);
    QFETCH(QList<QByteArray>, pages);
    Rig rig;
    QVERIFY(rig.started);
    writeFile(rig.folder(QStringLiteral("data/only-here.txt")), "local");
    rig.server.putObject(kTestBucket, QStringLiteral("remote.txt"), "remote");
    rig.server.putObject(kTestBucket, QStringLiteral("only-here.txt"), "the bucket's newer version");
    // After the pages given, the bucket's own listing: a run that read on
    // would end its listing there and transfer.
    rig.server.serveListingPages(kTestBucket, pages);
    rig.server.clearRequests();

    const SyncLog log = rig.run(testTask(rig.folder(QStringLiteral("data")), direction));

    QCOMPARE(log.level, LogLevel::Error);
    // Nothing moved, so the run says only why it failed.
    QCOMPARE(log.message, QStringLiteral("同步失败: OSS 返回的文件列表格式不正确"));
    QCOMPARE(log.filesUploaded, 0);
    QCOMPARE(log.filesDownloaded, 0);
    QCOMPARE(log.filesSkipped, 0);
    QVERIFY(transfers(rig.server).isEmpty());
    QCOMPARE(entriesUnder(rig.folder(QStringLiteral("data"))), QStringList{QStringLiteral("only-here.txt")});
    QCOMPARE(readFile(rig.folder(QStringLiteral("data/only-here.txt"))), QByteArray("local"));
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("only-here.txt")).value_or(""),
             QByteArray("the bucket's newer version"));
}

// A listing asked for the prefix names only keys that begin with it. One
// that does not is no page of the service's: taken whole as a relative key
// it would stand for another object (out.txt for p/out.txt) and hide or
// replace the true entry of that name.
void TestSyncEngine::listedKeyOutsideThePrefixFailsTheRun_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<QByteArray>("outsideKey");
    for (const char *key : {"only-here.txt", "p", "P/only-here.txt", "q/only-here.txt"}) {
        QTest::addRow("download, %s", key) << SyncDirection::Download << QByteArray(key);
        QTest::addRow("two-way, %s", key) << SyncDirection::Bidirectional << QByteArray(key);
    }
}

void TestSyncEngine::listedKeyOutsideThePrefixFailsTheRun()
{
    QFETCH(SyncDirection, direction);
    QFETCH(QByteArray, outsideKey);
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/only-here.txt"), "local");
    rig.server.putObject(kTestBucket, QStringLiteral("p/remote.txt"), "remote");
    const QByteArray remoteEtag =
        "&quot;" + QCryptographicHash::hash("remote", QCryptographicHash::Md5).toHex().toUpper() + "&quot;";
    const QByteArray otherEtag =
        "&quot;" + QCryptographicHash::hash("other", QCryptographicHash::Md5).toHex().toUpper() + "&quot;";
    rig.server.serveListingPages(
        kTestBucket,
        {LocalOssServer::listingPage(
            kTestBucket, {{outsideKey, otherEtag, 5}, {"p/remote.txt", remoteEtag, 6}}, {}, "p/")});
    rig.server.clearRequests();

    const SyncLog log = rig.run(testTask(data, direction, QStringLiteral("p/")));

    QCOMPARE(log.level, LogLevel::Error);
    QCOMPARE(log.message, QStringLiteral("同步失败: OSS 返回的文件列表格式不正确"));
    QVERIFY(transfers(rig.server).isEmpty());
    QCOMPARE(entriesUnder(data), QStringList{QStringLiteral("only-here.txt")});
    QCOMPARE(readFile(data + QStringLiteral("/only-here.txt")), QByteArray("local"));
}

// A host in front of the bucket redirects the transfers to another host:
// each fails its file with the status and the hint, and neither the
// upload's body nor the other host's body goes anywhere.
void TestSyncEngine::redirectedTransferFailsItsFile_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<int>("status");
    QTest::newRow("upload, 307, http") << false << SyncDirection::Upload << 307;
    QTest::newRow("upload, 308, https") << true << SyncDirection::Upload << 308;
    QTest::newRow("download, 302, http") << false << SyncDirection::Download << 302;
    QTest::newRow("download, 301, https") << true << SyncDirection::Download << 301;
}

void TestSyncEngine::redirectedTransferFailsItsFile()
{
    QFETCH(bool, tls);
    QFETCH(SyncDirection, direction);
    QFETCH(int, status);
    Rig rig(tls);
    QVERIFY(rig.started);
    RecordingListener other(tls);
    QVERIFY2(other.start(), qPrintable(other.errorString()));
    writeFile(rig.folder(QStringLiteral("data/a.txt")), "local");
    rig.server.putObject(kTestBucket, QStringLiteral("a.txt"), "the bucket's");
    const bool upload = direction == SyncDirection::Upload;
    rig.server.redirectRequests(status, other.baseUrl(), upload ? "PUT" : "GET", QStringLiteral("a.txt"));

    const SyncLog log = rig.run(testTask(rig.folder(QStringLiteral("data")), direction));

    QCOMPARE(log.level, LogLevel::Error);
    const QStringList lines = log.message.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("同步完成（有错误）: 上传 0, 下载 0, 跳过 0"));
    QVERIFY2(lines.at(1).startsWith((upload ? QStringLiteral("上传失败 a.txt: HTTP ")
                                            : QStringLiteral("下载失败 a.txt: HTTP ")) +
                                    QString::number(status)) &&
                 lines.at(1).endsWith(
                     QStringLiteral("（服务器要求重定向到其他地址：请检查区域、Endpoint 或自定义域名）")),
             qPrintable(lines.at(1)));
    QCOMPARE(other.connections(), 0);
    QCOMPARE(readFile(rig.folder(QStringLiteral("data/a.txt"))), QByteArray("local"));
    QCOMPARE(entriesUnder(rig.folder(QStringLiteral("data"))), QStringList{QStringLiteral("a.txt")});
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("a.txt")).value_or(""),
             QByteArray("the bucket's"));
}

// A captive portal answers a PUT with 200 and a page of its own: the
// object was never stored, and the run must not say it was. A two-way run
// that took the file for agreed would take the bucket's older version, on
// the next run, for a change there and fetch it over the file.
void TestSyncEngine::uploadAnsweredByAPortalFailsItsFile_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<bool>("listed"); // the bucket has an older version
    QTest::newRow("upload, new key") << SyncDirection::Upload << false;
    QTest::newRow("upload, changed key") << SyncDirection::Upload << true;
    QTest::newRow("two-way, new key") << SyncDirection::Bidirectional << false;
    QTest::newRow("two-way, changed key") << SyncDirection::Bidirectional << true;
}

void TestSyncEngine::uploadAnsweredByAPortalFailsItsFile()
{
    QFETCH(SyncDirection, direction);
    QFETCH(bool, listed);
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    const QString file = data + QStringLiteral("/a.txt");
    writeFile(file, "version 1");
    if (listed) {
        rig.server.putObject(kTestBucket, QStringLiteral("a.txt"), "version 1");
        QCOMPARE(rig.run(testTask(data, direction)).level, LogLevel::Success);
        writeFile(file, "version 2, this computer's");
    }
    rig.server.answerAsPortal(200, "<html><body>Welcome! Please sign in.</body></html>", "PUT");

    const SyncLog log = rig.run(testTask(data, direction));

    const QStringList lines = log.message.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("同步完成（有错误）: 上传 0, 下载 0, 跳过 0"));
    QVERIFY2(
        lines.at(1).startsWith(QStringLiteral("上传失败 a.txt: The answer to the upload (HTTP 200) names "
                                              "no ETag")),
        qPrintable(lines.at(1)));
    QCOMPARE(log.level, LogLevel::Error);

    // Through the service again: the file's version reaches the bucket.
    rig.server.clearFaults();
    const QByteArray expected = listed ? "version 2, this computer's" : "version 1";
    const SyncLog again = rig.run(testTask(data, direction));
    QVERIFY2(again.message.startsWith(QStringLiteral("同步成功: 上传 1, 下载 0, ")),
             qPrintable(again.message));
    QCOMPARE(readFile(file), expected);
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("a.txt")).value_or("<none>"), expected);
}

void TestSyncEngine::failedUploadsAreListedAndTheRestGoOn()
{
    Rig rig;
    QVERIFY(rig.started);
    const QStringList keys = {QStringLiteral("a.txt"), QStringLiteral("docs/b.txt"),
                              QStringLiteral("docs/c.txt"), QStringLiteral("d.txt")};
    for (const QString &key : keys)
        writeFile(rig.folder(QStringLiteral("data/") + key), key.toUtf8());
    rig.server.failKey(QStringLiteral("up/docs/b.txt"), 500);
    rig.server.failKey(QStringLiteral("up/d.txt"), 503);

    const SyncLog log =
        rig.run(testTask(rig.folder(QStringLiteral("data")), SyncDirection::Upload, QStringLiteral("up")));

    const QStringList lines = log.message.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QStringLiteral("同步完成（有错误）: 上传 2, 下载 0, 跳过 0"));
    // Walk order: "d.txt" sorts before the folder "docs". Each was tried
    // three more times, and its line says so.
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("上传失败 d.txt: ")) &&
                 lines.at(1).contains(QLatin1String("503")) &&
                 lines.at(1).endsWith(QStringLiteral("（已重试 3 次）")),
             qPrintable(lines.at(1)));
    QVERIFY2(lines.at(2).endsWith(QStringLiteral("（已重试 3 次）")), qPrintable(lines.at(2)));
    QVERIFY2(lines.at(2).startsWith(QStringLiteral("上传失败 ") + local(QStringLiteral("docs/b.txt")) +
                                    QStringLiteral(": ")) &&
                 lines.at(2).contains(QLatin1String("500")),
             qPrintable(lines.at(2)));
    QCOMPARE(log.level, LogLevel::Error);
    QCOMPARE(log.filesUploaded, 2);
    QCOMPARE(rig.progress,
             QStringList({kScanning, kListing, QStringLiteral("上传: a.txt"), QStringLiteral("上传: d.txt"),
                          QStringLiteral("上传: ") + local(QStringLiteral("docs/b.txt")),
                          QStringLiteral("上传: ") + local(QStringLiteral("docs/c.txt"))}));
    QCOMPARE(rig.server.keys(kTestBucket),
             QStringList({QStringLiteral("up/a.txt"), QStringLiteral("up/docs/c.txt")}));
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("up/docs/c.txt")).value_or("<none>"),
             "docs/c.txt");
}

void TestSyncEngine::twoWayRunKeepsAFileWhoseUploadFailed()
{
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    // A first run leaves a.txt and c.txt alike on both sides; then only the
    // local files change.
    writeFile(data + QStringLiteral("/a.txt"), "old a");
    writeFile(data + QStringLiteral("/c.txt"), "old c");
    rig.server.putObject(kTestBucket, QStringLiteral("a.txt"), "old a");
    rig.server.putObject(kTestBucket, QStringLiteral("c.txt"), "old c");
    QCOMPARE(rig.run(testTask(data, SyncDirection::Bidirectional)).message,
             QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 4"));
    writeFile(data + QStringLiteral("/a.txt"), "local a"); // upload refused: must survive the download pass
    writeFile(data + QStringLiteral("/b.txt"), "local b"); // only here: uploaded
    writeFile(data + QStringLiteral("/c.txt"), "local c"); // differs: uploaded, then equal: not fetched back
    rig.server.putObject(kTestBucket, QStringLiteral("r.txt"), "remote r"); // only there: downloaded
    rig.server.clearRequests();
    // Refused for good: a.txt's upload fails however often it is tried.
    rig.server.failKey(QStringLiteral("a.txt"), 403);

    const SyncLog log = rig.run(testTask(data, SyncDirection::Bidirectional));

    const QStringList lines = log.message.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("同步完成（有错误）: 上传 2, 下载 1, 跳过 1"));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("上传失败 a.txt: ")) &&
                 lines.at(1).contains(QLatin1String("403")),
             qPrintable(lines.at(1)));
    QCOMPARE(readFile(data + QStringLiteral("/a.txt")), "local a");
    QCOMPARE(readFile(data + QStringLiteral("/c.txt")), "local c");
    QCOMPARE(readFile(data + QStringLiteral("/r.txt")), "remote r");
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("a.txt")).value_or("<none>"), "old a");
    QStringList transferred;
    for (const RecordedRequest &request : transfers(rig.server))
        transferred.append(QString::fromLatin1(request.method + ' ' + request.target));
    // What was just uploaded is never fetched back: the user would pay the
    // service's outbound traffic for it twice. A listed object is looked at
    // just before it is replaced (the refusal came there for a.txt).
    transferred.sort();
    QCOMPARE(transferred, QStringList({QStringLiteral("GET /r.txt"), QStringLiteral("HEAD /a.txt"),
                                       QStringLiteral("HEAD /c.txt"), QStringLiteral("PUT /b.txt"),
                                       QStringLiteral("PUT /c.txt")}));
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("c.txt")).value_or("<none>"), "local c");
}

// A file another program holds open without sharing it (Windows' sharing
// violation) is neither a failed file nor a failed run: it is named as busy,
// left alone on both sides (no object over it, nothing written to it), and
// goes at the next run once it is let go.
void TestSyncEngine::aFileHeldOpenByAnotherProgramIsBusyNotAFailure()
{
#ifndef KELVANE_HOLDFILE
    QSKIP("files held open without sharing are Windows' (POSIX opens share everything)");
#else
    Rig rig;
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

void TestSyncEngine::pathsLongerThanTheOldWindowsLimitSync_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::newRow("upload") << SyncDirection::Upload;
    QTest::newRow("download") << SyncDirection::Download;
}

// Windows' old limit of 260 characters a path (MAX_PATH) holds for the task's
// folder itself, for a file deep below it, and for the partial file a
// download writes beside its target, whose name is longer than the file's.
void TestSyncEngine::pathsLongerThanTheOldWindowsLimitSync()
{
    QFETCH(SyncDirection, direction);
    Rig rig;
    QVERIFY(rig.started);
    // The task's folder alone is over the limit, and a file below it more so.
    QString folder = rig.folder(QStringLiteral("data"));
    while (folder.size() <= 270)
        folder += QStringLiteral("/一个很长的文件夹名称-a-rather-long-folder-name");
    const QString deep = QStringLiteral("子文件夹-another-long-sub-folder/") + QString(60, QLatin1Char('n')) +
                         QStringLiteral(".txt");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY((folder + QLatin1Char('/') + deep).size() > 360);
    const QString key = QStringLiteral("long/") + deep;
    if (direction == SyncDirection::Upload) {
        QVERIFY(QDir().mkpath(QFileInfo(folder + QLatin1Char('/') + deep).absolutePath()));
        writeFile(folder + QLatin1Char('/') + deep, "deep down");
    } else {
        rig.server.putObject(kTestBucket, key, "deep down");
    }
    const SyncLog log = rig.run(testTask(folder, direction, QStringLiteral("long/")));
    QCOMPARE(log.message, direction == SyncDirection::Upload
                              ? QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 0")
                              : QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
    QCOMPARE(rig.server.objectData(kTestBucket, key), std::optional<QByteArray>("deep down"));
    QCOMPARE(readFile(folder + QLatin1Char('/') + deep), QByteArray("deep down"));
    QCOMPARE(entriesUnder(folder).size(), 2); // the sub-folder and the file: no partial left
}

void TestSyncEngine::folderMarkersAreNoEntries()
{
    Rig rig;
    QVERIFY(rig.started);
    rig.server.putObject(kTestBucket, QStringLiteral("backup/"), {});
    rig.server.putObject(kTestBucket, QStringLiteral("backup/sub/"), {});
    rig.server.putObject(kTestBucket, QStringLiteral("backup/a.txt"), "a");

    const QList<OssObject> listed = {{QStringLiteral("backup/"), md5Hex({})},
                                     {QStringLiteral("backup/a.txt"), md5Hex("a")}};
    const RemoteObjectMap map = SyncEngine::_buildRemoteObjectMap(listed, QStringLiteral("backup/"));
    QCOMPARE(map.size(), 1);
    QCOMPARE(map.entries().first().key, QStringLiteral("a.txt"));
    QCOMPARE(map.entries().first().value.key, QStringLiteral("backup/a.txt"));

    const QString data = rig.folder(QStringLiteral("data"));
    const SyncLog log = rig.run(testTask(data, SyncDirection::Download, QStringLiteral("backup/")));
    QCOMPARE(log.message, QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
    QCOMPARE(entriesUnder(data), QStringList({QStringLiteral("a.txt")}));

    // The same again passes over the marker of the sub-folder on every run.
    const SyncLog again = rig.run(testTask(data, SyncDirection::Download, QStringLiteral("backup/")));
    QCOMPARE(again.message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 1"));
}

void TestSyncEngine::missingFolderScansEmptyAndIsCreatedByDownload()
{
    Rig rig;
    QVERIFY(rig.started);
    rig.server.putObject(kTestBucket, QStringLiteral("p/top.txt"), "top");
    rig.server.putObject(kTestBucket, QStringLiteral("p/sub/deeper/leaf.txt"), "leaf");
    const QString missing = rig.folder(QStringLiteral("not/there/yet"));

    const SyncLog up = rig.run(testTask(missing, SyncDirection::Upload, QStringLiteral("p")));
    QCOMPARE(up.message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 0"));
    QVERIFY(!QFileInfo::exists(missing));

    const SyncLog down = rig.run(testTask(missing, SyncDirection::Download, QStringLiteral("p")));
    QCOMPARE(down.message, QStringLiteral("同步成功: 上传 0, 下载 2, 跳过 0"));
    QCOMPARE(rig.progress, QStringList({kScanning, kListing, QStringLiteral("下载: sub/deeper/leaf.txt"),
                                        QStringLiteral("下载: top.txt")}));
    QCOMPARE(readFile(missing + QStringLiteral("/sub/deeper/leaf.txt")), "leaf");
    QCOMPARE(readFile(missing + QStringLiteral("/top.txt")), "top");
}

void TestSyncEngine::multipartObjectIsComparedByItsCrc()
{
    // The ETag of an object uploaded in parts is no MD5: its CRC-64, read
    // once with a HEAD, tells that it holds what the file holds.
    Rig rig;
    QVERIFY(rig.started);
    const QByteArray content(300'000, 'm');
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/big.bin"), content);
    rig.server.putObject(kTestBucket, QStringLiteral("big.bin"), content);
    rig.server.makeMultipart(kTestBucket, QStringLiteral("big.bin"));

    for (int round = 0; round < 2; ++round) {
        rig.server.clearRequests();
        const SyncLog log = rig.run(testTask(data, SyncDirection::Download));
        QCOMPARE(log.message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 1"));
        QCOMPARE(readFile(data + QStringLiteral("/big.bin")), content);
        QCOMPARE(transfers(rig.server).size(), round == 0 ? 1 : 0);
    }
    const SyncLog settled = rig.run(testTask(data, SyncDirection::Upload));
    QCOMPARE(settled.message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 1"));
    QVERIFY(rig.server.objectEtag(kTestBucket, QStringLiteral("big.bin")).endsWith(QLatin1String("-3\"")));

    // Until the file changes: then it is sent, and its object is a single PUT.
    writeFile(data + QStringLiteral("/big.bin"), QByteArray(300'000, 'n'));
    const SyncLog replaced = rig.run(testTask(data, SyncDirection::Upload));
    QCOMPARE(replaced.message, QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 0"));
    QCOMPARE(rig.server.objectEtag(kTestBucket, QStringLiteral("big.bin")).remove(QLatin1Char('"')).toLower(),
             md5Hex(QByteArray(300'000, 'n')));
}

void TestSyncEngine::hostileKeysAreRefused_data()
{
    QTest::addColumn<QString>("relativeKey");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("reason");

    // Judged by the rules of the platform the tests run on: on Windows a
    // backslash and a drive letter lead out of the folder, elsewhere they
    // are ordinary characters of a name.
    const bool windows = PathRules::native().isWindows();
    const QString dotDot = QStringLiteral("the key has a \"..\" segment");
    const QString separator = QStringLiteral("the key begins with a path separator");
    QTest::newRow("parent") << QStringLiteral("../escape.txt") << true << dotDot;
    QTest::newRow("parent after a folder") << QStringLiteral("sub/../../escape.txt") << true << dotDot;
    QTest::newRow("parent alone") << QStringLiteral("sub/..") << true << dotDot;
    QTest::newRow("leading slash") << QStringLiteral("/escape.txt") << true << separator;
    // Its local target is the file of "x/y.txt", and no request can address
    // it: the network stack would ask for "p/x/y.txt" instead.
    QTest::newRow("dot segment") << QStringLiteral("x/./y.txt") << true
                                 << QStringLiteral("the key has a \".\" segment");
    QTest::newRow("backslash parent") << QStringLiteral("..\\escape.txt") << windows << dotDot;
    QTest::newRow("drive letter") << QStringLiteral("C:/escape.txt") << windows
                                  << QStringLiteral("the key begins with a drive letter");
}

void TestSyncEngine::hostileKeysAreRefused()
{
    QFETCH(QString, relativeKey);
    QFETCH(bool, refused);
    QFETCH(QString, reason);

    Rig rig;
    QVERIFY(rig.started);
    rig.server.putObject(kTestBucket, QStringLiteral("p/") + relativeKey, "hostile");
    rig.server.putObject(kTestBucket, QStringLiteral("p/ok.txt"), "ok");
    rig.server.clearRequests();
    const QString outer = rig.folder(QStringLiteral("outer"));
    const QString data = outer + QStringLiteral("/task");
    QVERIFY(QDir().mkpath(data));

    const SyncLog log = rig.run(testTask(data, SyncDirection::Download, QStringLiteral("p/")));

    if (refused) {
        const QStringList lines = log.message.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QStringLiteral("同步完成（有错误）: 上传 0, 下载 1, 跳过 0"));
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("下载失败 ") + relativeKey +
                                        QStringLiteral(": Refused: ") + reason),
                 qPrintable(lines.at(1)));
        QCOMPARE(log.level, LogLevel::Error);
        QCOMPARE(entriesUnder(outer), QStringList({QStringLiteral("task"), QStringLiteral("task/ok.txt")}));
        QCOMPARE(transfers(rig.server).size(), 1); // ok.txt only: the hostile key is never fetched
    } else {
        QCOMPARE(log.message, QStringLiteral("同步成功: 上传 0, 下载 2, 跳过 0"));
        QCOMPARE(readFile(data + QLatin1Char('/') + relativeKey), "hostile");
        QCOMPARE(entriesUnder(outer).filter(QRegularExpression(QStringLiteral("^task(/|$)"))).size(),
                 entriesUnder(outer).size());
    }
    QVERIFY(!QFileInfo::exists(rig.folder(QStringLiteral("escape.txt"))));
    QVERIFY(!QFileInfo::exists(outer + QStringLiteral("/escape.txt")));
}

void TestSyncEngine::unreadableEntryFailsTheScanBeforeAnyTransfer_data()
{
    QTest::addColumn<QString>("lockedPath");
    QTest::addColumn<QString>("errorStart");
    QTest::newRow("file") << QStringLiteral("sub/locked.txt") << QStringLiteral("同步失败: Cannot read ");
    QTest::newRow("folder") << QStringLiteral("sub") << QStringLiteral("同步失败: Cannot read the folder ");
}

void TestSyncEngine::unreadableEntryFailsTheScanBeforeAnyTransfer()
{
#ifndef Q_OS_UNIX
    QSKIP("Permission bits that lock out the owner are a Unix notion");
#else
    QFETCH(QString, lockedPath);
    QFETCH(QString, errorStart);

    Rig rig;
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

void TestSyncEngine::scanWalksInNameOrderWithoutLinks()
{
    Rig rig;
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

void TestSyncEngine::normalizeRemotePath_data()
{
    QTest::addColumn<QString>("remotePath");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("plain") << QStringLiteral("backup") << QStringLiteral("backup/");
    QTest::newRow("leading slash") << QStringLiteral("/backup/2024") << QStringLiteral("backup/2024/");
    QTest::newRow("backslashes") << QStringLiteral("backup\\2024\\") << QStringLiteral("backup/2024/");
    QTest::newRow("lone slash") << QStringLiteral("/") << QString();
    QTest::newRow("only one slash dropped") << QStringLiteral("//x") << QStringLiteral("/x/");
}

void TestSyncEngine::normalizeRemotePath()
{
    QFETCH(QString, remotePath);
    QFETCH(QString, prefix);
    QCOMPARE(SyncEngine::_normalizeRemotePath(remotePath), prefix);
}

void TestSyncEngine::downloadRefusal_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("relativeKey");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("why"); // a part of the refusal's reason, when refused

    const auto row = [](bool windows, const QString &key, bool refused, const QString &why = {}) {
        QTest::addRow("%s %s", windows ? "windows" : "posix", qPrintable(PathRules::oneLine(key)))
            << windows << key << refused << why;
    };
    const auto refusedFor = [&](bool windows, const QString &key, const QString &why) {
        row(windows, key, true, why);
    };
    for (const bool windows : {false, true}) {
        row(windows, "docs/a.txt", false);
        row(windows, "a/..b/c", false);
        row(windows, "../x", true);
        row(windows, "a/../x", true);
        row(windows, "a/..", true);
        row(windows, "/x", true);
        row(windows, "a/./x", true);
        row(windows, "./x", true);
        row(windows, "a/.x", false);
        // No name may hold a control character: a NUL would end the name
        // where the system reads it, a line break breaks every list.
        const auto control = [](const char *code) {
            return QStringLiteral("holds the control character U+%1, which no local file name may hold")
                .arg(QLatin1String(code));
        };
        refusedFor(windows,
                   QStringLiteral("p/..") + QChar(0) + QStringLiteral("/.config/autostart/x.desktop"),
                   control("0000"));
        refusedFor(windows, QStringLiteral("x.txt") + QChar(0) + QStringLiteral("tail"), control("0000"));
        refusedFor(windows, QStringLiteral("line\nbreak.txt"), control("000A"));
        refusedFor(windows, QStringLiteral("docs\r/a.txt"), control("000D"));
        refusedFor(windows, QStringLiteral("a\tb"), control("0009"));
        refusedFor(windows, QStringLiteral("\x01"), control("0001"));
        refusedFor(windows, QStringLiteral("a/b\x1f"), control("001F"));
        refusedFor(windows, QStringLiteral("del\x7f.txt"), control("007F"));
        row(windows, QStringLiteral("c1 \u0080 and \u2028 are not C0"), false);
        row(windows, QStringLiteral("报告/ü.txt"), false);
    }
    row(false, "a/..b/c..", false);
    row(false, "..\\x", false);
    row(false, "C:/x", false);
    row(false, "...", false);
    row(false, "con", false);
    row(true, "..\\x", true);
    row(true, "a\\..\\x", true);
    row(true, "\\x", true);
    row(true, "\\\\server\\share\\x", true);
    row(true, "C:/x", true);
    row(true, "c:x", true);
    row(true, "a/.. /x", true);
    row(true, "a/.../x", true);
    row(true, "a/. /x", true);
    row(false, "a/. /x", false);
    row(true, "con", true);
    row(true, "docs/NUL.txt", true);
    row(true, "com1.log", true);
    row(true, "console.txt", false);
    row(true, "com10", false);
    row(true, "a\\b.txt", false);

    // What Windows makes of names: a stream, characters no name holds,
    // names it changes (then "a." and "a" are one file) and devices. The
    // same names are plain names elsewhere.
    const QString stream = QStringLiteral("holds \":\", which Windows reads as the name of an NTFS stream");
    for (const char *key : {"notes:b", "docs/report.txt:secret", "x/:"}) {
        refusedFor(true, QString::fromUtf8(key), stream);
        row(false, QString::fromUtf8(key), false);
    }
    for (const char *c : {"*", "?", "\"", "<", ">", "|"}) {
        const QString key = QStringLiteral("docs/a%1b.txt").arg(QLatin1String(c));
        refusedFor(
            true, key,
            QStringLiteral("holds \"%1\", which a Windows file name cannot hold").arg(QLatin1String(c)));
        row(false, key, false);
    }
    const QString spaces = QStringLiteral("has a segment of spaces only");
    const QString trailing =
        QStringLiteral("has a segment that ends in a dot or a space, which Windows drops");
    for (const auto &[key, why] : QList<std::pair<const char *, QString>>{{" ", spaces},
                                                                          {"docs/   /a.txt", spaces},
                                                                          {"a.", trailing},
                                                                          {"a ", trailing},
                                                                          {"a/b./c", trailing},
                                                                          {"a/b. .", trailing},
                                                                          {"a/..b/c..", trailing},
                                                                          {"notes . ", trailing}}) {
        refusedFor(true, QString::fromUtf8(key), why);
        row(false, QString::fromUtf8(key), false);
    }
    row(true, " leading space.txt", false);
    row(true, "a.b c", false);
    const QString device = QStringLiteral("names the Windows device ");
    for (const char *key :
         {"CON", "prn", "Aux.txt", "nul.tar.gz", "NUL .txt", "docs/CON/a.txt", "COM0", "com9.txt", "Lpt0",
          "lpt5.doc", "CONIN$", "conout$.log", "COM\u00b9", "com\u00b2.txt", "LPT\u00b3", "COM1"}) {
        refusedFor(true, QString::fromUtf8(key), device);
        row(false, QString::fromUtf8(key), false);
    }
    for (const char *key :
         {"COM", "LPT10", "COM\u00bc", "CONIN", "CONOUT$x", "conin$s.txt", "xnul", "aux-notes"})
        row(true, QString::fromUtf8(key), false);
}

void TestSyncEngine::downloadRefusal()
{
    QFETCH(bool, windows);
    QFETCH(QString, relativeKey);
    QFETCH(bool, refused);
    QFETCH(QString, why);
    const PathRules rules = windows ? PathRules::windows() : PathRules::posix();
    const std::optional<QString> refusal = rules.downloadRefusal(relativeKey);
    QCOMPARE(refusal.has_value(), refused);
    if (refusal) {
        QVERIFY(refusal->startsWith(QStringLiteral("Refused: ")));
        QVERIFY2(refusal->contains(QStringLiteral("the key ") + why), qPrintable(*refusal));
    }
    // A local file or folder of a name that is one such key is no more
    // synced than the key is downloaded: its object could not come back.
    const bool oneName =
        std::none_of(relativeKey.cbegin(), relativeKey.cend(), [&](QChar c) { return rules.isSeparator(c); });
    if (oneName && relativeKey != QLatin1String(".") && relativeKey != QLatin1String("..")) {
        const std::optional<QString> local = rules.localNameRefusal(relativeKey);
        QCOMPARE(local.has_value(), refused);
        if (local) {
            QVERIFY2(
                local->startsWith(QStringLiteral("The name ")) &&
                    local->endsWith(QStringLiteral(", so no object key can name it; rename it to sync it")),
                qPrintable(*local));
            static const QRegularExpression codePoint(QStringLiteral("U\\+[0-9A-F]{4}"));
            const QRegularExpressionMatch control = codePoint.match(why);
            QVERIFY(!control.hasMatch() || local->contains(control.captured()));
        }
    }
}

void TestSyncEngine::downloadNeverWritesThroughALink()
{
#ifndef Q_OS_UNIX
    QSKIP("Symbolic links need rights on Windows that tests do not have");
#else
    Rig rig;
    QVERIFY(rig.started);
    const QString elsewhere = rig.folder(QStringLiteral("elsewhere"));
    writeFile(elsewhere + QStringLiteral("/victim.txt"), "victim");
    const QString real = rig.folder(QStringLiteral("real"));
    QVERIFY(QDir().mkpath(real));
    QVERIFY(QFile::link(elsewhere, real + QStringLiteral("/sub")));
    QVERIFY(QFile::link(elsewhere + QStringLiteral("/victim.txt"), real + QStringLiteral("/notes.txt")));
    QVERIFY(QFile::link(rig.folder(QStringLiteral("absent.txt")), real + QStringLiteral("/gone.txt")));
    QVERIFY(QFile::link(rig.folder(QStringLiteral("nowhere")), real + QStringLiteral("/dangling")));
    // The task folder itself may be a link: users point tasks at one on purpose.
    const QString data = rig.folder(QStringLiteral("task"));
    QVERIFY(QFile::link(real, data));
    for (const char *key :
         {"sub/planted.txt", "notes.txt", "gone.txt", "dangling/x.txt", "ok.txt", "new/deep/x.txt"})
        rig.server.putObject(kTestBucket, QStringLiteral("p/") + QString::fromLatin1(key),
                             QByteArray("remote ") + key);
    rig.server.clearRequests();

    const SyncLog log = rig.run(testTask(data, SyncDirection::Download, QStringLiteral("p")));

    const QStringList lines = log.message.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0), QStringLiteral("同步完成（有错误）: 上传 0, 下载 2, 跳过 0"));
    const QStringList refused = {QStringLiteral("dangling/x.txt"), QStringLiteral("gone.txt"),
                                 QStringLiteral("notes.txt"), QStringLiteral("sub/planted.txt")};
    for (int i = 0; i < refused.size(); ++i)
        QVERIFY2(lines.at(i + 1).startsWith(QStringLiteral("下载失败 ") + refused.at(i) +
                                            QStringLiteral(": Refused: ")) &&
                     lines.at(i + 1).contains(QLatin1String("is a symbolic link or junction")),
                 qPrintable(lines.at(i + 1)));
    // Nothing outside the folder changed, and the links are as they were.
    QCOMPARE(entriesUnder(elsewhere), QStringList{QStringLiteral("victim.txt")});
    QCOMPARE(readFile(elsewhere + QStringLiteral("/victim.txt")), "victim");
    QVERIFY(!QFileInfo::exists(rig.folder(QStringLiteral("absent.txt"))));
    QVERIFY(!QFileInfo::exists(rig.folder(QStringLiteral("nowhere"))));
    QCOMPARE(QFileInfo(real + QStringLiteral("/sub")).symLinkTarget(), elsewhere);
    QCOMPARE(QFileInfo(real + QStringLiteral("/notes.txt")).symLinkTarget(),
             elsewhere + QStringLiteral("/victim.txt"));
    QVERIFY(QFileInfo(real + QStringLiteral("/gone.txt")).isSymLink());
    // The others still came down, through the linked task folder.
    QCOMPARE(readFile(real + QStringLiteral("/ok.txt")), "remote ok.txt");
    QCOMPARE(readFile(real + QStringLiteral("/new/deep/x.txt")), "remote new/deep/x.txt");
    QCOMPARE(transfers(rig.server).size(), 2); // the refused keys are never fetched
#endif
}

void TestSyncEngine::listingWithoutNextMarkerIsWhole()
{
    // S3-style servers end a truncated page without NextMarker; stopping there
    // reported a short listing as a whole one.
    Rig rig;
    QVERIFY(rig.started);
    rig.server.setOmitNextMarker(true);
    const QString data = rig.folder(QStringLiteral("data"));
    const int n = 1205;
    for (int i = 0; i < n; ++i) {
        const QByteArray content = QByteArray::number(i);
        const QString name = QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0'));
        writeFile(data + QLatin1Char('/') + name, content);
        rig.server.putObject(kTestBucket, QStringLiteral("p/") + name, content);
    }
    rig.server.clearRequests();

    const SyncLog log = rig.run(testTask(data, SyncDirection::Download, QStringLiteral("p")));

    QCOMPARE(log.message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 %1").arg(n));
    const QList<RecordedRequest> pages = rig.server.requests();
    QCOMPARE(pages.size(), 2);
    QVERIFY2(pages.at(1).target.contains("marker=p%2Ff0999.txt"), pages.at(1).target.constData());
}

void TestSyncEngine::twoWayRunDoesNotFetchBackWhatItUploaded()
{
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/changed.txt"), "old content");
    writeFile(data + QStringLiteral("/same.txt"), "same");
    rig.server.putObject(kTestBucket, QStringLiteral("changed.txt"), "old content");
    rig.server.putObject(kTestBucket, QStringLiteral("same.txt"), "same");
    // A first run finds both alike; then only the local file changes.
    QCOMPARE(rig.run(testTask(data, SyncDirection::Bidirectional)).message,
             QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 4"));
    writeFile(data + QStringLiteral("/changed.txt"), "new local content");
    rig.server.clearRequests();

    const SyncLog log = rig.run(testTask(data, SyncDirection::Bidirectional));

    // changed.txt: uploaded, then skipped as equal; same.txt: skipped twice.
    QCOMPARE(log.message, QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 3"));
    QStringList transferred;
    for (const RecordedRequest &request : transfers(rig.server))
        transferred.append(QString::fromLatin1(request.method + ' ' + request.target));
    QCOMPARE(transferred,
             QStringList({QStringLiteral("HEAD /changed.txt"), QStringLiteral("PUT /changed.txt")}));
    QCOMPARE(readFile(data + QStringLiteral("/changed.txt")), "new local content");
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("changed.txt")).value_or("<none>"),
             "new local content");
}

void TestSyncEngine::partialDownloadsAreNeitherUploadedNorKept()
{
    Rig rig;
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

void TestSyncEngine::manyErrorsAreCutToAHundredLines()
{
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    const int n = 300;
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        writeFile(data + QLatin1Char('/') + name, name.toUtf8());
        rig.server.failKey(QStringLiteral("up/") + name, 403);
    }

    const SyncLog log = rig.run(testTask(data, SyncDirection::Upload, QStringLiteral("up")));

    const QStringList lines = log.message.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 1 + SyncEngine::kMaxListedErrors + 1);
    QCOMPARE(lines.first(), QStringLiteral("同步完成（有错误）: 上传 0, 下载 0, 跳过 0"));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("上传失败 f000.txt: HTTP 403")), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(100).startsWith(QStringLiteral("上传失败 f099.txt: ")), qPrintable(lines.at(100)));
    QCOMPARE(lines.last(), QStringLiteral("……另有 200 个错误未列出"));

    // Exactly a hundred lists them all.
    QStringList hundred;
    for (int i = 0; i < 100; ++i)
        hundred << QStringLiteral("e%1").arg(i);
    QCOMPARE(SyncEngine::_buildMessage(0, 0, 0, hundred).count(QLatin1Char('\n')), 100);
}

void TestSyncEngine::runStoppedBeforeAnyTransferSaysOnlyThat_data()
{
    QTest::addColumn<int>("uploaded");
    QTest::addColumn<int>("downloaded");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    const QString stop = QStringLiteral("同步失败: 代理服务器拒绝连接");
    QTest::newRow("stopped, nothing moved") << 0 << 0 << 0 << QStringList() << stop << stop;
    // Skipped files were compared, not moved.
    QTest::newRow("stopped after equal files") << 0 << 0 << 3 << QStringList() << stop << stop;
    QTest::newRow("stopped after failed files")
        << 0 << 0 << 0 << QStringList{QStringLiteral("上传失败 a.txt: HTTP 403 AccessDenied")} << stop
        << stop + QStringLiteral("\n上传失败 a.txt: HTTP 403 AccessDenied");
    QTest::newRow("stopped after an upload")
        << 1 << 0 << 0 << QStringList() << stop
        << QStringLiteral("同步完成（有错误）: 上传 1, 下载 0, 跳过 0\n") + stop;
    QTest::newRow("stopped after a download")
        << 0 << 2 << 0 << QStringList{QStringLiteral("下载失败 b.txt: gone")} << stop
        << QStringLiteral("同步完成（有错误）: 上传 0, 下载 2, 跳过 0\n下载失败 b.txt: gone\n") + stop;
    QTest::newRow("every file failed, the run went on")
        << 0 << 0 << 0 << QStringList{QStringLiteral("上传失败 a.txt: HTTP 403 AccessDenied")} << QString()
        << QStringLiteral(
               "同步完成（有错误）: 上传 0, 下载 0, 跳过 0\n上传失败 a.txt: HTTP 403 AccessDenied");
}

void TestSyncEngine::runStoppedBeforeAnyTransferSaysOnlyThat()
{
    QFETCH(int, uploaded);
    QFETCH(int, downloaded);
    QFETCH(int, skipped);
    QFETCH(QStringList, errors);
    QFETCH(QString, failure);
    QFETCH(QString, message);
    QCOMPARE(SyncEngine::_buildMessage(uploaded, downloaded, skipped, errors, {}, failure), message);
}

void TestSyncEngine::cancelStopsAScanAtOnce()
{
    Rig rig;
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

void TestSyncEngine::cancelStopsADownloadAndLeavesNoPartialFile()
{
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/big.bin"), "the user's own version");
    rig.server.putObject(kTestBucket, QStringLiteral("big.bin"), QByteArray(1 << 20, 'r'));
    rig.server.stallDownloadAfter(QStringLiteral("big.bin"), 100'000);

    BackgroundRun run;
    auto running = runInBackground(rig.engine.get(), testTask(data, SyncDirection::Download), &run);
    // The partial file is there while the body trickles in.
    QTRY_VERIFY_WITH_TIMEOUT(entriesUnder(data).size() == 2, 5000);
    QVERIFY(!run.ended);
    const QString partial = entriesUnder(data).first();
    QVERIFY2(partial.startsWith(QLatin1String(".kelvane-")) && partial.endsWith(QLatin1String(".part")),
             qPrintable(partial));

    QElapsedTimer clock;
    clock.start();
    rig.engine->cancelAll();
    QCOMPARE(entriesUnder(data), QStringList{QStringLiteral("big.bin")}); // removed at once
    QTRY_VERIFY_WITH_TIMEOUT(run.ended, 2000);
    QVERIFY(run.cancelled);
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(entriesUnder(data), QStringList{QStringLiteral("big.bin")});
    QCOMPARE(readFile(data + QStringLiteral("/big.bin")), "the user's own version");
}

void TestSyncEngine::transfersGoFourAtATimeAndErrorsKeepTheirOrder_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::newRow("upload") << SyncDirection::Upload;
    QTest::newRow("download") << SyncDirection::Download;
}

void TestSyncEngine::transfersGoFourAtATimeAndErrorsKeepTheirOrder()
{
    QFETCH(SyncDirection, direction);
    const bool up = direction == SyncDirection::Upload;
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    QStringList names;
    for (int i = 1; i <= 12; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        names.append(name);
        if (up)
            writeFile(data + QLatin1Char('/') + name, name.toUtf8());
        else
            rig.server.putObject(kTestBucket, QStringLiteral("p/") + name, name.toUtf8());
    }
    // Answers come late for some files and early for others, so transfers
    // end in another order than they started: f03 fails after f07 fails,
    // f01 succeeds after f03 fails.
    rig.server.setLatencyMs(40);
    for (const QString &name : {QStringLiteral("f03"), QStringLiteral("f07"), QStringLiteral("f11")})
        rig.server.failKey(QStringLiteral("p/") + name + QStringLiteral(".txt"), 500);
    rig.server.delayKey(QStringLiteral("p/f01.txt"), 400);
    rig.server.delayKey(QStringLiteral("p/f03.txt"), 250);
    rig.server.clearRequests();

    const SyncLog log = rig.run(testTask(data, direction, QStringLiteral("p")));

    const QString failed = up ? QStringLiteral("上传失败 ") : QStringLiteral("下载失败 ");
    const QStringList lines = log.message.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), up ? QStringLiteral("同步完成（有错误）: 上传 9, 下载 0, 跳过 0")
                             : QStringLiteral("同步完成（有错误）: 上传 0, 下载 9, 跳过 0"));
    const QStringList failing = {QStringLiteral("f03.txt"), QStringLiteral("f07.txt"),
                                 QStringLiteral("f11.txt")};
    for (int i = 0; i < 3; ++i)
        QVERIFY2(lines.at(i + 1).startsWith(failed + failing.at(i) + QStringLiteral(": HTTP 500")),
                 qPrintable(lines.at(i + 1)));
    QCOMPARE(rig.server.peakRequestsInProgress(), SyncEngine::kTransfersInFlight);

    // Words at each start, in map order; counts from 0 to all.
    QStringList expected = {kScanning, kListing};
    for (const QString &name : std::as_const(names))
        expected.append((up ? QStringLiteral("上传: ") : QStringLiteral("下载: ")) + name);
    QCOMPARE(rig.progress, expected);
    int done = 0;
    for (const SyncProgress &p : std::as_const(rig.reports)) {
        if (p.phase != SyncProgress::Phase::Uploading && p.phase != SyncProgress::Phase::Downloading)
            continue;
        QCOMPARE(p.total, 12);
        QVERIFY(p.done == done || p.done == done + 1);
        done = p.done;
    }
    QCOMPARE(done, 12);
    QCOMPARE(rig.reports.last().done, 12);

    for (const QString &name : std::as_const(names)) {
        const bool failedName = failing.contains(name);
        if (up)
            QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("p/") + name).has_value(),
                     !failedName);
        else
            QCOMPARE(QFileInfo::exists(data + QLatin1Char('/') + name), !failedName);
    }
}

void TestSyncEngine::fileChangedAfterTheScanIsNeverStoredWrongly_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("same size, before its turn") << "same size";
    QTest::newRow("other size, before its turn") << "other size";
    QTest::newRow("sent with a digest it no longer has") << "stale digest";
}

void TestSyncEngine::fileChangedAfterTheScanIsNeverStoredWrongly()
{
    QFETCH(QString, change);
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/a.txt"), "alpha");
    writeFile(data + QStringLiteral("/b.txt"), "scanned content");
    writeFile(data + QStringLiteral("/c.txt"), "gamma");
    rig.server.putObject(kTestBucket, QStringLiteral("p/b.txt"), "what the bucket had");
    const QString changed = change == QLatin1String("other size") ? QStringLiteral("longer content, edited")
                                                                  : QStringLiteral("SCANNED CONTENT");

    QString line;
    if (change == QLatin1String("stale digest")) {
        // The scan's map names the digest of the content before the edit;
        // no identity to check it against, so the service has the last word.
        LocalFileMap map;
        map.insert(QStringLiteral("a.txt"), md5Hex("alpha"));
        map.insert(QStringLiteral("b.txt"), md5Hex("scanned content"));
        map.insert(QStringLiteral("c.txt"), md5Hex("gamma"));
        writeFile(data + QStringLiteral("/b.txt"), changed.toUtf8());
        OssService oss(testAccount(), testBucket(), rig.network.get());
        const UploadResult result =
            QCoro::waitFor(rig.engine->_doUpload(data, map, {}, &oss, {}, QStringLiteral("p/")));
        QCOMPARE(result.uploaded, 2);
        QCOMPARE(result.errors.size(), 1);
        QVERIFY(result.outcome.failed.contains(QStringLiteral("b.txt")));
        line = result.errors.first();
        QVERIFY2(line.contains(QLatin1String("InvalidDigest")), qPrintable(line));
    } else {
        // Edited while the bucket is being listed: after the scan, before
        // its upload.
        const SyncLog log = rig.run(testTask(data, SyncDirection::Upload, QStringLiteral("p")),
                                    QStringLiteral("test-secret"), [&](const SyncProgress &p) {
                                        if (p.phase == SyncProgress::Phase::Listing)
                                            writeFile(data + QStringLiteral("/b.txt"), changed.toUtf8());
                                    });
        const QStringList lines = log.message.split(QLatin1Char('\n'));
        QVERIFY2(lines.size() == 2 &&
                     lines.at(0) == QStringLiteral("同步完成（有错误）: 上传 2, 下载 0, 跳过 0"),
                 qPrintable(log.message));
        line = lines.at(1);
    }
    QVERIFY2(line.startsWith(QStringLiteral("上传失败 b.txt: The file changed after the scan")),
             qPrintable(line));

    // The bucket keeps what it had; every object holds what its ETag says.
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("p/b.txt")).value_or("<none>"),
             "what the bucket had");
    for (const QString &key : rig.server.keys(kTestBucket)) {
        const QByteArray stored = rig.server.objectData(kTestBucket, key).value_or(QByteArray());
        QCOMPARE(rig.server.objectEtag(kTestBucket, key).remove(QLatin1Char('"')).toLower(), md5Hex(stored));
    }
    // The next run sends the edit.
    const SyncLog next = rig.run(testTask(data, SyncDirection::Upload, QStringLiteral("p")));
    QCOMPARE(next.message, QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 2"));
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("p/b.txt")).value_or("<none>"),
             changed.toUtf8());
}

void TestSyncEngine::laterRunsReadOnlyWhatChanged()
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
    Rig rig;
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

void TestSyncEngine::downloadLeavesAloneWhatChangedSinceTheScan_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<bool>("existed"); // the file was there when the folder was scanned
    QTest::addColumn<QString>("when"); // "listing": before its turn; "transfer": while the object came down

    for (const char *when : {"listing", "transfer"}) {
        QTest::addRow("download, a file appears, %s", when) << SyncDirection::Download << false << when;
        QTest::addRow("download, the file is edited, %s", when) << SyncDirection::Download << true << when;
        QTest::addRow("two-way, a file appears, %s", when) << SyncDirection::Bidirectional << false << when;
    }
}

void TestSyncEngine::downloadLeavesAloneWhatChangedSinceTheScan()
{
    QFETCH(SyncDirection, direction);
    QFETCH(bool, existed);
    QFETCH(QString, when);
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    if (existed)
        writeFile(data + QStringLiteral("/a.txt"), "local a, as scanned");
    rig.server.putObject(kTestBucket, QStringLiteral("p/a.txt"), "remote a");
    rig.server.putObject(kTestBucket, QStringLiteral("p/b.txt"), "remote b");
    if (when == QLatin1String("transfer"))
        rig.server.delayKey(QStringLiteral("p/a.txt"), 600);

    const QByteArray users = "the user's new work";
    bool edited = false;
    const auto edit = [&] {
        if (!edited)
            writeFile(data + QStringLiteral("/a.txt"), users);
        edited = true;
    };
    const SyncLog log =
        rig.run(testTask(data, direction, QStringLiteral("p")), QStringLiteral("test-secret"),
                [&](const SyncProgress &p) {
                    if (when == QLatin1String("listing") && p.phase == SyncProgress::Phase::Listing)
                        edit();
                    // After its target was judged, while the answer is on its way.
                    if (when == QLatin1String("transfer") && p.phase == SyncProgress::Phase::Downloading &&
                        p.path == QLatin1String("a.txt"))
                        QTimer::singleShot(250, edit);
                });

    QVERIFY(edited);
    QCOMPARE(log.message,
             QStringLiteral(
                 "同步完成（有错误）: 上传 0, 下载 1, 跳过 0\n下载失败 a.txt: 本地文件在同步期间被修改"));
    QCOMPARE(readFile(data + QStringLiteral("/a.txt")), users);
    QCOMPARE(readFile(data + QStringLiteral("/b.txt")), "remote b");
    QCOMPARE(entriesUnder(data), QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

void TestSyncEngine::keysNamingOneLocalFileAreAllRefused_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<QStringList>("refused"); // in listing order, each with the keys it collides with
    QTest::addColumn<QStringList>("files");   // what lands, as "path=key"

    QTest::newRow("an empty segment") << QStringList{"docs//a.txt", "docs/a.txt", "other.txt"} << "temporary"
                                      << QStringList{"docs//a.txt=docs/a.txt", "docs/a.txt=docs//a.txt"}
                                      << QStringList{"other.txt=other.txt"};
    QTest::newRow("three keys, one file")
        << QStringList{"x//y", "x///y", "x/y"} << "temporary"
        << QStringList{"x///y=x//y,x/y", "x//y=x///y,x/y", "x/y=x///y,x//y"} << QStringList{};
    QTest::newRow("an empty segment alone")
        << QStringList{"x//y.txt", "other.txt"} << "temporary" << QStringList{}
        << QStringList{"other.txt=other.txt", "x/y.txt=x//y.txt"};
    QTest::newRow("names alike but for case, case kept")
        << QStringList{"Docs/A.txt", "docs/a.txt"} << "temporary" << QStringList{}
        << QStringList{"Docs/A.txt=Docs/A.txt", "docs/a.txt=docs/a.txt"};
    QTest::newRow("names alike but for case, case ignored")
        << QStringList{"Docs/A.txt", "docs/a.txt", "docs/b.txt"} << "casefold"
        << QStringList{"Docs/A.txt=docs/a.txt", "docs/a.txt=Docs/A.txt"}
        << QStringList{"docs/b.txt=docs/b.txt"};
}

void TestSyncEngine::keysNamingOneLocalFileAreAllRefused()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, fileSystem);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, files);
    Rig rig;
    QVERIFY(rig.started);
    std::unique_ptr<ScratchMount> mount;
    QString data = rig.folder(QStringLiteral("data"));
    if (fileSystem == QLatin1String("casefold")) {
        mount = ScratchMount::ext4(8 * 1024, {QStringLiteral("-O"), QStringLiteral("casefold")});
        if (!mount->isMounted())
            QSKIP(qPrintable(mount->skipReason()));
        data = mount->path() + QStringLiteral("/data");
        QVERIFY(QDir().mkpath(data));
        QProcess chattr;
        chattr.start(QStringLiteral("chattr"), {QStringLiteral("+F"), data});
        if (!chattr.waitForFinished() || chattr.exitCode() != 0)
            QSKIP("this kernel cannot make a folder ignore case (chattr +F failed)");
    }
    for (const QString &key : keys)
        rig.server.putObject(kTestBucket, QStringLiteral("p/") + key, "content of " + key.toUtf8());
    rig.server.clearRequests();

    const SyncLog log = rig.run(testTask(data, SyncDirection::Download, QStringLiteral("p")));

    QStringList lines = log.message.split(QLatin1Char('\n'));
    const QString summary = lines.takeFirst();
    QCOMPARE(summary,
             QStringLiteral("%1: 上传 0, 下载 %2, 跳过 0")
                 .arg(refused.isEmpty() ? QStringLiteral("同步成功") : QStringLiteral("同步完成（有错误）"))
                 .arg(files.size()));
    QCOMPARE(lines.size(), refused.size());
    for (qsizetype i = 0; i < refused.size(); ++i) {
        const QString key = refused.at(i).section(QLatin1Char('='), 0, 0);
        QStringList others = refused.at(i).section(QLatin1Char('='), 1).split(QLatin1Char(','));
        for (QString &other : others)
            other = QLatin1Char('"') + other + QLatin1Char('"');
        QCOMPARE(lines.at(i),
                 QStringLiteral("下载失败 %1: Refused: the key names the same local file as %2, so none "
                                "of them is downloaded")
                     .arg(key, others.join(QStringLiteral(", "))));
    }
    // None of the refused keys was even fetched; the others landed whole.
    QCOMPARE(transfers(rig.server).size(), files.size());
    QStringList landed;
    for (const QString &file : files) {
        const QString path = file.section(QLatin1Char('='), 0, 0);
        QCOMPARE(readFile(data + QLatin1Char('/') + path),
                 "content of " + file.section(QLatin1Char('='), 1).toUtf8());
        landed.append(path);
    }
    QStringList found = entriesUnder(data).filter(QRegularExpression(QStringLiteral("\\.")));
    found.removeAll(QStringLiteral("lost+found"));
    landed.sort();
    QCOMPARE(found, landed);
}

void TestSyncEngine::localFileKey_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<bool>("ignoresCase");
    QTest::addColumn<QString>("relativeKey");
    QTest::addColumn<QString>("localFile");

    const auto row = [](bool windows, bool ignoresCase, const char *key, const char *file) {
        QTest::addRow("%s%s %s", windows ? "windows" : "posix", ignoresCase ? ", case ignored" : "", key)
            << windows << ignoresCase << QString::fromUtf8(key) << QString::fromUtf8(file);
    };
    row(false, false, "docs/a.txt", "docs/a.txt");
    row(false, false, "docs//a.txt", "docs/a.txt");
    row(false, false, "Docs/A.txt", "Docs/A.txt");
    row(false, true, "Docs/A.txt", "docs/a.txt");
    row(false, false, "a.", "a.");
    row(false, false, "a\\b", "a\\b");
    row(true, false, "docs/a.txt", "docs\\a.txt");
    row(true, false, "docs\\a.txt", "docs\\a.txt");
    row(true, false, "docs\\\\a.txt", "docs\\a.txt");
    // Trailing dots and spaces stay: such keys are refused, not mapped to
    // the name Windows would make of them.
    row(true, false, "notes.", "notes.");
    row(true, false, "notes . ", "notes . ");
    row(true, false, "dir./a", "dir.\\a");
    row(true, true, "DIR./A.TXT", "dir.\\a.txt");
}

void TestSyncEngine::localFileKey()
{
    QFETCH(bool, windows);
    QFETCH(bool, ignoresCase);
    QFETCH(QString, relativeKey);
    QFETCH(QString, localFile);
    const PathRules rules = windows ? PathRules::windows() : PathRules::posix();
    QCOMPARE(rules.localFileKey(relativeKey, ignoresCase), localFile);
}

void TestSyncEngine::replacedFilesKeepModeAndReadOnlyOnesStay()
{
#ifndef Q_OS_UNIX
    QSKIP("permission bits and link(2) are Unix notions");
#else
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/tool.sh"), "old tool");
    writeFile(data + QStringLiteral("/ro.txt"), "mine, protected");
    writeFile(data + QStringLiteral("/linked.txt"), "old linked");
    QVERIFY(QDir().mkpath(data + QStringLiteral("/other")));
    QCOMPARE(::link(QFile::encodeName(data + QStringLiteral("/linked.txt")).constData(),
                    QFile::encodeName(data + QStringLiteral("/other/also.txt")).constData()),
             0);
    QCOMPARE(::chmod(QFile::encodeName(data + QStringLiteral("/tool.sh")).constData(), 0750), 0);
    QCOMPARE(::chmod(QFile::encodeName(data + QStringLiteral("/ro.txt")).constData(), 0444), 0);
    for (const char *name : {"tool.sh", "ro.txt", "linked.txt"})
        rig.server.putObject(kTestBucket, QString::fromLatin1(name), QByteArray("new ") + name);

    const SyncLog log = rig.run(testTask(data, SyncDirection::Download));

    QCOMPARE(log.message,
             QStringLiteral("同步完成（有错误）: 上传 0, 下载 2, 跳过 0\n下载失败 ro.txt: 本地文件为只读"));
    const auto modeOf = [&](const char *name) {
        struct stat st = {};
        ::lstat(QFile::encodeName(data + QLatin1Char('/') + QLatin1String(name)).constData(), &st);
        return st.st_mode & 07777;
    };
    QCOMPARE(readFile(data + QStringLiteral("/tool.sh")), "new tool.sh");
    QCOMPARE(modeOf("tool.sh"), 0750u);
    QCOMPARE(readFile(data + QStringLiteral("/ro.txt")), "mine, protected");
    QCOMPARE(modeOf("ro.txt"), 0444u);
    // Both names of the file see the download: it was written in place.
    QCOMPARE(readFile(data + QStringLiteral("/linked.txt")), "new linked.txt");
    QCOMPARE(readFile(data + QStringLiteral("/other/also.txt")), "new linked.txt");
    QCOMPARE(entriesUnder(data), QStringList({QStringLiteral("linked.txt"), QStringLiteral("other"),
                                              QStringLiteral("other/also.txt"), QStringLiteral("ro.txt"),
                                              QStringLiteral("tool.sh")}));
#endif
}

void TestSyncEngine::missingFolderOfAnEarlierRunFailsTheRun_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<bool>("emptyAtFirst");
    for (const SyncDirection direction :
         {SyncDirection::Upload, SyncDirection::Download, SyncDirection::Bidirectional}) {
        const char *name = direction == SyncDirection::Upload     ? "upload"
                           : direction == SyncDirection::Download ? "download"
                                                                  : "two-way";
        QTest::addRow("%s", name) << direction << false;
        QTest::addRow("%s, empty on its first run", name) << direction << true;
    }
}

void TestSyncEngine::missingFolderOfAnEarlierRunFailsTheRun()
{
    QFETCH(SyncDirection, direction);
    QFETCH(bool, emptyAtFirst);
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("disk/photos"));
    QVERIFY(QDir().mkpath(data));
    if (!emptyAtFirst)
        writeFile(data + QStringLiteral("/a.txt"), "a");
    rig.server.putObject(kTestBucket, QStringLiteral("p/r.txt"), "r");
    const SyncTask task = testTask(data, direction, QStringLiteral("p"));
    QCOMPARE(rig.run(task).level, LogLevel::Success);

    // The disk goes: its mount point is an empty place now.
    QVERIFY(QDir().rename(rig.folder(QStringLiteral("disk")), rig.folder(QStringLiteral("unplugged"))));
    QVERIFY(QDir().mkpath(rig.folder(QStringLiteral("disk"))));
    rig.server.clearRequests();
    const SyncLog log = rig.run(task);
    QCOMPARE(log.level, LogLevel::Error);
    QCOMPARE(log.message,
             QStringLiteral("同步失败: 本地文件夹不存在（请重新连接磁盘，或在任务编辑器中重新选择文件夹）"));
    QVERIFY(!QFileInfo::exists(data));
    QVERIFY(rig.server.requests().isEmpty());

    // A folder the program has no record of is a new one: made by the first
    // download, as before.
    rig.engine->setDigestCacheFolder(rig.folder(QStringLiteral("another-cache")));
    const SyncLog fresh = rig.run(task);
    QCOMPARE(fresh.level, LogLevel::Success);
    QCOMPARE(QFileInfo::exists(data + QStringLiteral("/r.txt")), direction != SyncDirection::Upload);
}

void TestSyncEngine::unnamableFileIsOneFailedFile()
{
#ifndef Q_OS_LINUX
    QSKIP("names that are not valid text are made from raw bytes on Linux");
#else
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/good.txt"), "good");
    writeFile(data + QStringLiteral("/z.txt"), "z");
    const QByteArray root = QFile::encodeName(data);
    const QByteArray badFile = root + "/bad\xff.txt";
    const QByteArray badFolder = root + "/dir\xfe";
    const int fd = ::open(badFile.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    QCOMPARE(::mkdir(badFolder.constData(), 0755), 0);
    const int inner = ::open((badFolder + "/inner.txt").constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(inner >= 0);
    ::close(inner);

    const SyncLog log = rig.run(testTask(data, SyncDirection::Upload, QStringLiteral("up")));

    const QString reason =
        QStringLiteral(": The name is not valid text (not UTF-8), so no object key can name it; "
                       "rename it to sync it");
    QCOMPARE(log.message, QStringLiteral("同步完成（有错误）: 上传 2, 下载 0, 跳过 0\n") +
                              QStringLiteral("上传失败 ") + QFile::decodeName("bad\xff.txt") + reason +
                              QLatin1Char('\n') + QStringLiteral("上传失败 ") + QFile::decodeName("dir\xfe") +
                              reason);
    QCOMPARE(rig.server.keys(kTestBucket),
             QStringList({QStringLiteral("up/good.txt"), QStringLiteral("up/z.txt")}));
    // A download run has nothing to say about them.
    rig.server.putObject(kTestBucket, QStringLiteral("down/r.txt"), "r");
    QCOMPARE(rig.run(testTask(data, SyncDirection::Download, QStringLiteral("down"))).message,
             QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
#endif
}

void TestSyncEngine::namesWithControlCharactersAreNeverSynced_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::newRow("upload") << SyncDirection::Upload;
    QTest::newRow("download") << SyncDirection::Download;
    QTest::newRow("two-way") << SyncDirection::Bidirectional;
}

// Keys with a NUL, a tab or DEL in the listing, and local names with a line
// break or a tab: each is one error line, on one line, in every run that
// goes its way. None is written, uploaded or compared, so a file and an
// object of one such name both keep their versions, run after run.
void TestSyncEngine::namesWithControlCharactersAreNeverSynced()
{
#ifndef Q_OS_LINUX
    QSKIP("names with control characters are made on Linux");
#else
    QFETCH(SyncDirection, direction);
    Rig rig;
    QVERIFY(rig.started);
    const QString outer = rig.folder(QStringLiteral("outer"));
    const QString data = outer + QStringLiteral("/task");
    const QString nul(QChar(0));
    const QString escapeKey = QStringLiteral("..") + nul + QStringLiteral("/escape.txt");
    const QString cutKey = QStringLiteral("x.txt") + nul + QStringLiteral("tail");
    const QString tabName = QStringLiteral("tab\there.txt");
    const QString delKey = QStringLiteral("del\x7f.txt");
    const QString breakName = QStringLiteral("line\nbreak.txt");
    for (const QString &key : {escapeKey, cutKey, delKey})
        rig.server.putObject(kTestBucket, QStringLiteral("p/") + key, "hostile");
    rig.server.putObject(kTestBucket, QStringLiteral("p/") + tabName, "theirs");
    rig.server.putObject(kTestBucket, QStringLiteral("p/ok.txt"), "ok");
    writeFile(data + QLatin1Char('/') + tabName, "mine");
    writeFile(data + QLatin1Char('/') + breakName, "mine too");
    writeFile(data + QStringLiteral("/dir\x01/inner.txt"), "in a folder no key can name");
    writeFile(data + QStringLiteral("/mine.txt"), "plain");
    const SyncTask task = testTask(data, direction, QStringLiteral("p"));

    const auto control = [](const char *code) {
        return QStringLiteral("Refused: the key holds the control character U+%1, which no local file name "
                              "may hold")
            .arg(QLatin1String(code));
    };
    const auto unnamable = [](const char *code) {
        return QStringLiteral("The name holds the control character U+%1, so no object key can name it; "
                              "rename it to sync it")
            .arg(QLatin1String(code));
    };
    QStringList expected;
    int uploaded = 0;
    int downloaded = 0;
    if (direction != SyncDirection::Download) {
        expected << QStringLiteral("上传失败 line\\nbreak.txt: ") + unnamable("000A")
                 << QStringLiteral("上传失败 tab\\there.txt: ") + unnamable("0009")
                 << QStringLiteral("上传失败 dir\\u0001: ") + unnamable("0001");
        uploaded = 1;
    }
    if (direction != SyncDirection::Upload) {
        expected << QStringLiteral("下载失败 ..\\u0000/escape.txt: ") + control("0000")
                 << QStringLiteral("下载失败 x.txt\\u0000tail: ") + control("0000")
                 << QStringLiteral("下载失败 del\\u007f.txt: ") + control("007F")
                 << QStringLiteral("下载失败 tab\\there.txt: ") + control("0009");
        downloaded = 1;
    }
    expected.sort();
    for (int run = 0; run < 2; ++run) {
        const SyncLog log = rig.run(task);
        QStringList lines = log.message.split(QLatin1Char('\n'));
        // The second run finds the plain files equal (twice in a two-way run).
        const int skipped = run == 0 ? 0 : direction == SyncDirection::Bidirectional ? 4 : 1;
        QCOMPARE(lines.takeFirst(), QStringLiteral("同步完成（有错误）: 上传 %1, 下载 %2, 跳过 %3")
                                        .arg(run == 0 ? uploaded : 0)
                                        .arg(run == 0 ? downloaded : 0)
                                        .arg(skipped));
        lines.sort();
        QCOMPARE(lines, expected);
    }

    // Nothing landed outside, nor under a name cut short at the NUL.
    QStringList local = {QStringLiteral("task"),
                         QStringLiteral("task/") + breakName,
                         QStringLiteral("task/") + tabName,
                         QStringLiteral("task/dir\x01"),
                         QStringLiteral("task/dir\x01/inner.txt"),
                         QStringLiteral("task/mine.txt")};
    if (direction != SyncDirection::Upload)
        local.append(QStringLiteral("task/ok.txt"));
    local.sort();
    QCOMPARE(entriesUnder(outer), local);
    QCOMPARE(readFile(data + QLatin1Char('/') + tabName), "mine");
    QStringList keys = {QStringLiteral("p/") + escapeKey, QStringLiteral("p/") + cutKey,
                        QStringLiteral("p/") + delKey, QStringLiteral("p/") + tabName,
                        QStringLiteral("p/ok.txt")};
    if (direction != SyncDirection::Download)
        keys.append(QStringLiteral("p/mine.txt"));
    QStringList stored = rig.server.keys(kTestBucket);
    stored.sort();
    keys.sort();
    QCOMPARE(stored, keys);
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("p/") + tabName).value_or("<none>"), "theirs");
#endif
}

void TestSyncEngine::refusedDigestIsForgotten()
{
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    const QString path = data + QStringLiteral("/a.txt");
    writeFile(path, "what the file holds");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    }
    // Settled, so that its digest is trusted from the first run on.
    QThread::msleep(DigestCache::kRacyWindowNs / 1'000'000 + 100);
    const SyncTask task = testTask(data, SyncDirection::Upload, QStringLiteral("p"));
    QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 0"));

    // The cache holds a digest the file never had, for the file as it is
    // (what a change unseen by its time stamps leaves behind).
    const QString cacheFile = DigestCache::fileFor(rig.cacheDir.path(), data);
    CachedDigest entry = DigestCache::load(cacheFile, data).entries().value(QStringLiteral("a.txt"));
    QVERIFY(!entry.md5.isEmpty());
    entry.md5 = md5Hex("what the file held once");
    QVERIFY(DigestCache::save(cacheFile, data, {{QStringLiteral("a.txt"), entry}}, {}));

    const SyncLog refused = rig.run(task);
    QVERIFY2(refused.message.startsWith(
                 QStringLiteral("同步完成（有错误）: 上传 0, 下载 0, 跳过 0\n上传失败 a.txt: ")) &&
                 refused.message.contains(QLatin1String("InvalidDigest")),
             qPrintable(refused.message));
    QVERIFY(!DigestCache::load(cacheFile, data).entries().contains(QStringLiteral("a.txt")));
    // The next run reads the file again and finds it equal to its object,
    // instead of failing on it for ever.
    QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 1"));
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("p/a.txt")).value_or("<none>"),
             "what the file holds");
}

void TestSyncEngine::fullDiskAndShortenedFileSayWhy_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("a download onto a full disk") << "full disk";
    // Big enough to be continued by a later run, were it cut off otherwise.
    QTest::newRow("a large download onto a full disk") << "full disk, large";
    QTest::newRow("an upload of a file that shrinks while it is sent") << "shrinks";
}

void TestSyncEngine::fullDiskAndShortenedFileSayWhy()
{
    QFETCH(QString, fault);
    Rig rig;
    QVERIFY(rig.started);
    std::unique_ptr<ScratchMount> mount;
    QString data = rig.folder(QStringLiteral("data"));
    QString expected;
    SyncLog log;
    if (fault.startsWith(QLatin1String("full disk"))) {
        mount = ScratchMount::tmpfs(256);
        if (!mount->isMounted())
            QSKIP(qPrintable(mount->skipReason()));
        data = mount->path() + QStringLiteral("/data");
        writeFile(data + QStringLiteral("/big.bin"), "the user's own, small");
        const qint64 size = fault.endsWith(QLatin1String("large"))
                                ? SyncEngine::kContinuableDownloadBytes + (1 << 20)
                                : 1 << 20;
        rig.server.putObject(kTestBucket, QStringLiteral("big.bin"), QByteArray(size, 'b'));
        log = rig.run(testTask(data, SyncDirection::Download));
        // Nothing kept that would keep the disk full.
        QVERIFY(PartialRecord(rig.cacheDir.path(), data).kept().isEmpty());
        expected =
            QStringLiteral(
                "同步完成（有错误）: 上传 0, 下载 0, 跳过 0\n下载失败 big.bin: Cannot write %1: the disk is "
                "full (No space left on device)")
                .arg(QDir::toNativeSeparators(data + QStringLiteral("/big.bin")));
        QCOMPARE(readFile(data + QStringLiteral("/big.bin")), "the user's own, small");
        QCOMPARE(entriesUnder(data), QStringList{QStringLiteral("big.bin")});
    } else {
        const QString path = data + QStringLiteral("/big.bin");
        writeFile(path, QByteArray(16 << 20, 's'));
        bool shrunk = false;
        log = rig.run(testTask(data, SyncDirection::Upload), QStringLiteral("test-secret"),
                      [&](const SyncProgress &p) {
                          // Once the upload is under way, the file loses most of its length.
                          if (p.phase == SyncProgress::Phase::Uploading && p.done == 0)
                              QTimer::singleShot(0, [&] { shrunk = QFile::resize(path, 1 << 20); });
                      });
        QVERIFY(shrunk);
        expected =
            QStringLiteral(
                "同步完成（有错误）: 上传 0, 下载 0, 跳过 0\n上传失败 big.bin: Cannot read %1: The file "
                "became shorter while it was being sent")
                .arg(QDir::toNativeSeparators(path));
        QVERIFY(rig.server.keys(kTestBucket).isEmpty());
    }
    QCOMPARE(log.message, expected);
}

// Two 503s, then an answer: the file is uploaded, on its third try, and the
// run says nothing of it.
void TestSyncEngine::transientFailuresAreTriedAgain()
{
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/a.txt"), "a");
    writeFile(data + QStringLiteral("/b.txt"), "b");
    rig.server.putObject(kTestBucket, QStringLiteral("r.txt"), "r");
    rig.server.failKey(QStringLiteral("a.txt"), 503, 2);
    rig.server.failKey(QStringLiteral("r.txt"), 502, 2);

    const SyncLog log = rig.run(testTask(data, SyncDirection::Bidirectional));

    QCOMPARE(log.level, LogLevel::Success);
    QCOMPARE(log.message, QStringLiteral("同步成功: 上传 2, 下载 1, 跳过 0"));
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("a.txt")).value_or("<none>"), "a");
    QCOMPARE(readFile(data + QStringLiteral("/r.txt")), "r");
    QStringList transferred;
    for (const RecordedRequest &request : transfers(rig.server))
        transferred.append(QString::fromLatin1(request.method + ' ' + request.target + ' ') +
                           QString::number(request.status));
    transferred.sort();
    QCOMPARE(transferred, QStringList({"GET /r.txt 200", "GET /r.txt 502", "GET /r.txt 502", "PUT /a.txt 200",
                                       "PUT /a.txt 503", "PUT /a.txt 503", "PUT /b.txt 200"}));
}

// The machine's clock an hour off: the first request is refused as too far
// off in time, the run goes on with the service's time, and no later
// request is refused for it.
void TestSyncEngine::clockAnHourOffIsCorrectedOnce()
{
    Rig rig;
    QVERIFY(rig.started);
    rig.server.setClockSkew(3600);
    const QString data = rig.folder(QStringLiteral("data"));
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")})
        writeFile(data + QLatin1Char('/') + name, name.toUtf8());

    const SyncLog log = rig.run(testTask(data, SyncDirection::Upload, QStringLiteral("up")));

    QCOMPARE(log.message, QStringLiteral("同步成功: 上传 3, 下载 0, 跳过 0"));
    QList<int> statuses;
    for (const RecordedRequest &request : rig.server.requests())
        statuses.append(request.status);
    QCOMPARE(statuses.count(403), 1);
    QCOMPARE(statuses.first(), 403);
    QCOMPARE(statuses.size(), 5); // the listing twice, three uploads
    QVERIFY(qAbs(ServerClock::offset().count() - 3'600'000) < 5000);
}

// An object stored compressed (Content-Encoding: gzip, as a web site's
// files often are) is its stored bytes: a two-way run downloads them as
// they are, and the next run finds the file equal to its object instead of
// uploading unpacked bytes over it.
void TestSyncEngine::compressedObjectIsNeverUnpackedOrUploadedOver()
{
    if (!TestPlatform::hasHostTools())
        QSKIP("the stored bytes are made by the host's gzip");
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
    gzip.write(QByteArray(20'000, 'p') + "a page stored compressed");
    gzip.closeWriteChannel();
    QVERIFY(gzip.waitForFinished());
    const QByteArray stored = gzip.readAllStandardOutput();
    QVERIFY(stored.startsWith("\x1f\x8b"));

    Rig rig(true);
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("site"));
    rig.server.putObject(kTestBucket, QStringLiteral("site/index.html"), stored);
    rig.server.setContentEncoding(kTestBucket, QStringLiteral("site/index.html"), "gzip");
    const SyncTask task = testTask(data, SyncDirection::Bidirectional, QStringLiteral("site"));

    QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
    QCOMPARE(readFile(data + QStringLiteral("/index.html")), stored);
    rig.server.clearRequests();
    // Equal to its object in both passes of a two-way run, each counting it.
    QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 2"));
    QVERIFY(transfers(rig.server).isEmpty());
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("site/index.html")).value_or("<none>"),
             stored);
}

namespace {

// Every file below root by relative path ('/'), with its content.
QMap<QString, QByteArray> localContents(const QString &root)
{
    QMap<QString, QByteArray> found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return found;
}

// Every object of the bucket below prefix by relative key, with its content.
QMap<QString, QByteArray> bucketContents(const LocalOssServer &server, const QString &prefix)
{
    QMap<QString, QByteArray> found;
    for (const QString &key : server.keys(kTestBucket)) {
        if (key.startsWith(prefix))
            found.insert(key.mid(prefix.size()),
                         server.objectData(kTestBucket, key).value_or("<unreadable>"));
    }
    return found;
}

// A message with the times of its conflict copies' names made equal.
QString withoutCopyTimes(QString message)
{
    static const QRegularExpression stamp(QStringLiteral("冲突副本 \\d{8}-\\d{6}"));
    return message.replace(stamp, QStringLiteral("冲突副本 T"));
}

} // namespace

void TestSyncEngine::twoWayRunsLoseNoVersion_data()
{
    // One file, docs/report.txt. With a baseline, a first run leaves "v0" on
    // both sides in agreement. Then each side becomes what the row says:
    // "=" as it was, "-" deleted, else that content, the side named by
    // laterSide changed last. The run under test follows, then a second.
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<QString>("baseline"); // "kept", "forgotten" (cache deleted after), "none"
    QTest::addColumn<QByteArray>("local");
    QTest::addColumn<QByteArray>("remote");
    QTest::addColumn<QString>("laterSide");    // "file" or "object"
    QTest::addColumn<QByteArray>("duringRun"); // written to the file while the bucket is listed
    QTest::addColumn<QString>("message");      // of the run under test
    QTest::addColumn<QString>("next");         // of the run after it
    QTest::addColumn<QByteArray>("result");    // the file and its object at the end
    QTest::addColumn<QByteArray>("copy");      // the conflict copy on both sides, if any

    const auto bi = SyncDirection::Bidirectional;
    const QString settled = QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 2");
    const QString settledWithCopy = QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 4");
    const QString copyName = QStringLiteral("report (冲突副本 T).txt");
    const QString fileWins =
        QStringLiteral("同步成功: 上传 2, 下载 1, 跳过 0\n冲突 ") + local("docs/report.txt") +
        QStringLiteral(": 本地和 OSS 都已修改，较新的本地版本保留原名，OSS 上的版本在两边另存为 ") + copyName;
    const QString objectWins =
        QStringLiteral("同步成功: 上传 1, 下载 1, 跳过 0\n冲突 ") + local("docs/report.txt") +
        QStringLiteral(": 本地和 OSS 都已修改，较新的 OSS 版本保留原名，本地的版本在两边另存为 ") + copyName;

    QTest::newRow("new on both sides, equal")
        << bi << "none" << QByteArray("same") << QByteArray("same") << "file" << QByteArray() << settled
        << settled << QByteArray("same") << QByteArray();
    QTest::newRow("new on both sides, different")
        << bi << "none" << QByteArray("mine") << QByteArray("theirs") << "file" << QByteArray() << fileWins
        << settledWithCopy << QByteArray("mine") << QByteArray("theirs");
    QTest::newRow("file changed, object unchanged")
        << bi << "kept" << QByteArray("mine") << QByteArray("=") << "file" << QByteArray()
        << QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 1") << settled << QByteArray("mine")
        << QByteArray();
    QTest::newRow("file unchanged, object changed")
        << bi << "kept" << QByteArray("=") << QByteArray("theirs") << "object" << QByteArray()
        << QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0") << settled << QByteArray("theirs")
        << QByteArray();
    QTest::newRow("both changed, now equal")
        << bi << "kept" << QByteArray("same edit") << QByteArray("same edit") << "file" << QByteArray()
        << settled << settled << QByteArray("same edit") << QByteArray();
    QTest::newRow("both changed, the file later")
        << bi << "kept" << QByteArray("mine") << QByteArray("theirs") << "file" << QByteArray() << fileWins
        << settledWithCopy << QByteArray("mine") << QByteArray("theirs");
    QTest::newRow("both changed, the object later")
        << bi << "kept" << QByteArray("mine") << QByteArray("theirs") << "object" << QByteArray()
        << objectWins << settledWithCopy << QByteArray("theirs") << QByteArray("mine");
    // The download of the object's change finds the file edited since the
    // scan and leaves it; the next run sees both changed.
    QTest::newRow("edited during the run")
        << bi << "kept" << QByteArray("=") << QByteArray("theirs") << "object"
        << QByteArray("edited meanwhile")
        << QStringLiteral("同步完成（有错误）: 上传 0, 下载 0, 跳过 0\n下载失败 docs/report.txt: "
                          "本地文件在同步期间被修改")
        << fileWins << QByteArray("edited meanwhile") << QByteArray("theirs");
    QTest::newRow("no baseline: the cache was deleted")
        << bi << "forgotten" << QByteArray("mine") << QByteArray("=") << "file" << QByteArray() << fileWins
        << settledWithCopy << QByteArray("mine") << QByteArray("v0");
    // A side that lost its file gets it back: nothing is ever deleted.
    QTest::newRow("file deleted") << bi << "kept" << QByteArray("-") << QByteArray("=") << "file"
                                  << QByteArray() << QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0")
                                  << settled << QByteArray("v0") << QByteArray();
    QTest::newRow("object deleted") << bi << "kept" << QByteArray("=") << QByteArray("-") << "file"
                                    << QByteArray() << QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 0")
                                    << settled << QByteArray("v0") << QByteArray();
    QTest::newRow("file deleted, object changed")
        << bi << "kept" << QByteArray("-") << QByteArray("theirs") << "object" << QByteArray()
        << QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0") << settled << QByteArray("theirs")
        << QByteArray();
    QTest::newRow("object deleted, file changed")
        << bi << "kept" << QByteArray("mine") << QByteArray("-") << "file" << QByteArray()
        << QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 0") << settled << QByteArray("mine")
        << QByteArray();
    // Mirrors by the user's choice: the task's direction decides.
    QTest::newRow("upload task, both changed")
        << SyncDirection::Upload << "kept" << QByteArray("mine") << QByteArray("theirs") << "object"
        << QByteArray() << QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 0")
        << QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 1") << QByteArray("mine") << QByteArray();
    QTest::newRow("download task, both changed")
        << SyncDirection::Download << "kept" << QByteArray("mine") << QByteArray("theirs") << "file"
        << QByteArray() << QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0")
        << QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 1") << QByteArray("theirs") << QByteArray();
}

void TestSyncEngine::twoWayRunsLoseNoVersion()
{
    QFETCH(SyncDirection, direction);
    QFETCH(QString, baseline);
    QFETCH(QByteArray, local);
    QFETCH(QByteArray, remote);
    QFETCH(QString, laterSide);
    QFETCH(QByteArray, duringRun);
    QFETCH(QString, message);
    QFETCH(QString, next);
    QFETCH(QByteArray, result);
    QFETCH(QByteArray, copy);

    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    const QString file = data + QStringLiteral("/docs/report.txt");
    const QString key = QStringLiteral("p/docs/report.txt");
    const SyncTask task = testTask(data, direction, QStringLiteral("p"));
    if (baseline != QLatin1String("none")) {
        writeFile(file, "v0");
        rig.server.putObject(kTestBucket, key, "v0");
        const SyncLog first = rig.run(task);
        QCOMPARE(first.message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 %1")
                                    .arg(direction == SyncDirection::Bidirectional ? 2 : 1));
        if (baseline == QLatin1String("forgotten"))
            QVERIFY(QDir(rig.cacheDir.path()).removeRecursively());
    }

    // Every version either side holds now must still be somewhere after the
    // runs, but for the one a single side's change replaced, and what a
    // mirror task overwrites by its user's choice.
    QSet<QByteArray> versions;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime fileTime = now.addSecs(laterSide == QLatin1String("file") ? -3600 : -7200);
    const QDateTime objectTime = now.addSecs(laterSide == QLatin1String("object") ? -3600 : -7200);
    if (local == "-") {
        QVERIFY(QFile::remove(file));
    } else {
        if (local != "=") {
            writeFile(file, local);
            versions.insert(local);
        }
        QFile edited(file);
        QVERIFY(edited.open(QIODevice::ReadWrite) &&
                edited.setFileTime(fileTime, QFileDevice::FileModificationTime));
    }
    if (remote == "-") {
        rig.server.removeObject(kTestBucket, key);
    } else {
        if (remote != "=") {
            rig.server.putObject(kTestBucket, key, remote);
            versions.insert(remote);
        }
        rig.server.setLastModified(kTestBucket, key, objectTime);
    }
    // "v0" is a version of its own only where no baseline says that a
    // change of one side replaced it.
    if (baseline == QLatin1String("forgotten"))
        versions.insert("v0");
    if (direction == SyncDirection::Upload)
        versions.remove(remote);
    if (direction == SyncDirection::Download)
        versions.remove(local);
    if (!duringRun.isEmpty())
        versions.insert(duringRun);

    bool edited = false;
    const SyncLog log = rig.run(task, QStringLiteral("test-secret"), [&](const SyncProgress &p) {
        if (!duringRun.isEmpty() && !edited && p.phase == SyncProgress::Phase::Listing) {
            writeFile(file, duringRun);
            edited = true;
        }
    });
    QCOMPARE(withoutCopyTimes(log.message), message);
    // A settled conflict made a copy: the run warns, so that the logs'
    // 警告 filter finds it.
    const LogLevel expectedLevel = !message.startsWith(QStringLiteral("同步成功")) ? LogLevel::Error
                                   : message.contains(QStringLiteral("\n冲突 "))   ? LogLevel::Warning
                                                                                   : LogLevel::Success;
    QCOMPARE(log.level, expectedLevel);
    QCOMPARE(withoutCopyTimes(rig.run(task).message), next);

    QCOMPARE(readFile(file), result);
    QCOMPARE(rig.server.objectData(kTestBucket, key).value_or("<none>"), result);
    const QMap<QString, QByteArray> files = localContents(data);
    const QMap<QString, QByteArray> objects = bucketContents(rig.server, QStringLiteral("p/"));
    static const QRegularExpression copyForm(
        QStringLiteral("^docs/report \\(冲突副本 \\d{8}-\\d{6}\\)\\.txt$"));
    QStringList copies;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (it.key() != QLatin1String("docs/report.txt")) {
            QVERIFY2(copyForm.match(it.key()).hasMatch(), qPrintable(it.key()));
            copies.append(it.key());
        }
    }
    QCOMPARE(copies.size(), copy.isEmpty() ? 0 : 1);
    if (!copy.isEmpty())
        QCOMPARE(files.value(copies.first()), copy);
    if (direction == SyncDirection::Bidirectional)
        QCOMPARE(objects, files);
    for (const QByteArray &version : std::as_const(versions)) {
        const bool kept = files.values().contains(version) || objects.values().contains(version);
        QVERIFY2(kept, version.constData());
    }
}

void TestSyncEngine::conflictCopyTakesAFreeShortName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folders"); // the copy's names of the next minute are folders already
    QTest::newRow("the name taken by a folder") << QStringLiteral("report.txt") << true;
    QTest::newRow("a name of 255 bytes") << QString(251, u'r') + QStringLiteral(".txt") << false;
}

// A new file on both sides, different: the object's version is kept as a
// copy beside the file. A folder of the copy's name, or a name that would
// pass 255 bytes, once made the conflict fail on every run.
void TestSyncEngine::conflictCopyTakesAFreeShortName()
{
    QFETCH(QString, name);
    QFETCH(bool, folders);
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    const QString file = data + QStringLiteral("/docs/") + name;
    writeFile(file, "mine");
    QFile edited(file);
    QVERIFY(edited.open(QIODevice::ReadWrite) &&
            edited.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                               QFileDevice::FileModificationTime));
    edited.close();
    const QString key = QStringLiteral("p/docs/") + name;
    rig.server.putObject(kTestBucket, key, "theirs");
    rig.server.setLastModified(kTestBucket, key, QDateTime::currentDateTimeUtc().addSecs(-7200));
    QStringList inTheWay;
    if (folders) {
        const QDateTime now = QDateTime::currentDateTime();
        for (int second = -2; second < 60; ++second) {
            const QString copy = SyncBaseline::conflictCopyPath(name, now.addSecs(second));
            QVERIFY(QDir().mkpath(data + QStringLiteral("/docs/") + copy));
            inTheWay.append(QStringLiteral("docs/") + copy);
        }
    }
    const SyncTask task = testTask(data, SyncDirection::Bidirectional, QStringLiteral("p"));

    const SyncLog log = rig.run(task);

    // A settled conflict is a warning, not a failure.
    QCOMPARE(log.level, LogLevel::Warning);
    QStringList copies;
    for (const QString &entry : entriesUnder(data + QStringLiteral("/docs"))) {
        if (entry != name && !inTheWay.contains(QStringLiteral("docs/") + entry))
            copies.append(entry);
    }
    QCOMPARE(copies.size(), 1);
    const QString copy = copies.first();
    QVERIFY2(copy.toUtf8().size() <= 255 && copy.endsWith(QStringLiteral(".txt")) &&
                 copy.contains(QStringLiteral(" (冲突副本 ")),
             qPrintable(copy));
    QCOMPARE(log.message,
             QStringLiteral("同步成功: 上传 2, 下载 1, 跳过 0\n冲突 ") + local("docs/" + name) +
                 QStringLiteral(": 本地和 OSS 都已修改，较新的本地版本保留原名，OSS 上的版本在两边另存为 ") +
                 copy);
    QCOMPARE(readFile(data + QStringLiteral("/docs/") + copy), "theirs");
    QCOMPARE(readFile(file), "mine");
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("p/docs/") + copy).value_or("<none>"),
             "theirs");
    QCOMPARE(rig.server.objectData(kTestBucket, key).value_or("<none>"), "mine");
    for (const QString &folder : std::as_const(inTheWay))
        QVERIFY(QDir(data + QLatin1Char('/') + folder).isEmpty());
    // Settled: the next run has nothing to do.
    QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 4"));
}

void TestSyncEngine::folderDeletedOrMovedDuringTheRunSaysSo_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<bool>("moved"); // else deleted
    for (const bool moved : {false, true}) {
        QTest::addRow("upload, %s", moved ? "moved" : "deleted") << SyncDirection::Upload << moved;
        QTest::addRow("download, %s", moved ? "moved" : "deleted") << SyncDirection::Download << moved;
        QTest::addRow("two-way, %s", moved ? "moved" : "deleted") << SyncDirection::Bidirectional << moved;
    }
}

// The task's folder goes while the bucket is listed: the files' failures
// that follow (a file "changed", one not found) or transfers that land in
// the folder's new place are not what happened, and the log says what did.
void TestSyncEngine::folderDeletedOrMovedDuringTheRunSaysSo()
{
    QFETCH(SyncDirection, direction);
    QFETCH(bool, moved);
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/a.txt"), "a");
    writeFile(data + QStringLiteral("/sub/b.txt"), "b");
    rig.server.putObject(kTestBucket, QStringLiteral("a.txt"), "other a");
    rig.server.putObject(kTestBucket, QStringLiteral("r.txt"), "r");
    bool gone = false;
    const SyncLog log =
        rig.run(testTask(data, direction), QStringLiteral("test-secret"), [&](const SyncProgress &p) {
            if (p.phase == SyncProgress::Phase::Listing && !gone)
                gone = moved ? QDir().rename(data, data + QStringLiteral("-moved"))
                             : QDir(data).removeRecursively();
        });
    if (!gone)
        QSKIP("a folder the run holds open cannot be deleted or moved on this system");
    const QStringList lines = log.message.split(QLatin1Char('\n'));
    QVERIFY2(lines.size() >= 2, qPrintable(log.message));
    QCOMPARE(lines.at(1), QStringLiteral("同步失败: 本地文件夹在同步过程中被删除或移动"));
    QCOMPARE(log.level, LogLevel::Error);
    // Nothing was made in its place.
    QVERIFY(!QFileInfo::exists(data));
}

void TestSyncEngine::twoWayBaselineIsPerBucket()
{
    // One folder, two two-way tasks, two prefixes: what one task sent to its
    // prefix is no change the other's can take for its own.
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/a.txt"), "v0");
    rig.server.putObject(kTestBucket, QStringLiteral("one/a.txt"), "v0");
    rig.server.putObject(kTestBucket, QStringLiteral("two/a.txt"), "v0");
    const SyncTask one = testTask(data, SyncDirection::Bidirectional, QStringLiteral("one"));
    const SyncTask two = testTask(data, SyncDirection::Bidirectional, QStringLiteral("two"));
    QCOMPARE(rig.run(one).message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 2"));
    QCOMPARE(rig.run(two).message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 2"));

    writeFile(data + QStringLiteral("/a.txt"), "mine");
    QCOMPARE(rig.run(one).message, QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 1"));
    // To the second task the file changed too, and its object did not.
    QCOMPARE(rig.run(two).message, QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 1"));
    QCOMPARE(readFile(data + QStringLiteral("/a.txt")), "mine");
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("two/a.txt")).value_or("<none>"), "mine");
}

void TestSyncEngine::objectInPartsSettlesInATwoWayTask()
{
    // An object uploaded in parts has no MD5 for ETag; once a two-way run
    // has fetched it, both sides agree without another request.
    Rig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    const QByteArray content(200'000, 'm');
    rig.server.putObject(kTestBucket, QStringLiteral("big.bin"), content);
    rig.server.makeMultipart(kTestBucket, QStringLiteral("big.bin"));
    const SyncTask task = testTask(data, SyncDirection::Bidirectional);

    QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
    rig.server.clearRequests();
    QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 2"));
    QVERIFY(transfers(rig.server).isEmpty());
    QCOMPARE(readFile(data + QStringLiteral("/big.bin")), content);

    // Changed here since: uploaded, as a change of one side is.
    writeFile(data + QStringLiteral("/big.bin"), "smaller now");
    QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 1"));
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("big.bin")).value_or("<none>"), "smaller now");

    // A file beside such an object with no baseline at all: one HEAD finds
    // them equal, and no conflict copy is made of the same content.
    const QString other = rig.folder(QStringLiteral("other"));
    writeFile(other + QStringLiteral("/big.bin"), content);
    rig.server.putObject(kTestBucket, QStringLiteral("o/big.bin"), content);
    rig.server.makeMultipart(kTestBucket, QStringLiteral("o/big.bin"));
    const SyncTask fresh = testTask(other, SyncDirection::Bidirectional, QStringLiteral("o"));
    QCOMPARE(rig.run(fresh).message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 2"));
    QCOMPARE(entriesUnder(other), QStringList{QStringLiteral("big.bin")});
    QCOMPARE(rig.server.keys(kTestBucket).filter(QStringLiteral("o/")),
             QStringList{QStringLiteral("o/big.bin")});
    rig.server.clearRequests();
    QCOMPARE(rig.run(fresh).message, QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 2"));
    QVERIFY(transfers(rig.server).isEmpty());
}

QTEST_GUILESS_MAIN(TestSyncEngine)
#include "tst_syncengine.moc"
