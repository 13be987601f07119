// The local OSS server, driven over real sockets by a plain
// QNetworkAccessManager whose requests this test signs itself: if the
// server answered differently from the real service, every test built on
// it would prove the wrong thing.

#include "localossserver.h"
#include "services/oss/osssigner.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QXmlStreamReader>

namespace {

const QByteArray kHost = "test-bucket.oss-cn-hangzhou.aliyuncs.com";
const QString kKeyId = QStringLiteral("LTAItestkey");
const QString kSecret = QStringLiteral("test-secret");

QByteArray rfc1123(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() +
           " GMT";
}

QByteArray md5(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

struct Call
{
    QByteArray verb = "GET";
    QByteArray host = kHost;
    QByteArray target;   // encoded path and query, as it should go over the wire
    QByteArray resource; // what is signed
    QByteArray body;
    QByteArray contentType;
    QByteArray contentMd5;
    QString keyId = kKeyId;
    QString secret = kSecret;
    qint64 dateOffsetSecs = 0;
    bool sendDate = true;
    QByteArray stringToSign() const
    {
        return verb + '\n' + contentMd5 + '\n' + contentType + '\n' +
               rfc1123(QDateTime::currentDateTimeUtc().addSecs(dateOffsetSecs)) + '\n' + resource;
    }
};

struct Answer
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray sentStringToSign;
};

Answer send(QNetworkAccessManager &network, const Call &call)
{
    // The routing client changes the scheme, host and port; the rest is
    // what production code would build.
    const QUrl url = QUrl::fromEncoded("https://" + call.host + call.target, QUrl::StrictMode);
    QNetworkRequest request(url);
    Answer answer;
    answer.sentStringToSign = call.stringToSign();
    const QByteArray date = answer.sentStringToSign.split('\n').at(3);
    const QByteArray signature = QMessageAuthenticationCode::hash(
                                     answer.sentStringToSign, call.secret.toUtf8(), QCryptographicHash::Sha1)
                                     .toBase64();
    if (call.sendDate)
        request.setRawHeader("Date", date);
    request.setRawHeader("Authorization", "OSS " + call.keyId.toUtf8() + ':' + signature);
    if (!call.contentType.isEmpty())
        request.setRawHeader("Content-Type", call.contentType);
    if (!call.contentMd5.isEmpty())
        request.setRawHeader("Content-MD5", call.contentMd5);

    QNetworkReply *reply = network.sendCustomRequest(request, call.verb, call.body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(15000))
        qWarning("no answer within 15 s");
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.error = reply->error();
    answer.body = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        answer.headers.insert(name.toLower(), value);
    reply->deleteLater();
    return answer;
}

// Top-level element names of an XML document's root, in order, plus the
// text of the simple ones.
struct XmlDoc
{
    QString root;
    QStringList order;
    QMap<QString, QString> text;
    QList<QMap<QString, QString>> contents;
    QList<QStringList> contentOrder;
};

XmlDoc parseXml(const QByteArray &body)
{
    XmlDoc doc;
    QXmlStreamReader xml(body);
    int depth = 0;
    QString current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const QString name = xml.name().toString();
            if (depth == 1) {
                doc.root = name;
            } else if (depth == 2) {
                doc.order << name;
                current = name;
                if (name == QLatin1String("Contents")) {
                    doc.contents.append(QMap<QString, QString>());
                    doc.contentOrder.append(QStringList());
                } else if (name != QLatin1String("CommonPrefixes")) {
                    doc.text.insert(name, xml.readElementText());
                    --depth;
                }
            } else if (depth == 3 && current == QLatin1String("Contents")) {
                doc.contentOrder.last() << name;
                if (name != QLatin1String("Owner")) {
                    doc.contents.last().insert(name, xml.readElementText());
                    --depth;
                }
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    if (xml.hasError())
        qWarning("XML error: %s", qPrintable(xml.errorString()));
    return doc;
}

QStringList keysOf(const XmlDoc &doc)
{
    QStringList keys;
    for (const auto &content : doc.contents)
        keys << content.value(QStringLiteral("Key"));
    return keys;
}

// A request signed with signature version 4, then spoilt as fault says.
Answer sendV4(QNetworkAccessManager &network, const QString &fault)
{
    QByteArray host = kHost;
    QString region = QStringLiteral("cn-hangzhou");
    QString secret = kSecret;
    QString keyId = kKeyId;
    QDateTime time = QDateTime::currentDateTimeUtc();
    if (fault == QLatin1String("region not the bucket's")) {
        host = "test-bucket.oss-cn-beijing.aliyuncs.com";
        region = QStringLiteral("cn-beijing");
    } else if (fault == QLatin1String("host in another region")) {
        region = QStringLiteral("cn-beijing");
    } else if (fault == QLatin1String("wrong secret")) {
        secret = QStringLiteral("not-the-secret");
    } else if (fault == QLatin1String("unknown key")) {
        keyId = QStringLiteral("LTAIunknown");
    } else if (fault == QLatin1String("date 16 minutes off")) {
        time = time.addSecs(-16 * 60);
    } else if (fault == QLatin1String("date 14 minutes ahead")) {
        time = time.addSecs(14 * 60);
    }
    OssSignedRequest signing;
    signing.verb = "GET";
    signing.bucket = QStringLiteral("test-bucket");
    signing.key = QStringLiteral("v4 文件+%.txt");
    signing.query = {{QStringLiteral("response-content-type"), QStringLiteral("text/plain; charset=utf-8")}};
    signing.headers = {{"x-oss-meta-note", "signed"}, {"User-Agent", "kelvane-test"}};
    OssHeaders headers = signing.headers + OssSigner(keyId, secret, region).sign(signing, time);
    for (auto &[name, value] : headers) {
        if (fault == QLatin1String("tampered signed header") && name == "x-oss-meta-note")
            value = "changed";
        if (fault == QLatin1String("unsigned header changed") && name == "User-Agent")
            value = "someone else";
        if (fault == QLatin1String("scope date not the request's") && name == "x-oss-date")
            value = OssSigner::timestamp(time.addDays(-1).addSecs(600));
    }
    if (fault == QLatin1String("no content hash"))
        headers.removeIf([](const auto &h) { return h.first == "x-oss-content-sha256"; });
    QByteArray query = "?response-content-type=" + OssSigner::uriEncode(signing.query.first().second, false);
    if (fault == QLatin1String("tampered query"))
        query = "?response-content-type=text%2Fhtml";

    QNetworkRequest request(QUrl::fromEncoded(
        "http://" + host + OssSigner::canonicalUri({}, signing.key) + query, QUrl::StrictMode));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = network.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(15000))
        qWarning("no answer within 15 s");
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        answer.headers.insert(name.toLower(), value);
    reply->deleteLater();
    return answer;
}

} // namespace

Q_DECLARE_METATYPE(Call)

class TestLocalOssServer : public QObject
{
    Q_OBJECT

private:
    LocalOssServer &serverFor(const QByteArray &scheme) { return scheme == "https" ? *m_https : *m_http; }
    QNetworkAccessManager &networkFor(const QByteArray &scheme)
    {
        return scheme == "https" ? *m_httpsNetwork : *m_httpNetwork;
    }

    std::unique_ptr<LocalOssServer> m_http;
    std::unique_ptr<LocalOssServer> m_https;
    QNetworkAccessManager *m_httpNetwork = nullptr;
    QNetworkAccessManager *m_httpsNetwork = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        LocalOssServer::Options options;
        options.buckets << QStringLiteral("hostile-bucket");
        m_http = std::make_unique<LocalOssServer>(options);
        QVERIFY2(m_http->start(), qPrintable(m_http->errorString()));
        options.tls = true;
        m_https = std::make_unique<LocalOssServer>(options);
        QVERIFY2(m_https->start(), qPrintable(m_https->errorString()));
        QVERIFY(!LocalOssServer::caCertificate().isNull());
        m_httpNetwork = createRoutingNetwork(*m_http, this);
        m_httpsNetwork = createRoutingNetwork(*m_https, this);
    }

    void init()
    {
        m_http->clearFaults();
        m_https->clearFaults();
    }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("scheme");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("encodedPath");
        QTest::newRow("http plain") << QByteArray("http") << QStringLiteral("docs/readme.txt")
                                    << QByteArray("docs/readme.txt");
        QTest::newRow("https space plus chinese") << QByteArray("https") << QStringLiteral("dir/a b+中.txt")
                                                  << QByteArray("dir/a%20b%2B%E4%B8%AD.txt");
        QTest::newRow("http encoded slash")
            << QByteArray("http") << QStringLiteral("x/y.txt") << QByteArray("x%2Fy.txt");
        QTest::newRow("https hash question percent")
            << QByteArray("https") << QStringLiteral("a#b?c%d.txt") << QByteArray("a%23b%3Fc%25d.txt");
    }

    void roundTrip()
    {
        QFETCH(QByteArray, scheme);
        QFETCH(QString, key);
        QFETCH(QByteArray, encodedPath);
        LocalOssServer &server = serverFor(scheme);
        server.clearRequests();

        const QByteArray body = "123456789"; // the check input of CRC-64/XZ
        Call put;
        put.verb = "PUT";
        put.target = '/' + encodedPath;
        put.resource = "/test-bucket/" + key.toUtf8();
        put.body = body;
        put.contentType = "text/plain";
        put.contentMd5 = md5(body).toBase64();
        const Answer stored = send(networkFor(scheme), put);
        QCOMPARE(stored.status, 200);
        QCOMPARE(stored.headers.value("etag"), '"' + md5(body).toHex().toUpper() + '"');
        QCOMPARE(stored.headers.value("x-oss-hash-crc64ecma"), QByteArray("11051210869376104954"));
        QCOMPARE(stored.headers.value("content-md5"), md5(body).toBase64());
        QCOMPARE(stored.headers.value("server"), QByteArray("AliyunOSS"));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{24}$"))
                    .match(QString::fromLatin1(stored.headers.value("x-oss-request-id")))
                    .hasMatch());
        QCOMPARE(server.objectData(QStringLiteral("test-bucket"), key).value_or("absent"), body);

        Call get;
        get.target = put.target;
        get.resource = put.resource;
        const Answer fetched = send(networkFor(scheme), get);
        QCOMPARE(fetched.status, 200);
        QCOMPARE(fetched.body, body);
        QCOMPARE(fetched.headers.value("content-type"), QByteArray("text/plain"));
        QCOMPARE(fetched.headers.value("etag"), stored.headers.value("etag"));
        QVERIFY(!fetched.headers.value("last-modified").isEmpty());

        // What went over the wire: the path exactly as encoded, one Host
        // header naming the bucket host.
        const QList<RecordedRequest> wire = server.requests();
        QCOMPARE(wire.size(), 2);
        for (const RecordedRequest &request : wire) {
            QCOMPARE(request.target, put.target);
            int hostHeaders = 0;
            for (const auto &header : request.headers)
                hostHeaders += header.first.compare("host", Qt::CaseInsensitive) == 0;
            QCOMPARE(hostHeaders, 1);
            QCOMPARE(request.header("HOST"), kHost);
        }
        QCOMPARE(wire.at(0).method, QByteArray("PUT"));
        QCOMPARE(wire.at(0).bodySize, body.size());
        QCOMPARE(wire.at(1).status, 200);
    }

    void errors_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QByteArray>("extraName");
        QTest::addColumn<QByteArray>("extraValue"); // "=sts": the string this test signed

        Call badDigest;
        badDigest.verb = "PUT";
        badDigest.target = "/digest.txt";
        badDigest.resource = "/test-bucket/digest.txt";
        badDigest.body = "actual";
        badDigest.contentMd5 = md5("other").toBase64();
        QTest::newRow("InvalidDigest")
            << badDigest << 400 << QByteArray("InvalidDigest") << QByteArray() << QByteArray();

        Call otherBucket;
        otherBucket.host = "no-bucket.oss-cn-hangzhou.aliyuncs.com";
        otherBucket.target = "/a.txt";
        otherBucket.resource = "/no-bucket/a.txt";
        QTest::newRow("NoSuchBucket") << otherBucket << 404 << QByteArray("NoSuchBucket")
                                      << QByteArray("BucketName") << QByteArray("no-bucket");

        Call missing;
        missing.target = "/missing%20file.txt";
        missing.resource = "/test-bucket/missing file.txt";
        QTest::newRow("NoSuchKey") << missing << 404 << QByteArray("NoSuchKey") << QByteArray("Key")
                                   << QByteArray("missing file.txt");

        Call wrongSecret = missing;
        wrongSecret.secret = QStringLiteral("not-the-secret");
        QTest::newRow("SignatureDoesNotMatch") << wrongSecret << 403 << QByteArray("SignatureDoesNotMatch")
                                               << QByteArray("StringToSign") << QByteArray("=sts");

        Call listingWrongSecret;
        listingWrongSecret.target = "/?prefix=a&max-keys=1000&marker=b";
        listingWrongSecret.resource = "/test-bucket/";
        listingWrongSecret.secret = QString();
        QTest::newRow("SignatureDoesNotMatch listing, empty secret")
            << listingWrongSecret << 403 << QByteArray("SignatureDoesNotMatch") << QByteArray("StringToSign")
            << QByteArray("=sts");

        Call skewed = missing;
        skewed.dateOffsetSecs = -20 * 60;
        QTest::newRow("RequestTimeTooSkewed")
            << skewed << 403 << QByteArray("RequestTimeTooSkewed") << QByteArray("MaxAllowedSkewMilliseconds")
            << QByteArray("900000");

        Call unknownId = missing;
        unknownId.keyId = QStringLiteral("LTAIunknown");
        QTest::newRow("InvalidAccessKeyId") << unknownId << 403 << QByteArray("InvalidAccessKeyId")
                                            << QByteArray("OSSAccessKeyId") << QByteArray("LTAIunknown");

        Call noDate = missing;
        noDate.sendDate = false;
        QTest::newRow("AccessDenied without Date")
            << noDate << 403 << QByteArray("AccessDenied") << QByteArray() << QByteArray();

        Call backslash;
        backslash.verb = "PUT";
        backslash.target = "/%5Cwindows.txt";
        backslash.resource = "/test-bucket/\\windows.txt";
        backslash.body = "x";
        QTest::newRow("InvalidObjectName")
            << backslash << 400 << QByteArray("InvalidObjectName") << QByteArray() << QByteArray();
    }

    void errors()
    {
        QFETCH(Call, call);
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        QFETCH(QByteArray, extraName);
        QFETCH(QByteArray, extraValue);

        const Answer answer = send(*m_httpNetwork, call);
        QCOMPARE(answer.status, status);
        QVERIFY(answer.error != QNetworkReply::NoError);
        QCOMPARE(answer.headers.value("content-type"), QByteArray("application/xml"));
        QVERIFY(answer.body.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        const XmlDoc doc = parseXml(answer.body);
        QCOMPARE(doc.root, QStringLiteral("Error"));
        QCOMPARE(doc.order.mid(0, 4), (QStringList{"Code", "Message", "RequestId", "HostId"}));
        QCOMPARE(doc.order.last(), QStringLiteral("EC"));
        QCOMPARE(doc.text.value("Code").toUtf8(), code);
        QCOMPARE(doc.text.value("RequestId").toLatin1(), answer.headers.value("x-oss-request-id"));
        QCOMPARE(doc.text.value("HostId").toUtf8(), call.host);
        if (!extraName.isEmpty()) {
            const QByteArray expected = extraValue == "=sts" ? answer.sentStringToSign : extraValue;
            QCOMPARE(doc.text.value(QString::fromLatin1(extraName)).toUtf8(), expected);
        }
        if (code == "InvalidDigest")
            QVERIFY(
                !m_http->objectData(QStringLiteral("test-bucket"), QStringLiteral("digest.txt")).has_value());
    }

    void listing_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("firstKey");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<QString>("nextMarker");
        QTest::newRow("first page of 1001")
            << QByteArray("prefix=page%2F&max-keys=1000") << 1000 << QStringLiteral("page/00000") << true
            << QStringLiteral("page/00999");
        QTest::newRow("rest after NextMarker")
            << QByteArray("prefix=page%2F&max-keys=1000&marker=page%2F00999") << 1
            << QStringLiteral("page/01000") << false << QString();
        QTest::newRow("default max-keys")
            << QByteArray("prefix=page%2F") << 100 << QStringLiteral("page/00000") << true
            << QStringLiteral("page/00099");
        QTest::newRow("max-keys over the limit")
            << QByteArray("prefix=page%2F&max-keys=5000") << 1000 << QStringLiteral("page/00000") << true
            << QStringLiteral("page/00999");
        QTest::newRow("prefix narrows") << QByteArray("prefix=page%2F0099&max-keys=1000") << 10
                                        << QStringLiteral("page/00990") << false << QString();
    }

    void listing()
    {
        QFETCH(QByteArray, query);
        QFETCH(int, count);
        QFETCH(QString, firstKey);
        QFETCH(bool, truncated);
        QFETCH(QString, nextMarker);
        if (!m_http->objectData(QStringLiteral("test-bucket"), QStringLiteral("page/01000"))) {
            for (int i = 0; i <= 1000; ++i)
                m_http->putObject(QStringLiteral("test-bucket"),
                                  QStringLiteral("page/%1").arg(i, 5, 10, QLatin1Char('0')),
                                  QByteArray::number(i));
        }

        Call list;
        list.target = "/?" + query;
        list.resource = "/test-bucket/"; // listing parameters are never signed
        const Answer answer = send(*m_httpNetwork, list);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.headers.value("content-type"), QByteArray("application/xml"));
        const XmlDoc doc = parseXml(answer.body);
        QCOMPARE(doc.root, QStringLiteral("ListBucketResult"));
        QStringList head = {"Name", "Prefix", "Marker", "MaxKeys", "Delimiter", "IsTruncated"};
        if (truncated)
            head << QStringLiteral("NextMarker");
        QCOMPARE(doc.order.mid(0, head.size()), head);
        QCOMPARE(doc.order.size(), head.size() + count);
        QCOMPARE(doc.text.value("MaxKeys").toInt(), query.contains("max-keys") ? 1000 : 100);
        QCOMPARE(doc.text.value("IsTruncated"), truncated ? QStringLiteral("true") : QStringLiteral("false"));
        QCOMPARE(doc.text.value("NextMarker"), nextMarker);

        const QStringList keys = keysOf(doc);
        QCOMPARE(keys.size(), count);
        QCOMPARE(keys.first(), firstKey);
        QStringList sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(keys, sorted);
        QCOMPARE(doc.contentOrder.first(),
                 (QStringList{"Key", "LastModified", "ETag", "Type", "Size", "StorageClass", "Owner"}));
        const QMap<QString, QString> first = doc.contents.first();
        QCOMPARE(first.value("ETag"), m_http->objectEtag(QStringLiteral("test-bucket"), firstKey));
        QVERIFY(
            QRegularExpression(QStringLiteral("^\"[0-9A-F]{32}\"$")).match(first.value("ETag")).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.000Z$"))
                    .match(first.value("LastModified"))
                    .hasMatch());
        QCOMPARE(first.value("Type"), QStringLiteral("Normal"));
        QCOMPARE(first.value("StorageClass"), QStringLiteral("Standard"));
        QCOMPARE(first.value("Size").toLongLong(),
                 m_http->objectData(QStringLiteral("test-bucket"), firstKey)->size());
    }

    void hostileKeysAreListedVerbatim()
    {
        const QString bucket = QStringLiteral("hostile-bucket");
        const QStringList seeded = {QStringLiteral("../x"),         QStringLiteral("/abs"),
                                    QStringLiteral("C:\\x"),        QStringLiteral("a/../../x"),
                                    QStringLiteral("backup/"),      QStringLiteral("a&b<c>.txt"),
                                    QStringLiteral("quote\"'.txt"), QStringLiteral("中文/文件.txt")};
        for (const QString &key : seeded)
            m_http->putObject(bucket, key, key == QLatin1String("backup/") ? QByteArray() : key.toUtf8());
        m_http->makeMultipart(bucket, QStringLiteral("../x"));

        Call list;
        list.host = "hostile-bucket.oss-cn-hangzhou.aliyuncs.com";
        list.target = "/?prefix=&max-keys=1000";
        list.resource = "/hostile-bucket/";
        const Answer answer = send(*m_httpNetwork, list);
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.body.contains("<Key>a&amp;b&lt;c&gt;.txt</Key>"));
        QVERIFY(answer.body.contains("<Prefix></Prefix>"));
        QVERIFY(answer.body.contains("<Marker></Marker>"));

        const XmlDoc doc = parseXml(answer.body);
        QStringList expected = seeded;
        std::sort(expected.begin(), expected.end(),
                  [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
        QCOMPARE(keysOf(doc), expected);
        QCOMPARE(m_http->keys(bucket), expected);
        for (const auto &content : doc.contents) {
            const bool multipart = content.value("Key") == QLatin1String("../x");
            QCOMPARE(content.value("Type"),
                     multipart ? QStringLiteral("Multipart") : QStringLiteral("Normal"));
            QCOMPARE(content.value("ETag").endsWith(QLatin1String("-3\"")), multipart);
            if (content.value("Key") == QLatin1String("backup/"))
                QCOMPARE(content.value("Size"), QStringLiteral("0"));
        }
    }

    void cutDownload_data()
    {
        QTest::addColumn<QByteArray>("scheme");
        QTest::newRow("http") << QByteArray("http");
        QTest::newRow("https") << QByteArray("https");
    }

    void cutDownload()
    {
        QFETCH(QByteArray, scheme);
        LocalOssServer &server = serverFor(scheme);
        QByteArray data(1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
        server.putObject(QStringLiteral("test-bucket"), QStringLiteral("big.bin"), data);
        server.cutDownloadAfter(QStringLiteral("big.bin"), 100000);

        Call get;
        get.target = "/big.bin";
        get.resource = "/test-bucket/big.bin";
        const Answer cut = send(networkFor(scheme), get);
        // The whole length is announced, then the connection closes early.
        // Qt 6.4 over plain HTTP at times finishes such a reply with
        // NoError (it takes the close for the end of a body of unknown
        // length), so a client must compare what it got with Content-Length;
        // over TLS it reports RemoteHostClosedError.
        QCOMPARE(cut.status, 200);
        QCOMPARE(cut.headers.value("content-length"), QByteArray::number(data.size()));
        QCOMPARE(cut.body, data.left(100000));
        if (scheme == "https")
            QCOMPARE(cut.error, QNetworkReply::RemoteHostClosedError);

        server.clearFaults();
        const Answer whole = send(networkFor(scheme), get);
        QCOMPARE(whole.error, QNetworkReply::NoError);
        QCOMPARE(whole.body.size(), data.size());
        QVERIFY(whole.body == data);
    }

    // The routing client trusts the test CA but still checks the name: a
    // host the certificate does not cover must fail the handshake.
    void tlsChecksThePeerName()
    {
        Call get;
        get.host = "test-bucket.example.com";
        get.target = "/a.txt";
        get.resource = "/test-bucket/a.txt";
        m_https->clearRequests();
        const Answer answer = send(*m_httpsNetwork, get);
        QCOMPARE(answer.error, QNetworkReply::SslHandshakeFailedError);
        QVERIFY(m_https->requests().isEmpty());
    }

    void injectedFailures()
    {
        m_http->putObject(QStringLiteral("test-bucket"), QStringLiteral("ok.txt"), "ok");
        Call get;
        get.target = "/ok.txt";
        get.resource = "/test-bucket/ok.txt";

        m_http->failRequestNumber(2, 503);
        QCOMPARE(send(*m_httpNetwork, get).status, 200);
        const Answer failed = send(*m_httpNetwork, get);
        QCOMPARE(failed.status, 503);
        QCOMPARE(parseXml(failed.body).text.value("Code"), QStringLiteral("ServiceUnavailable"));
        QCOMPARE(send(*m_httpNetwork, get).status, 200);

        m_http->failKey(QStringLiteral("ok.txt"), 500);
        for (int i = 0; i < 2; ++i) {
            const Answer answer = send(*m_httpNetwork, get);
            QCOMPARE(answer.status, 500);
            QCOMPARE(parseXml(answer.body).text.value("Code"), QStringLiteral("InternalError"));
        }
        m_http->clearFaults();
        QCOMPARE(send(*m_httpNetwork, get).body, QByteArray("ok"));
    }

    // Signature version 4 checked as the service checks it, each refusal with
    // the service's status, code and detail code; a header outside the
    // signature may change on the way.
    void signatureV4_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("ec");
        QTest::newRow("none") << "none" << 200 << ""
                              << "";
        QTest::newRow("unsigned header changed") << "unsigned header changed" << 200 << ""
                                                 << "";
        QTest::newRow("date 14 minutes ahead") << "date 14 minutes ahead" << 200 << ""
                                               << "";
        QTest::newRow("wrong secret") << "wrong secret" << 403 << "SignatureDoesNotMatch"
                                      << "0002-00000040";
        QTest::newRow("tampered signed header") << "tampered signed header" << 403 << "SignatureDoesNotMatch"
                                                << "0002-00000040";
        QTest::newRow("tampered query") << "tampered query" << 403 << "SignatureDoesNotMatch"
                                        << "0002-00000040";
        QTest::newRow("unknown key") << "unknown key" << 403 << "InvalidAccessKeyId"
                                     << "0002-00000902";
        QTest::newRow("date 16 minutes off") << "date 16 minutes off" << 403 << "RequestTimeTooSkewed"
                                             << "0002-00000504";
        QTest::newRow("region not the bucket's") << "region not the bucket's" << 400 << "InvalidArgument"
                                                 << "0002-00000228";
        QTest::newRow("host in another region") << "host in another region" << 400 << "InvalidArgument"
                                                << "0002-00000226";
        QTest::newRow("scope date not the request's")
            << "scope date not the request's" << 400 << "InvalidArgument"
            << "0002-00000212";
        QTest::newRow("no content hash") << "no content hash" << 400 << "InvalidArgument"
                                         << "";
    }
    void signatureV4()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, ec);
        m_http->putObject(QStringLiteral("test-bucket"), QStringLiteral("v4 文件+%.txt"), "signed with v4");
        const Answer answer = sendV4(*m_httpNetwork, fault);
        QCOMPARE(answer.status, status);
        if (status == 200) {
            QCOMPARE(answer.body, QByteArray("signed with v4"));
            QCOMPARE(answer.headers.value("content-type"), QByteArray("text/plain; charset=utf-8"));
            return;
        }
        const XmlDoc doc = parseXml(answer.body);
        QCOMPARE(doc.text.value(QStringLiteral("Code")), code);
        if (!ec.isEmpty())
            QCOMPARE(doc.text.value(QStringLiteral("EC")), ec);
        if (code == QLatin1String("RequestTimeTooSkewed"))
            QVERIFY(!doc.text.value(QStringLiteral("ServerTime")).isEmpty());
        if (code == QLatin1String("SignatureDoesNotMatch"))
            QVERIFY(doc.text.value(QStringLiteral("CanonicalRequest"))
                        .startsWith(QLatin1String("GET\n/test-bucket/")));
    }

    // Told to, it refuses version 1, as the service does for new buckets;
    // version 4 passes there, and a clock set off shows in its answers.
    void refusesVersion1WhenToldTo()
    {
        LocalOssServer::Options options;
        options.acceptV1 = false;
        options.clockSkewSeconds = 3600;
        LocalOssServer server(options);
        QVERIFY(server.start());
        std::unique_ptr<QNetworkAccessManager> network(createRoutingNetwork(server));
        server.putObject(QStringLiteral("test-bucket"), QStringLiteral("v4 文件+%.txt"), "signed with v4");
        Call get;
        get.target = "/v4%20%E6%96%87%E4%BB%B6%2B%25.txt";
        get.resource = "/test-bucket/v4 文件+%.txt";
        get.dateOffsetSecs = 3600;
        const Answer refused = send(*network, get);
        QCOMPARE(refused.status, 403);
        QCOMPARE(parseXml(refused.body).text.value(QStringLiteral("Code")), QStringLiteral("AccessDenied"));
        const QDateTime serverDate =
            QLocale::c().toDateTime(QString::fromLatin1(refused.headers.value("date")).chopped(4),
                                    QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
        QVERIFY(qAbs(QDateTime::currentDateTimeUtc().secsTo(
                         QDateTime(serverDate.date(), serverDate.time(), Qt::UTC)) -
                     3600) < 10);
        const Answer skewed = sendV4(*network, QStringLiteral("none"));
        QCOMPARE(skewed.status, 403);
        QCOMPARE(parseXml(skewed.body).text.value(QStringLiteral("Code")),
                 QStringLiteral("RequestTimeTooSkewed"));
    }

    // Expect: 100-continue and several requests on one connection, checked
    // byte by byte on a raw socket.
    void continueAndKeepAlive()
    {
        // The server shares this thread: wait by running the event loop,
        // never with the socket's blocking waits.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_http->port());
        QVERIFY(
            QTest::qWaitFor([&socket] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000));
        QByteArray received;
        connect(&socket, &QIODevice::readyRead, &socket,
                [&socket, &received] { received += socket.readAll(); });
        const auto take = [&received](qsizetype size) {
            if (!QTest::qWaitFor([&] { return received.size() >= size; }, 5000))
                return QByteArray();
            const QByteArray piece = received.left(size);
            received.remove(0, piece.size());
            return piece;
        };
        const auto readHead = [&received]() {
            if (!QTest::qWaitFor([&] { return received.contains("\r\n\r\n"); }, 5000))
                return QByteArray();
            const qsizetype end = received.indexOf("\r\n\r\n");
            const QByteArray head = end < 0 ? received : received.left(end + 4);
            received.remove(0, head.size());
            return head;
        };
        const auto authorize = [](const QByteArray &stringToSign) {
            return "OSS " + kKeyId.toUtf8() + ':' +
                   QMessageAuthenticationCode::hash(stringToSign, kSecret.toUtf8(), QCryptographicHash::Sha1)
                       .toBase64();
        };

        const QByteArray date = rfc1123(QDateTime::currentDateTimeUtc());
        socket.write("PUT /raw.txt HTTP/1.1\r\nHost: " + kHost + "\r\nDate: " + date +
                     "\r\nAuthorization: " + authorize("PUT\n\n\n" + date + "\n/test-bucket/raw.txt") +
                     "\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
        QCOMPARE(readHead(), QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
        socket.write("hello");
        const QByteArray putHead = readHead();
        QVERIFY2(putHead.startsWith("HTTP/1.1 200 OK\r\n"), putHead.constData());
        QVERIFY(putHead.contains("\r\nContent-Length: 0\r\n"));
        QVERIFY(putHead.contains("\r\nConnection: keep-alive\r\n"));

        socket.write("GET /raw.txt HTTP/1.1\r\nHost: " + kHost + "\r\nDate: " + date + "\r\nAuthorization: " +
                     authorize("GET\n\n\n" + date + "\n/test-bucket/raw.txt") + "\r\n\r\n");
        const QByteArray getHead = readHead();
        QVERIFY2(getHead.startsWith("HTTP/1.1 200 OK\r\n"), getHead.constData());
        QVERIFY(getHead.contains("\r\nContent-Length: 5\r\n"));
        QCOMPARE(take(5), QByteArray("hello"));
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }
};

QTEST_GUILESS_MAIN(TestLocalOssServer)
#include "tst_localossserver.moc"
