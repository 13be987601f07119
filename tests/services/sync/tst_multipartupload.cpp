// Files uploaded in parts by real sync runs: a SyncEngine against the local
// OSS-compatible server over real sockets (HTTP and HTTPS), with sizes
// lowered so that a file of a few hundred KiB goes up in parts.

#include "backgroundrun.h"
#include "crc64ecma.h"
#include "enginerig.h"
#include "localossserver.h"
#include "services/files/localfolder.h"
#include "services/oss/ossmultipart.h"
#include "services/sync/multipartrecord.h"
#include "services/sync/multipartupload.h"
#include "services/sync/syncengine.h"
#include "taskwait.h"
#include "testrecords.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QFile>
#include <QSet>
#include <QTest>
#include <QThreadPool>
#include <QUrlQuery>

namespace {

const QString kBucket = kTestBucket;
// Put before the path within the folder to make the object's key, so big.bin is stored as
// p/big.bin. In a listing request the same prefix shows up percent-encoded, as p%2F.
const QString kPrefix = QStringLiteral("p/");
// A qint64, so that products such as 5 * 128 * kKiB are qint64 too. QTest's newRow() << needs
// exactly the type of the column it fills.
constexpr qint64 kKiB = 1024;

SyncTask makeTask(const QString &localPath, SyncDirection direction = SyncDirection::Upload)
{
    return testTask(localPath, direction, kPrefix);
}

// Files from 300 KiB up go in parts of 128 KiB (the service takes parts
// from 100 KiB).
MultipartSettings smallParts()
{
    // With these settings a file of exactly 300 KiB, the least that is split, goes as 128 + 128 +
    // 44 KiB. The last part may be below the service's minimum; the others may not.
    MultipartSettings settings;
    settings.threshold = 300 * kKiB;
    settings.minPartSize = 128 * kKiB;
    settings.partRounding = 64 * kKiB;
    return settings;
}

// Reads one parameter from the request line's target, the text after the first '?'. A missing
// parameter and one with no value both come back empty, so callers can't tell them apart.
QByteArray queryValue(const RecordedRequest &request, const QString &name)
{
    const qsizetype at = request.target.indexOf('?');
    if (at < 0)
        return {};
    const QUrlQuery query(QString::fromLatin1(request.target.mid(at + 1)));
    return query.hasQueryItem(name) ? query.queryItemValue(name).toLatin1() : QByteArray();
}

// Tells a part from a plain PutObject, which is a PUT without partNumber. The answer's status
// plays no role: a part that was refused or cut off counts as well.
bool isUploadPart(const RecordedRequest &request)
{
    return request.method == "PUT" && !queryValue(request, QStringLiteral("partNumber")).isEmpty();
}

// The part numbers the service took in these requests.
QSet<int> partsTaken(const QList<RecordedRequest> &requests)
{
    // A set, so a part sent twice counts once. Only parts answered with 200 go in, as the service
    // holds no others for a later run to build on.
    QSet<int> numbers;
    for (const RecordedRequest &request : requests) {
        if (isUploadPart(request) && request.status == 200)
            numbers.insert(queryValue(request, QStringLiteral("partNumber")).toInt());
    }
    return numbers;
}

int countOf(const QList<RecordedRequest> &requests, const std::function<bool(const RecordedRequest &)> &which)
{
    return int(std::count_if(requests.cbegin(), requests.cend(), which));
}

// The server, engine and folder of one test, with the small part sizes set. Each test row builds
// its own, so no upload, record or fault carries over to the next.
struct Rig : EngineRig
{
    explicit Rig(bool tls = false) : EngineRig(Options{.tls = tls, .parts = smallParts()}) {}
};

// The ids of all uploads still open in the bucket, whoever began them. The tests compare these
// with the ids on record to tell the engine's own uploads from another client's.
QStringList uploadIds(const LocalOssServer &server)
{
    QStringList ids;
    for (const auto &[key, id] : server.multipartUploads(kBucket))
        ids.append(QString::fromLatin1(id));
    return ids;
}

} // namespace

// QTest runs the slots in the order declared and pairs each _data slot with the test of the same
// name. Every test that needs a server builds its own Rig, so any of them can be run alone.
class TestMultipartUpload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void partSizeFor_data();
    void partSizeFor();
    void bigFilesGoUpInParts_data();
    void bigFilesGoUpInParts();
    void cutUploadContinuesOnTheNextRun_data();
    void cutUploadContinuesOnTheNextRun();
    void fileChangedDuringItsUploadAbortsIt();
    void wrongCrc64AbortsTheUpload();
    void bigConflictGoesUpInParts();
    void unknownUploadStartsAfresh();
    void unwantedUploadsAreAborted_data();
    void unwantedUploadsAreAborted();
    void cancelledRunLeavesOnlyUploadsOnRecord();
    void deletedTasksUploadsAreAbortedByTheNextRunOnTheBucket();
    void uploadsAreFoundWithoutTheCache_data();
    void uploadsAreFoundWithoutTheCache();
    void abortAnsweredByAPortalIsTriedAgain();
};

// QTest calls this once before the first test. The setting is made on the class and not on one
// rig, so it is in place before any rig exists.
void TestMultipartUpload::initTestCase()
{
    EngineRig::retryAtOnce();
}

void TestMultipartUpload::partSizeFor_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("partSize");
    constexpr qint64 MiB = 1024 * 1024;
    // The part size stays at 8 MiB until 10,000 such parts no longer hold the file, then grows by
    // whole MiB. 80,000 MiB fits exactly; one byte more needs 9 MiB. For 1 TiB, 1,048,576 MiB /
    // 10,000 is 104.86, rounded up to 105 MiB.
    QTest::newRow("at the threshold") << 100 * MiB << 8 * MiB;
    QTest::newRow("80000 MiB: 10,000 parts of the least size") << 80'000 * MiB << 8 * MiB;
    QTest::newRow("one byte more: a whole MiB more") << 80'000 * MiB + 1 << 9 * MiB;
    QTest::newRow("5.5 GB") << 5'500'000'000LL << 8 * MiB;
    QTest::newRow("1 TiB") << 1024 * 1024 * MiB << 105 * MiB;
}

void TestMultipartUpload::partSizeFor()
{
    QFETCH(qint64, fileSize);
    QFETCH(qint64, partSize);
    // The default settings, not smallParts(): the rows check the sizes real uploads get.
    const MultipartSettings settings;
    QCOMPARE(settings.partSizeFor(fileSize), partSize);
    // The part count, rounded up, stays within the limit whatever the expected size says. For 1
    // TiB in parts of 105 MiB it is 9,987; rounding the part size down to 104 MiB would give
    // 10,083, too many.
    QVERIFY((fileSize + partSize - 1) / partSize <= MultipartSettings::kMaxParts);
}

void TestMultipartUpload::bigFilesGoUpInParts_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("parts");
    // The rows cover the edges of the split: a size that divides evenly, a last part of a single
    // byte (7 * 128 KiB + 1 makes 8 parts), a file of exactly the threshold, and a last part 5
    // bytes short of full.
    QTest::newRow("http, whole parts") << false << 5 * 128 * kKiB << 5;
    QTest::newRow("http, a short last part") << false << 7 * 128 * kKiB + 1 << 8;
    QTest::newRow("https, at the threshold") << true << 300 * kKiB << 3;
    QTest::newRow("https, many parts") << true << 23 * 128 * kKiB - 5 << 23;
}

void TestMultipartUpload::bigFilesGoUpInParts()
{
    QFETCH(bool, tls);
    QFETCH(qint64, size);
    QFETCH(int, parts);
    Rig rig(tls);
    QVERIFY(rig.started);
    const QByteArray big = randomBytes(size);
    writeFile(rig.data() + QStringLiteral("/big.bin"), big);
    // Small files beside it go by PutObject, in the same slots.
    for (int i = 0; i < 6; ++i)
        writeFile(rig.data() + QStringLiteral("/small%1.txt").arg(i), QByteArray(1000 + i, 'a' + i));

    // Counts only the reports that name big.bin while uploading, so the small files beside it
    // can't make up the number checked below.
    int partReports = 0;
    const SyncLog log = rig.run(SyncDirection::Bidirectional, [&](const SyncProgress &p) {
        if (p.phase == SyncProgress::Phase::Uploading && p.path == QStringLiteral("big.bin"))
            ++partReports;
    });
    QCOMPARE(log.level, LogLevel::Success);
    // The big file and the six small ones.
    QCOMPARE(log.filesUploaded, 7);
    QCOMPARE(rig.server.objectData(kBucket, QStringLiteral("p/big.bin")).value_or(QByteArray()), big);
    // The service's ETag for an object made of parts: the MD5 of the parts'
    // MD5s, and their count.
    QByteArray md5s;
    // Cuts the bytes as the upload should have cut them; mid() stops at the end of the data, so
    // the last part may be short. The MD5s are joined as raw bytes, not as hex, before they are
    // hashed again.
    for (qint64 offset = 0; offset < size; offset += 128 * kKiB)
        md5s += QCryptographicHash::hash(big.mid(offset, 128 * kKiB), QCryptographicHash::Md5);
    // The quotes belong to the ETag, and the hex digits are upper case. Five parts end in -5. A
    // wrong part size or order would change the digest even where the object's bytes came out
    // right.
    const QByteArray etag = '"' + QCryptographicHash::hash(md5s, QCryptographicHash::Md5).toHex().toUpper() +
                            '-' + QByteArray::number(parts) + '"';
    QCOMPARE(rig.server.objectEtag(kBucket, QStringLiteral("p/big.bin")).toLatin1(), etag);
    // The service's CRC-64 of the whole object is the file's.
    Crc64Ecma crc;
    crc.addData(big.constData(), big.size());
    // A client apart from the engine's, so the check asks the service itself and not anything the
    // engine remembers.
    auto other = rig.client();
    const OssObjectHead head = waitForTask(other->headObject(QStringLiteral("p/big.bin")));
    // Compared as an optional, so an answer without a CRC-64 fails the test too.
    QCOMPARE(head.crc64, std::optional<quint64>(crc.result()));

    const QList<RecordedRequest> requests = rig.server.requests();
    // Exactly as many as the split has, so no part was sent twice.
    QCOMPARE(countOf(requests, isUploadPart), parts);
    for (const RecordedRequest &request : requests) {
        if (isUploadPart(request))
            QVERIFY(!request.header("Content-MD5").isEmpty());
    }
    // Parts report as they land; the bound on requests holds with parts in it.
    QVERIFY2(partReports >= parts, qPrintable(QString::number(partReports)));
    QVERIFY2(rig.server.peakRequestsInProgress() <= SyncEngine::kTransfersInFlight,
             qPrintable(QString::number(rig.server.peakRequestsInProgress())));
    // Once completed, an upload must be gone in both places: no longer open on the service, and no
    // longer on record for a later run to continue.
    QVERIFY(rig.server.multipartUploads(kBucket).isEmpty());
    QVERIFY(rig.record().isEmpty());

    // The baseline has the ETag the service answered: the next two-way run
    // finds both sides as they were and moves nothing.
    rig.server.clearRequests();
    const SyncLog again = rig.run(SyncDirection::Bidirectional);
    QCOMPARE(again.level, LogLevel::Success);
    QCOMPARE(again.filesUploaded, 0);
    QCOMPARE(again.filesDownloaded, 0);
    // Counts whatever goes beyond a plain read: any method but GET, and a GET about an upload's
    // parts. None is allowed, so the run must settle from listings alone, without even a HEAD for
    // big.bin.
    QCOMPARE(
        countOf(rig.server.requests(),
                [](const RecordedRequest &r) { return r.method != "GET" || r.target.contains("uploadId"); }),
        0);
}

void TestMultipartUpload::cutUploadContinuesOnTheNextRun_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

void TestMultipartUpload::cutUploadContinuesOnTheNextRun()
{
    QFETCH(bool, tls);
    Rig rig(tls);
    QVERIFY(rig.started);
    constexpr int kParts = 20;
    // 1000 bytes short of 20 full parts, so the last part is a short one in the resumed upload as
    // well.
    const qint64 size = kParts * 128 * kKiB - 1000;
    const QByteArray big = randomBytes(size);
    writeFile(rig.data() + QStringLiteral("/big.bin"), big);
    // 6/10 of 2,620,440 bytes is 1,572,264, just under 12 parts' worth. Parts travel side by side,
    // so some of those bytes belong to parts that never finish.
    rig.server.cutUploadAfter(QStringLiteral("p/big.bin"), size * 6 / 10);

    const SyncLog cut = rig.run();
    QCOMPARE(cut.level, LogLevel::Error);
    // Parts alone make no object: the key stays empty until the upload is completed.
    QVERIFY(!rig.server.objectData(kBucket, QStringLiteral("p/big.bin")));
    const QSet<int> taken = partsTaken(rig.server.requests());
    // The exact count depends on which parts were under way at the cut. The lower bound makes sure
    // there is enough to save on the next run, the upper one that something is still missing.
    QVERIFY2(taken.size() >= 8 && taken.size() < kParts, qPrintable(QString::number(taken.size())));
    // Kept for the next run, on record.
    QCOMPARE(uploadIds(rig.server).size(), 1);
    QCOMPARE(rig.record().size(), 1);
    QCOMPARE(rig.record().first().uploadId, uploadIds(rig.server).first());

    rig.server.clearFaults();
    rig.server.clearRequests();
    const SyncLog resumed = rig.run();
    QCOMPARE(resumed.level, LogLevel::Success);
    QCOMPARE(rig.server.objectData(kBucket, QStringLiteral("p/big.bin")).value_or(QByteArray()), big);
    const QList<RecordedRequest> requests = rig.server.requests();
    const int sent = countOf(requests, isUploadPart);
    // Worked from what the service took, not from what the engine believes it sent. With 11 parts
    // taken, 9 are missing, and the next run may send 9 or 10.
    const int remainder = kParts - int(taken.size());
    QVERIFY2(sent <= remainder + 1,
             qPrintable(QStringLiteral("%1 parts sent, %2 missing").arg(sent).arg(remainder)));
    QVERIFY(sent >= remainder);
    qint64 bytes = 0;
    // Bodies are summed besides the part count, so a part that carried too many bytes would show.
    for (const RecordedRequest &request : requests)
        bytes += isUploadPart(request) ? request.bodySize : 0;
    QVERIFY(bytes <= (remainder + 1) * 128 * kKiB);
    // At least one GET that names the upload: the run asked the service which parts it holds
    // before it went on.
    QVERIFY(countOf(requests, [](const RecordedRequest &r) {
                return r.method == "GET" && r.target.contains("uploadId=");
            }) >= 1);
    QVERIFY(rig.server.multipartUploads(kBucket).isEmpty());
    QVERIFY(rig.record().isEmpty());
}

void TestMultipartUpload::fileChangedDuringItsUploadAbortsIt()
{
    Rig rig;
    QVERIFY(rig.started);
    const QString path = rig.data() + QStringLiteral("/big.bin");
    writeFile(path, randomBytes(12 * 128 * kKiB));
    // Slow parts, so that the change lands while parts are still to go.
    rig.server.delayKey(QStringLiteral("p/big.bin"), 50);
    // Guards against an empty pass: had the report never come or the file not opened, the checks
    // below would say nothing about a changed file.
    bool changed = false;
    int reports = 0;
    const SyncLog log = rig.run(SyncDirection::Upload, [&](const SyncProgress &p) {
        // The second report: the first part has landed.
        if (p.phase == SyncProgress::Phase::Uploading && p.path == QStringLiteral("big.bin") &&
            ++reports == 2) {
            // Closed when it goes out of scope, which flushes the four bytes to disk before the
            // callback returns. Being at the end, they change the file's size and leave the parts
            // already sent as they were.
            QFile file(path);
            if (file.open(QIODevice::Append)) {
                file.write("more");
                changed = true;
            }
        }
    });
    QVERIFY(changed);
    QVERIFY(partsTaken(rig.server.requests()).size() >= 1);
    QCOMPARE(log.level, LogLevel::Error);
    QVERIFY2(log.message.contains(QStringLiteral("changed after the scan")), qPrintable(log.message));
    QVERIFY(!rig.server.objectData(kBucket, QStringLiteral("p/big.bin")));
    QVERIFY(rig.server.multipartUploads(kBucket).isEmpty());
    QVERIFY(rig.record().isEmpty());
    // Exactly one DELETE, the abort. The parts already taken are dropped and no later run can
    // continue with bytes of the old file.
    QVERIFY(countOf(rig.server.requests(), [](const RecordedRequest &r) { return r.method == "DELETE"; }) ==
            1);
}

void TestMultipartUpload::wrongCrc64AbortsTheUpload()
{
    Rig rig;
    QVERIFY(rig.started);
    const QByteArray big = randomBytes(5 * 128 * kKiB);
    writeFile(rig.data() + QStringLiteral("/big.bin"), big);
    Crc64Ecma crc;
    crc.addData(big.constData(), big.size());
    // The upload is called directly here, without an engine run, since a run would work out the
    // right CRC-64 itself. The client and the slots are lent to the job by pointer and have to
    // outlive the wait below.
    auto oss = rig.client();
    RequestSlots slots(SyncEngine::kTransfersInFlight);
    MultipartJob job;
    job.oss = oss.get();
    job.root = LocalFolder::open(rig.data());
    job.relativePath = QStringLiteral("big.bin");
    job.key = QStringLiteral("p/big.bin");
    // The MD5 is the right one, so the CRC-64 is the only thing that can fail the upload.
    job.md5 = QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Md5).toHex());
    // What a scan would have found had the file held other bytes.
    job.crc64 = crc.result() ^ 1;
    // Taken from the file as it is now, so the job describes the very file it reads.
    job.identity = job.root->openFile(job.relativePath).identity;
    job.settings = smallParts();
    job.slots = &slots;
    job.pool = QThreadPool::globalInstance();
    // Stays empty if nothing is thrown, and the check on its text then fails. An exception of
    // another kind isn't caught here and fails the test as well.
    QString error;
    // Of its own kind: the run then forgets the scan's digests of the file.
    try {
        waitForTask(uploadInParts(job, std::nullopt));
    } catch (const ContentMismatch &e) {
        error = e.text();
    }
    QVERIFY2(error.contains(QStringLiteral("内容校验失败")), qPrintable(error));
    QVERIFY(!rig.server.objectData(kBucket, QStringLiteral("p/big.bin")));
    QVERIFY(rig.server.multipartUploads(kBucket).isEmpty());
    QCOMPARE(countOf(rig.server.requests(), [](const RecordedRequest &r) { return r.method == "DELETE"; }),
             1);
}

void TestMultipartUpload::bigConflictGoesUpInParts()
{
    Rig rig;
    QVERIFY(rig.started);
    const QString path = rig.data() + QStringLiteral("/big.bin");
    writeFile(path, randomBytes(5 * 128 * kKiB));
    // The first run sets the baseline. Without it the next run could not tell that both sides have
    // changed since.
    QCOMPARE(rig.run(SyncDirection::Bidirectional).level, LogLevel::Success);

    // Both sides change; the file later than the object.
    const QByteArray theirs = randomBytes(4 * 128 * kKiB + 7);
    rig.server.putObject(kBucket, QStringLiteral("p/big.bin"), theirs);
    // An hour back, so that the file is clearly the later one, whatever the resolution of the
    // clocks. The later side keeps the key and the other is kept as a copy.
    rig.server.setLastModified(kBucket, QStringLiteral("p/big.bin"),
                               QDateTime::currentDateTimeUtc().addSecs(-3600));
    const QByteArray ours = randomBytes(6 * 128 * kKiB + 3);
    writeFile(path, ours);
    rig.server.clearRequests();
    const SyncLog log = rig.run(SyncDirection::Bidirectional);
    // Settled without a failure; the copy it made makes it a warning.
    QVERIFY2(log.level == LogLevel::Warning, qPrintable(log.message));
    QCOMPARE(log.filesUploaded, 2);
    QCOMPARE(rig.server.objectData(kBucket, QStringLiteral("p/big.bin")).value_or(QByteArray()), ours);
    // What is left besides big.bin must be the copy. It is found by elimination, so the test
    // doesn't depend on how copies are named.
    QStringList copies = rig.server.keys(kBucket);
    copies.removeAll(QStringLiteral("p/big.bin"));
    QCOMPARE(copies.size(), 1);
    QCOMPARE(rig.server.objectData(kBucket, copies.first()).value_or(QByteArray()), theirs);
    // Both in parts (the file's 7, the kept version's 5); no single PUT.
    const QList<RecordedRequest> requests = rig.server.requests();
    // 6 * 128 KiB + 3 bytes make 7 parts, and 4 * 128 KiB + 7 bytes make 5.
    QCOMPARE(countOf(requests, isUploadPart), 12);
    QCOMPARE(
        countOf(requests, [](const RecordedRequest &r) { return r.method == "PUT" && !isUploadPart(r); }), 0);
    QVERIFY(rig.server.multipartUploads(kBucket).isEmpty());
    QVERIFY(rig.record().isEmpty());

    // Both sides as they were left: nothing moves.
    rig.server.clearRequests();
    const SyncLog again = rig.run(SyncDirection::Bidirectional);
    QCOMPARE(again.filesUploaded + again.filesDownloaded, 0);
}

void TestMultipartUpload::unknownUploadStartsAfresh()
{
    Rig rig;
    QVERIFY(rig.started);
    const QByteArray big = randomBytes(10 * 128 * kKiB);
    writeFile(rig.data() + QStringLiteral("/big.bin"), big);
    rig.server.cutUploadAfter(QStringLiteral("p/big.bin"), big.size() / 2);
    QCOMPARE(rig.run().level, LogLevel::Error);
    const QStringList before = uploadIds(rig.server);
    QCOMPARE(before.size(), 1);
    // Gone on the service (expired, or aborted by another tool).
    auto other = rig.client();
    OssMultipart theirs(other.get());
    // Aborted behind the engine's back: its record still names an upload the service no longer
    // knows.
    waitForTask(theirs.abort(QStringLiteral("p/big.bin"), before.first()));
    QVERIFY(rig.server.multipartUploads(kBucket).isEmpty());

    rig.server.clearFaults();
    rig.server.clearRequests();
    const SyncLog log = rig.run();
    QCOMPARE(log.level, LogLevel::Success);
    QCOMPARE(rig.server.objectData(kBucket, QStringLiteral("p/big.bin")).value_or(QByteArray()), big);
    // All ten, as none of the earlier parts can be used. Refused parts would count too, so ten
    // also means that none was sent to the old upload id.
    QCOMPARE(countOf(rig.server.requests(), isUploadPart), 10);
    QVERIFY(rig.server.multipartUploads(kBucket).isEmpty());
    QVERIFY(rig.record().isEmpty());
}

void TestMultipartUpload::unwantedUploadsAreAborted_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("begun over 7 days ago") << QStringLiteral("expired");
    QTest::newRow("the file changed") << QStringLiteral("changed");
    QTest::newRow("the file is gone") << QStringLiteral("gone");
    QTest::newRow("the file is equal to its object") << QStringLiteral("equal");
}

void TestMultipartUpload::unwantedUploadsAreAborted()
{
    QFETCH(QString, why);
    Rig rig;
    QVERIFY(rig.started);
    const QString path = rig.data() + QStringLiteral("/big.bin");
    const QByteArray big = randomBytes(6 * 128 * kKiB);
    writeFile(path, big);
    writeFile(rig.data() + QStringLiteral("/keep.txt"), "stays");
    // Someone else's uploads, on the same key and beside it: never ours to touch.
    auto other = rig.client();
    OssMultipart theirs(other.get());
    // Begun before the run, on the very key the engine uploads to. A run that aborted by key and
    // not by upload id would take this one with it.
    const QString sameKey =
        waitForTask(theirs.initiate(QStringLiteral("p/big.bin"), QStringLiteral("video/mp4")));
    const QString beside =
        waitForTask(theirs.initiate(QStringLiteral("p/theirs.bin"), QStringLiteral("video/mp4")));

    rig.server.cutUploadAfter(QStringLiteral("p/big.bin"), big.size() / 2);
    QCOMPARE(rig.run().level, LogLevel::Error);
    rig.server.clearFaults();
    QCOMPARE(rig.record().size(), 1);
    // A copy, since the record is empty by the time the id is looked for among the requests.
    const MultipartEntry ours = rig.record().first();
    // The two begun above and the engine's own.
    QCOMPARE(uploadIds(rig.server).size(), 3);

    if (why == QLatin1String("expired")) {
        MultipartEntry old = ours;
        // One minute past the time uploads are kept. Only the start time differs; the upload id is
        // the same, so the entry still points at the open upload.
        old.startedMs = QDateTime::currentMSecsSinceEpoch() - MultipartSettings::kKeepForMs - 60'000;
        QVERIFY(MultipartRecord::begin(rig.cacheFile(), rig.data(), rig.remote(), old));
    } else if (why == QLatin1String("changed")) {
        writeFile(path, randomBytes(6 * 128 * kKiB + 1));
    } else if (why == QLatin1String("gone")) {
        QVERIFY(QFile::remove(path));
    } else {
        // The object gets the file's bytes by another way, so there is nothing left to send and
        // the upload has lost its purpose.
        rig.server.putObject(kBucket, QStringLiteral("p/big.bin"), big);
    }
    rig.server.clearRequests();
    const SyncLog log = rig.run();
    QCOMPARE(log.level, LogLevel::Success);
    // Ours aborted, theirs untouched; a file to send went up afresh.
    QStringList left = uploadIds(rig.server);
    // Both lists are sorted because the order in which the server gives its uploads is not what is
    // tested.
    left.sort();
    QStringList expected{sameKey, beside};
    expected.sort();
    QCOMPARE(left, expected);
    QVERIFY(rig.record().isEmpty());
    const QList<RecordedRequest> requests = rig.server.requests();
    // Two counts that work together: one DELETE in all, and one with our upload id. So the only
    // thing deleted is our upload.
    QCOMPARE(countOf(requests, [&](const RecordedRequest &r) { return r.method == "DELETE"; }), 1);
    QCOMPARE(countOf(requests,
                     [&](const RecordedRequest &r) {
                         return r.method == "DELETE" &&
                                queryValue(r, QStringLiteral("uploadId")) == ours.uploadId;
                     }),
             1);
    // With the file gone there is nothing to compare. In the other cases the object must equal the
    // file as it is now, which for "changed" means the new bytes.
    if (why != QLatin1String("gone"))
        QCOMPARE(rig.server.objectData(kBucket, QStringLiteral("p/big.bin")).value_or(QByteArray()),
                 readFile(path));
}

void TestMultipartUpload::cancelledRunLeavesOnlyUploadsOnRecord()
{
    Rig rig;
    QVERIFY(rig.started);
    const QByteArray big = randomBytes(16 * 128 * kKiB);
    writeFile(rig.data() + QStringLiteral("/big.bin"), big);
    rig.server.delayKey(QStringLiteral("p/big.bin"), 100);
    BackgroundRun state;
    auto running = runInBackground(rig.engine.get(), makeTask(rig.data()), &state);
    // Waits until two of the 16 parts are in, so the cancel falls in the middle of the upload:
    // there is something to keep and much still to send.
    QTRY_VERIFY_WITH_TIMEOUT(partsTaken(rig.server.requests()).size() >= 2, 10000);
    rig.engine->cancelAll();
    QTRY_VERIFY_WITH_TIMEOUT(state.ended, 5000);
    QVERIFY(state.cancelled);
    // Left for the next run, and on record so that it is continued or aborted.
    QCOMPARE(rig.record().size(), 1);
    // One open upload, and the record names that very one. An open upload not on record would be
    // left with nobody to continue or abort it.
    QCOMPARE(uploadIds(rig.server), QStringList{rig.record().first().uploadId});

    // A new engine has nothing in memory from the cancelled run, so it must find the upload by
    // what was written down.
    rig.engine = rig.makeEngine();
    rig.server.clearFaults();
    QCOMPARE(rig.run().level, LogLevel::Success);
    QCOMPARE(rig.server.objectData(kBucket, QStringLiteral("p/big.bin")).value_or(QByteArray()), big);
    QVERIFY(rig.server.multipartUploads(kBucket).isEmpty());
    QVERIFY(rig.record().isEmpty());
}

void TestMultipartUpload::deletedTasksUploadsAreAbortedByTheNextRunOnTheBucket()
{
    Rig rig;
    QVERIFY(rig.started);
    const QByteArray big = randomBytes(6 * 128 * kKiB);
    writeFile(rig.data() + QStringLiteral("/big.bin"), big);
    auto other = rig.client();
    OssMultipart theirs(other.get());
    const QString their =
        waitForTask(theirs.initiate(QStringLiteral("p/big.bin"), QStringLiteral("video/mp4")));
    rig.server.cutUploadAfter(QStringLiteral("p/big.bin"), big.size() / 2);
    QCOMPARE(rig.run().level, LogLevel::Error);
    rig.server.clearFaults();
    QCOMPARE(rig.record().size(), 1);
    const QString ours = rig.record().first().uploadId;

    // The task is deleted: its cache goes, its upload stays on the ledger.
    waitForTask(rig.engine->forgetDigestsExcept({}));
    QVERIFY(!QFile::exists(rig.cacheFile()));
    QCOMPARE(uploadIds(rig.server).size(), 2);

    // Another task's run on the same bucket, elsewhere in it, aborts it.
    const QString elsewhere = rig.dir.path() + QStringLiteral("/elsewhere");
    writeFile(elsewhere + QStringLiteral("/note.txt"), "note");
    // Shares only the account and the bucket with the first task. Folder and prefix are both
    // different, so the abort can't come from the run looking under its own prefix q/.
    SyncTask task = makeTask(elsewhere);
    task.remotePath = QStringLiteral("q/");
    rig.server.clearRequests();
    const SyncLog log = waitForTask(rig.engine->runSync(testAccount(), testBucket(), {}, task));
    QCOMPARE(log.level, LogLevel::Success);
    // The other client's upload is on the same key, p/big.bin, and still stays.
    QCOMPARE(uploadIds(rig.server), QStringList{their});
    QCOMPARE(countOf(rig.server.requests(),
                     [&](const RecordedRequest &r) {
                         return r.method == "DELETE" && queryValue(r, QStringLiteral("uploadId")) == ours;
                     }),
             1);
    // Once: the ledger forgot it.
    rig.server.clearRequests();
    QCOMPARE(waitForTask(rig.engine->runSync(testAccount(), testBucket(), {}, task)).level,
             LogLevel::Success);
    QCOMPARE(countOf(rig.server.requests(), [](const RecordedRequest &r) { return r.method == "DELETE"; }),
             0);
}

void TestMultipartUpload::uploadsAreFoundWithoutTheCache_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("the file is still to be sent") << QStringLiteral("kept");
    QTest::newRow("the file is gone") << QStringLiteral("gone");
}

// The task folder's cache deleted (which is safe) between a cut upload and
// the next run: the run still finds its upload among the bucket's by the
// journal's upload id, and aborts it. Another client's uploads under the
// prefix, on the same key too, stay open.
void TestMultipartUpload::uploadsAreFoundWithoutTheCache()
{
    QFETCH(QString, file);
    Rig rig;
    QVERIFY(rig.started);
    const QString path = rig.data() + QStringLiteral("/big.bin");
    const QByteArray big = randomBytes(6 * 128 * kKiB);
    writeFile(path, big);
    auto other = rig.client();
    OssMultipart theirs(other.get());
    QStringList others{
        waitForTask(theirs.initiate(QStringLiteral("p/big.bin"), QStringLiteral("video/mp4"))),
        waitForTask(theirs.initiate(QStringLiteral("p/theirs.bin"), QStringLiteral("video/mp4")))};
    rig.server.cutUploadAfter(QStringLiteral("p/big.bin"), big.size() / 2);
    QCOMPARE(rig.run().level, LogLevel::Error);
    rig.server.clearFaults();
    QCOMPARE(rig.record().size(), 1);
    const QString ours = rig.record().first().uploadId;
    QCOMPARE(uploadIds(rig.server).size(), 3);

    // The record of the upload goes with the cache, and the new engine below remembers nothing, so
    // neither can lead the run to the upload.
    QVERIFY(QFile::remove(rig.cacheFile()));
    rig.engine = rig.makeEngine();
    if (file == QLatin1String("gone"))
        QVERIFY(QFile::remove(path));
    rig.server.clearRequests();
    QCOMPARE(rig.run().level, LogLevel::Success);

    QStringList left = uploadIds(rig.server);
    left.sort();
    others.sort();
    QCOMPARE(left, others);
    const QList<RecordedRequest> requests = rig.server.requests();
    // With the file kept, the run also sends it afresh, and that new upload is completed, not
    // aborted. So one DELETE is right for both rows.
    QCOMPARE(countOf(requests, [&](const RecordedRequest &r) { return r.method == "DELETE"; }), 1);
    QCOMPARE(countOf(requests,
                     [&](const RecordedRequest &r) {
                         return r.method == "DELETE" && queryValue(r, QStringLiteral("uploadId")) == ours;
                     }),
             1);
    // One listing of the uploads, under the task's prefix.
    QCOMPARE(countOf(requests,
                     [](const RecordedRequest &r) {
                         return r.method == "GET" && r.target.startsWith("/?uploads") &&
                                r.target.contains("prefix=p%2F");
                     }),
             1);
    if (file == QLatin1String("kept"))
        QCOMPARE(rig.server.objectData(kBucket, QStringLiteral("p/big.bin")).value_or(QByteArray()), big);

    // Nothing left to find: the next run lists no uploads.
    rig.server.clearRequests();
    QCOMPARE(rig.run().level, LogLevel::Success);
    QCOMPARE(countOf(rig.server.requests(),
                     [](const RecordedRequest &r) { return r.target.startsWith("/?uploads"); }),
             0);
}

// The service answers an abort with 204. A portal's 200 page in its place
// aborted nothing: taken for done, the journal forgot the upload, and it
// stayed billed for good. It is tried again by the next run.
void TestMultipartUpload::abortAnsweredByAPortalIsTriedAgain()
{
    Rig rig;
    QVERIFY(rig.started);
    const QString path = rig.data() + QStringLiteral("/big.bin");
    const QByteArray big = randomBytes(6 * 128 * kKiB);
    writeFile(path, big);
    rig.server.cutUploadAfter(QStringLiteral("p/big.bin"), big.size() / 2);
    QCOMPARE(rig.run().level, LogLevel::Error);
    rig.server.clearFaults();
    QCOMPARE(uploadIds(rig.server).size(), 1);
    // With the cache gone the upload has to be found on the service, and with the file gone there
    // is nothing to send: the abort is all the next run has to do for it.
    QVERIFY(QFile::remove(rig.cacheFile()));
    QVERIFY(QFile::remove(path));

    // Only DELETE requests get the page. Listings are answered as usual, so the run does find the
    // upload and does try to abort it.
    rig.server.answerAsPortal(200, "<html><body>Please sign in.</body></html>", "DELETE");
    rig.engine = rig.makeEngine();
    // The run's level is left unchecked; what counts is that the upload is still open afterwards.
    rig.run();
    QCOMPARE(uploadIds(rig.server).size(), 1);

    rig.server.clearFaults();
    // Another new engine, so the second try rests on what the failed abort left on disk and not on
    // memory.
    rig.engine = rig.makeEngine();
    QCOMPARE(rig.run().level, LogLevel::Success);
    QCOMPARE(uploadIds(rig.server), QStringList());
}

// A main() with a QCoreApplication: sockets and tasks need its event loop, but no display is
// needed. The .moc is included because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMultipartUpload)
#include "tst_multipartupload.moc"
