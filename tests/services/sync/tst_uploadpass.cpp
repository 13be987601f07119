// The upload pass of real sync runs: a SyncEngine against the local
// OSS-compatible server over real sockets, with real folders on disk. What
// is sent, and what a refused upload, a portal's answer or a file changed
// after the scan makes of it.

#include "enginerig.h"
#include "services/oss/ossservice.h"
#include "services/storage/digestcache.h"
#include "testrecords.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFile>
#include <QTest>
#include <QThread>

class TestUploadPass : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void uploadAnsweredByAPortalFailsItsFile_data();
    void uploadAnsweredByAPortalFailsItsFile();
    void failedUploadsAreListedAndTheRestGoOn();
    void fileChangedAfterTheScanIsNeverStoredWrongly_data();
    void fileChangedAfterTheScanIsNeverStoredWrongly();
    void refusedDigestIsForgotten();
};

// Failures that persist are tried again at once; the limits stay real.
void TestUploadPass::initTestCase()
{
    EngineRig::retryAtOnce();
}

// A captive portal answers a PUT with 200 and a page of its own: the
// object was never stored, and the run must not say it was. A two-way run
// that took the file for agreed would take the bucket's older version, on
// the next run, for a change there and fetch it over the file.
void TestUploadPass::uploadAnsweredByAPortalFailsItsFile_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<bool>("listed"); // the bucket has an older version
    QTest::newRow("upload, new key") << SyncDirection::Upload << false;
    QTest::newRow("upload, changed key") << SyncDirection::Upload << true;
    QTest::newRow("two-way, new key") << SyncDirection::Bidirectional << false;
    QTest::newRow("two-way, changed key") << SyncDirection::Bidirectional << true;
}

void TestUploadPass::uploadAnsweredByAPortalFailsItsFile()
{
    QFETCH(SyncDirection, direction);
    QFETCH(bool, listed);
    EngineRig rig;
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

void TestUploadPass::failedUploadsAreListedAndTheRestGoOn()
{
    EngineRig rig;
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

void TestUploadPass::fileChangedAfterTheScanIsNeverStoredWrongly_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("same size, before its turn") << "same size";
    QTest::newRow("other size, before its turn") << "other size";
    QTest::newRow("sent with a digest it no longer has") << "stale digest";
}

void TestUploadPass::fileChangedAfterTheScanIsNeverStoredWrongly()
{
    QFETCH(QString, change);
    EngineRig rig;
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

void TestUploadPass::refusedDigestIsForgotten()
{
    EngineRig rig;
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

QTEST_GUILESS_MAIN(TestUploadPass)
#include "tst_uploadpass.moc"
