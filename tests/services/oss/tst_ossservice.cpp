/*
 * Runs the OSS client against servers on localhost and compares what the client returned or threw
 * with what the server recorded and what is left on disk or in the bucket. A Fixture starts the
 * test server and makes a network manager that leads requests to it; tests that need a misbehaving
 * peer build a small QTcpServer and reach it through RoutingNetwork. waitForTask turns a task into
 * its value or its exception, and the sockets of the in-process servers are served while it waits.
 * Faults, clock skew and timings have to be set before the call they are meant for. The clock
 * offset, the timings and the transfer tuning have process-wide defaults, so a changed offset or
 * tuning is put back before the next test.
 */
#include "localossserver.h"
#include "recordinglistener.h"
#include "routingnetwork.h"
#include "services/oss/failurehints.h"
#include "services/oss/ossmultipart.h"
#include "services/oss/ossservice.h"
#include "services/oss/serverclock.h"
#include "services/oss/transfertuning.h"
#include "taskwait.h"
#include "testplatform.h"
#include "testrecords.h"
#include "utils/cancellation.h"
#include "utils/error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {
// A file that cannot be opened reads as empty bytes, the same as an empty file. A check that a
// file exists therefore needs QFile::exists beside it, as in emptyFile.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns from the function it stands in, so a failed open marks the test as failed but
// the caller still runs on. The bytes are on disk when this returns, because the local QFile
// closes and flushes as it goes out of scope.
void writeFile(const QString &path, const QByteArray &data)
{
    // Missing parent folders are made first, since QFile::open creates the file but not the
    // folders above it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}
} // namespace

// Answers every PUT with 200 and the ETag its Content-MD5 names, over
// plain HTTP, counting connections. With dropsKept it drops a connection
// that already carried a request as soon as the next one begins, as a
// server does that timed the idle connection out just then.
class KeepAliveServer : public QObject
{
public:
    // The class has no Q_OBJECT: it declares no signals or slots of its own, and lambda
    // connections and dynamic properties work without one.
    explicit KeepAliveServer(bool dropsKept) : m_dropsKept(dropsKept)
    {
        // One newConnection signal may stand for several waiting sockets, so the pending queue is
        // emptied in a loop.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // No port is named, so the system picks a free one, and port() is meaningful after this has
    // returned true. Parallel test runs do not collide that way.
    bool start() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }
    int connections = 0;
    int answered = 0;

private:
    // Called for each piece that arrives. A request of 400,000 bytes comes in many pieces, so this
    // collects them per socket and answers once the head and the whole body are there.
    void read(QTcpSocket *socket)
    {
        // A reference into the hash, so the bytes gathered here are still there at the next call
        // for the same socket.
        QByteArray &in = m_in[socket];
        in += socket->readAll();
        // The property is set after the first answer on a socket. The first bytes of a second
        // request then meet an abort, without an answer, which is what the client must recover
        // from by opening a new connection.
        if (m_dropsKept && socket->property("served").toBool()) {
            socket->abort();
            return;
        }
        // The blank line ends the head. Until it has arrived the length of the body is unknown, so
        // nothing can be decided yet.
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Content-MD5 carries the digest in base64, while the ETag is its upper-case hex:
        // "1B2M2Y8AsgTpgAmY7PhCfg==", the digest of no bytes, becomes
        // "D41D8CD98F00B204E9800998ECF8427E".
        QByteArray md5;
        qint64 length = 0;
        for (const QByteArray &line : in.left(end).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-md5")
                md5 = QByteArray::fromBase64(value).toHex().toUpper();
            else if (name == "content-length")
                length = value.toLongLong();
        }
        // The 4 is the length of the blank line "\r\n\r\n". With a head of 200 bytes and a body of
        // 400,000, the answer waits until 400,204 bytes are in.
        if (in.size() < end + 4 + length)
            return;
        // Exactly one request is taken off, so that the next one on a kept connection starts at
        // the front of the buffer.
        in.remove(0, end + 4 + length);
        ++answered;
        socket->setProperty("served", true);
        // Content-Length: 0 tells the client that the answer is complete. Without it the client
        // would wait for the connection to close, and the connection could not carry the next
        // body.
        socket->write("HTTP/1.1 200 OK\r\nETag: \"" + md5 + "\"\r\nContent-Length: 0\r\n\r\n");
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_in;
    bool m_dropsKept;
};

// Qt Test calls each private slot as a test, once for each row its _data slot adds. initTestCase
// runs once before the tests and cleanup after each row, so state put back in cleanup cannot leak
// from one row to the next.
class TestOssService : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // The service refuses signature version 1 to buckets made since
        // September 2025: every request must pass without it.
        explicit Fixture(bool tls) : server(LocalOssServer::Options{.tls = tls, .acceptV1 = false})
        {
            // The result is kept instead of checked, because a QVERIFY here would leave the
            // constructor and let the test run on. Tests therefore begin with QVERIFY(f.started).
            started = server.start();
            network.reset(createRoutingNetwork(server));
        }
        // The service is given a bare pointer to the fixture's network manager, so the fixture has
        // to outlive the services made from it.
        OssService service(const QString &secret = QStringLiteral("test-secret"))
        {
            return OssService(testAccount(secret), testBucket(), network.get());
        }
        // Members are destroyed in reverse order, so the network manager goes before the server it
        // leads to.
        LocalOssServer server;
        std::unique_ptr<QNetworkAccessManager> network;
        bool started = false;
    };

    // The rows for tests that need no column but the transport. The test then reads it with
    // QFETCH(bool, tls).
    static void addTransports()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

private Q_SLOTS:
    // Failures that persist are tried again at once; the limits stay real.
    void initTestCase()
    {
        // Shortening the first delay to 10 ms keeps tests that go through three retries quick. The
        // number of retries and the other limits stay at their defaults, which the counts checked
        // below rely on.
        OssTimings timings;
        timings.firstRetryDelay = std::chrono::milliseconds(10);
        OssTimings::setDefaults(timings);
    }
    // The offset learned from a server's time outlives the service that learned it. Left in place
    // after a skewed row, it would have the following tests sign with a time an hour off.
    void cleanup() { ServerClock::setOffset(std::chrono::milliseconds(0)); }

    // Signature version 4 on every request, and the stored bytes asked for
    // as they are.
    void requestsCarryTheV4Headers()
    {
        Fixture f(false);
        QVERIFY(f.started);
        OssService oss = f.service();
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
        waitForTask(oss.uploadFile(dir.filePath(QStringLiteral("a.txt")), QStringLiteral("d/a.txt")));
        QCOMPARE(waitForTask(oss.listObjects(QStringLiteral("d/"))).size(), 1);
        waitForTask(oss.downloadFile(QStringLiteral("d/a.txt"), dir.filePath(QStringLiteral("b.txt"))));
        QVERIFY(waitForTask(oss.testConnection()));
        const QList<RecordedRequest> requests = f.server.requests();
        // One request for each of the four operations. A fifth would mean that an operation asks
        // for something more, or that one was refused and tried again.
        QCOMPARE(requests.size(), 4);
        for (const RecordedRequest &r : requests) {
            QCOMPARE(r.status, 200);
            // The first eight characters of x-oss-date are the day, and the credential scope has
            // to name the same day. Reading it from the request itself keeps the check true for a
            // run that crosses midnight.
            QVERIFY2(r.header("Authorization")
                         .startsWith("OSS4-HMAC-SHA256 Credential=LTAItestkey/" +
                                     r.header("x-oss-date").left(8) +
                                     "/cn-hangzhou/oss/aliyun_v4_request,Signature="),
                     r.header("Authorization").constData());
            QCOMPARE(r.header("x-oss-content-sha256"), QByteArray("UNSIGNED-PAYLOAD"));
            // Requests on the bucket, the listing and the connection test, have targets that begin
            // with "/?", while an object's begins with its key. The comparison below works both
            // ways: objects must ask for identity, and bucket requests must not.
            const bool onObject = !r.target.startsWith("/?");
            QCOMPARE(r.header("Accept-Encoding") == "identity", onObject);
        }
    }

    // Two 503s, then an answer: the request succeeds on its third try, each
    // operation alike; a Retry-After is waited for.
    void transientFailuresAreTriedAgain_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        // Three operations with two statuses give six rows; the row after the loop adds the
        // Retry-After case.
        for (const char *operation : {"list", "upload", "download"}) {
            QTest::addRow("%s, 503", operation) << operation << 503 << QByteArray();
            QTest::addRow("%s, 502", operation) << operation << 502 << QByteArray();
        }
        QTest::newRow("upload, 503 with Retry-After") << "upload" << 503 << QByteArray("1");
    }
    void transientFailuresAreTriedAgain()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        Fixture f(true);
        QVERIFY(f.started);
        OssService oss = f.service();
        QTemporaryDir dir;
        const QByteArray content = "sent again and whole";
        writeFile(dir.filePath(QStringLiteral("up.txt")), content);
        // The object is there before the operation starts, so that the listing has one entry to
        // find and the download has a body to fetch.
        f.server.putObject(kTestBucket, QStringLiteral("k.txt"), content);
        // Two failures without Retry-After, but one with it: a single wait of one second is enough
        // to show that the header is honoured.
        f.server.failNextRequests(retryAfter.isEmpty() ? 2 : 1, status, retryAfter);
        QElapsedTimer clock;
        clock.start();
        if (operation == QLatin1String("list"))
            QCOMPARE(waitForTask(oss.listObjects({})).size(), 1);
        else if (operation == QLatin1String("upload"))
            waitForTask(oss.uploadFile(dir.filePath(QStringLiteral("up.txt")), QStringLiteral("k.txt")));
        else
            waitForTask(oss.downloadFile(QStringLiteral("k.txt"), dir.filePath(QStringLiteral("down.txt"))));
        QList<int> statuses;
        for (const RecordedRequest &r : f.server.requests())
            statuses << r.status;
        // The order counts as well as the number: for status 502 the server must have given 502,
        // 502 and 200, and nothing after it.
        QCOMPARE(statuses,
                 (retryAfter.isEmpty() ? QList<int>{status, status, 200} : QList<int>{status, 200}));
        // The client's own first delay is 10 ms, so close to a second can come only from the
        // header. The bound of 950 ms leaves 50 ms for a timer that fires a little early.
        if (!retryAfter.isEmpty())
            QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(f.server.objectData(kTestBucket, QStringLiteral("k.txt")).value_or("<none>"), content);
        if (operation == QLatin1String("download")) {
            QCOMPARE(readAll(dir.filePath(QStringLiteral("down.txt"))), content);
            // Hidden files are listed too, so a temporary file left behind by one of the failed
            // tries would show up here.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList({QStringLiteral("down.txt"), QStringLiteral("up.txt")}));
        }
    }

    // A clock an hour off: the service says so, the request goes again with
    // its time, once, and every later request keeps that time.
    void clockSkewIsCorrectedOnce_data()
    {
        // In seconds; the correction that the client reports is in milliseconds, hence the factor
        // of 1000 below.
        QTest::addColumn<qint64>("skew");
        QTest::newRow("server an hour ahead") << qint64(3600);
        QTest::newRow("server an hour behind") << qint64(-3600);
    }
    void clockSkewIsCorrectedOnce()
    {
        QFETCH(qint64, skew);
        Fixture f(false);
        QVERIFY(f.started);
        f.server.setClockSkew(skew);
        OssService oss = f.service();
        const OssConnectionCheck first = waitForTask(oss.checkConnection());
        QVERIFY2(!first.failure, qPrintable(first.failure ? first.failure->text() : QString()));
        // For 3600 seconds the correction should be near 3,600,000 ms. Five seconds of tolerance
        // cover the time the exchange takes and a server time given in whole seconds.
        QVERIFY2(qAbs(first.clockCorrection.count() - skew * 1000) < 5000,
                 qPrintable(QString::number(first.clockCorrection.count())));
        QList<int> statuses;
        for (const RecordedRequest &r : f.server.requests())
            statuses << r.status;
        // The 403 is the refusal for the wrong time, the 200 the same request signed with the
        // corrected one. A further entry would mean that the correction was made more than once.
        QCOMPARE(statuses, (QList<int>{403, 200}));

        f.server.clearRequests();
        // A new service object, so a correction kept inside the first one would be of no use here.
        // It reports a correction of 0 because the offset was already in force when its request
        // was signed.
        const OssConnectionCheck second =
            waitForTask(OssService(testAccount(), testBucket(), f.network.get()).checkConnection());
        QVERIFY(!second.failure);
        QCOMPARE(second.clockCorrection.count(), 0);
        QCOMPARE(waitForTask(oss.listObjects({})).size(), 0);
        // One connection check and one listing, each accepted at the first try. A service that had
        // lost the offset would have added a 403.
        QCOMPARE(f.server.requests().size(), 2);
    }

    // The stall limit ends a transfer that stopped moving, however early,
    // and never one that moves slowly, however long it takes.
    void stallLimit()
    {
        Fixture f(false);
        QVERIFY(f.started);
        OssService oss = f.service();
        // The timings are copied, changed and set again on this one service, so the 300 ms limit
        // does not reach the defaults that other tests use.
        OssTimings timings = oss.timings();
        timings.stall = std::chrono::milliseconds(300);
        oss.setTimings(timings);
        const QByteArray body(200'000, 's');
        f.server.putObject(kTestBucket, QStringLiteral("silent.bin"), body);
        f.server.putObject(kTestBucket, QStringLiteral("slow.bin"), body);
        // The server sends 50,000 of the 200,000 bytes and then nothing more, with the connection
        // still open. Just the stall limit can end this transfer.
        f.server.stallDownloadAfter(QStringLiteral("silent.bin"), 50'000);
        // Two seconds in pieces a tenth of a second apart.
        f.server.paceDownload(QStringLiteral("slow.bin"), 100'000);

        QTemporaryDir dir;
        const QString silent = dir.filePath(QStringLiteral("silent.bin"));
        // The target exists already, so the check after the failure can show that a broken
        // download leaves the earlier file in place.
        writeFile(silent, "mine");
        try {
            waitForTask(oss.downloadFile(QStringLiteral("silent.bin"), silent));
            QFAIL("a silent download should fail");
        } catch (const OssError &e) {
            QCOMPARE(e.text(), QStringLiteral("传输停滞：0.3 秒内没有收发任何数据"));
            // The stall is a failure that may pass, so it takes the first try and three more. The
            // server goes silent in each of them, which makes the whole wait about four times 300
            // ms.
            QCOMPARE(e.failure().retries, 3);
        }
        QCOMPARE(readAll(silent), QByteArray("mine"));
        QElapsedTimer clock;
        clock.start();
        waitForTask(oss.downloadFile(QStringLiteral("slow.bin"), dir.filePath(QStringLiteral("slow.bin"))));
        // 200,000 bytes at 100,000 a second take about two seconds, several times the 300 ms
        // limit. The limit thus runs from the last bytes that moved, not from the start of the
        // transfer.
        QVERIFY2(clock.elapsed() > 1500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("slow.bin"))), body);
        // entryList sorts by name, so the expected list has to be in that order. Any temporary
        // file from the four silent tries would make it longer.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("silent.bin"), QStringLiteral("slow.bin")}));
    }

    // An object stored compressed (Content-Encoding: gzip) is its stored
    // bytes: they are what its ETag names, and what a download writes.
    void compressedObjectKeepsItsBytes()
    {
        if (!TestPlatform::hasHostTools())
            QSKIP("the stored bytes are made by the host's gzip");
        QProcess gzip;
        gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
        // The long run of one letter compresses well, so the stored bytes are far shorter than the
        // text and neither can pass for the other.
        gzip.write(QByteArray(10'000, 'z') + "stored compressed");
        // Closing standard input is what tells gzip that its input has ended. Without it gzip
        // would wait for more and waitForFinished would time out.
        gzip.closeWriteChannel();
        QVERIFY(gzip.waitForFinished());
        const QByteArray stored = gzip.readAllStandardOutput();
        // These are the two bytes a gzip stream begins with. The check also stops the test if gzip
        // gave no output, since empty bytes would make the comparison below meaningless.
        QVERIFY(stored.startsWith("\x1f\x8b"));

        Fixture f(true);
        QVERIFY(f.started);
        f.server.putObject(kTestBucket, QStringLiteral("page.html"), stored);
        // Qt's network stack unpacks a gzip answer by itself unless the request sets
        // Accept-Encoding. With this header on the object, a request that left it out would write
        // the unpacked text to the file.
        f.server.setContentEncoding(kTestBucket, QStringLiteral("page.html"), "gzip");
        OssService oss = f.service();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("page.html"));
        waitForTask(oss.downloadFile(QStringLiteral("page.html"), path));
        QCOMPARE(readAll(path), stored);
        const auto listed = waitForTask(oss.listObjects({}));
        QCOMPARE(listed.size(), 1);
        // The listed ETag is the MD5 of the stored bytes, so comparing the local file with the
        // listing works just if the download did not unpack it.
        QCOMPARE(listed.first().etag, QString::fromLatin1(OssService::md5Hash(readAll(path)).toHex()));
    }

    void contentTypeGuess_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("type");
        QTest::newRow("upper case") << "/p/PHOTO.JPG"
                                    << "image/jpeg";
        QTest::newRow("js") << "a.js"
                            << "application/javascript";
        QTest::newRow("mp3") << "x/y.mp3"
                             << "audio/mpeg";
        // The last extension decides, so "a.tar.gz" is looked up as "gz" or not at all, and either
        // way ends at the general type.
        QTest::newRow("tar.gz") << "a.tar.gz"
                                << "application/octet-stream";
        QTest::newRow("no extension") << "README"
                                      << "application/octet-stream";
        // The extension must come from the file name, not from the path: searching the whole path
        // for the last dot would find "2024/README" here.
        QTest::newRow("dot in folder") << "/data.2024/README"
                                       << "application/octet-stream";
        // The folder bears an extension with a known type, so a guess that looked at folder names
        // would answer text/plain.
        QTest::newRow("dot in folder named txt") << "/notes.txt/README"
                                                 << "application/octet-stream";
    }
    void contentTypeGuess()
    {
        QFETCH(QString, path);
        QFETCH(QString, type);
        QCOMPARE(OssService::_guessContentType(path), type);
    }

    void listingPages_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("withoutNextMarker");
        QTest::newRow("http") << false << false;
        QTest::newRow("https") << true << false;
        // S3-style servers send no NextMarker: the page's last key is the marker.
        QTest::newRow("http, no NextMarker") << false << true;
    }
    void listingPages()
    {
        QFETCH(bool, tls);
        QFETCH(bool, withoutNextMarker);
        Fixture f(tls);
        QVERIFY(f.started);
        // Has to be set before the first listing: it changes how the server writes the end of a
        // truncated page.
        f.server.setOmitNextMarker(withoutNextMarker);
        OssService oss = f.service();
        // Keys run from "p/0000" to "p/0999". The padding to four digits makes the order of the
        // bytes the order of the numbers, so the last key of a page is known in advance.
        for (int i = 0; i < 1000; ++i)
            f.server.putObject(kTestBucket, QStringLiteral("p/%1").arg(i, 4, 10, QLatin1Char('0')),
                               QByteArray::number(i));
        f.server.putObject(kTestBucket, QStringLiteral("zz-other"), "x");

        auto all = waitForTask(oss.listObjects(QString()));
        // 1001 objects are one more than a page holds: the second page has just "zz-other", and a
        // client that stopped after the first would return 1000.
        QCOMPARE(all.size(), 1001);
        auto requests = f.server.requests();
        QCOMPARE(requests.size(), 2);
        QVERIFY(requests[0].target.startsWith("/?prefix=&max-keys=1000"));
        QVERIFY(!requests[0].target.contains("marker="));
        // The marker is the last key of the first page, with its slash encoded. It is the same
        // whether the server named it or the client had to take it from the page.
        QCOMPARE(requests[1].target, QByteArray("/?prefix=&max-keys=1000&marker=p%2F0999"));

        f.server.clearRequests();
        // The prefix leaves out "zz-other", so exactly 1000 keys match. A full page that is not
        // truncated must not lead to a request for another.
        auto page = waitForTask(oss.listObjects(QStringLiteral("p/")));
        QCOMPARE(page.size(), 1000);
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(page.first().key, QStringLiteral("p/0000"));
        // The first object's content is the text "0". The client gives the ETag in lower-case hex
        // and without the quotes it has on the wire.
        QCOMPARE(page.first().etag,
                 QString::fromLatin1(QCryptographicHash::hash("0", QCryptographicHash::Md5).toHex()));
    }

    // Page by page, each page goes to its taker away from the calling
    // thread, whole and in listing order, one after the other.
    void listingPageByPage()
    {
        Fixture f(false);
        QVERIFY(f.started);
        OssService oss = f.service();
        // 2500 objects make two full pages and one of 500, so full pages and a partial last one
        // are both handed over.
        for (int i = 0; i < 2500; ++i)
            f.server.putObject(kTestBucket, QStringLiteral("p/%1").arg(i, 4, 10, QLatin1Char('0')),
                               QByteArray::number(i));

        // Filled by the taker on another thread and read here after waitForTask has returned. It
        // is captured by reference, so it has to live until the listing has ended.
        struct Taken
        {
            QList<qsizetype> pageSizes;
            QStringList keys;
            bool onCaller = false;
        } taken;
        const QThread *caller = QThread::currentThread();
        const OssService::ListedPage take = [&taken, caller](QList<OssObject> page) {
            // The flag is joined with "or", so a single page handed over on the calling thread is
            // enough to fail the check, even if later pages arrive elsewhere.
            taken.onCaller = taken.onCaller || QThread::currentThread() == caller;
            taken.pageSizes.append(page.size());
            for (const OssObject &object : page)
                taken.keys.append(object.key);
        };
        waitForTask(oss.listObjects(QStringLiteral("p/"), take));
        QCOMPARE(taken.pageSizes, (QList<qsizetype>{1000, 1000, 500}));
        QVERIFY(!taken.onCaller);
        QStringList gathered;
        // The same listing without a taker, as the reference: the keys taken page by page must
        // equal it in content and in order.
        for (const OssObject &object : waitForTask(oss.listObjects(QStringLiteral("p/"))))
            gathered.append(object.key);
        QCOMPARE(taken.keys, gathered);
        QCOMPARE(gathered.first(), QStringLiteral("p/0000"));
        QCOMPARE(gathered.last(), QStringLiteral("p/2499"));
    }

    void keysRoundTrip_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("target");
        for (bool tls : {false, true}) {
            const char *t = tls ? "https" : "http";
            // Each UTF-8 byte outside the plain characters is encoded by itself, so the two
            // Chinese characters make six escapes. The space becomes %20 and not "+", and the
            // slash between the parts stays as it is.
            QTest::addRow("%s space and Chinese", t)
                << tls << QStringLiteral("照片/a b.txt") << QByteArray("/%E7%85%A7%E7%89%87/a%20b.txt");
            // "~" and "." stay plain while "!", "'", "(", ")" and "*" are encoded. The server
            // checks the signature against the target, so the path that is signed and the path
            // that is sent must be encoded alike.
            QTest::addRow("%s reserved", t) << tls << QStringLiteral("x/#?%+&=;,!'()*~.txt")
                                            << QByteArray("/x/%23%3F%25%2B%26%3D%3B%2C%21%27%28%29%2A~.txt");
        }
    }
    void keysRoundTrip()
    {
        QFETCH(bool, tls);
        QFETCH(QString, key);
        QFETCH(QByteArray, target);
        Fixture f(tls);
        QVERIFY(f.started);
        OssService oss = f.service();
        QTemporaryDir dir;
        // The content contains the key, so each key stores different bytes, and they are not plain
        // ASCII.
        const QByteArray content = "内容 " + key.toUtf8();
        writeFile(dir.filePath(QStringLiteral("up.txt")), content);

        waitForTask(oss.uploadFile(dir.filePath(QStringLiteral("up.txt")), key));
        const RecordedRequest put = f.server.requests().last();
        QCOMPARE(put.method, QByteArray("PUT"));
        QCOMPARE(put.target, target);
        QCOMPARE(put.header("Content-Type"), QByteArray("text/plain"));
        QCOMPARE(put.header("Content-Length"), QByteArray::number(content.size()));
        // The header carries the raw 16-byte digest in base64, while the ETag checked further down
        // is the same digest in hex.
        QCOMPARE(put.header("Content-MD5"), OssService::md5Hash(content).toBase64());
        QCOMPARE(f.server.objectData(kTestBucket, key), std::optional<QByteArray>(content));

        // The key itself serves as the prefix, so its reserved characters also have to survive as
        // a query value.
        const auto listed = waitForTask(oss.listObjects(key));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].key, key);
        QCOMPARE(listed[0].etag,
                 QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));

        // Neither "new" nor "new/deeper" exists yet, so this also shows that a download makes the
        // folders above its target.
        const QString down = dir.filePath(QStringLiteral("new/deeper/down.txt"));
        waitForTask(oss.downloadFile(key, down));
        QCOMPARE(f.server.requests().last().target, target);
        QCOMPARE(readAll(down), content);
    }

    void emptyFile()
    {
        Fixture f(false);
        QVERIFY(f.started);
        OssService oss = f.service();
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("empty")), {});
        waitForTask(oss.uploadFile(dir.filePath(QStringLiteral("empty")), QStringLiteral("e/empty")));
        const RecordedRequest put = f.server.requests().last();
        // The length must be stated even when it is zero: for a PUT, a missing Content-Length
        // would not say that the body is empty.
        QCOMPARE(put.header("Content-Length"), QByteArray("0"));
        // The MD5 of no bytes in base64. An empty file still has a digest, so the header is sent
        // and not left out.
        QCOMPARE(put.header("Content-MD5"), QByteArray("1B2M2Y8AsgTpgAmY7PhCfg=="));
        const QString down = dir.filePath(QStringLiteral("d/empty"));
        waitForTask(oss.downloadFile(QStringLiteral("e/empty"), down));
        // The size alone would not do: QFileInfo gives 0 for a file that does not exist.
        QVERIFY(QFile::exists(down));
        QCOMPARE(QFileInfo(down).size(), 0);
    }

    // Refusals name the service's status and code, give their hint and are
    // never tried again: the same request would get the same answer.
    void failuresNameTheServiceError_data()
    {
        QTest::addColumn<QString>("keyId");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("bucketName");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("hint");
        // Each row spoils one thing, here the secret, and leaves the other values right, so that
        // the refusal can have just that cause.
        QTest::newRow("wrong secret") << "LTAItestkey"
                                      << "wrong" << kTestBucket << "cn-hangzhou"
                                      << "HTTP 403 SignatureDoesNotMatch: "
                                      << "AccessKey Secret 不正确";
        QTest::newRow("unknown key") << "LTAIunknown"
                                     << "test-secret" << kTestBucket << "cn-hangzhou"
                                     << "HTTP 403 InvalidAccessKeyId: "
                                     << "AccessKey ID 不存在或已被禁用";
        QTest::newRow("missing bucket") << "LTAItestkey"
                                        << "test-secret"
                                        << "no-such-bucket"
                                        << "cn-hangzhou"
                                        << "HTTP 404 NoSuchBucket: "
                                        << "存储桶不存在：请检查存储桶名称和地域";
        // The endpoint names the region the bucket is in; the scope another.
        QTest::newRow("region not the bucket's") << "LTAItestkey"
                                                 << "test-secret" << kTestBucket << "cn-beijing"
                                                 << "HTTP 400 InvalidArgument: Invalid signing region"
                                                 << "地域与存储桶不符：请选择存储桶所在的地域";
    }
    void failuresNameTheServiceError()
    {
        QFETCH(QString, keyId);
        QFETCH(QString, secret);
        QFETCH(QString, bucketName);
        QFETCH(QString, region);
        QFETCH(QString, expected);
        QFETCH(QString, hint);
        Fixture f(true);
        QVERIFY(f.started);
        AccountModel keys = testAccount(secret);
        keys.accessKeyId = keyId;
        BucketConfig config = testBucket(bucketName);
        config.region = region;
        OssService oss(keys, config, f.network.get());
        try {
            waitForTask(oss.listObjects(QStringLiteral("x/")));
            QFAIL("listing should fail");
        } catch (const KelvaneError &e) {
            // Compared by its beginning, because the service's own message follows the code and
            // may be worded freely.
            QVERIFY2(e.text().startsWith(expected), qPrintable(e.text()));
            // The log line is the error's text with the hint in full-width brackets. This is an
            // exact comparison, so a note about retries would fail it.
            QCOMPARE(FailureHints::logText(e), e.text() + QStringLiteral("（") + hint + QStringLiteral("）"));
        }
        try {
            waitForTask(oss.downloadFile(QStringLiteral("nothing"),
                                         QDir::tempPath() + QStringLiteral("/kelvane-never")));
            QFAIL("download should fail");
        } catch (const KelvaneError &e) {
            QVERIFY2(e.text().startsWith(QStringLiteral("HTTP 4")), qPrintable(e.text()));
        }
        // The refused download must not have created its target, not even as an empty file.
        QVERIFY(!QFile::exists(QDir::tempPath() + QStringLiteral("/kelvane-never")));
        // One listing and one download, each sent once. A retry of either refusal would raise the
        // count.
        QCOMPARE(f.server.requests().size(), 2);
        const OssConnectionCheck check = waitForTask(oss.checkConnection());
        QVERIFY(check.failure);
        // section() keeps what stands before the first colon: "HTTP 403 SignatureDoesNotMatch: "
        // becomes "HTTP 403 SignatureDoesNotMatch". The connection text is that, a line break and
        // the hint, without the service's message.
        QCOMPARE(FailureHints::connectionText(*check.failure),
                 expected.section(QLatin1Char(':'), 0, 0) + QLatin1Char('\n') + hint);
    }

    // A connection that fails is told in the program's own words, with what
    // to do; the network stack's words are kept for the log line only.
    void transportFailuresAreToldInChinese_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<int>("retries");
        const QString host = QStringLiteral("test-bucket.oss-cn-hangzhou.aliyuncs.com");
        // No retries are expected for an unknown host or a bad certificate, since asking again
        // gives the same answer. The refused and the reset connection may be a passing trouble and
        // get three.
        QTest::newRow("no such host") << "host"
                                      << "找不到服务器 test-bucket.oss.test"
                                      << "请检查网络连接、地域或自定义域名" << 0;
        QTest::newRow("refused") << "refused"
                                 << "服务器 " + host + " 拒绝了连接"
                                 << "请检查网络、代理设置或自定义域名" << 3;
        QTest::newRow("reset") << "reset"
                               << "服务器 " + host + " 意外断开了连接"
                               << "网络不稳定，或连接被防火墙、代理拦截" << 3;
        QTest::newRow("certificate of another host")
            << "tls"
            << "无法与服务器 test-bucket.oss.kelvane.example 建立安全连接"
            << "证书无效，或网络中有代理、防火墙干预" << 0;
    }
    void transportFailuresAreToldInChinese()
    {
        QFETCH(QString, way);
        QFETCH(QString, said);
        QFETCH(QString, hint);
        QFETCH(int, retries);
        LocalOssServer server(LocalOssServer::Options{.tls = true});
        QVERIFY(server.start());
        // Takes each request and drops the connection unread: a reset.
        QTcpServer resetting;
        QVERIFY(resetting.listen(QHostAddress::LocalHost));
        connect(&resetting, &QTcpServer::newConnection, this, [&resetting] {
            while (QTcpSocket *socket = resetting.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->abort();
                    socket->deleteLater();
                });
        });
        // Listening and closing again yields a port that was free a moment ago and that nobody
        // serves now, so connecting to it is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 nobody = closed.serverPort();
        closed.close();

        // Stays null for the unknown host, so that the name is really looked up. A RoutingNetwork
        // would lead the request to localhost and the lookup would not fail.
        std::unique_ptr<QNetworkAccessManager> network;
        BucketConfig bucket = testBucket();
        if (way == QLatin1String("host"))
            bucket =
                testBucket(kTestBucket, QStringLiteral("oss.test")); // straight, to a name nobody resolves
        else if (way == QLatin1String("refused"))
            network = std::make_unique<RoutingNetwork>(nobody);
        else if (way == QLatin1String("reset"))
            network = std::make_unique<RoutingNetwork>(resetting.serverPort());
        else {
            // The request does reach the TLS server, but under a host name its certificate is not
            // made for, so the handshake succeeds as far as the name check and fails there.
            network = std::make_unique<RoutingNetwork>(server);
            bucket = testBucket(kTestBucket, QStringLiteral("oss.kelvane.example"));
        }
        OssService oss(testAccount(), bucket, network.get());
        try {
            waitForTask(oss.listObjects(QStringLiteral("x/")));
            QFAIL("the listing went through");
        } catch (const OssError &e) {
            // The text is just the statement: the hint, the number of retries and the technical
            // detail are added by FailureHints.
            QCOMPARE(e.text(), said);
            QString line = said + QStringLiteral("（") + hint + QStringLiteral("）");
            if (retries > 0)
                line += QStringLiteral("（已重试 %1 次）").arg(retries);
            // The parts stand in a fixed order: statement, hint, retries if there were any, then
            // the detail. The detail is the network stack's wording and may differ between
            // versions, so it is checked by its opening and closing bracket.
            const QString logged = FailureHints::logText(e);
            QVERIFY2(logged.startsWith(line + QStringLiteral("（详情: ")) &&
                         logged.endsWith(QStringLiteral("）")),
                     qPrintable(logged));
            // Qt's own words, in the log line only.
            QVERIFY2(!e.failure().technical.isEmpty() && e.failure().technical.at(0).isLetter() &&
                         e.failure().technical.at(0).unicode() < 128,
                     qPrintable(e.failure().technical));
        }
        const OssConnectionCheck check = waitForTask(oss.checkConnection());
        QVERIFY(check.failure);
        // The text for the connection check leaves out both the retries and the technical detail,
        // which this exact comparison would reveal.
        QCOMPARE(FailureHints::connectionText(*check.failure), said + QLatin1Char('\n') + hint);
    }

    void missingKeyLeavesLocalFileAlone()
    {
        Fixture f(false);
        QVERIFY(f.started);
        OssService oss = f.service();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("keep.txt"));
        writeFile(path, "mine");
        try {
            waitForTask(oss.downloadFile(QStringLiteral("absent.txt"), path));
            QFAIL("download should fail");
        } catch (const KelvaneError &e) {
            QVERIFY2(e.text().startsWith(QStringLiteral("HTTP 404 NoSuchKey")), qPrintable(e.text()));
        }
        // The error answer has a body of its own, and none of it may reach the file. The target
        // must therefore not be opened for writing before the status is known.
        QCOMPARE(readAll(path), QByteArray("mine"));
    }

    // Several blocks of the upload body, the last one partial, sent whole
    // and byte for byte, with the digest given or computed.
    void bigFileRoundTrip_data() { addTransports(); }
    void bigFileRoundTrip()
    {
        QFETCH(bool, tls);
        Fixture f(tls);
        QVERIFY(f.started);
        OssService oss = f.service();
        // 5,242,880 + 12,345 = 5,255,225 bytes, so the size is not a multiple of a power-of-two
        // block.
        QByteArray big((5 << 20) + 12'345, Qt::Uninitialized);
        // The values step by about 15 from one byte to the next, so a block that is missing,
        // doubled or out of place changes the bytes. The index must be wider than 32 bits:
        // 5,255,224 * 7919 is over 41 thousand million.
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char((i * 7919) >> 9);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.bin"));
        writeFile(path, big);

        // Without a digest the service has to read the file for it before it sends the body; the
        // next call hands over the hex digest. Both paths must store the same bytes.
        waitForTask(oss.uploadFile(path, QStringLiteral("computed.bin")));
        waitForTask(oss.uploadFile(path, QStringLiteral("known.bin"),
                                   QString::fromLatin1(OssService::md5Hash(big).toHex())));
        QCOMPARE(f.server.objectData(kTestBucket, QStringLiteral("computed.bin")),
                 std::optional<QByteArray>(big));
        QCOMPARE(f.server.objectData(kTestBucket, QStringLiteral("known.bin")),
                 std::optional<QByteArray>(big));
    }

    void cutDownloadKeepsExistingFile_data() { addTransports(); }
    void cutDownloadKeepsExistingFile()
    {
        QFETCH(bool, tls);
        Fixture f(tls);
        QVERIFY(f.started);
        OssService oss = f.service();
        QByteArray big(3 << 20, 'r');
        // Marks the start of each 4096-byte block with the block's number modulo 256, so that two
        // neighbouring blocks cannot be exchanged unnoticed.
        for (int i = 0; i < big.size(); i += 4096)
            big[i] = char(i / 4096);
        f.server.putObject(kTestBucket, QStringLiteral("big.bin"), big);
        // One of the three megabytes arrives before the cut. The client has already written part
        // of the body by then, which is the case where the old file could be lost.
        f.server.cutDownloadAfter(QStringLiteral("big.bin"), 1 << 20);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.bin"));
        const QByteArray old = "the user's earlier content";
        writeFile(path, old);
        // The fault stays in force for each try, so the retries cannot rescue this download.
        QVERIFY_THROWS_EXCEPTION(KelvaneError,
                                 waitForTask(oss.downloadFile(QStringLiteral("big.bin"), path)));
        QCOMPARE(readAll(path), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("big.bin")});

        // With the fault gone, the same call replaces the old file. The failure before it has left
        // nothing that stands in the way.
        f.server.clearFaults();
        waitForTask(oss.downloadFile(QStringLiteral("big.bin"), path));
        QCOMPARE(readAll(path), big);
    }

    // A failure that may pass is tried three more times; one that persists
    // fails the upload, and says so.
    void serverErrorFailsUpload()
    {
        Fixture f(false);
        QVERIFY(f.started);
        OssService oss = f.service();
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
        // The fault belongs to the key and does not wear off, unlike failNextRequests, which
        // counts down.
        f.server.failKey(QStringLiteral("a.txt"), 503);
        try {
            waitForTask(oss.uploadFile(dir.filePath(QStringLiteral("a.txt")), QStringLiteral("a.txt")));
            QFAIL("upload should fail");
        } catch (const KelvaneError &e) {
            QVERIFY2(e.text().startsWith(QStringLiteral("HTTP 503")), qPrintable(e.text()));
            QVERIFY2(FailureHints::logText(e).endsWith(QStringLiteral("（已重试 3 次）")),
                     qPrintable(FailureHints::logText(e)));
        }
        // The first try and three more. The object must not exist afterwards, since none of the
        // four was accepted.
        QCOMPARE(f.server.requests().size(), 4);
        QVERIFY(!f.server.objectData(kTestBucket, QStringLiteral("a.txt")));
        f.server.clearRequests();
        // The file cannot be opened, so the failure is local and arises before any request is
        // made.
        QVERIFY_THROWS_EXCEPTION(
            KelvaneError,
            waitForTask(oss.uploadFile(dir.filePath(QStringLiteral("missing")), QStringLiteral("m"))));
        QVERIFY(f.server.requests().isEmpty()); // nothing to send: never tried again
    }

    void testConnection_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("bucketName");
        QTest::addColumn<int>("failStatus");
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<int>("requests");
        QTest::newRow("ok") << "test-secret" << kTestBucket << 0 << 0 << true << 1;
        QTest::newRow("403") << "wrong" << kTestBucket << 0 << 0 << false << 1;
        QTest::newRow("404") << "test-secret"
                             << "missing-bucket" << 0 << 0 << false << 1;
        // Four failures cover the first try and its three retries, so no try gets through and the
        // answer is false after four requests.
        QTest::newRow("503") << "test-secret" << kTestBucket << 503 << 4 << false << 4;
        QTest::newRow("500") << "test-secret" << kTestBucket << 500 << 4 << false << 4;
        // Two failures leave the third try to succeed, so the check reports true after three
        // requests.
        QTest::newRow("503 twice, then an answer") << "test-secret" << kTestBucket << 503 << 2 << true << 3;
    }
    void testConnection()
    {
        QFETCH(QString, secret);
        QFETCH(QString, bucketName);
        QFETCH(int, failStatus);
        QFETCH(int, failures);
        QFETCH(bool, expected);
        QFETCH(int, requests);
        Fixture f(true);
        QVERIFY(f.started);
        if (failures)
            f.server.failNextRequests(failures, failStatus);
        OssService oss(testAccount(secret), testBucket(bucketName), f.network.get());
        QCOMPARE(waitForTask(oss.testConnection()), expected);
        QCOMPARE(f.server.requests().size(), requests);
        // The check asks for one key at most, so its answer stays small however full the bucket
        // is.
        QVERIFY(f.server.requests().last().target == "/?max-keys=1");
    }

    // A service that hands back the marker it was sent would page forever.
    void listingThatCannotGoOnFails_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("error");
        // The first page names marker "a", the second request sends it and gets the same page
        // back. The repetition shows there, so the listing fails after two requests.
        QTest::newRow("marker repeated")
            << QByteArray("<ListBucketResult><IsTruncated>true</IsTruncated><NextMarker>a</NextMarker>"
                          "<Contents><Key>a</Key><ETag>\"X\"</ETag></Contents></ListBucketResult>")
            << 2 << OssService::malformedListingText();
        QTest::newRow("last key repeated")
            << QByteArray("<ListBucketResult><IsTruncated>true</IsTruncated>"
                          "<Contents><Key>a</Key><ETag>\"X\"</ETag></Contents></ListBucketResult>")
            << 2 << OssService::malformedListingText();
        // Truncated, but with nothing to go on from. Ending quietly would pass for a complete
        // empty listing, so it must be an error after this one request.
        QTest::newRow("truncated with neither marker nor key")
            << QByteArray("<ListBucketResult><IsTruncated>true</IsTruncated><NextMarker></NextMarker>"
                          "</ListBucketResult>")
            << 1 << QStringLiteral("The listing is incomplete");
    }
    void listingThatCannotGoOnFails()
    {
        QFETCH(QByteArray, page);
        QFETCH(int, requests);
        QFETCH(QString, error);
        QTcpServer stuck;
        QVERIFY(stuck.listen(QHostAddress::LocalHost));
        QList<QByteArray> targets;
        connect(&stuck, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *socket = stuck.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [&targets, &page, socket] {
                const QByteArray request = socket->readAll();
                // The target is the second word of the request line, as in "GET /?prefix=
                // HTTP/1.1". value(1) gives empty bytes instead of going out of range if the line
                // has fewer words.
                targets << request.split(' ').value(1);
                // The same page is sent whatever marker is asked for. With Content-Length the
                // connection can stay open, so both requests may come over one socket.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                              QByteArray::number(page.size()) + "\r\n\r\n" + page);
            });
        });
        RoutingNetwork network(stuck.serverPort());
        OssService oss(testAccount(), testBucket(), &network);
        try {
            waitForTask(oss.listObjects(QString()));
            QFAIL("the listing should fail");
        } catch (const KelvaneError &e) {
            QVERIFY2(e.text().contains(error), qPrintable(e.text()));
        }
        QCOMPARE(targets.size(), requests);
        // Both two-request rows go on from "a", once taken from NextMarker and once from the last
        // key of the page.
        if (requests == 2)
            QVERIFY(targets[1].endsWith("&marker=a"));
    }

    // No answer the service gives outside a download's body is larger than
    // a few megabytes (a page of a thousand of the longest keys). One that
    // never ends, as a host in front of it may send, is cut off and fails
    // at once, rather than held in memory to its end; a listing page as an
    // error answer alike.
    void endlessAnswerIsCutOff_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("listing page") << QByteArray("200 OK");
        QTest::newRow("error answer") << QByteArray("403 Forbidden");
    }
    void endlessAnswerIsCutOff()
    {
        QFETCH(QByteArray, status);
        constexpr qint64 kEnough = qint64(400) << 20; // far past any answer the service gives
        QTcpServer endless;
        QVERIFY(endless.listen(QHostAddress::LocalHost));
        qint64 sent = 0;
        bool closedByClient = false;
        connect(&endless, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *socket = endless.nextPendingConnection();
            // About one megabyte for each entry, and the root element is never opened or closed,
            // so the client gets no natural end to stop at.
            const QByteArray chunk =
                QByteArray("<Contents><Key>") + QByteArray(1 << 20, 'k') + "</Key></Contents>";
            // One piece of a chunked body: its size in hex, a line break, the bytes and a line
            // break. No total length is announced, so the client cannot refuse the answer by its
            // headers.
            const QByteArray framed = QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
            // Keeps about four pieces waiting in the socket and is called again as bytes leave it.
            // The amount sent thus follows what the client takes, and the server does not queue
            // the whole 400 MB itself.
            const auto more = [socket, framed, &sent] {
                while (socket->bytesToWrite() < 4 * framed.size() && sent < kEnough) {
                    socket->write(framed);
                    sent += framed.size();
                }
                // A zero-sized piece ends the body once the full amount is out. A client that
                // reads everything then comes to an end, and the test fails instead of hanging.
                if (sent >= kEnough && socket->bytesToWrite() == 0)
                    socket->write("0\r\n\r\n");
            };
            connect(socket, &QTcpSocket::readyRead, socket, [socket, status, more] {
                socket->readAll();
                socket->write("HTTP/1.1 " + status +
                              "\r\nContent-Type: application/xml\r\nTransfer-Encoding: chunked\r\n\r\n");
                more();
            });
            connect(socket, &QTcpSocket::bytesWritten, socket, more);
            connect(socket, &QTcpSocket::disconnected, this, [&closedByClient] { closedByClient = true; });
        });
        RoutingNetwork network(endless.serverPort());
        OssService oss(testAccount(), testBucket(), &network);
        try {
            waitForTask(oss.listObjects(QString()));
            QFAIL("the listing should fail");
        } catch (const OssError &e) {
            // Local, because it is the client that ends the transfer and not the service or the
            // connection. OssError is caught before KelvaneError, which would otherwise take it.
            QCOMPARE(e.failure().kind, OssFailure::Kind::Local);
            QVERIFY2(e.text().contains(QStringLiteral("larger than any answer")), qPrintable(e.text()));
        } catch (const KelvaneError &e) {
            QFAIL(qPrintable(e.text()));
        }
        // The client's close reaches the server's socket through the event loop, so it is waited
        // for. On platforms where the peer is not told of it, the amount sent below has to be
        // enough.
        if (TestPlatform::peerSeesAClosedSocket())
            QVERIFY(QTest::qWaitFor([&] { return closedByClient; }));
        // Less than 200 MB had been handed to the socket when the client gave up. The count
        // includes what was still waiting in buffers, so the client itself has read less.
        QVERIFY2(sent < kEnough / 2, qPrintable(QString::number(sent)));
    }

    // Markers that come round again, next or pages later, and pages that
    // are no listing fail the listing at once, never tried again: paging
    // on would never end, and reading on would pass a short listing off
    // as the whole.
    void listingsAreWholeOrFail_data()
    {
        QTest::addColumn<bool>("tls");
        // Each text is split at its first "=": "a=<page>" is the answer to marker "a", and
        // "=<page>" the answer to the request without one.
        QTest::addColumn<QStringList>("pages"); // by marker: "marker=page", the first with no marker
        QTest::addColumn<int>("requests");
        const auto entry = [](const char *key) { return LocalOssServer::ListingEntry{key, {}, 0}; };
        // A page with the given keys that names the marker to go on from. Choosing a marker that
        // was used before closes the circle.
        const auto page = [&](const QList<const char *> &keys, const char *next) {
            QList<LocalOssServer::ListingEntry> entries;
            for (const char *key : keys)
                entries.append(entry(key));
            return QString::fromUtf8(LocalOssServer::listingPage(kTestBucket, entries, next));
        };
        // S3-style pages: truncated, without NextMarker, the last key the marker.
        const auto bare = [](const char *key) {
            return QStringLiteral("<ListBucketResult><IsTruncated>true</IsTruncated><Contents><Key>%1</Key>"
                                  "</Contents></ListBucketResult>")
                .arg(QLatin1String(key));
        };
        // Lists "a" and points to "a". As the first page it is sound, so the client must go on and
        // meet the trouble on the second.
        const QString good = page({"a"}, "a");
        for (const bool tls : {false, true}) {
            const char *t = tls ? "https" : "http";
            QTest::addRow("%s, A then A", t) << tls << QStringList{"=" + good, "a=" + good} << 2;
            // Traced: no marker leads to "a", "a" to "b", and "b" back to "a". The third page
            // names a marker already used, though not the one before it, so comparing with the
            // last marker alone would miss it.
            QTest::addRow("%s, A B A", t)
                << tls << QStringList{"=" + good, "a=" + page({"b"}, "b"), "b=" + page({"c"}, "a")} << 3;
            // The circle closes at "b", three pages after it was first named, and does not include
            // the start. The client has to remember all the markers it has used.
            QTest::addRow("%s, A B C D B", t)
                << tls
                << QStringList{"=" + good, "a=" + page({"b"}, "b"), "b=" + page({"c"}, "c"),
                               "c=" + page({"d"}, "d"), "d=" + page({"e"}, "b")}
                << 5;
            // The same circle without NextMarker: the markers are the last keys, which have to be
            // remembered in the same way.
            QTest::addRow("%s, last keys A B A", t)
                << tls << QStringList{"=" + bare("a"), "a=" + bare("b"), "b=" + bare("a")} << 3;
        }
        // Answers with status 200 that are no complete listing. Several contain a valid part, a
        // key or the closing tag, so finding such a part in the text is not enough to accept the
        // page.
        const QStringList malformed = {
            "<ListBucketResult><IsTruncated>false</IsTruncated><Contents><Key>x</Key>"
            "<Contents><Key>y</Key></Contents></ListBucketResult>",
            "This network needs you to sign in first.</ListBucketResult>",
            "<?xml version=\"1.0\"?><ListAllMyBucketsResult><Contents><Key>x</Key></Contents>"
            "</ListAllMyBucketsResult>",
            "<Error><Code>AccessDenied</Code></Error>",
            "<!DOCTYPE html><html><body>Sign in</body></html>",
            "<ListBucketResult><Contents><Key>x</Key></Contents></ListBucketResult>garbage",
        };
        // In the order of the pages above; the two lists are joined by index.
        const char *names[] = {"unclosed Contents", "no XML ending like a listing",
                               "another root",      "an error body",
                               "a portal's page",   "garbage after the root"};
        // Each page comes once as the first answer and once after a sound page. In the second case
        // the object "a" that was already read must not be returned as a short listing.
        for (qsizetype i = 0; i < malformed.size(); ++i) {
            QTest::addRow("%s, first page", names[i]) << false << QStringList{"=" + malformed.at(i)} << 1;
            QTest::addRow("%s, second page", names[i])
                << true << QStringList{"=" + good, "a=" + malformed.at(i)} << 2;
        }
    }
    void listingsAreWholeOrFail()
    {
        QFETCH(bool, tls);
        QFETCH(QStringList, pages);
        QFETCH(int, requests);
        Fixture f(tls);
        QVERIFY(f.started);
        QHash<QByteArray, QByteArray> byMarker;
        // The second section() takes everything after the first "=", later ones included, so an
        // XML declaration such as version="1.0" stays whole.
        for (const QString &entry : pages)
            byMarker.insert(entry.section(QLatin1Char('='), 0, 0).toUtf8(),
                            entry.section(QLatin1Char('='), 1).toUtf8());
        // A client that pages on for ever is stopped after 50 pages, with a
        // last page that ends the listing: the test then fails, not hangs.
        f.server.serveListing(kTestBucket, [&byMarker](const LocalOssServer::ListingRequest &request) {
            if (request.number >= 50)
                return std::optional<QByteArray>("<ListBucketResult></ListBucketResult>");
            // A marker that the row does not foresee gets an empty, finished listing. A client
            // that goes astray then succeeds, and the test fails at the QFAIL below.
            return std::optional<QByteArray>(byMarker.value(request.marker, "<ListBucketResult/>"));
        });
        OssService oss = f.service();
        try {
            const QList<OssObject> listed = waitForTask(oss.listObjects(QString()));
            QFAIL(qPrintable(QStringLiteral("the listing passed with %1 objects").arg(listed.size())));
        } catch (const KelvaneError &e) {
            QCOMPARE(e.text(), OssService::malformedListingText());
        }
        // The number shows both that the fault is seen on the page where it appears and that no
        // page is asked for twice.
        QCOMPARE(f.server.requests().size(), requests);
        // The server answered 200 throughout, so the failures come from the content of the pages
        // and not from a status.
        for (const RecordedRequest &r : f.server.requests())
            QCOMPARE(r.status, 200);
    }

    // An answer that began as a listing and stops short was cut on its way:
    // it is tried again, and the next try's whole page is read.
    void cutListingPageIsTriedAgain()
    {
        Fixture f(false);
        QVERIFY(f.started);
        const QByteArray whole = LocalOssServer::listingPage(kTestBucket, {{"a.txt", {}, 0}});
        // The cut falls 20 characters from the start of "<Contents>", so 10 characters after that
        // tag and inside the entry. Root element and beginning are right, which sets this page
        // apart from the malformed ones that are not tried again.
        f.server.serveListingPages(kTestBucket, {whole.left(whole.indexOf("<Contents>") + 20), whole});
        OssService oss = f.service();
        const QList<OssObject> listed = waitForTask(oss.listObjects(QString()));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().key, QStringLiteral("a.txt"));
        // The cut answer and the whole one. A listing of one object shows that nothing of the cut
        // page was counted in as well.
        QCOMPARE(f.server.requests().size(), 2);
    }

    // A key may hold line breaks, raw or as references, and references to
    // U+0000; the listing reads it whole (the key rules refuse what no
    // name can hold), from the service's own listing as from a page of
    // the test.
    void keysAreListedWhole_data() { addTransports(); }
    void keysAreListedWhole()
    {
        QFETCH(bool, tls);
        Fixture f(tls);
        QVERIFY(f.started);
        // Written in the order of their bytes, because the listing comes back sorted and is
        // compared with this list as it stands.
        const QStringList keys = {QStringLiteral("notes\nline.txt"), QStringLiteral("p/crlf\r\n.txt"),
                                  QStringLiteral("p/z\n")};
        for (const QString &key : keys)
            f.server.putObject(kTestBucket, key, key.toUtf8());
        OssService oss = f.service();
        QStringList listed;
        for (const OssObject &object : waitForTask(oss.listObjects(QString())))
            listed << object.key;
        QCOMPARE(listed, keys);
        // Two of the three keys begin with "p/", and a line break at the very end of a key must
        // not make it drop out.
        QCOMPARE(waitForTask(oss.listObjects(QStringLiteral("p/"))).size(), 2);
        QVERIFY(f.server.requests().first().status == 200);

        // Written as references, and one a page's last key and marker.
        f.server.serveListingPages(
            kTestBucket,
            {LocalOssServer::listingPage(kTestBucket, {{"a&#10;b", {}, 0}}, "a&#10;b"),
             LocalOssServer::listingPage(kTestBucket, {{"c&#13;&#10;d", {}, 0}, {"x&#0;tail", {}, 0}})});
        f.server.clearRequests();
        listed.clear();
        // Goes over two pages: the first is truncated and names the marker "a&#10;b", the second
        // ends the listing.
        for (const OssObject &object : waitForTask(oss.listObjects(QString())))
            listed << object.key;
        // U+0000 stands in the middle of the last key, so a reader that treated it as the end of
        // the text would give just "x".
        QCOMPARE(listed, QStringList({QStringLiteral("a\nb"), QStringLiteral("c\r\nd"),
                                      QStringLiteral("x") + QChar(0) + QStringLiteral("tail")}));
        // The reference in the marker is resolved first and the result encoded for the query:
        // "a&#10;b" becomes a line break between "a" and "b", then "a%0Ab". Sending the reference
        // as it was written would ask for another key.
        QVERIFY(f.server.requests().at(1).target.endsWith("&marker=a%0Ab"));
    }

    void keysWithDotSegmentsAreNeverSent()
    {
        // The network stack would send "p/x/./y.txt" as "p/x/y.txt": another
        // object, or a signature that cannot match.
        Fixture f(false);
        QVERIFY(f.started);
        // Both "p/x/./y.txt" and "p/q/../x/y.txt" shorten to this key. It exists, so a request
        // that was shortened on the way would find it, or overwrite it, instead of failing.
        f.server.putObject(kTestBucket, QStringLiteral("p/x/y.txt"), "another object");
        OssService oss = f.service();
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("up.txt")), "up");
        for (const QString &key :
             {QStringLiteral("p/x/./y.txt"), QStringLiteral("p/q/../x/y.txt"), QStringLiteral("./y.txt")}) {
            QVERIFY_THROWS_EXCEPTION(
                KelvaneError, waitForTask(oss.downloadFile(key, dir.filePath(QStringLiteral("down.txt")))));
            QVERIFY_THROWS_EXCEPTION(
                KelvaneError, waitForTask(oss.uploadFile(dir.filePath(QStringLiteral("up.txt")), key)));
        }
        // The keys are refused before anything is sent, for downloads and uploads alike. An error
        // answer from the server would not do.
        QVERIFY(f.server.requests().isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("down.txt"))));
        QCOMPARE(f.server.objectData(kTestBucket, QStringLiteral("p/x/y.txt")).value_or("<none>"),
                 "another object");
    }

    // A bucket's own domain: every request goes to that host, still signed
    // for the bucket, over HTTPS with the domain's own certificate.
    void customDomainIsWhereRequestsGo()
    {
        Fixture f(true);
        QVERIFY(f.started);
        f.server.addCustomDomain(QStringLiteral("files.oss.test"), kTestBucket);
        BucketConfig config = testBucket();
        config.customDomain = QStringLiteral("files.oss.test");
        OssService oss(testAccount(), config, f.network.get());
        // The base address is the domain alone, without the bucket's name, because the domain
        // already stands for the bucket.
        QCOMPARE(oss._baseUrl(), QStringLiteral("https://files.oss.test"));
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("up.txt")), "through the domain");

        waitForTask(oss.uploadFile(dir.filePath(QStringLiteral("up.txt")), QStringLiteral("docs/up.txt")));
        const auto listed = waitForTask(oss.listObjects(QStringLiteral("docs/")));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().key, QStringLiteral("docs/up.txt"));
        waitForTask(
            oss.downloadFile(QStringLiteral("docs/up.txt"), dir.filePath(QStringLiteral("down.txt"))));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("down.txt"))), QByteArray("through the domain"));
        QVERIFY(waitForTask(oss.testConnection()));
        for (const RecordedRequest &r : f.server.requests()) {
            QCOMPARE(r.header("Host"), QByteArray("files.oss.test"));
            QCOMPARE(r.status, 200); // the server checked each signature against /test-bucket/...
        }
        // The path is just the key. The bucket's name belongs to what is signed, not to what is
        // asked for.
        QCOMPARE(f.server.requests().at(0).target, QByteArray("/docs/up.txt"));

        config.customDomain = QStringLiteral("nobody.oss.test"); // names no bucket
        OssService stray(testAccount(), config, f.network.get());
        // The request still reaches the test server, which knows no bucket by that name and
        // answers 404. testConnection turns it into false, while checkConnection keeps the reason.
        QCOMPARE(waitForTask(stray.testConnection()), false);
        const OssConnectionCheck check = waitForTask(stray.checkConnection());
        QVERIFY(check.failure);
        QCOMPARE(check.failure->summary(), QStringLiteral("HTTP 404 NoSuchBucket"));
    }

    void testConnectionWithoutAnswer()
    {
        // testConnection must answer false and not throw, both when nobody listens and when the
        // address cannot be built.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        // The port was free a moment ago and is closed again, so the connection to it is refused.
        closed.close();
        RoutingNetwork unreachable(port);
        OssService refused(testAccount(), testBucket(), &unreachable);
        QCOMPARE(waitForTask(refused.testConnection()), false);

        // No network manager is passed. The endpoint contains a space and a "?", so it gives no
        // usable host name.
        OssService malformed(testAccount(), testBucket(kTestBucket, QStringLiteral("bad host/&?")));
        QCOMPARE(waitForTask(malformed.testConnection()), false);
    }

    // A host in front of the bucket answers with a redirect to another
    // host: every kind of request fails with the status and the hint, is
    // not tried again, and nothing (no connection even) reaches the other
    // host; the local file and the bucket's object stay as they were.
    void redirectsAreNeverFollowed_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        for (const bool tls : {false, true}) {
            // Ten operations with four statuses over two transports make 80 rows. Those that begin
            // with "own connection" send the body outside the access manager, which handles
            // redirects by rules of its own.
            for (const char *operation : {"put", "initiate", "part", "complete", "get", "head", "list",
                                          "connection test", "own connection: put", "own connection: part"}) {
                for (const int status : {301, 302, 307, 308})
                    QTest::addRow("%s, %s, %d", tls ? "https" : "http", operation, status)
                        << tls << QString::fromLatin1(operation) << status;
            }
        }
    }
    void redirectsAreNeverFollowed()
    {
        QFETCH(bool, tls);
        QFETCH(QString, operation);
        QFETCH(int, status);
        // The body written on a connection of its own takes no redirect either.
        const TransferTuning before = TransferTuning::defaults();
        // The guard also runs when a failed check returns early. Without it, the tests that follow
        // would upload with this row's tuning.
        const auto restore = qScopeGuard([before] { TransferTuning::setDefaults(before); });
        const bool ownConnection = operation.startsWith(QLatin1String("own connection: "));
        if (ownConnection) {
            // "own connection: put" becomes "put", so that both paths share the steps below. The
            // flag was taken from the full name before.
            operation = operation.section(QStringLiteral(": "), 1);
            TransferTuning direct = before;
            // From a size of 0 on, each body takes its own connection, so the 200 KB used here
            // does too.
            direct.directUploadFrom = 0;
            TransferTuning::setDefaults(direct);
        }
        Fixture f(tls);
        QVERIFY(f.started);
        // Stands for the host the redirect points to. It uses the same transport as the bucket, so
        // it could really be reached if the client followed.
        RecordingListener other(tls);
        QVERIFY2(other.start(), qPrintable(other.errorString()));
        OssService oss = f.service();
        OssMultipart multipart(&oss);
        QTemporaryDir dir;
        const QString upPath = dir.filePath(QStringLiteral("up.bin"));
        const QString downPath = dir.filePath(QStringLiteral("down.txt"));
        const QByteArray body(200 * 1024, 'u');
        writeFile(upPath, body);
        writeFile(downPath, "the local file");
        const QString key = QStringLiteral("k.bin");
        f.server.putObject(kTestBucket, key, "the bucket's");
        // The raw 16 bytes, as uploadPart takes them; uploadFile takes the digest as hex text.
        const QByteArray md5 = QCryptographicHash::hash(body, QCryptographicHash::Md5);
        // Gives uploadPart a newly opened file on each call. On failure it returns null and puts
        // the reason into *error.
        const OssMultipart::FileOpener open = [upPath](QString *error) -> std::unique_ptr<QFile> {
            auto file = std::make_unique<QFile>(upPath);
            if (!file->open(QIODevice::ReadOnly)) {
                *error = file->errorString();
                return nullptr;
            }
            return file;
        };
        // The steps before the one redirected reach the bucket.
        QString uploadId;
        QList<OssPart> parts;
        // A part needs an upload to belong to, and completing needs a part as well. Both are made
        // while the server still answers normally.
        if (operation == QLatin1String("part") || operation == QLatin1String("complete"))
            uploadId = waitForTask(multipart.initiate(key, QStringLiteral("application/octet-stream")));
        if (operation == QLatin1String("complete"))
            parts << waitForTask(multipart.uploadPart(key, uploadId, 1, upPath, open, 0, body.size(), md5));
        // Switched on after the preparing steps, and the record is cleared, so the single request
        // counted below is the one that was redirected.
        f.server.redirectRequests(status, other.baseUrl());
        f.server.clearRequests();

        std::optional<OssFailure> failure;
        QString shown;
        try {
            if (operation == QLatin1String("put"))
                waitForTask(oss.uploadFile(upPath, key));
            else if (operation == QLatin1String("initiate"))
                waitForTask(multipart.initiate(key, QStringLiteral("application/octet-stream")));
            else if (operation == QLatin1String("part"))
                waitForTask(multipart.uploadPart(key, uploadId, 1, upPath, open, 0, body.size(), md5));
            else if (operation == QLatin1String("complete"))
                waitForTask(multipart.complete(key, uploadId, parts));
            else if (operation == QLatin1String("get"))
                waitForTask(oss.downloadFile(key, downPath));
            else if (operation == QLatin1String("head"))
                waitForTask(oss.headObject(key));
            else if (operation == QLatin1String("list"))
                waitForTask(oss.listObjects({}));
            // The connection check hands its failure back, while the other operations throw. Any
            // of them that arrives here has gone through, which is the QFAIL.
            if (operation == QLatin1String("connection test")) {
                const OssConnectionCheck check = waitForTask(oss.checkConnection());
                failure = check.failure;
                if (failure)
                    shown = FailureHints::connectionText(*failure);
            } else {
                QFAIL("the request should fail");
            }
        } catch (const OssError &e) {
            failure = e.failure();
            shown = FailureHints::logText(e);
        }
        QVERIFY(failure);
        QCOMPARE(failure->kind, OssFailure::Kind::Service);
        QCOMPARE(failure->status, status);
        // A redirect is an answer and not a passing trouble, so it is not tried again, as the
        // single recorded request also shows.
        QCOMPARE(failure->retries, 0);
        const QString hint = QStringLiteral("服务器要求重定向到其他地址：请检查区域、Endpoint 或自定义域名");
        QVERIFY2(shown.startsWith(QStringLiteral("HTTP %1").arg(status)) && shown.contains(hint),
                 qPrintable(shown));

        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(f.server.requests().first().status, status);
        // Only the access manager names the connection.
        QCOMPARE(f.server.requests().first().header("Connection").isEmpty(), ownConnection);
        // Connections are counted as well as requests, since merely opening one would tell the
        // other host that the client had followed.
        QCOMPARE(other.connections(), 0);
        QVERIFY(other.received().isEmpty());
        QCOMPARE(readAll(downPath), QByteArray("the local file"));
        // No temporary file remains next to the two that the test wrote.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList({QStringLiteral("down.txt"), QStringLiteral("up.bin")}));
        QCOMPARE(f.server.objectData(kTestBucket, key).value_or("<none>"), QByteArray("the bucket's"));
    }

    // A big body's PUT goes on a connection of its own, a small one through
    // the access manager; on either, the service's refusal of a body that is
    // not its digest, a failure that may pass, a connection cut under the
    // body, a server that goes silent and a cancellation end as they do.
    void uploadPathsBehaveAlike_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QString>("fault");
        for (const bool tls : {false, true}) {
            for (const bool direct : {true, false}) {
                // Six faults on two paths over two transports make 24 rows.
                for (const char *fault : {"none", "wrong digest", "503 twice", "cut", "silent", "cancelled"})
                    QTest::addRow("%s, %s, %s", tls ? "https" : "http",
                                  direct ? "own connection" : "access manager", fault)
                        << tls << direct << QString::fromLatin1(fault);
            }
        }
    }
    void uploadPathsBehaveAlike()
    {
        QFETCH(bool, tls);
        QFETCH(bool, direct);
        QFETCH(QString, fault);
        const TransferTuning before = TransferTuning::defaults();
        const auto restore = qScopeGuard([before] { TransferTuning::setDefaults(before); });
        TransferTuning tuning = before;
        // Bodies from 1,048,576 bytes on get their own connection: the large one has 3,145,745
        // bytes, the small one 700,000. In blocks of 256 KB the large one is twelve full blocks
        // and a last one of 17 bytes.
        tuning.directUploadFrom = 1 << 20;
        tuning.uploadBlock = 256 << 10;
        TransferTuning::setDefaults(tuning);
        Fixture f(tls);
        QVERIFY(f.started);
        // Declared before the service, which is given its address, so it is destroyed after it.
        Cancellation cancellation;
        OssService oss(testAccount(), testBucket(), f.network.get(), &cancellation);
        OssTimings timings = oss.timings();
        timings.stall = std::chrono::milliseconds(300);
        oss.setTimings(timings);
        // Above the size from which bodies go on their own connection, or below.
        QByteArray body(direct ? (3 << 20) + 17 : 700'000, Qt::Uninitialized);
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char((i * 131) >> 7);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("up.bin"));
        writeFile(path, body);
        const QString key = QStringLiteral("up.bin");
        QString md5 = QString::fromLatin1(OssService::md5Hash(body).toHex());
        // A well-formed digest of other bytes. The service uses the digest it is given, so the
        // mismatch is found by the server.
        if (fault == QLatin1String("wrong digest"))
            md5 = QString::fromLatin1(OssService::md5Hash("another body").toHex());
        else if (fault == QLatin1String("503 twice"))
            f.server.failNextRequests(2, 503);
        else if (fault == QLatin1String("cut"))
            f.server.cutUploadAfter(key, body.size() / 2);
        else if (fault == QLatin1String("silent") || fault == QLatin1String("cancelled"))
            f.server.setLatencyMs(fault == QLatin1String("silent") ? 2000 : 5000);
        // The cancellation comes after 200 ms, before the stall limit of 300 ms. Later, the
        // transfer would end as timed out and not as stopped.
        if (fault == QLatin1String("cancelled"))
            QTimer::singleShot(200, &cancellation, &Cancellation::cancel);

        QElapsedTimer clock;
        clock.start();
        std::optional<OssFailure> failure;
        try {
            waitForTask(oss.uploadFile(path, key, md5));
        } catch (const OssError &e) {
            failure = e.failure();
        }
        QList<int> statuses;
        for (const RecordedRequest &r : f.server.requests()) {
            // The access manager names the connection Keep-Alive; our own
            // writer leaves it to HTTP/1.1's default.
            QCOMPARE(r.header("Connection").isEmpty(), direct);
            statuses << r.status;
        }
        if (fault == QLatin1String("none") || fault == QLatin1String("503 twice")) {
            QVERIFY2(!failure, qPrintable(failure->text()));
            QCOMPARE(f.server.objectData(kTestBucket, key), std::optional<QByteArray>(body));
            const QList<int> expected =
                fault == QLatin1String("none") ? QList<int>{200} : QList<int>{503, 503, 200};
            QCOMPARE(statuses, expected);
            return;
        }
        QVERIFY(failure);
        // Whatever ended the upload, no object may exist, in particular none with the half body
        // that arrived before the cut.
        QVERIFY(!f.server.objectData(kTestBucket, key));
        if (fault == QLatin1String("wrong digest")) {
            QCOMPARE(failure->status, 400);
            QCOMPARE(failure->code, QStringLiteral("InvalidDigest"));
            // The same body with the same digest would be refused again, so this failure is not
            // retried, unlike the cut and the silence below.
            QCOMPARE(failure->retries, 0);
            QCOMPARE(statuses, QList<int>{400});
        } else if (fault == QLatin1String("cut")) {
            QCOMPARE(failure->kind, OssFailure::Kind::Transport);
            // The cut applies to each try of this key, so the three retries are used up.
            QCOMPARE(failure->retries, 3);
        } else if (fault == QLatin1String("silent")) {
            QCOMPARE(failure->kind, OssFailure::Kind::TimedOut);
            // The text states the limit that was set on this service, 300 ms, as 0.3 seconds.
            QCOMPARE(failure->detail, QStringLiteral("传输停滞：0.3 秒内没有收发任何数据"));
            QCOMPARE(failure->retries, 3);
        } else {
            QCOMPARE(failure->kind, OssFailure::Kind::Stopped);
            QCOMPARE(failure->retries, 0);
            // The server would answer after five seconds. An end within three shows that the
            // cancellation broke off the wait.
            QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        }
    }

    // The digests of a download run beside it from the first sizeable body
    // on; a body damaged on the way is refused all the same, by its CRC-64
    // or, for an object without one, by its MD5, and the user's file stays.
    void damagedDownloadIsRefused_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("withCrc");
        for (const bool tls : {false, true}) {
            // One body of 100,000 bytes and one of 6 MB, each with and without a CRC-64 and over
            // both transports, make eight rows.
            for (const qsizetype size : {qsizetype(100'000), qsizetype(6 << 20)}) {
                for (const bool withCrc : {true, false})
                    QTest::addRow("%s, %lld bytes, %s", tls ? "https" : "http", qlonglong(size),
                                  withCrc ? "CRC-64" : "MD5 only")
                        << tls << size << withCrc;
            }
        }
    }
    void damagedDownloadIsRefused()
    {
        QFETCH(bool, tls);
        QFETCH(qsizetype, size);
        QFETCH(bool, withCrc);
        Fixture f(tls);
        QVERIFY(f.started);
        OssService oss = f.service();
        QByteArray body(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char((i * 7919) >> 9);
        const QString key = QStringLiteral("d.bin");
        f.server.putObject(kTestBucket, key, body);
        // Without the CRC-64 the client has just the MD5 that the ETag names to compare the body
        // with.
        if (!withCrc)
            f.server.dropCrc64(kTestBucket, key);
        // The fault is 1000 bytes before the end, at 99,000 for the small body. Nearly all of it
        // has been taken in by then, and the length is right, so just a digest over the whole body
        // can find it.
        f.server.damageDownloadAt(key, size - 1000);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.bin"));
        writeFile(path, "the user's");
        try {
            waitForTask(oss.downloadFile(key, path));
            QFAIL("a damaged body was taken");
        } catch (const KelvaneError &e) {
            // The message names the digest that did not match, which shows that the intended one
            // of the two was used.
            const QString expected = DownloadTargetSink::mismatchText() +
                                     QStringLiteral(": the body that arrived has ") +
                                     (withCrc ? QStringLiteral("CRC-64 ") : QStringLiteral("MD5 "));
            QVERIFY2(e.text().startsWith(expected), qPrintable(e.text()));
        }
        QCOMPARE(readAll(path), QByteArray("the user's"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("d.bin")});
        // Object and path are the same as before, so the success shows that the refusal was due to
        // the damage alone.
        f.server.clearFaults();
        waitForTask(oss.downloadFile(key, path));
        QCOMPARE(readAll(path), body);
    }

    // Bodies one after the other take the connection the one before left
    // (the parts of an upload); one the server dropped while it was kept
    // is replaced by a new one, and the body goes whole, not as a retry.
    void keptConnectionCarriesTheNextBody_data()
    {
        QTest::addColumn<bool>("dropsKept");
        QTest::newRow("server keeps it") << false;
        QTest::newRow("server drops it") << true;
    }
    void keptConnectionCarriesTheNextBody()
    {
        QFETCH(bool, dropsKept);
        const TransferTuning before = TransferTuning::defaults();
        const auto restore = qScopeGuard([before] { TransferTuning::setDefaults(before); });
        TransferTuning tuning = before;
        // Each body goes on a connection of its own making, since this test is about how the
        // client reuses those.
        tuning.directUploadFrom = 0;
        TransferTuning::setDefaults(tuning);
        KeepAliveServer server(dropsKept);
        QVERIFY(server.start());
        RoutingNetwork network(server.port());
        OssService oss(testAccount(), testBucket(), &network);
        // Not as a retry: there are none.
        OssTimings timings = oss.timings();
        // With no retries allowed, a body that was sent again as a retry would fail the upload.
        // Replacing a dropped connection must happen without using one up.
        timings.retries = 0;
        oss.setTimings(timings);
        QTemporaryDir dir;
        for (int i = 0; i < 3; ++i) {
            // Lengths of 400,000, 400,001 and 400,002 bytes with a different letter each, so bytes
            // left from one body would spoil the length or the digest of the next.
            const QByteArray body = QByteArray(400'000 + i, char('a' + i));
            const QString path = dir.filePath(QStringLiteral("%1.bin").arg(i));
            writeFile(path, body);
            const OssUploaded uploaded =
                waitForTask(oss.uploadFile(path, QStringLiteral("%1.bin").arg(i),
                                           QString::fromLatin1(OssService::md5Hash(body).toHex())));
            // The server builds the ETag from the Content-MD5 it received, in upper-case hex and
            // quotes. The client gives it in lower case and without them.
            QCOMPARE(uploaded.etag, QString::fromLatin1(OssService::md5Hash(body).toHex()));
        }
        QCOMPARE(server.answered, 3);
        // When the server drops, the second body begins on the first connection, loses it and
        // opens another, and so does the third: 1 + 1 + 1 = 3. When it keeps, one connection
        // carries all three.
        QCOMPARE(server.connections, dropsKept ? 3 : 1);
    }
};

// Runs the tests with a QCoreApplication: sockets and timers need its event loop, but no display
// is needed. The .moc file is included below because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestOssService)
#include "tst_ossservice.moc"
