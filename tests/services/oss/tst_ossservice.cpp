#include "localossserver.h"
#include "services/oss/ossservice.h"
#include "taskwait.h"
#include "utils/error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QStandardPaths>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kBucket = QStringLiteral("test-bucket");
const QString kEndpoint = QStringLiteral("oss-cn-hangzhou.aliyuncs.com");

AccountModel account(const QString &secret = QStringLiteral("test-secret"))
{
    return AccountModel{QStringLiteral("a"), QStringLiteral("n"), QStringLiteral("LTAItestkey"), secret, {}};
}

BucketConfig bucket(const QString &name = kBucket, const QString &endpoint = kEndpoint)
{
    return BucketConfig{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("n"), name, endpoint,
                        QStringLiteral("cn-hangzhou"), {}};
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Sends every request to one fixed local port, whatever its host.
class FixedPortNetwork : public QNetworkAccessManager
{
public:
    explicit FixedPortNetwork(quint16 port) : m_port(port) {}

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override
    {
        QNetworkRequest routed(request);
        QUrl url = request.url();
        url.setScheme(QStringLiteral("http"));
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(m_port);
        routed.setUrl(url);
        return QNetworkAccessManager::createRequest(op, routed, data);
    }

private:
    quint16 m_port;
};
} // namespace

class TestOssService : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        explicit Fixture(bool tls) : server(LocalOssServer::Options{.tls = tls})
        {
            started = server.start();
            network.reset(createRoutingNetwork(server));
        }
        OssService service(const QString &secret = QStringLiteral("test-secret"))
        {
            return OssService(account(secret), bucket(), network.get());
        }
        LocalOssServer server;
        std::unique_ptr<QNetworkAccessManager> network;
        bool started = false;
    };

    static void addTransports()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

private Q_SLOTS:
    void dateIsRfc1123InUtc()
    {
        const QDateTime t(QDate(2024, 3, 5), QTime(8, 9, 10), QTimeZone(QByteArray("Asia/Shanghai")));
        QCOMPARE(OssService::_formatDate(t), QStringLiteral("Tue, 05 Mar 2024 00:09:10 GMT"));
        const QDateTime u(QDate(2024, 11, 1), QTime(1, 2, 3), Qt::UTC);
        QCOMPARE(OssService::_formatDate(u), QStringLiteral("Fri, 01 Nov 2024 01:02:03 GMT"));
    }

    void headersOfAGetAndAPut()
    {
        OssService oss(account(), bucket());
        const OssHeaders get = oss._buildHeaders(QStringLiteral("GET"), QStringLiteral("docs/a.txt"));
        QCOMPARE(get.size(), 2);
        QCOMPARE(get[0].first, QByteArray("Date"));
        QCOMPARE(get[1].first, QByteArray("Authorization"));
        const QString date = QString::fromLatin1(get[0].second);
        QCOMPARE(QString::fromLatin1(get[1].second),
                 QStringLiteral("OSS LTAItestkey:") +
                     oss._sign(QStringLiteral("GET"), {}, {}, date, QStringLiteral("/test-bucket/docs/a.txt")));

        const OssHeaders put = oss._buildHeaders(QStringLiteral("PUT"), QStringLiteral("k"),
                                                 QStringLiteral("1B2M2Y8AsgTpgAmY7PhCfg=="), QStringLiteral("text/plain"));
        QCOMPARE(put.size(), 4);
        QCOMPARE(put[2], (QPair<QByteArray, QByteArray>("Content-Type", "text/plain")));
        QCOMPARE(put[3], (QPair<QByteArray, QByteArray>("Content-MD5", "1B2M2Y8AsgTpgAmY7PhCfg==")));
        QCOMPARE(OssService::md5Hash({}).toBase64(), QByteArray("1B2M2Y8AsgTpgAmY7PhCfg=="));
        QCOMPARE(oss._baseUrl(), QStringLiteral("https://test-bucket.oss-cn-hangzhou.aliyuncs.com"));
    }

    // The signature must be the one Alibaba Cloud's own SDK computes.
    void signatureMatchesSdk()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        QVERIFY2(!node.isEmpty(), "node is needed to compare with the SDK");
        struct Case { QString secret, verb, md5, type, resource; };
        const QList<Case> cases = {
            {QStringLiteral("test-secret"), QStringLiteral("GET"), {}, {}, QStringLiteral("/my-bucket/docs/a.txt")},
            {QStringLiteral("test-secret"), QStringLiteral("PUT"), QStringLiteral("XrY7u+Ae7tCTyyK7j1rNww=="),
             QStringLiteral("image/jpeg"), QStringLiteral("/my-bucket/照片/二〇二四 年/a b.JPG")},
            {QStringLiteral("秘密 key"), QStringLiteral("GET"), {}, {}, QStringLiteral("/my-bucket/")},
            {QString(), QStringLiteral("GET"), {}, {}, QStringLiteral("/my-bucket/空 secret.txt")},
            {QStringLiteral("s"), QStringLiteral("PUT"), QStringLiteral("1B2M2Y8AsgTpgAmY7PhCfg=="),
             QStringLiteral("application/octet-stream"), QStringLiteral("/b/a#b?c%d+e&f.bin")},
        };
        const QString date = OssService::_formatDate(QDateTime::currentDateTimeUtc());
        QJsonArray inputs;
        for (const Case &c : cases)
            inputs.append(QJsonObject{{QStringLiteral("secret"), c.secret}, {QStringLiteral("verb"), c.verb},
                                      {QStringLiteral("contentMd5"), c.md5}, {QStringLiteral("contentType"), c.type},
                                      {QStringLiteral("date"), date}, {QStringLiteral("resource"), c.resource}});
        QProcess sdk;
        sdk.start(node, {QStringLiteral(KELVANE_CONFORMANCE_DIR "/sign.js")});
        sdk.write(QJsonDocument(inputs).toJson(QJsonDocument::Compact));
        sdk.closeWriteChannel();
        QVERIFY(sdk.waitForFinished(30000));
        QVERIFY2(sdk.exitCode() == 0, sdk.readAllStandardError().constData());
        const QStringList expected = QString::fromUtf8(sdk.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(expected.size(), cases.size());
        for (int i = 0; i < cases.size(); ++i) {
            const Case &c = cases[i];
            OssService oss(account(c.secret), bucket());
            QCOMPARE(oss._sign(c.verb, c.md5, c.type, date, c.resource), expected[i]);
        }
    }

    void contentTypeGuess_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("type");
        QTest::newRow("upper case") << "/p/PHOTO.JPG" << "image/jpeg";
        QTest::newRow("js") << "a.js" << "application/javascript";
        QTest::newRow("mp3") << "x/y.mp3" << "audio/mpeg";
        QTest::newRow("tar.gz") << "a.tar.gz" << "application/octet-stream";
        QTest::newRow("no extension") << "README" << "application/octet-stream";
        QTest::newRow("dot in folder") << "/data.2024/README" << "application/octet-stream";
        QTest::newRow("dot in folder named txt") << "/notes.txt/README" << "application/octet-stream";
    }
    void contentTypeGuess()
    {
        QFETCH(QString, path);
        QFETCH(QString, type);
        QCOMPARE(OssService::_guessContentType(path), type);
    }

    void parseListing_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("etags");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<QString>("nextMarker"); // "-" for none
        QTest::newRow("truncated True, no marker")
            << "<ListBucketResult><IsTruncated>True</IsTruncated><Contents>\n<Key>a&amp;b&#20013;&#x6587;</Key>\n"
               "<ETag>&quot;D80CF0E5BE2436514894D64B2BCFB2AE&quot;</ETag></Contents></ListBucketResult>"
            << QStringList{QStringLiteral("a&b中文")} << QStringList{"d80cf0e5be2436514894d64b2bcfb2ae"} << true << "-";
        QTest::newRow("multipart etag, empty and missing keys")
            << "<IsTruncated>false</IsTruncated><NextMarker>z</NextMarker><Contents><Key></Key><ETag>\"A\"</ETag></Contents>"
               "<Contents><ETag>\"B\"</ETag></Contents><Contents><Key>m</Key><ETag>\"ABC-3\"</ETag></Contents>"
               "<Contents><Key>n</Key></Contents>"
            << QStringList{"m", "n"} << QStringList{"abc-3", ""} << false << "z";
        QTest::newRow("nothing") << "<Error/>" << QStringList{} << QStringList{} << false << "-";
    }
    void parseListing()
    {
        QFETCH(QString, xml);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, etags);
        QFETCH(bool, truncated);
        QFETCH(QString, nextMarker);
        const OssListPage page = OssService::_parseListObjectsXml(xml);
        QStringList gotKeys, gotEtags;
        for (const OssObject &o : page.objects) {
            gotKeys << o.key;
            gotEtags << o.etag;
        }
        QCOMPARE(gotKeys, keys);
        QCOMPARE(gotEtags, etags);
        QCOMPARE(page.isTruncated, truncated);
        QCOMPARE(page.nextMarker.value_or(QStringLiteral("-")), nextMarker);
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
        f.server.setOmitNextMarker(withoutNextMarker);
        OssService oss = f.service();
        for (int i = 0; i < 1000; ++i)
            f.server.putObject(kBucket, QStringLiteral("p/%1").arg(i, 4, 10, QLatin1Char('0')), QByteArray::number(i));
        f.server.putObject(kBucket, QStringLiteral("zz-other"), "x");

        auto all = waitForTask(oss.listObjects(QString()));
        QCOMPARE(all.size(), 1001);
        auto requests = f.server.requests();
        QCOMPARE(requests.size(), 2);
        QVERIFY(requests[0].target.startsWith("/?prefix=&max-keys=1000"));
        QVERIFY(!requests[0].target.contains("marker="));
        QCOMPARE(requests[1].target, QByteArray("/?prefix=&max-keys=1000&marker=p%2F0999"));

        f.server.clearRequests();
        auto page = waitForTask(oss.listObjects(QStringLiteral("p/")));
        QCOMPARE(page.size(), 1000);
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(page.first().key, QStringLiteral("p/0000"));
        QCOMPARE(page.first().etag, QString::fromLatin1(QCryptographicHash::hash("0", QCryptographicHash::Md5).toHex()));
    }

    void keysRoundTrip_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("target");
        for (bool tls : {false, true}) {
            const char *t = tls ? "https" : "http";
            QTest::addRow("%s space and Chinese", t) << tls << QStringLiteral("照片/a b.txt")
                                                     << QByteArray("/%E7%85%A7%E7%89%87/a%20b.txt");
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
        const QByteArray content = "内容 " + key.toUtf8();
        writeFile(dir.filePath(QStringLiteral("up.txt")), content);

        waitForTask(oss.uploadFile(dir.filePath(QStringLiteral("up.txt")), key));
        const RecordedRequest put = f.server.requests().last();
        QCOMPARE(put.method, QByteArray("PUT"));
        QCOMPARE(put.target, target);
        QCOMPARE(put.header("Content-Type"), QByteArray("text/plain"));
        QCOMPARE(put.header("Content-Length"), QByteArray::number(content.size()));
        QCOMPARE(put.header("Content-MD5"), OssService::md5Hash(content).toBase64());
        QCOMPARE(f.server.objectData(kBucket, key), std::optional<QByteArray>(content));

        const auto listed = waitForTask(oss.listObjects(key));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].key, key);
        QCOMPARE(listed[0].etag, QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));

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
        QCOMPARE(put.header("Content-Length"), QByteArray("0"));
        QCOMPARE(put.header("Content-MD5"), QByteArray("1B2M2Y8AsgTpgAmY7PhCfg=="));
        const QString down = dir.filePath(QStringLiteral("d/empty"));
        waitForTask(oss.downloadFile(QStringLiteral("e/empty"), down));
        QVERIFY(QFile::exists(down));
        QCOMPARE(QFileInfo(down).size(), 0);
    }

    void failuresNameTheServiceError_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("bucketName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrong secret") << "wrong" << kBucket << "HTTP 403 SignatureDoesNotMatch: ";
        QTest::newRow("missing bucket") << "test-secret" << "no-such-bucket" << "HTTP 404 NoSuchBucket: ";
    }
    void failuresNameTheServiceError()
    {
        QFETCH(QString, secret);
        QFETCH(QString, bucketName);
        QFETCH(QString, expected);
        Fixture f(true);
        QVERIFY(f.started);
        OssService oss(account(secret), bucket(bucketName), f.network.get());
        try {
            waitForTask(oss.listObjects(QStringLiteral("x/")));
            QFAIL("listing should fail");
        } catch (const KelvaneError &e) {
            QVERIFY2(e.text().startsWith(expected), qPrintable(e.text()));
        }
        try {
            waitForTask(oss.downloadFile(QStringLiteral("nothing"), QDir::tempPath() + QStringLiteral("/kelvane-never")));
            QFAIL("download should fail");
        } catch (const KelvaneError &e) {
            QVERIFY2(e.text().startsWith(QStringLiteral("HTTP 4")), qPrintable(e.text()));
        }
        QVERIFY(!QFile::exists(QDir::tempPath() + QStringLiteral("/kelvane-never")));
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
        QByteArray big((5 << 20) + 12'345, Qt::Uninitialized);
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char((i * 7919) >> 9);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.bin"));
        writeFile(path, big);

        waitForTask(oss.uploadFile(path, QStringLiteral("computed.bin")));
        waitForTask(oss.uploadFile(path, QStringLiteral("known.bin"), QString::fromLatin1(OssService::md5Hash(big).toHex())));
        QCOMPARE(f.server.objectData(kBucket, QStringLiteral("computed.bin")), std::optional<QByteArray>(big));
        QCOMPARE(f.server.objectData(kBucket, QStringLiteral("known.bin")), std::optional<QByteArray>(big));
    }

    void cutDownloadKeepsExistingFile_data() { addTransports(); }
    void cutDownloadKeepsExistingFile()
    {
        QFETCH(bool, tls);
        Fixture f(tls);
        QVERIFY(f.started);
        OssService oss = f.service();
        QByteArray big(3 << 20, 'r');
        for (int i = 0; i < big.size(); i += 4096)
            big[i] = char(i / 4096);
        f.server.putObject(kBucket, QStringLiteral("big.bin"), big);
        f.server.cutDownloadAfter(QStringLiteral("big.bin"), 1 << 20);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.bin"));
        const QByteArray old = "the user's earlier content";
        writeFile(path, old);
        QVERIFY_THROWS_EXCEPTION(KelvaneError, waitForTask(oss.downloadFile(QStringLiteral("big.bin"), path)));
        QCOMPARE(readAll(path), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("big.bin")});

        f.server.clearFaults();
        waitForTask(oss.downloadFile(QStringLiteral("big.bin"), path));
        QCOMPARE(readAll(path), big);
    }

    void serverErrorFailsUpload()
    {
        Fixture f(false);
        QVERIFY(f.started);
        OssService oss = f.service();
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
        f.server.failRequestNumber(1, 503);
        try {
            waitForTask(oss.uploadFile(dir.filePath(QStringLiteral("a.txt")), QStringLiteral("a.txt")));
            QFAIL("upload should fail");
        } catch (const KelvaneError &e) {
            QVERIFY2(e.text().startsWith(QStringLiteral("HTTP 503")), qPrintable(e.text()));
        }
        QVERIFY(!f.server.objectData(kBucket, QStringLiteral("a.txt")));
        QVERIFY_THROWS_EXCEPTION(KelvaneError,
                                 waitForTask(oss.uploadFile(dir.filePath(QStringLiteral("missing")), QStringLiteral("m"))));
    }

    void testConnection_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("bucketName");
        QTest::addColumn<int>("failStatus");
        QTest::addColumn<bool>("expected");
        QTest::newRow("ok") << "test-secret" << kBucket << 0 << true;
        QTest::newRow("403") << "wrong" << kBucket << 0 << false;
        QTest::newRow("404") << "test-secret" << "missing-bucket" << 0 << false;
        QTest::newRow("503") << "test-secret" << kBucket << 503 << false;
        QTest::newRow("500") << "test-secret" << kBucket << 500 << false;
    }
    void testConnection()
    {
        QFETCH(QString, secret);
        QFETCH(QString, bucketName);
        QFETCH(int, failStatus);
        QFETCH(bool, expected);
        Fixture f(true);
        QVERIFY(f.started);
        if (failStatus)
            f.server.failRequestNumber(1, failStatus);
        OssService oss(account(secret), bucket(bucketName), f.network.get());
        QCOMPARE(waitForTask(oss.testConnection()), expected);
        QVERIFY(f.server.requests().last().target == "/?max-keys=1");
    }

    // A service that hands back the marker it was sent would page forever.
    void listingThatCannotGoOnFails_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("error");
        QTest::newRow("marker repeated")
            << QByteArray("<ListBucketResult><IsTruncated>true</IsTruncated><NextMarker>a</NextMarker>"
                          "<Contents><Key>a</Key><ETag>\"X\"</ETag></Contents></ListBucketResult>")
            << 2 << QStringLiteral("does not advance");
        QTest::newRow("last key repeated")
            << QByteArray("<ListBucketResult><IsTruncated>true</IsTruncated>"
                          "<Contents><Key>a</Key><ETag>\"X\"</ETag></Contents></ListBucketResult>")
            << 2 << QStringLiteral("does not advance");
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
                targets << request.split(' ').value(1);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                              QByteArray::number(page.size()) + "\r\n\r\n" + page);
            });
        });
        FixedPortNetwork network(stuck.serverPort());
        OssService oss(account(), bucket(), &network);
        try {
            waitForTask(oss.listObjects(QString()));
            QFAIL("the listing should fail");
        } catch (const KelvaneError &e) {
            QVERIFY2(e.text().contains(error), qPrintable(e.text()));
        }
        QCOMPARE(targets.size(), requests);
        if (requests == 2)
            QVERIFY(targets[1].endsWith("&marker=a"));
    }

    void keysWithDotSegmentsAreNeverSent()
    {
        // The network stack would send "p/x/./y.txt" as "p/x/y.txt": another
        // object, or a signature that cannot match.
        Fixture f(false);
        QVERIFY(f.started);
        f.server.putObject(kBucket, QStringLiteral("p/x/y.txt"), "another object");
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
        QVERIFY(f.server.requests().isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("down.txt"))));
        QCOMPARE(f.server.objectData(kBucket, QStringLiteral("p/x/y.txt")).value_or("<none>"),
                 "another object");
    }

    // A bucket's own domain: every request goes to that host, still signed
    // for the bucket, over HTTPS with the domain's own certificate.
    void customDomainIsWhereRequestsGo()
    {
        Fixture f(true);
        QVERIFY(f.started);
        f.server.addCustomDomain(QStringLiteral("files.oss.test"), kBucket);
        BucketConfig config = bucket();
        config.customDomain = QStringLiteral("files.oss.test");
        OssService oss(account(), config, f.network.get());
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
        QCOMPARE(f.server.requests().at(0).target, QByteArray("/docs/up.txt"));

        config.customDomain = QStringLiteral("nobody.oss.test"); // names no bucket
        OssService stray(account(), config, f.network.get());
        QCOMPARE(waitForTask(stray.testConnection()), false);
        QCOMPARE(waitForTask(stray.checkConnection()).value_or(QString()),
                 QStringLiteral("HTTP 404 NoSuchBucket"));
    }

    void testConnectionWithoutAnswer()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        FixedPortNetwork unreachable(port);
        OssService refused(account(), bucket(), &unreachable);
        QCOMPARE(waitForTask(refused.testConnection()), false);

        OssService malformed(account(), bucket(kBucket, QStringLiteral("bad host/&?")));
        QCOMPARE(waitForTask(malformed.testConnection()), false);
    }
};

QTEST_GUILESS_MAIN(TestOssService)
#include "tst_ossservice.moc"
