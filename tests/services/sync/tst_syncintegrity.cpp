// What a sync run knows of an object's content beyond its ETag, whether
// what it downloads is what the object holds, and how a large download cut
// short goes on: a SyncEngine against the local OSS server over real
// sockets (HTTP and HTTPS), with real folders and a real cache database.

#include "backgroundrun.h"
#include "enginerig.h"
#include "localossserver.h"
#include "services/files/crc64digest.h"
#include "services/files/partialrecord.h"
#include "services/sync/objectidentity.h"
#include "services/sync/syncengine.h"
#include "testplatform.h"
#include "testrecords.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// The partial files of downloads below root.
QStringList partialsUnder(const QString &root)
{
    QStringList found;
    for (const QString &entry : entriesUnder(root)) {
        if (PartialRecord::tokenOf(QFileInfo(entry).fileName()))
            found.append(entry);
    }
    return found;
}

// The requests on objects (listings left out), as "METHOD target status",
// with the range asked for where there was one.
QStringList objectRequests(const LocalOssServer &server)
{
    QStringList result;
    for (const RecordedRequest &request : server.requests()) {
        if (request.target.startsWith("/?"))
            continue;
        QString line = QString::fromLatin1(request.method + ' ' + request.target + ' ') +
                       QString::number(request.status);
        if (!request.header("range").isEmpty())
            line += QStringLiteral(" range ") + QString::fromLatin1(request.header("range")) +
                    QStringLiteral(" if-match ") + QString::fromLatin1(request.header("if-match"));
        result.append(line);
    }
    return result;
}

int countMethod(const LocalOssServer &server, const QByteArray &method)
{
    int count = 0;
    for (const RecordedRequest &request : server.requests())
        count += request.method == method && !request.target.startsWith("/?");
    return count;
}

// The shared rig, and objects made in parts by Alibaba Cloud's own SDK.
struct Rig : EngineRig
{
    using EngineRig::EngineRig;

    // The object made by ali-oss's own multipartUpload, in parts of partSize.
    bool putInPartsWithSdk(const QString &key, const QByteArray &content, qint64 partSize)
    {
        const QString file = dir.path() + QStringLiteral("/sdk-upload.bin");
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
            return false;
        out.close();
        QProcess node;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (server.isTls())
            environment.insert(QStringLiteral("NODE_EXTRA_CA_CERTS"), LocalOssServer::caCertificatePath());
        node.setProcessEnvironment(environment);
        node.setWorkingDirectory(QStringLiteral(KELVANE_CONFORMANCE_DIR));
        const QString scheme = server.isTls() ? QStringLiteral("https") : QStringLiteral("http");
        // The server answers from this thread's event loop: it runs while node does.
        QEventLoop loop;
        QObject::connect(&node, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&node, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
        node.start(QStringLiteral(KELVANE_NODE),
                   {QStringLiteral("put-in-parts.js"),
                    QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(server.port()),
                    QStringLiteral("LTAItestkey"), QStringLiteral("test-secret"), kTestBucket, key, file,
                    QString::number(partSize)});
        loop.exec();
        if (node.state() != QProcess::NotRunning || node.error() != QProcess::UnknownError ||
            node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0) {
            qWarning() << "ali-oss multipartUpload failed:" << node.readAllStandardError();
            node.kill();
            node.waitForFinished();
            return false;
        }
        QFile::remove(file);
        return true;
    }
};

enum class MadeBy { sdkInParts, appended };

// Large enough to be continued when cut.
constexpr qint64 kLarge = SyncEngine::kContinuableDownloadBytes + (2 << 20);

} // namespace

Q_DECLARE_METATYPE(SyncDirection)
Q_DECLARE_METATYPE(MadeBy)

class TestSyncIntegrity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void objectsWithoutMd5EtagAreComparedOnce_data();
    void objectsWithoutMd5EtagAreComparedOnce();
    void objectsWithoutCrcGoByWhatThisProgramTransferred();
    void failedHeadLeavesThePathAlone_data();
    void failedHeadLeavesThePathAlone();
    void wrongBodiesNeverReplaceTheFile_data();
    void wrongBodiesNeverReplaceTheFile();
    void bodiesWithoutDigestHeadersAreChecked_data();
    void bodiesWithoutDigestHeadersAreChecked();
    void bodiesOnlyTheirSizeVouchesForAreNeverAgreed_data();
    void bodiesOnlyTheirSizeVouchesForAreNeverAgreed();
    void bodyWithoutLengthEndsAtTheListedSize_data();
    void bodyWithoutLengthEndsAtTheListedSize();
    void cutDownloadContinues_data();
    void cutDownloadContinues();
    void rangeOfAnotherVersionStartsOver();
    void keptPartialGoesWhenNoRunNeedsIt_data();
    void keptPartialGoesWhenNoRunNeedsIt();
};

// Failures that persist are tried again at once; the limits stay real.
void TestSyncIntegrity::initTestCase()
{
    EngineRig::retryAtOnce();
}

void TestSyncIntegrity::objectsWithoutMd5EtagAreComparedOnce_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<MadeBy>("madeBy");
    QTest::addColumn<SyncDirection>("direction");
    for (const bool tls : {false, true}) {
        const char *scheme = tls ? "https" : "http";
        QTest::addRow("%s, ali-oss in parts, download", scheme)
            << tls << MadeBy::sdkInParts << SyncDirection::Download;
        QTest::addRow("%s, ali-oss in parts, upload", scheme)
            << tls << MadeBy::sdkInParts << SyncDirection::Upload;
        QTest::addRow("%s, ali-oss in parts, two-way", scheme)
            << tls << MadeBy::sdkInParts << SyncDirection::Bidirectional;
        QTest::addRow("%s, appended, download", scheme) << tls << MadeBy::appended << SyncDirection::Download;
        QTest::addRow("%s, appended, two-way", scheme)
            << tls << MadeBy::appended << SyncDirection::Bidirectional;
    }
}

// The same content on both sides, under an ETag that is no MD5: one HEAD
// finds them equal, and later runs need none while the ETag stays. Content
// that differs is still told apart, and once downloaded needs no HEAD either.
void TestSyncIntegrity::objectsWithoutMd5EtagAreComparedOnce()
{
    QFETCH(bool, tls);
    QFETCH(MadeBy, madeBy);
    if (madeBy == MadeBy::sdkInParts && !TestPlatform::hasHostTools())
        QSKIP("the objects are made in parts by Alibaba Cloud's SDK under the host's node");
    QFETCH(SyncDirection, direction);
    Rig rig(tls);
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    const QByteArray content = randomBytes(300'000);
    const QByteArray other = randomBytes(300'001).left(300'000); // same size, other bytes
    writeFile(data + QStringLiteral("/same.bin"), content);
    writeFile(data + QStringLiteral("/differs.bin"), other);
    for (const QString &key : {QStringLiteral("same.bin"), QStringLiteral("differs.bin")}) {
        if (madeBy == MadeBy::sdkInParts) {
            QVERIFY(rig.putInPartsWithSdk(key, content, 100 * 1024));
            QVERIFY(rig.server.objectEtag(kTestBucket, key).endsWith(QLatin1String("-3\"")));
        } else {
            rig.server.putObject(kTestBucket, key, content);
            rig.server.makeAppendable(kTestBucket, key);
        }
    }
    rig.server.clearRequests();

    const SyncLog first = rig.run(testTask(data, direction));
    // One more just before the listed version of differs.bin is replaced
    // (in a conflict, only when the file's version keeps the name).
    const bool replaced = direction == SyncDirection::Upload ||
                          (direction == SyncDirection::Bidirectional &&
                           first.message.contains(QStringLiteral("较新的本地版本保留原名")));
    QCOMPARE(countMethod(rig.server, "HEAD"), replaced ? 3 : 2);
    switch (direction) {
    case SyncDirection::Download:
        QCOMPARE(first.message, QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 1"));
        QCOMPARE(readFile(data + QStringLiteral("/differs.bin")), content);
        break;
    case SyncDirection::Upload:
        QCOMPARE(first.message, QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 1"));
        QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("differs.bin")).value_or("<none>"), other);
        break;
    case SyncDirection::Bidirectional:
        // Both changed since they never agreed: both versions are kept.
        QVERIFY2(first.message.startsWith(QStringLiteral("同步成功: ")), qPrintable(first.message));
        QVERIFY2(first.message.contains(QStringLiteral("冲突 differs.bin")), qPrintable(first.message));
        QVERIFY2(!first.message.contains(QStringLiteral("same.bin")), qPrintable(first.message));
        break;
    }
    QCOMPARE(readFile(data + QStringLiteral("/same.bin")), content);
    // The equal object was neither fetched nor sent over.
    for (const QString &request : objectRequests(rig.server))
        QVERIFY2(!request.contains(QLatin1String("same.bin")) || request.startsWith(QLatin1String("HEAD")),
                 qPrintable(request));

    rig.server.clearRequests();
    const SyncLog second = rig.run(testTask(data, direction));
    QVERIFY2(second.message.startsWith(QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 ")),
             qPrintable(second.message));
    QCOMPARE(objectRequests(rig.server), QStringList());

    // Another version under the same key is compared anew.
    if (direction == SyncDirection::Download) {
        const QByteArray changed = randomBytes(300'002).left(300'000);
        rig.server.putObject(kTestBucket, QStringLiteral("same.bin"), changed);
        rig.server.makeMultipart(kTestBucket, QStringLiteral("same.bin"), 2);
        rig.server.clearRequests();
        QCOMPARE(rig.run(testTask(data, direction)).message,
                 QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 1"));
        QCOMPARE(countMethod(rig.server, "HEAD"), 1);
        QCOMPARE(readFile(data + QStringLiteral("/same.bin")), changed);
    }
}

// An object older than the service's CRC-64 and not a single PUT: equal only
// while both sides are as a run of this program left them. A download of it
// never leaves them so: no digest checked its body.
void TestSyncIntegrity::objectsWithoutCrcGoByWhatThisProgramTransferred()
{
    for (const bool tls : {false, true}) {
        Rig rig(tls);
        QVERIFY(rig.started);
        const QString data = rig.folder(QStringLiteral("data"));
        const QByteArray content = randomBytes(200'000);
        rig.server.putObject(kTestBucket, QStringLiteral("old.bin"), content);
        rig.server.makeMultipart(kTestBucket, QStringLiteral("old.bin"));
        rig.server.dropCrc64(kTestBucket, QStringLiteral("old.bin"));
        const SyncTask task = testTask(data, SyncDirection::Download);

        // A file beside it that no run of ours transferred: different, as before.
        writeFile(data + QStringLiteral("/old.bin"), content);
        QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
        QCOMPARE(countMethod(rig.server, "HEAD"), 1);
        rig.server.clearRequests();
        QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
        QCOMPARE(countMethod(rig.server, "GET"), 1);

        // Changed here since: the file is no longer what was transferred.
        writeFile(data + QStringLiteral("/old.bin"), "mine now");
        QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
        QCOMPARE(readFile(data + QStringLiteral("/old.bin")), content);
    }
}

void TestSyncIntegrity::failedHeadLeavesThePathAlone_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<QString>("errorLine");
    QTest::newRow("download") << SyncDirection::Download << QStringLiteral("下载失败 parts.bin: HTTP 403");
    QTest::newRow("upload") << SyncDirection::Upload << QStringLiteral("上传失败 parts.bin: HTTP 403");
    QTest::newRow("two-way") << SyncDirection::Bidirectional
                             << QStringLiteral("上传失败 parts.bin: HTTP 403");
}

// A HEAD refused: the run cannot tell, says so once, and neither side changes.
void TestSyncIntegrity::failedHeadLeavesThePathAlone()
{
    QFETCH(SyncDirection, direction);
    QFETCH(QString, errorLine);
    Rig rig(false);
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    // Of one size: only the CRC-64 could tell them apart.
    writeFile(data + QStringLiteral("/parts.bin"), "the file's version");
    writeFile(data + QStringLiteral("/fine.txt"), "fine");
    rig.server.putObject(kTestBucket, QStringLiteral("parts.bin"), "the bucket version");
    rig.server.makeMultipart(kTestBucket, QStringLiteral("parts.bin"));
    rig.server.putObject(kTestBucket, QStringLiteral("fine.txt"), "fine");
    rig.server.failKey(QStringLiteral("parts.bin"), 403);

    const SyncLog log = rig.run(testTask(data, direction));

    const QStringList lines = log.message.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), QStringLiteral("同步完成（有错误）: 上传 0, 下载 0, 跳过 %1")
                                .arg(direction == SyncDirection::Bidirectional ? 2 : 1));
    QVERIFY2(lines.at(1).startsWith(errorLine), qPrintable(lines.at(1)));
    QCOMPARE(readFile(data + QStringLiteral("/parts.bin")), "the file's version");
    rig.server.clearFaults();
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("parts.bin")).value_or("<none>"),
             "the bucket version");
    for (const RecordedRequest &request : rig.server.requests())
        QVERIFY2(request.method == "HEAD" || request.method == "GET", request.method.constData());
}

void TestSyncIntegrity::wrongBodiesNeverReplaceTheFile_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("inParts");
    QTest::addColumn<bool>("withoutCrc");
    QTest::addColumn<QString>("fault"); // "damage" or "cut"
    QTest::addColumn<QString>("reason");
    for (const bool tls : {false, true}) {
        const char *scheme = tls ? "https" : "http";
        QTest::addRow("%s, damaged", scheme) << tls << qint64(100'000) << false << false << "damage"
                                             << "内容校验失败: the body that arrived has CRC-64";
        QTest::addRow("%s, damaged, in parts", scheme) << tls << qint64(100'000) << true << false << "damage"
                                                       << "内容校验失败: the body that arrived has CRC-64";
        QTest::addRow("%s, damaged, large", scheme) << tls << kLarge << false << false << "damage"
                                                    << "内容校验失败: the body that arrived has CRC-64";
        QTest::addRow("%s, damaged, without CRC-64", scheme)
            << tls << qint64(100'000) << false << true << "damage"
            << "内容校验失败: the body that arrived has MD5";
        QTest::addRow("%s, cut short", scheme) << tls << qint64(100'000) << false << false << "cut"
                                               << "Connection closed";
    }
}

// A body that is not the object's, whether its bytes were changed on the
// way or cut short: the download fails, the file stays as it was, and no
// partial file is left to be continued.
void TestSyncIntegrity::wrongBodiesNeverReplaceTheFile()
{
    QFETCH(bool, tls);
    QFETCH(qint64, size);
    QFETCH(bool, inParts);
    QFETCH(bool, withoutCrc);
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    Rig rig(tls);
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/a.bin"), "the user's version");
    const QByteArray content = randomBytes(size);
    rig.server.putObject(kTestBucket, QStringLiteral("a.bin"), content);
    if (inParts)
        rig.server.makeMultipart(kTestBucket, QStringLiteral("a.bin"));
    if (withoutCrc)
        rig.server.dropCrc64(kTestBucket, QStringLiteral("a.bin"));
    if (fault == QLatin1String("damage"))
        rig.server.damageDownloadAt(QStringLiteral("a.bin"), size / 2);
    else
        rig.server.cutDownloadAfter(QStringLiteral("a.bin"), size / 2);

    const SyncLog log = rig.run(testTask(data, SyncDirection::Download));

    QVERIFY2(log.message.startsWith(
                 QStringLiteral("同步完成（有错误）: 上传 0, 下载 0, 跳过 0\n下载失败 a.bin: ")),
             qPrintable(log.message));
    QVERIFY2(log.message.contains(reason), qPrintable(log.message));
    QCOMPARE(readFile(data + QStringLiteral("/a.bin")), "the user's version");
    QCOMPARE(entriesUnder(data), QStringList{QStringLiteral("a.bin")});
    QVERIFY(PartialRecord(rig.cacheDir.path(), data).tokens().isEmpty());

    // The fault gone, the next run brings the object.
    rig.server.clearFaults();
    rig.server.clearRequests();
    QCOMPARE(rig.run(testTask(data, SyncDirection::Download)).message,
             QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
    QCOMPARE(readFile(data + QStringLiteral("/a.bin")), content);
    for (const QString &request : objectRequests(rig.server))
        QVERIFY2(!request.contains(QLatin1String("range")), qPrintable(request));
}

void TestSyncIntegrity::bodiesWithoutDigestHeadersAreChecked_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<bool>("inParts");
    QTest::addColumn<QString>("reason");
    for (const SyncDirection direction : {SyncDirection::Download, SyncDirection::Bidirectional}) {
        const char *name = direction == SyncDirection::Download ? "download" : "two-way";
        QTest::addRow("%s, the listed MD5", name)
            << direction << false << QStringLiteral("内容校验失败: the body that arrived has MD5 ");
        QTest::addRow("%s, in parts, the listed size", name)
            << direction << true
            << QStringLiteral("内容校验失败: the body that arrived has no digest and 100000 bytes, the "
                              "listed object has 100001");
    }
}

// An answer stripped of its CRC-64 and ETag, with one byte flipped: the
// listing still tells what the body must be (its MD5, or for an object in
// parts at least its size), the file is not replaced, and nothing is
// recorded of it.
void TestSyncIntegrity::bodiesWithoutDigestHeadersAreChecked()
{
    QFETCH(SyncDirection, direction);
    QFETCH(bool, inParts);
    QFETCH(QString, reason);
    Rig rig(false);
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    // A two-way task fetches an object it does not have; a download task
    // would replace the user's file.
    QStringList before;
    if (direction == SyncDirection::Download) {
        writeFile(data + QStringLiteral("/a.bin"), "the user's version");
        before = QStringList{QStringLiteral("a.bin")};
    }
    const QByteArray content = randomBytes(100'000);
    const QString key = QStringLiteral("a.bin");
    rig.server.putObject(kTestBucket, key, content);
    if (inParts) {
        rig.server.makeMultipart(kTestBucket, key);
        rig.server.dropCrc64(kTestBucket, key);
        rig.server.listSizeAs(key, content.size() + 1);
    }
    rig.server.stripDigestHeaders(key);
    rig.server.damageDownloadAt(key, content.size() / 2);
    const SyncTask task = testTask(data, direction);

    const SyncLog log = rig.run(task);

    QVERIFY2(log.message.startsWith(
                 QStringLiteral("同步完成（有错误）: 上传 0, 下载 0, 跳过 0\n下载失败 a.bin: ") + reason),
             qPrintable(log.message));
    QCOMPARE(log.message.count(QLatin1Char('\n')), 1);
    QCOMPARE(entriesUnder(data), before);
    if (!before.isEmpty())
        QCOMPARE(readFile(data + QStringLiteral("/a.bin")), "the user's version");

    // The faults gone, the object arrives: nothing of the damaged body was
    // taken for it.
    rig.server.clearFaults();
    QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
    QCOMPARE(readFile(data + QStringLiteral("/a.bin")), content);
}

void TestSyncIntegrity::bodiesOnlyTheirSizeVouchesForAreNeverAgreed_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::newRow("download") << SyncDirection::Download;
    QTest::newRow("two-way") << SyncDirection::Bidirectional;
}

// An object in parts whose answers carry no CRC-64 and no ETag: a flipped
// byte of the right size cannot be told, so the body lands, but no run
// takes it for the object's content. The next run compares it anew, and
// once the true body comes, no version is lost.
void TestSyncIntegrity::bodiesOnlyTheirSizeVouchesForAreNeverAgreed()
{
    QFETCH(SyncDirection, direction);
    Rig rig(false);
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    const QByteArray content = randomBytes(100'000);
    const QString key = QStringLiteral("a.bin");
    rig.server.putObject(kTestBucket, key, content);
    rig.server.makeMultipart(kTestBucket, key);
    rig.server.dropCrc64(kTestBucket, key);
    rig.server.stripDigestHeaders(key);
    rig.server.damageDownloadAt(key, content.size() / 2);
    const SyncTask task = testTask(data, direction);

    QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
    const QByteArray damaged = readFile(data + QStringLiteral("/a.bin"));
    QCOMPARE(damaged.size(), content.size());
    QVERIFY(damaged != content);

    // Not recorded as agreed: the object is read again, not skipped unseen.
    rig.server.clearRequests();
    rig.run(task);
    QCOMPARE(countMethod(rig.server, "GET"), 1);

    rig.server.clearFaults();
    rig.server.clearRequests();
    const SyncLog healed = rig.run(task);
    QVERIFY2(healed.message.startsWith(QStringLiteral("同步成功: ")), qPrintable(healed.message));
    if (direction == SyncDirection::Download) {
        QCOMPARE(readFile(data + QStringLiteral("/a.bin")), content);
        return;
    }
    // Two-way: the two now differ and neither is known to be the other's
    // version: a conflict, both versions kept on both sides.
    QVERIFY2(healed.message.contains(QStringLiteral("冲突 a.bin")), qPrintable(healed.message));
    QList<QByteArray> remote;
    for (const QString &stored : rig.server.keys(kTestBucket))
        remote.append(rig.server.objectData(kTestBucket, stored).value_or("<none>"));
    QVERIFY(remote.contains(content));
    QVERIFY(remote.contains(damaged));
}

void TestSyncIntegrity::bodyWithoutLengthEndsAtTheListedSize_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

// The service announces the length of every body it sends. One that comes
// chunked, announcing none, and never ends (as a host in front of it may
// send it) is cut where it passes the size the listing gave: the download
// fails, rather than filling the disk and never ending.
void TestSyncIntegrity::bodyWithoutLengthEndsAtTheListedSize()
{
    QFETCH(bool, tls);
    Rig rig(tls);
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    const QByteArray content = randomBytes(64 * 1024);
    rig.server.putObject(kTestBucket, QStringLiteral("endless.bin"), content);
    rig.server.putObject(kTestBucket, QStringLiteral("ok.txt"), "ok");
    rig.server.sendBodyWithoutEnd(QStringLiteral("endless.bin"));

    BackgroundRun run;
    auto running = runInBackground(rig.engine.get(), testTask(data, SyncDirection::Download), &run);
    // Long past what the two objects take; a run still going has no end.
    if (!QTest::qWaitFor([&] { return run.ended; }, 20'000)) {
        rig.engine->cancelAll();
        QTRY_VERIFY_WITH_TIMEOUT(run.ended, 5000);
        QFAIL("the download of a body without end never ended");
    }
    const QStringList lines = run.log.message.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("同步完成（有错误）: 上传 0, 下载 1, 跳过 0"));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("下载失败 endless.bin: The answer announced no length")),
             qPrintable(lines.at(1)));
    QCOMPARE(entriesUnder(data), QStringList{QStringLiteral("ok.txt")});
}

void TestSyncIntegrity::cutDownloadContinues_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("how");
    for (const bool tls : {false, true}) {
        const char *scheme = tls ? "https" : "http";
        QTest::addRow("%s, cut, tried again in the run", scheme) << tls << "cut";
        QTest::addRow("%s, quit, next run", scheme) << tls << "quit";
        QTest::addRow("%s, quit, changed before the next run", scheme) << tls << "changed";
        QTest::addRow("%s, quit, changed after the next listing", scheme) << tls << "changed after listing";
        QTest::addRow("%s, quit, kept bytes damaged on disk", scheme) << tls << "damaged on disk";
    }
}

// A large download cut at 60 % goes on from there with a range guarded by
// the ETag, and the whole file is still checked; an object changed since
// is fetched whole.
void TestSyncIntegrity::cutDownloadContinues()
{
    QFETCH(bool, tls);
    QFETCH(QString, how);
    Rig rig(tls);
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    const QByteArray content = randomBytes(kLarge);
    const qint64 cutAt = kLarge * 6 / 10;
    const QString key = QStringLiteral("big.bin");
    rig.server.putObject(kTestBucket, key, content);
    const QString etag = rig.server.objectEtag(kTestBucket, key);
    const SyncTask task = testTask(data, SyncDirection::Download);
    // What a piece may hold beyond the remainder: one network read.
    constexpr qint64 kSlack = 4 << 20;

    if (how == QLatin1String("cut")) {
        rig.server.cutDownloadAfter(key, cutAt);
        QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
        QCOMPARE(readFile(data + QStringLiteral("/big.bin")), content);
        const QStringList requests = objectRequests(rig.server);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0), QStringLiteral("GET /big.bin 200"));
        const QString second = requests.at(1);
        QVERIFY2(second.startsWith(QStringLiteral("GET /big.bin 206 range bytes=")), qPrintable(second));
        QVERIFY2(second.endsWith(QStringLiteral("- if-match ") + etag), qPrintable(second));
        const qint64 from = second.section(QLatin1Char('='), 1).section(QLatin1Char('-'), 0, 0).toLongLong();
        QVERIFY2(kLarge - from <= kLarge - cutAt + kSlack, qPrintable(second));
        QVERIFY(partialsUnder(data).isEmpty());
        return;
    }

    // Quitting at 60 %: the program ends, its partial file stays, hidden.
    rig.server.stallDownloadAfter(key, cutAt);
    BackgroundRun run;
    auto running = runInBackground(rig.engine.get(), task, &run);
    QTRY_VERIFY_WITH_TIMEOUT(partialsUnder(data).size() == 1 &&
                                 QFileInfo(data + QLatin1Char('/') + partialsUnder(data).first()).size() ==
                                     cutAt,
                             20'000);
    rig.engine->cancelAll();
    QTRY_VERIFY_WITH_TIMEOUT(run.ended, 5000);
    QVERIFY(run.cancelled);
    const QStringList kept = partialsUnder(data);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(entriesUnder(data), kept);
    rig.server.clearFaults();
    rig.restart();

    // The whole file is checked, kept bytes and all: a kept part changed on
    // disk fails the download, and the next one starts over.
    if (how == QLatin1String("damaged on disk")) {
        QFile part(data + QLatin1Char('/') + kept.first());
        QVERIFY(part.open(QIODevice::ReadWrite));
        QVERIFY(part.seek(cutAt / 2));
        QVERIFY(part.write("?") == 1);
        part.close();
        const SyncLog damaged = rig.run(task);
        QVERIFY2(damaged.message.startsWith(
                     QStringLiteral("同步完成（有错误）: 上传 0, 下载 0, 跳过 0\n下载失败 big.bin: "
                                    "内容校验失败")),
                 qPrintable(damaged.message));
        QCOMPARE(entriesUnder(data), QStringList());
        QVERIFY(PartialRecord(rig.cacheDir.path(), data).tokens().isEmpty());
        rig.server.clearRequests();
        QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
        QCOMPARE(readFile(data + QStringLiteral("/big.bin")), content);
        QCOMPARE(objectRequests(rig.server), QStringList{QStringLiteral("GET /big.bin 200")});
        return;
    }

    QByteArray expected = content;
    if (how == QLatin1String("changed")) {
        expected = randomBytes(kLarge + 4).left(kLarge);
        rig.server.putObject(kTestBucket, key, expected);
    } else if (how == QLatin1String("changed after listing")) {
        expected = randomBytes(kLarge + 4).left(kLarge);
        // Changed once the listing has named the old version.
        QObject::connect(
            &rig.server, &LocalOssServer::requestHandled, &rig.server, [&](const RecordedRequest &request) {
                if (request.target.startsWith("/?") && rig.server.objectData(kTestBucket, key) != expected)
                    rig.server.putObject(kTestBucket, key, expected);
            });
    }
    rig.server.clearRequests();
    QCOMPARE(rig.run(task).message, QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
    QCOMPARE(readFile(data + QStringLiteral("/big.bin")), expected);
    QCOMPARE(entriesUnder(data), QStringList{QStringLiteral("big.bin")});
    QVERIFY(PartialRecord(rig.cacheDir.path(), data).tokens().isEmpty());
    const QStringList requests = objectRequests(rig.server);
    const QString range = QStringLiteral("range bytes=%1- if-match %2").arg(cutAt).arg(etag);
    if (how == QLatin1String("quit"))
        QCOMPARE(requests, QStringList{QStringLiteral("GET /big.bin 206 ") + range});
    else if (how == QLatin1String("changed"))
        QCOMPARE(requests, QStringList{QStringLiteral("GET /big.bin 200")});
    else
        QCOMPARE(requests, QStringList({QStringLiteral("GET /big.bin 412 ") + range,
                                        QStringLiteral("GET /big.bin 200")}));
}

// A cache in front of the service may answer a range from the version it
// holds, whatever the If-Match says. Of an object in parts whose answers
// carry no CRC-64 only the size can be checked: the kept bytes of one
// version and the rest of another would pass for the object. An answer
// naming another ETag than the kept bytes' is not continued; the download
// starts over.
void TestSyncIntegrity::rangeOfAnotherVersionStartsOver()
{
    Rig rig(false);
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    const QString key = QStringLiteral("big.bin");
    const QByteArray first = randomBytes(kLarge);
    const QByteArray second = randomBytes(kLarge + 4).left(kLarge);
    const auto store = [&](const QByteArray &content) {
        rig.server.putObject(kTestBucket, key, content);
        rig.server.makeMultipart(kTestBucket, key);
        rig.server.dropCrc64(kTestBucket, key);
    };
    store(first);
    rig.server.cutDownloadAfter(key, kLarge * 6 / 10);
    // Changed once the first try was cut; the next one asks for the rest of
    // the first version, and the cache answers from the second.
    QObject::connect(&rig.server, &LocalOssServer::requestHandled, &rig.server,
                     [&](const RecordedRequest &request) {
                         if (request.method == "GET" && request.target == "/big.bin" &&
                             rig.server.objectData(kTestBucket, key) == first) {
                             rig.server.clearFaults();
                             store(second);
                             rig.server.ignoreConditionsOn(key);
                         }
                     });

    const SyncLog log = rig.run(testTask(data, SyncDirection::Download));

    QCOMPARE(log.message, QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
    QVERIFY2(readFile(data + QStringLiteral("/big.bin")) == second, "the file is of neither version");
    QCOMPARE(entriesUnder(data), QStringList{QStringLiteral("big.bin")});
    const QStringList requests = objectRequests(rig.server);
    QCOMPARE(requests.size(), 3);
    QVERIFY2(requests.at(1).startsWith(QStringLiteral("GET /big.bin 206 range bytes=")),
             qPrintable(requests.at(1)));
    QCOMPARE(requests.at(2), QStringLiteral("GET /big.bin 200"));
}

void TestSyncIntegrity::keptPartialGoesWhenNoRunNeedsIt_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("object deleted") << "deleted";
    QTest::newRow("task now uploads") << "upload";
    QTest::newRow("file made equal") << "equal";
}

// A partial file kept for the next run is never taken for a file of the
// user's, and goes once no download needs it.
void TestSyncIntegrity::keptPartialGoesWhenNoRunNeedsIt()
{
    QFETCH(QString, change);
    Rig rig(false);
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/small.txt"), "small");
    const QByteArray content = randomBytes(kLarge);
    const QString key = QStringLiteral("sub/big.bin");
    rig.server.putObject(kTestBucket, key, content);
    rig.server.stallDownloadAfter(key, kLarge / 2);
    BackgroundRun run;
    auto running = runInBackground(rig.engine.get(), testTask(data, SyncDirection::Download), &run);
    QTRY_VERIFY_WITH_TIMEOUT(partialsUnder(data).size() == 1 &&
                                 QFileInfo(data + QLatin1Char('/') + partialsUnder(data).first()).size() ==
                                     kLarge / 2,
                             20'000);
    rig.engine->cancelAll();
    QTRY_VERIFY_WITH_TIMEOUT(run.ended, 5000);
    QCOMPARE(partialsUnder(data).size(), 1);
    rig.server.clearFaults();
    rig.restart();

    SyncDirection direction = SyncDirection::Download;
    QString expected;
    if (change == QLatin1String("deleted")) {
        rig.server.removeObject(kTestBucket, key);
        expected = QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 0");
    } else if (change == QLatin1String("upload")) {
        direction = SyncDirection::Upload;
        expected = QStringLiteral("同步成功: 上传 1, 下载 0, 跳过 0");
    } else {
        writeFile(data + QStringLiteral("/sub/big.bin"), content);
        expected = QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 1");
    }
    rig.server.clearRequests();
    QCOMPARE(rig.run(testTask(data, direction)).message, expected);
    QVERIFY(partialsUnder(data).isEmpty());
    QVERIFY(PartialRecord(rig.cacheDir.path(), data).tokens().isEmpty());
    // Never sent up as a file of the user's.
    for (const QString &stored : rig.server.keys(kTestBucket))
        QVERIFY2(!stored.contains(QLatin1String(".kelvane-")), qPrintable(stored));
}

QTEST_GUILESS_MAIN(TestSyncIntegrity)
#include "tst_syncintegrity.moc"
