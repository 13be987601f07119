// The operations of an upload in parts, over real sockets (HTTP and HTTPS)
// to the local OSS-compatible server.

#include "localossserver.h"
#include "routingnetwork.h"
#include "services/files/crc64digest.h"
#include "services/oss/ossmultipart.h"
#include "taskwait.h"
#include "testrecords.h"
#include "utils/error.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

} // namespace

// Drives one upload in parts through its whole life, then the two listings that have to follow
// pages. Each test builds its own server, network, OssService and OssMultipart, so no upload
// carries over from one test to the next. The first two tests talk to LocalOssServer and compare
// what the client reports with what the server holds or was asked. The last one answers from a
// bare QTcpServer with hand-written XML, because it needs pages that never come to an end.
class TestOssMultipart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void partsBecomeOneObject_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

    // Begins an upload, sends four parts, lists them, completes the upload and then checks the
    // stored object, its ETag and its CRC-64. The same upload id runs through all of these steps,
    // and the later checks rely on it being finished by then.
    void partsBecomeOneObject()
    {
        QFETCH(bool, tls);
        LocalOssServer server(LocalOssServer::Options{.tls = tls});
        QVERIFY(server.start());
        // Declared after the server and before the service, which keeps only the raw pointer:
        // destruction runs in reverse, so the network outlives its users.
        std::unique_ptr<QNetworkAccessManager> network(createRoutingNetwork(server));
        OssService oss(testAccount(), testBucket(), network.get());
        OssMultipart multipart(&oss);

        constexpr qint64 kPart = 128 * 1024;
        // Three full parts and a short one: 3 * 131072 + 1000 = 394216 bytes. The size divides by
        // 4, so the 98554 random words below fill every byte and nothing stays uninitialized. The
        // fixed seed gives the same data on each run.
        QByteArray data(3 * kPart + 1000, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.bin"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(data), data.size());
        out.close();
        // Each call opens a fresh QFile, so parts do not share a read position. The path is
        // captured by value, and a failed open is told by a null pointer with the reason in
        // *error.
        const OssMultipart::FileOpener open = [path](QString *error) -> std::unique_ptr<QFile> {
            auto file = std::make_unique<QFile>(path);
            if (!file->open(QIODevice::ReadOnly)) {
                *error = file->errorString();
                return nullptr;
            }
            return file;
        };
        const QString key = QStringLiteral("v/big.bin");
        const QString id = waitForTask(multipart.initiate(key, QStringLiteral("video/mp4")));
        QVERIFY(!id.isEmpty());

        QList<OssPart> sent;
        QByteArray md5s;
        // Sent out of order: the list puts them right.
        for (const int number : {2, 4, 1, 3}) {
            // Part numbers start at 1 and offsets at 0. Part 4 starts at 393216, where mid() finds
            // only 1000 bytes left, so bytes.size() and not kPart is passed as the length.
            const qint64 offset = (number - 1) * kPart;
            const QByteArray bytes = data.mid(offset, kPart);
            const QByteArray md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
            const OssPart part =
                waitForTask(multipart.uploadPart(key, id, number, path, open, offset, bytes.size(), md5));
            QCOMPARE(part.etag, QString::fromLatin1(md5.toHex()));
            QCOMPARE(part.size, bytes.size());
            sent.append(part);
        }
        // A wrong digest is refused by the service, never stored.
        QVERIFY_THROWS_EXCEPTION(
            OssError, waitForTask(multipart.uploadPart(key, id, 5, path, open, 0, 100, QByteArray(16, 'x'))));
        // Still four: the refused part 5 must not show up here.
        QList<OssPart> listed = waitForTask(multipart.listParts(key, id));
        QCOMPARE(listed.size(), 4);
        // The listing is expected in order of part number, while sent is in the order 2, 4, 1, 3.
        // Sorting it makes the comparison by index valid, and gives complete() and the MD5 chain
        // below ascending parts.
        std::sort(sent.begin(), sent.end(),
                  [](const OssPart &a, const OssPart &b) { return a.number < b.number; });
        for (qsizetype i = 0; i < listed.size(); ++i) {
            QCOMPARE(listed.at(i).number, sent.at(i).number);
            QCOMPARE(listed.at(i).etag, sent.at(i).etag);
            QCOMPARE(listed.at(i).size, sent.at(i).size);
            // The 16 raw bytes of each MD5 are joined, not their hex text, since the ETag of the
            // whole object is computed from those.
            md5s += QByteArray::fromHex(sent.at(i).etag.toLatin1());
        }

        const OssUploaded done = waitForTask(multipart.complete(key, id, sent));
        // An object that is missing reads as empty here and so fails the comparison.
        QCOMPARE(server.objectData(QStringLiteral("test-bucket"), key).value_or(QByteArray()), data);
        // MD5 over the 4 * 16 = 64 joined bytes, in hex, followed by a dash and the number of
        // parts. It is not the MD5 of the object's content.
        const QString etag =
            QString::fromLatin1(QCryptographicHash::hash(md5s, QCryptographicHash::Md5).toHex()) +
            QStringLiteral("-4");
        QCOMPARE(done.etag, etag);
        Crc64Digest crc;
        crc.addData(data.constData(), data.size());
        QCOMPARE(done.crc64, std::optional<quint64>(crc.result()));
        QVERIFY(server.multipartUploads(QStringLiteral("test-bucket")).isEmpty());

        // Gone once completed: listing it says so, aborting it is no failure.
        try {
            waitForTask(multipart.listParts(key, id));
            QFAIL("a completed upload was listed");
        } catch (const std::exception &e) {
            QVERIFY2(OssMultipart::isNoSuchUpload(e), e.what());
        }
        waitForTask(multipart.abort(key, id));

        // An upload begun and aborted leaves nothing behind.
        const QString other = waitForTask(multipart.initiate(key, QStringLiteral("video/mp4")));
        QCOMPARE(server.multipartUploads(QStringLiteral("test-bucket")).size(), 1);
        waitForTask(multipart.abort(key, other));
        QVERIFY(server.multipartUploads(QStringLiteral("test-bucket")).isEmpty());
    }

    // Every unfinished upload under the prefix, whoever began it, over
    // pages that the service cuts at 1000 and continues by key and upload
    // id: two uploads on one key straddle the cut.
    void unfinishedUploadsAreListedUnderThePrefix()
    {
        LocalOssServer server;
        QVERIFY(server.start());
        std::unique_ptr<QNetworkAccessManager> network(createRoutingNetwork(server));
        OssService oss(testAccount(), testBucket(), network.get());
        OssMultipart multipart(&oss);
        QList<std::pair<QString, QString>> begun;
        for (int i = 0; i < 999; ++i) {
            // Padded to four digits, p/f0000.bin to p/f0998.bin, so that the order of the names is
            // also the order in which they were begun. The final comparison with begun depends on
            // that.
            const QString key = QStringLiteral("p/f%1.bin").arg(i, 4, 10, QLatin1Char('0'));
            begun.append({key, waitForTask(multipart.initiate(key, QStringLiteral("video/mp4")))});
        }
        for (int i = 0; i < 2; ++i)
            begun.append({QStringLiteral("p/z &amp; <two>.bin"),
                          waitForTask(multipart.initiate(QStringLiteral("p/z &amp; <two>.bin"),
                                                         QStringLiteral("video/mp4")))});
        waitForTask(multipart.initiate(QStringLiteral("q/outside.bin"), QStringLiteral("video/mp4")));
        // Forgets the 1002 initiate requests, so that only those of the listing are counted below.
        server.clearRequests();

        const QList<OssListedUpload> listed = waitForTask(multipart.listUploads(QStringLiteral("p/")));

        QList<std::pair<QString, QString>> found;
        for (const OssListedUpload &upload : listed) {
            found.append({upload.key, upload.uploadId});
            QVERIFY(upload.initiated.isValid());
        }
        QCOMPARE(found, begun);
        const QList<RecordedRequest> requests = server.requests();
        QCOMPARE(requests.size(), 2);
        QVERIFY2(requests.at(1).target.contains("key-marker=p%2Fz%20%26amp%3B%20%3Ctwo%3E.bin"),
                 requests.at(1).target.constData());
        // Index 999 is the first of the two uploads on the shared key, the 1000th entry and so the
        // last on page one. The key alone could not tell the second page which of the two was
        // already listed.
        QVERIFY2(requests.at(1).target.contains("upload-id-marker=" + begun.at(999).second.toLatin1()),
                 requests.at(1).target.constData());
    }

    // An upload holds parts 1 to 10,000 and no more. A part listing that
    // goes on past them (as a host in front of the service may make it, a
    // part further each page, or the same parts again) fails at once
    // rather than paging on and gathering parts without end.
    void partListingEndsWithTheLastPartNumber_data()
    {
        QTest::addColumn<int>("partsPerPage");
        QTest::addColumn<int>("step"); // from one page's marker to the next
        QTest::addColumn<int>("requests");
        // The markers asked for are 0, 4999 and 9998. The third page holds part 9999, still
        // allowed, but points on to 14997, so a fourth request must not follow.
        QTest::newRow("past part 10000") << 1 << 4999 << 3;
        // Page n holds parts n to n + 999, so the numbers stay far below the limit and only the
        // count can stop it: ten pages give exactly 10000 parts, the eleventh goes over.
        QTest::newRow("more parts than an upload holds") << 1000 << 1 << 11;
    }
    void partListingEndsWithTheLastPartNumber()
    {
        QFETCH(int, partsPerPage);
        QFETCH(int, step);
        QFETCH(int, requests);
        QTcpServer endless;
        QVERIFY(endless.listen(QHostAddress::LocalHost));
        int asked = 0;
        connect(&endless, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *socket = endless.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                const QByteArray request = socket->readAll();
                const QByteArray target = request.split(' ').value(1);
                const qsizetype at = target.indexOf("part-number-marker=");
                // The first request carries no marker and counts as 0. The 19 skipped is the
                // length of "part-number-marker=".
                const int marker = at < 0 ? 0 : target.mid(at + 19).split('&').value(0).toInt();
                ++asked;
                // A test that pages on is stopped after 100 pages.
                const bool more = asked < 100;
                QByteArray page = "<ListPartsResult><IsTruncated>" + QByteArray(more ? "true" : "false") +
                                  "</IsTruncated><NextPartNumberMarker>" + QByteArray::number(marker + step) +
                                  "</NextPartNumberMarker>";
                for (int i = 1; i <= partsPerPage; ++i)
                    page += "<Part><PartNumber>" + QByteArray::number(marker + i) +
                            "</PartNumber><ETag>\"X\"</ETag><Size>1</Size></Part>";
                page += "</ListPartsResult>";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                              QByteArray::number(page.size()) + "\r\n\r\n" + page);
            });
        });
        RoutingNetwork network(endless.serverPort());
        OssService oss(testAccount(), testBucket(), &network);
        OssMultipart multipart(&oss);
        try {
            const QList<OssPart> parts =
                waitForTask(multipart.listParts(QStringLiteral("big.bin"), QStringLiteral("U1")));
            // Reached when the listing returns normally, as it would after the hundredth page says
            // it is the last.
            QFAIL(qPrintable(QStringLiteral("the listing passed with %1 parts").arg(parts.size())));
        } catch (const KelvaneError &e) {
            // The limit has to be named in the message, so that some other failure, such as a
            // broken reply, does not pass for this one.
            QVERIFY2(e.text().contains(QStringLiteral("10000")), qPrintable(e.text()));
        }
        // Shows that it stopped at the very page that broke the limit, neither earlier nor later.
        QCOMPARE(asked, requests);
    }
};

QTEST_GUILESS_MAIN(TestOssMultipart)
#include "tst_ossmultipart.moc"
