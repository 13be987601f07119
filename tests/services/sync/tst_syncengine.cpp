// Whole sync runs, whatever their direction: a SyncEngine against the local
// OSS-compatible server over real sockets, with real folders on disk. The
// listing, the run's summary and error lines, the transfer lanes, retries,
// the clock, long paths, a full disk, the task's folder gone and the task's
// exclude patterns.

#include "enginerig.h"
#include "recordinglistener.h"
#include "scratchmount.h"
#include "services/files/partialrecord.h"
#include "services/oss/serverclock.h"
#include "services/sync/excludepatterns.h"
#include "services/sync/syncbaseline.h"
#include "services/sync/syncengine.h"
#include "testrecords.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <optional>

class TestSyncEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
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
    void listingWithoutNextMarkerIsWhole();
    void manyErrorsAreCutToAHundredLines();
    void runStoppedBeforeAnyTransferSaysOnlyThat_data();
    void runStoppedBeforeAnyTransferSaysOnlyThat();
    void transfersGoFourAtATimeAndErrorsKeepTheirOrder_data();
    void transfersGoFourAtATimeAndErrorsKeepTheirOrder();
    void transientFailuresAreTriedAgain();
    void clockAnHourOffIsCorrectedOnce();
    void missingFolderOfAnEarlierRunFailsTheRun_data();
    void missingFolderOfAnEarlierRunFailsTheRun();
    void fullDiskAndShortenedFileSayWhy_data();
    void fullDiskAndShortenedFileSayWhy();
    void folderDeletedOrMovedDuringTheRunSaysSo_data();
    void folderDeletedOrMovedDuringTheRunSaysSo();
    void excludedPathsAreNeitherSentNorFetched_data();
    void excludedPathsAreNeitherSentNorFetched();
};

// Failures that persist are tried again at once; the limits stay real.
void TestSyncEngine::initTestCase()
{
    EngineRig::retryAtOnce();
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

    EngineRig rig(tls);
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
    EngineRig rig;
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
    EngineRig rig;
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
    EngineRig rig;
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
    EngineRig rig(tls);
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
    EngineRig rig;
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

void TestSyncEngine::listingWithoutNextMarkerIsWhole()
{
    // S3-style servers end a truncated page without NextMarker; stopping there
    // reported a short listing as a whole one.
    EngineRig rig;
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

void TestSyncEngine::manyErrorsAreCutToAHundredLines()
{
    EngineRig rig;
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
    EngineRig rig;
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
    EngineRig rig;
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
    // The shrinking file's body goes at 16 MiB/s, so that it is still being
    // sent when the file shrinks, however fast the socket takes writes.
    EngineRig rig(
        EngineRig::Options{.connectionBytesPerSecond = fault == QLatin1String("shrinks") ? 16 << 20 : 0});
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
    EngineRig rig;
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
    EngineRig rig;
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
    EngineRig rig;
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

void TestSyncEngine::excludedPathsAreNeitherSentNorFetched_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QStringList>("excluded"); // of the fixture's paths and keys

    // What the defaults and "/build/" exclude of the fixture: lock and
    // temporary files at any depth, a whole folder on both sides (with its
    // folder marker), and paths that differ on both sides.
    const QStringList excluded = {QStringLiteral("~$report.docx"),   QStringLiteral("docs/.~lock.notes.odt#"),
                                  QStringLiteral("a.tmp"),           QStringLiteral("important.tmp"),
                                  QStringLiteral("Thumbs.db"),       QStringLiteral("build/out.o"),
                                  QStringLiteral("build/sub/x.txt"), QStringLiteral("~$remote.docx"),
                                  QStringLiteral("b.tmp"),           QStringLiteral("wanted.tmp"),
                                  QStringLiteral("docs/.DS_Store"),  QStringLiteral("build/obj.o"),
                                  QStringLiteral("build/"),          QStringLiteral("build/both.txt"),
                                  QStringLiteral("both.tmp")};
    const QStringList defaults = ExcludePatterns::defaults() << QStringLiteral("/build/");
    QTest::newRow("upload") << SyncDirection::Upload << defaults << excluded;
    QTest::newRow("download") << SyncDirection::Download << defaults << excluded;
    QTest::newRow("two-way") << SyncDirection::Bidirectional << defaults << excluded;

    QStringList reincluded = excluded;
    reincluded.removeAll(QStringLiteral("important.tmp"));
    reincluded.removeAll(QStringLiteral("wanted.tmp"));
    QTest::newRow("two-way, '!' takes back")
        << SyncDirection::Bidirectional
        << (QStringList(defaults) << QStringLiteral("!important.tmp") << QStringLiteral("!wanted.tmp"))
        << reincluded;
    // A task stored before there were patterns syncs all of it.
    QTest::newRow("upload, no patterns") << SyncDirection::Upload << QStringList() << QStringList();
}

void TestSyncEngine::excludedPathsAreNeitherSentNorFetched()
{
    QFETCH(SyncDirection, direction);
    QFETCH(QStringList, patterns);
    QFETCH(QStringList, excluded);

    EngineRig rig;
    QVERIFY2(rig.started, qPrintable(rig.server.errorString()));
    const QStringList localOnly = {QStringLiteral("keep.txt"),       QStringLiteral("docs/notes.txt"),
                                   QStringLiteral("~$report.docx"),  QStringLiteral("docs/.~lock.notes.odt#"),
                                   QStringLiteral("a.tmp"),          QStringLiteral("important.tmp"),
                                   QStringLiteral("Thumbs.db"),      QStringLiteral("build/out.o"),
                                   QStringLiteral("build/sub/x.txt")};
    const QStringList remoteOnly = {QStringLiteral("remote.txt"),    QStringLiteral("docs/remote-notes.txt"),
                                    QStringLiteral("~$remote.docx"), QStringLiteral("b.tmp"),
                                    QStringLiteral("wanted.tmp"),    QStringLiteral("docs/.DS_Store"),
                                    QStringLiteral("build/obj.o"),   QStringLiteral("build/")};
    const QStringList both = {QStringLiteral("build/both.txt"), QStringLiteral("both.tmp")};
    const auto content = [](const QString &path, const char *side) {
        return QByteArray(side) + " version of " + path.toUtf8();
    };
    for (const QString &path : localOnly + both)
        writeFile(rig.folder(QStringLiteral("data/") + path), content(path, "local"));
    for (const QString &key : remoteOnly + both)
        rig.server.putObject(kTestBucket, EngineRig::kPrefix + key,
                             key.endsWith(QLatin1Char('/')) ? QByteArray() : content(key, "remote"));
    rig.server.clearRequests();

    SyncTask task = rig.task(direction);
    task.excludePatterns = patterns;
    const SyncLog log = rig.run(task);

    const bool up = direction != SyncDirection::Download;
    const bool down = direction != SyncDirection::Upload;
    const auto kept = [&](const QStringList &paths) {
        QStringList result;
        for (const QString &path : paths) {
            if (!excluded.contains(path) && !path.endsWith(QLatin1Char('/')))
                result.append(path);
        }
        return result;
    };
    // Only the row without patterns has paths on both sides to sync: an
    // upload sends the files over the objects.
    const qsizetype bothUploaded = direction == SyncDirection::Upload ? kept(both).size() : 0;
    QCOMPARE(log.level, LogLevel::Success);
    QCOMPARE(log.filesUploaded, up ? kept(localOnly).size() + bothUploaded : 0);
    QCOMPARE(log.filesDownloaded, down ? kept(remoteOnly).size() : 0);

    for (const QString &path : localOnly) {
        const std::optional<QByteArray> object =
            rig.server.objectData(kTestBucket, EngineRig::kPrefix + path);
        if (up && !excluded.contains(path))
            QCOMPARE(object, std::optional(content(path, "local")));
        else
            QVERIFY2(!object, qPrintable(path));
    }
    QStringList expectedLocal = {QStringLiteral("build"), QStringLiteral("build/sub"),
                                 QStringLiteral("docs")};
    expectedLocal += localOnly + both;
    for (const QString &key : remoteOnly) {
        if (down && !excluded.contains(key) && !key.endsWith(QLatin1Char('/'))) {
            QCOMPARE(readFile(rig.folder(QStringLiteral("data/") + key)), content(key, "remote"));
            expectedLocal.append(key);
        }
    }
    // Neither side of an excluded path changes, and no conflict copy is made.
    for (const QString &path : both) {
        if (!excluded.contains(path))
            continue;
        QCOMPARE(readFile(rig.folder(QStringLiteral("data/") + path)), content(path, "local"));
        QCOMPARE(rig.server.objectData(kTestBucket, EngineRig::kPrefix + path),
                 std::optional(content(path, "remote")));
    }
    expectedLocal.sort();
    QCOMPARE(entriesUnder(rig.data()), expectedLocal);

    // Not even a HEAD or a GET asks about an excluded object.
    for (const RecordedRequest &request : transfers(rig.server)) {
        const QString target = QUrl::fromPercentEncoding(request.target.left(request.target.indexOf('?')));
        for (const QString &key : excluded)
            QVERIFY2(target != QLatin1Char('/') + EngineRig::kPrefix + key,
                     qPrintable(QString::fromLatin1(request.method) + QLatin1Char(' ') + target));
    }
    const QHash<QString, BaselineEntry> baseline =
        SyncBaseline::load(rig.cacheFile(), rig.data(), rig.remote()).entries();
    for (const QString &path : excluded)
        QVERIFY2(!baseline.contains(path), qPrintable(path));
    if (direction == SyncDirection::Bidirectional)
        QVERIFY(baseline.contains(QStringLiteral("keep.txt")) &&
                baseline.contains(QStringLiteral("remote.txt")));
}

QTEST_GUILESS_MAIN(TestSyncEngine)
#include "tst_syncengine.moc"
