// The local OSS server, driven over real sockets by a plain
// QNetworkAccessManager whose requests this test signs itself: if the
// server answered differently from the real service, every test built on
// it would prove the wrong thing.

#include "localossserver.h"
#include "recordinglistener.h"
#include "services/files/crc64digest.h"
#include "services/oss/osssigner.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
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

// The bucket is the first label of the host, while the signed resource names it again as a path,
// /test-bucket/... . A Call aimed at another bucket therefore has to change host and resource
// together, or its signature fails before the bucket is looked at.
const QByteArray kHost = "test-bucket.oss-cn-hangzhou.aliyuncs.com";
const QString kKeyId = QStringLiteral("LTAItestkey");
const QString kSecret = QStringLiteral("test-secret");

// The C locale keeps day and month names English on every machine. The time is turned into UTC
// first because the GMT suffix is simply appended; a local time would be labelled wrongly and
// shift the request by the zone's offset.
QByteArray rfc1123(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() +
           " GMT";
}

// The raw 16 bytes, not text. Callers pick the form: base64 for Content-MD5, upper-case hex in
// quotes for an ETag, and the bytes themselves where the digests of several parts are hashed once
// more.
QByteArray md5(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

// One request, held twice over: target is what the URL carries, resource is what the signature
// covers. Nothing ties the two together, so a test sets both and can make them disagree. The
// defaults give a GET on the test bucket with the right key and the current date, and a test
// changes just the fields it is about.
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
    // Moves the date away from now, in the signed string and in the Date header alike: -1200 gives
    // a request that is correctly signed but twenty minutes old.
    qint64 dateOffsetSecs = 0;
    // With false the Date header is left out, but stringToSign() still contains a date line, so
    // the signature covers a date the server is never told.
    bool sendDate = true;
    QList<QPair<QByteArray, QByteArray>> headers; // more headers; x-oss-* ones lower-case and sorted
    // Builds the version 1 string. Empty fields keep their line, so a plain GET gives "GET", two
    // empty lines, the date and then the resource. The clock is read on every call, and two calls
    // may differ by a second; send() therefore calls this once and takes everything else from that
    // result.
    QByteArray stringToSign() const
    {
        QByteArray ossHeaders;
        // The x-oss-* headers are copied in list order, with no sorting or case change, so the
        // list has to be in signing order already. Other headers, such as Range, go over the wire
        // unsigned.
        for (const auto &[name, value] : headers) {
            if (name.startsWith("x-oss-"))
                ossHeaders += name + ':' + value + '\n';
        }
        return verb + '\n' + contentMd5 + '\n' + contentType + '\n' +
               rfc1123(QDateTime::currentDateTimeUtc().addSecs(dateOffsetSecs)) + '\n' + ossHeaders +
               resource;
    }
};

// What a test looks at after a request. A status of 0 means that no HTTP response arrived, for
// example because the connection was cut or the TLS handshake failed; error then tells more.
struct Answer
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    // Kept because it contains the date of sending: errors() compares it with the StringToSign
    // that the server repeats in its refusal. sendV4() leaves it empty.
    QByteArray sentStringToSign;
};

// Signs the call with version 1, sends it and waits for the end of the reply. The wait runs the
// event loop, which the server needs as well, since it works in the same thread; a blocking wait
// would stop both sides. After 15 seconds it warns and returns whatever has come, so the caller's
// checks do the failing.
Answer send(QNetworkAccessManager &network, const Call &call)
{
    // The routing client changes the scheme, host and port; the rest is
    // what production code would build.
    const QUrl url = QUrl::fromEncoded("https://" + call.host + call.target, QUrl::StrictMode);
    QNetworkRequest request(url);
    Answer answer;
    answer.sentStringToSign = call.stringToSign();
    // The date is the fourth line of the string, after the verb, Content-MD5 and Content-Type. It
    // is taken from there and not formatted again, because a second passing between two readings
    // of the clock would leave the Date header different from the signed date.
    const QByteArray date = answer.sentStringToSign.split('\n').at(3);
    // HMAC-SHA1 of the string with the secret as its key, sent as base64 behind the key id.
    // Changing call.secret alone is thus enough for a well-formed signature that does not match.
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
    for (const auto &[name, value] : call.headers)
        request.setRawHeader(name, value);

    // HEAD by its own call: as a custom verb, Qt would wait for the body
    // its Content-Length announces.
    QNetworkReply *reply = call.verb == "HEAD" ? network.head(request)
                                               : network.sendCustomRequest(request, call.verb, call.body);
    // A reply that has already finished will not emit the signal again, and the spy would wait out
    // the full 15 seconds; isFinished() is asked first for that reason.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(15000))
        qWarning("no answer within 15 s");
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.error = reply->error();
    answer.body = reply->readAll();
    // Names are lower-cased on the way in, so tests look headers up in lower case however the
    // server spelt them. The pairs are copied before the reply is handed over for deletion.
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
    // Holds the text of top-level elements other than Contents and CommonPrefixes. When a name
    // occurs twice, the later text replaces the earlier one, while order keeps both.
    QMap<QString, QString> text;
    // One map per Contents element, at the same index as its list in contentOrder. Owner is named
    // in contentOrder but has no entry here, because it holds elements and not plain text.
    QList<QMap<QString, QString>> contents;
    QList<QStringList> contentOrder;
};

// Follows the reader with a depth counter: the root is 1, its children are 2 and the children of a
// Contents element are 3. Anything deeper is passed over. Broken XML gives a warning and the part
// read so far, so comparisons on absent fields fail instead of the parser stopping the test.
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
                // Remembered so that elements at depth 3 can be told apart: children of Contents
                // are collected, those of CommonPrefixes are not.
                current = name;
                if (name == QLatin1String("Contents")) {
                    doc.contents.append(QMap<QString, QString>());
                    doc.contentOrder.append(QStringList());
                } else if (name != QLatin1String("CommonPrefixes")) {
                    doc.text.insert(name, xml.readElementText());
                    // readElementText() has consumed the end tag, so the end-element branch below
                    // never sees it. Without this step the depth would grow by one with each
                    // simple element, and the next sibling would count as a child.
                    --depth;
                }
            } else if (depth == 3 && current == QLatin1String("Contents")) {
                doc.contentOrder.last() << name;
                // Owner has child elements, and readElementText() in its default mode reports an
                // error on meeting one. It is therefore walked through like any other element; its
                // children are at depth 4 and are ignored.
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

// The same size and seed give the same bytes in every run, so a failure can be repeated and an
// expected digest worked out again from the same call. The upper bound of bounded() is excluded,
// which makes the values 0 to 255.
QByteArray randomData(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &c : data)
        c = char(random.bounded(256));
    return data;
}

// The program's own CRC-64, written apart from the server's.
quint64 crc64(const QByteArray &data)
{
    Crc64Digest digest;
    digest.addData(data.constData(), data.size());
    return digest.result();
}

// The ETag of an object or part that was sent in one piece. The quotes belong to the value. Given
// some other data it makes an ETag of the right shape that does not match, which the refusal tests
// use.
QByteArray quotedMd5(const QByteArray &data)
{
    return '"' + md5(data).toHex().toUpper() + '"';
}

// A request on a key of test-bucket: signedQuery holds the sub-resources
// that are signed, in their signing order; query what else the URL carries.
Call keyCall(const QByteArray &verb, const QByteArray &key, const QByteArray &signedQuery = {},
             const QByteArray &body = {}, const QByteArray &query = {})
{
    Call call;
    call.verb = verb;
    // The signed part goes into both target and resource, the rest into target alone. With
    // signedQuery "uploadId=X" and query "max-parts=2" the URL ends in ?uploadId=X&max-parts=2,
    // while the signature covers just ?uploadId=X.
    QByteArray fullQuery = signedQuery;
    if (!query.isEmpty())
        fullQuery += (fullQuery.isEmpty() ? "" : "&") + query;
    // The slash is exempt from encoding so that it stays a path separator. The key "big/part
    // file.bin" goes out as /big/part%20file.bin, but the resource below keeps the plain space,
    // since version 1 signs the decoded key.
    call.target = '/' + key.toPercentEncoding("/") + (fullQuery.isEmpty() ? QByteArray() : '?' + fullQuery);
    call.resource = "/test-bucket/" + key + (signedQuery.isEmpty() ? QByteArray() : '?' + signedQuery);
    call.body = body;
    return call;
}

// Writes the parts in the order given and the ETags as they are, with neither sorting nor
// escaping. A test can thus send parts in the wrong order or with the wrong ETag and leave the
// judgement to the server.
QByteArray completeXml(const QList<QPair<int, QByteArray>> &parts)
{
    QByteArray xml = "<CompleteMultipartUpload>\n";
    for (const auto &[number, etag] : parts)
        xml += "  <Part><PartNumber>" + QByteArray::number(number) + "</PartNumber><ETag>" + etag +
               "</ETag></Part>\n";
    return xml + "</CompleteMultipartUpload>\n";
}

// The text of the first element of that name anywhere in the document.
QString xmlText(const QByteArray &body, const QString &name)
{
    QXmlStreamReader xml(body);
    while (!xml.atEnd()) {
        xml.readNext();
        // With child elements included, an element that has structure gives the joined text of
        // everything in it and no error.
        if (xml.isStartElement() && xml.name() == name)
            return xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    // An absent element and an empty one both end as an empty string, so a check for an element's
    // presence needs a non-empty expected value.
    return {};
}

// Each element of that name as the texts of its child elements.
QList<QMap<QString, QString>> xmlItems(const QByteArray &body, const QString &name)
{
    QList<QMap<QString, QString>> items;
    QXmlStreamReader xml(body);
    while (!xml.atEnd()) {
        xml.readNext();
        // The name matches at any depth, so callers need not know how deep the server nests the
        // items.
        if (!xml.isStartElement() || xml.name() != name)
            continue;
        QMap<QString, QString> item;
        // readNextStartElement() returns false at the end tag of the item, and each child is
        // consumed whole by readElementText(). When this loop ends the reader stands right behind
        // the item, ready for the next one. A repeated child name keeps its last text.
        while (xml.readNextStartElement()) {
            const QString child = xml.name().toString();
            item.insert(child, xml.readElementText(QXmlStreamReader::IncludeChildElements));
        }
        items.append(item);
    }
    return items;
}

// Returns an empty string when the body has no element at all, so an empty or plain-text answer
// fails a comparison of root names.
QString xmlRoot(const QByteArray &body)
{
    QXmlStreamReader xml(body);
    return xml.readNextStartElement() ? xml.name().toString() : QString();
}

// An item without that child adds an empty string instead of being left out. The result is as long
// as the list of items, and an absent field shows up in its place.
QStringList column(const QList<QMap<QString, QString>> &items, const QString &name)
{
    QStringList values;
    for (const auto &item : items)
        values << item.value(name);
    return values;
}

// Keeps document order, since the callers check the sorting of the listing and not just its
// contents.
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
    // Faults come in two kinds. Those in this first group change what the request is signed with,
    // and the result is consistent in itself; those further down change a header or the query
    // after signing. A name that matches nothing leaves a good request, and that is how "none"
    // works.
    QByteArray host = kHost;
    QString region = QStringLiteral("cn-hangzhou");
    QString secret = kSecret;
    QString keyId = kKeyId;
    QDateTime time = QDateTime::currentDateTimeUtc();
    if (fault == QLatin1String("region not the bucket's")) {
        // Host and signing region change together here, so they agree with each other but not with
        // the bucket. The next case changes the signing region alone, so that it disagrees with
        // the host. The server has a separate detail code for each.
        host = "test-bucket.oss-cn-beijing.aliyuncs.com";
        region = QStringLiteral("cn-beijing");
    } else if (fault == QLatin1String("host in another region")) {
        region = QStringLiteral("cn-beijing");
    } else if (fault == QLatin1String("wrong secret")) {
        secret = QStringLiteral("not-the-secret");
    } else if (fault == QLatin1String("unknown key")) {
        keyId = QStringLiteral("LTAIunknown");
    } else if (fault == QLatin1String("date 16 minutes off")) {
        // One minute beyond the 15 that the server allows; the case below stays one minute inside
        // it. The shifted time is also the one that gets signed, so the signature itself is right.
        time = time.addSecs(-16 * 60);
    } else if (fault == QLatin1String("date 14 minutes ahead")) {
        time = time.addSecs(14 * 60);
    }
    OssSignedRequest signing;
    signing.verb = "GET";
    signing.bucket = QStringLiteral("test-bucket");
    // A space, Chinese characters, a plus and a percent sign in one key: if client and server
    // encode any of them differently, the signatures do not match.
    signing.key = QStringLiteral("v4 文件+%.txt");
    signing.query = {{QStringLiteral("response-content-type"), QStringLiteral("text/plain; charset=utf-8")}};
    // Both headers are handed to the signer, but with different effects: a change to the
    // x-oss-meta header afterwards breaks the signature, a change to User-Agent does not. The two
    // header faults below depend on that difference.
    signing.headers = {{"x-oss-meta-note", "signed"}, {"User-Agent", "kelvane-test"}};
    // The list now holds the request's own headers followed by those the signer made, among them
    // x-oss-date and x-oss-content-sha256. It is complete before the loop below alters single
    // values.
    OssHeaders headers = signing.headers + OssSigner(keyId, secret, region).sign(signing, time);
    for (auto &[name, value] : headers) {
        if (fault == QLatin1String("tampered signed header") && name == "x-oss-meta-note")
            value = "changed";
        if (fault == QLatin1String("unsigned header changed") && name == "User-Agent")
            value = "someone else";
        if (fault == QLatin1String("scope date not the request's") && name == "x-oss-date")
            value = OssSigner::timestamp(time.addDays(-1).addSecs(600));
    }
    // Removed after signing, so the other headers are those of a good request and the refusal
    // comes from the absent header.
    if (fault == QLatin1String("no content hash"))
        headers.removeIf([](const auto &h) { return h.first == "x-oss-content-sha256"; });
    // Encoded with the signer's own function, so that the URL carries the value in the form that
    // was signed. The tampered case swaps the whole query afterwards and leaves the signature as
    // it was.
    QByteArray query = "?response-content-type=" + OssSigner::uriEncode(signing.query.first().second, false);
    if (fault == QLatin1String("tampered query"))
        query = "?response-content-type=text%2Fhtml";

    // canonicalUri() gets an empty bucket because the host already names it. In the signed request
    // the path does start with the bucket, as signatureV4() sees in the server's CanonicalRequest.
    // The scheme is fixed to http here.
    QNetworkRequest request(QUrl::fromEncoded(
        "http://" + host + OssSigner::canonicalUri({}, signing.key) + query, QUrl::StrictMode));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = network.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(15000))
        qWarning("no answer within 15 s");
    // Fills status, body and headers; error and sentStringToSign keep their defaults, so callers
    // of this function must not judge by them.
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        answer.headers.insert(name.toLower(), value);
    reply->deleteLater();
    return answer;
}

} // namespace

// Lets a Call be stored in a QVariant, which the data table of errors() needs for its first
// column.
Q_DECLARE_METATYPE(Call)

class TestLocalOssServer : public QObject
{
    Q_OBJECT

private:
    // Any scheme other than "https" gets the plain server, here and in networkFor(). The two have
    // to choose alike, because each network routes to the one server it was made for.
    LocalOssServer &serverFor(const QByteArray &scheme) { return scheme == "https" ? *m_https : *m_http; }
    QNetworkAccessManager &networkFor(const QByteArray &scheme)
    {
        return scheme == "https" ? *m_httpsNetwork : *m_httpNetwork;
    }

    // Made once and shared by the tests that do not build a server of their own. init() clears
    // faults and nothing else, so objects stay from one test to the next, and a test has to use
    // its own keys or prefixes.
    std::unique_ptr<LocalOssServer> m_http;
    std::unique_ptr<LocalOssServer> m_https;
    QNetworkAccessManager *m_httpNetwork = nullptr;
    QNetworkAccessManager *m_httpsNetwork = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        LocalOssServer::Options options;
        // A bucket apart for hostileKeysAreListedVerbatim(), which compares a listing of the
        // complete bucket with the keys it stored. Other tests must not write to it.
        options.buckets << QStringLiteral("hostile-bucket");
        m_http = std::make_unique<LocalOssServer>(options);
        QVERIFY2(m_http->start(), qPrintable(m_http->errorString()));
        // The second server gets the same buckets and differs just in speaking TLS, so a test can
        // run unchanged against either.
        options.tls = true;
        m_https = std::make_unique<LocalOssServer>(options);
        QVERIFY2(m_https->start(), qPrintable(m_https->errorString()));
        QVERIFY(!LocalOssServer::caCertificate().isNull());
        m_httpNetwork = createRoutingNetwork(*m_http, this);
        m_httpsNetwork = createRoutingNetwork(*m_https, this);
    }

    // Qt Test calls this before each test function and each data row. A failed QCOMPARE returns
    // from the test at once and skips any clean-up at its end, so this is what keeps a fault set
    // there from reaching the next row.
    void init()
    {
        m_http->clearFaults();
        m_https->clearFaults();
    }

    // Each row gives a key and one encoding of it. The signature is made over the plain key, so
    // the server has to decode the path before it checks: "x%2Fy.txt" must come out as the key
    // "x/y.txt". In the last row an unencoded # or ? would end the path early.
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
        // The log is expected to hold exactly two requests at the end, so those of earlier tests
        // and rows have to go first.
        server.clearRequests();

        const QByteArray body = "123456789"; // the check input of CRC-64/XZ
        Call put;
        put.verb = "PUT";
        put.target = '/' + encodedPath;
        put.resource = "/test-bucket/" + key.toUtf8();
        put.body = body;
        put.contentType = "text/plain";
        // Content-MD5 and Content-Type are signed too. The GET further down sets neither, and its
        // signed string has empty lines in their place.
        put.contentMd5 = md5(body).toBase64();
        const Answer stored = send(networkFor(scheme), put);
        QCOMPARE(stored.status, 200);
        QCOMPARE(stored.headers.value("etag"), '"' + md5(body).toHex().toUpper() + '"');
        // The CRC is sent as an unsigned decimal number. Comparing with a constant ties the server
        // to the standard; a value computed by the program's own CRC code would just show that the
        // two agree.
        QCOMPARE(stored.headers.value("x-oss-hash-crc64ecma"), QByteArray("11051210869376104954"));
        QCOMPARE(stored.headers.value("content-md5"), md5(body).toBase64());
        QCOMPARE(stored.headers.value("server"), QByteArray("AliyunOSS"));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{24}$"))
                    .match(QString::fromLatin1(stored.headers.value("x-oss-request-id")))
                    .hasMatch());
        // objectData() gives an optional. With a substitute text an object that was not stored
        // fails the comparison with a readable value, where dereferencing an empty optional would
        // be undefined.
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

    // Each row is one call and the refusal it must get, with the status, the code and, if
    // extraName is not empty, one more element that this kind of error carries.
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
        // A well-formed digest of different data. It is signed as sent, so the signature holds and
        // the body is what fails the check.
        badDigest.contentMd5 = md5("other").toBase64();
        QTest::newRow("InvalidDigest")
            << badDigest << 400 << QByteArray("InvalidDigest") << QByteArray() << QByteArray();

        Call otherBucket;
        // The resource names the same unknown bucket as the host, so the signature is right for
        // this request and the bucket's absence decides the answer.
        otherBucket.host = "no-bucket.oss-cn-hangzhou.aliyuncs.com";
        otherBucket.target = "/a.txt";
        otherBucket.resource = "/no-bucket/a.txt";
        QTest::newRow("NoSuchBucket") << otherBucket << 404 << QByteArray("NoSuchBucket")
                                      << QByteArray("BucketName") << QByteArray("no-bucket");

        // Correctly signed, for a key that is not stored. The later rows copy it and spoil one
        // thing; their answers differ from NoSuchKey, which shows that those checks come before
        // the server looks for the object.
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
        // Prefix, max-keys and marker are in the URL but not in the resource. The server must
        // leave them out of the string it sends back, or the comparison with the string signed
        // here fails. The empty secret also has to end as a plain mismatch.
        listingWrongSecret.target = "/?prefix=a&max-keys=1000&marker=b";
        listingWrongSecret.resource = "/test-bucket/";
        listingWrongSecret.secret = QString();
        QTest::newRow("SignatureDoesNotMatch listing, empty secret")
            << listingWrongSecret << 403 << QByteArray("SignatureDoesNotMatch") << QByteArray("StringToSign")
            << QByteArray("=sts");

        Call skewed = missing;
        // 20 minutes are 1200 seconds; the limit reported in the answer is 900000 ms, which is 900
        // seconds. The sign makes the request too old, not too early.
        skewed.dateOffsetSecs = -20 * 60;
        QTest::newRow("RequestTimeTooSkewed")
            << skewed << 403 << QByteArray("RequestTimeTooSkewed") << QByteArray("MaxAllowedSkewMilliseconds")
            << QByteArray("900000");

        Call unknownId = missing;
        unknownId.keyId = QStringLiteral("LTAIunknown");
        QTest::newRow("InvalidAccessKeyId") << unknownId << 403 << QByteArray("InvalidAccessKeyId")
                                            << QByteArray("OSSAccessKeyId") << QByteArray("LTAIunknown");

        Call noDate = missing;
        // The Authorization header is still sent, so the refusal is for the absent date and not
        // for an unsigned request.
        noDate.sendDate = false;
        QTest::newRow("AccessDenied without Date")
            << noDate << 403 << QByteArray("AccessDenied") << QByteArray() << QByteArray();

        Call backslash;
        backslash.verb = "PUT";
        // %5C is a backslash, and the C++ literal in the resource holds that single character.
        // Both name the same key, so the signature is accepted and the name is refused.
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
        // The order of elements is compared as well as their text: four common ones first, EC
        // last, and whatever the particular error adds in between.
        QCOMPARE(doc.order.mid(0, 4), (QStringList{"Code", "Message", "RequestId", "HostId"}));
        QCOMPARE(doc.order.last(), QStringLiteral("EC"));
        QCOMPARE(doc.text.value("Code").toUtf8(), code);
        QCOMPARE(doc.text.value("RequestId").toLatin1(), answer.headers.value("x-oss-request-id"));
        QCOMPARE(doc.text.value("HostId").toUtf8(), call.host);
        if (!extraName.isEmpty()) {
            // "=sts" stands for the string that send() signed. It contains the date of sending, so
            // the table, which is filled earlier, cannot hold it.
            const QByteArray expected = extraValue == "=sts" ? answer.sentStringToSign : extraValue;
            QCOMPARE(doc.text.value(QString::fromLatin1(extraName)).toUtf8(), expected);
        }
        // A refused upload must not leave its body behind as an object.
        if (code == "InvalidDigest")
            QVERIFY(
                !m_http->objectData(QStringLiteral("test-bucket"), QStringLiteral("digest.txt")).has_value());
    }

    // The rows count on 1001 keys, page/00000 to page/01000, which listing() stores. Changing the
    // number of keys or the width of their digits means changing these expectations too.
    void listing_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("firstKey");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<QString>("nextMarker");
        // 1000 of 1001 keys fit, so the page ends with page/00999, and that last key is the
        // NextMarker.
        QTest::newRow("first page of 1001")
            << QByteArray("prefix=page%2F&max-keys=1000") << 1000 << QStringLiteral("page/00000") << true
            << QStringLiteral("page/00999");
        // The marker itself is not listed again: after page/00999 one key is left, page/01000, and
        // the listing is complete.
        QTest::newRow("rest after NextMarker")
            << QByteArray("prefix=page%2F&max-keys=1000&marker=page%2F00999") << 1
            << QStringLiteral("page/01000") << false << QString();
        // Without max-keys a page holds 100 keys, page/00000 to page/00099.
        QTest::newRow("default max-keys")
            << QByteArray("prefix=page%2F") << 100 << QStringLiteral("page/00000") << true
            << QStringLiteral("page/00099");
        // A request for 5000 is not refused but cut to 1000, and gives the same page as the first
        // row.
        QTest::newRow("max-keys over the limit")
            << QByteArray("prefix=page%2F&max-keys=5000") << 1000 << QStringLiteral("page/00000") << true
            << QStringLiteral("page/00999");
        // The prefix page/0099 leaves one digit open, so it matches the ten keys from page/00990
        // to page/00999 and needs no second page.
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
        // The last key to be stored is the one asked for, so finding it means that the loop has
        // run to its end. The thousand objects are thus made for the first row and reused by the
        // others. Padding to five digits makes the order of the names the order of the numbers.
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
        // Beyond the head there must be exactly one element per key, so any extra top-level
        // element, such as a CommonPrefixes, fails here.
        QCOMPARE(doc.order.size(), head.size() + count);
        // MaxKeys reports the limit that was applied and not the one asked for: 5000 comes back as
        // 1000, and no parameter at all as 100.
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
        // The server's own record of the object is the reference here, so the listing is checked
        // against what is stored and not against a second calculation in the test.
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

    // Keys that look like paths or markup have to come back as they were stored. Resolving "..",
    // dropping a leading slash or losing an escape would hide from a client the very names it has
    // to cope with.
    void hostileKeysAreListedVerbatim()
    {
        const QString bucket = QStringLiteral("hostile-bucket");
        const QStringList seeded = {QStringLiteral("../x"),         QStringLiteral("/abs"),
                                    QStringLiteral("C:\\x"),        QStringLiteral("a/../../x"),
                                    QStringLiteral("backup/"),      QStringLiteral("a&b<c>.txt"),
                                    QStringLiteral("quote\"'.txt"), QStringLiteral("中文/文件.txt")};
        // "backup/" is stored empty, as a key that stands for a folder; the others contain their
        // own name.
        for (const QString &key : seeded)
            m_http->putObject(bucket, key, key == QLatin1String("backup/") ? QByteArray() : key.toUtf8());
        // From here on the object counts as uploaded in parts, which shows in the listing as the
        // type Multipart and an ETag ending in -3. Its key stays among the expected ones.
        m_http->makeMultipart(bucket, QStringLiteral("../x"));

        Call list;
        list.host = "hostile-bucket.oss-cn-hangzhou.aliyuncs.com";
        list.target = "/?prefix=&max-keys=1000";
        list.resource = "/hostile-bucket/";
        const Answer answer = send(*m_httpNetwork, list);
        QCOMPARE(answer.status, 200);
        // Looked for in the raw body because the parser would undo the escaping, and the later
        // comparisons could not tell how the text was written. The next two checks likewise want
        // empty elements as a pair of tags.
        QVERIFY(answer.body.contains("<Key>a&amp;b&lt;c&gt;.txt</Key>"));
        QVERIFY(answer.body.contains("<Prefix></Prefix>"));
        QVERIFY(answer.body.contains("<Marker></Marker>"));

        const XmlDoc doc = parseXml(answer.body);
        QStringList expected = seeded;
        // The listing is ordered by the UTF-8 bytes of the keys. QString's own comparison goes by
        // UTF-16 units, which orders characters outside the basic plane differently, so the bytes
        // are compared explicitly.
        std::sort(expected.begin(), expected.end(),
                  [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
        QCOMPARE(keysOf(doc), expected);
        QCOMPARE(m_http->keys(bucket), expected);
        for (const auto &content : doc.contents) {
            const bool multipart = content.value("Key") == QLatin1String("../x");
            QCOMPARE(content.value("Type"),
                     multipart ? QStringLiteral("Multipart") : QStringLiteral("Normal"));
            // Compared with the flag both ways: the multipart object must have the suffix and the
            // others must not.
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
        // fillRange() writes whole 32-bit words, so the size has to be a multiple of four: 1048576
        // bytes are 262144 words. With any other size the last bytes would stay uninitialized.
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
        // Exactly the first 100000 bytes arrive, and they are undamaged, so a client could keep
        // them and fetch the rest.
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
        // The host is not among the names of the certificate. Bucket and key in the resource do
        // not matter here, because the connection must fail before HTTP begins.
        Call get;
        get.host = "test-bucket.example.com";
        get.target = "/a.txt";
        get.resource = "/test-bucket/a.txt";
        m_https->clearRequests();
        const Answer answer = send(*m_httpsNetwork, get);
        QCOMPARE(answer.error, QNetworkReply::SslHandshakeFailedError);
        // An empty log shows that the client gave up during the handshake and that no signed
        // header was sent to the wrong peer.
        QVERIFY(m_https->requests().isEmpty());
    }

    void injectedFailures()
    {
        m_http->putObject(QStringLiteral("test-bucket"), QStringLiteral("ok.txt"), "ok");
        Call get;
        get.target = "/ok.txt";
        get.resource = "/test-bucket/ok.txt";

        // What earlier tests sent does not count: of the three GETs that follow, the second fails
        // and the first and third succeed. The fault strikes a single time and then is spent.
        m_http->failRequestNumber(2, 503);
        QCOMPARE(send(*m_httpNetwork, get).status, 200);
        const Answer failed = send(*m_httpNetwork, get);
        QCOMPARE(failed.status, 503);
        QCOMPARE(parseXml(failed.body).text.value("Code"), QStringLiteral("ServiceUnavailable"));
        QCOMPARE(send(*m_httpNetwork, get).status, 200);

        // Unlike the numbered failure above, this one stays with the key and strikes on every
        // request until clearFaults(); two tries in a row show it.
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
        // The texts in this column are the ones sendV4() compares with. The two lists have to be
        // kept in step, because an unknown text sends an untouched request, which the server
        // accepts.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("ec");
        QTest::newRow("none") << "none" << 200 << ""
                              << "";
        QTest::newRow("unsigned header changed") << "unsigned header changed" << 200 << ""
                                                 << "";
        // Inside the 15 minutes allowed, and ahead of the server's clock, so the tolerance is
        // shown to work for early requests as well as late ones.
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
        // This row and the next get the same status and code; the detail code alone tells the two
        // mistakes about the region apart.
        QTest::newRow("region not the bucket's") << "region not the bucket's" << 400 << "InvalidArgument"
                                                 << "0002-00000228";
        QTest::newRow("host in another region") << "host in another region" << 400 << "InvalidArgument"
                                                << "0002-00000226";
        QTest::newRow("scope date not the request's")
            << "scope date not the request's" << 400 << "InvalidArgument"
            << "0002-00000212";
        // An empty detail code means that signatureV4() does not compare it for this row.
        QTest::newRow("no content hash") << "no content hash" << 400 << "InvalidArgument"
                                         << "";
    }
    void signatureV4()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, ec);
        // The key has to be the one built into sendV4(), character for character, or even the good
        // request would end in NoSuchKey.
        m_http->putObject(QStringLiteral("test-bucket"), QStringLiteral("v4 文件+%.txt"), "signed with v4");
        const Answer answer = sendV4(*m_httpNetwork, fault);
        QCOMPARE(answer.status, status);
        if (status == 200) {
            QCOMPARE(answer.body, QByteArray("signed with v4"));
            // The type comes from the signed response-content-type parameter of the request; the
            // object was stored without one.
            QCOMPARE(answer.headers.value("content-type"), QByteArray("text/plain; charset=utf-8"));
            return;
        }
        const XmlDoc doc = parseXml(answer.body);
        QCOMPARE(doc.text.value(QStringLiteral("Code")), code);
        if (!ec.isEmpty())
            QCOMPARE(doc.text.value(QStringLiteral("EC")), ec);
        if (code == QLatin1String("RequestTimeTooSkewed"))
            QVERIFY(!doc.text.value(QStringLiteral("ServerTime")).isEmpty());
        // The bucket leads the path in the canonical request although the URL carries it in the
        // host, so the echoed text helps to find a client that signed the bare path.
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
        // This server believes that it is an hour later than it is. The two requests below are
        // dated differently to make use of that.
        options.clockSkewSeconds = 3600;
        LocalOssServer server(options);
        QVERIFY(server.start());
        std::unique_ptr<QNetworkAccessManager> network(createRoutingNetwork(server));
        server.putObject(QStringLiteral("test-bucket"), QStringLiteral("v4 文件+%.txt"), "signed with v4");
        Call get;
        get.target = "/v4%20%E6%96%87%E4%BB%B6%2B%25.txt";
        get.resource = "/test-bucket/v4 文件+%.txt";
        // Dated by the server's clock, so the age check has no complaint and the refusal comes
        // from the signature version. With the real time it could have been RequestTimeTooSkewed.
        get.dateOffsetSecs = 3600;
        const Answer refused = send(*network, get);
        QCOMPARE(refused.status, 403);
        QCOMPARE(parseXml(refused.body).text.value(QStringLiteral("Code")), QStringLiteral("AccessDenied"));
        // chopped(4) removes " GMT", which the format has no field for. The parsed value carries
        // no zone, so below its date and time are put together again as UTC; read as local time it
        // would be off by the machine's offset.
        const QDateTime serverDate =
            QLocale::c().toDateTime(QString::fromLatin1(refused.headers.value("date")).chopped(4),
                                    QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
        // The header must be 3600 seconds ahead of the real time, give or take ten for the time
        // that the request and the rounding to seconds take.
        QVERIFY(qAbs(QDateTime::currentDateTimeUtc().secsTo(
                         QDateTime(serverDate.date(), serverDate.time(), Qt::UTC)) -
                     3600) < 10);
        // sendV4() signs with the real time, an hour behind this server. That it is refused for
        // its age and not with AccessDenied shows that version 4 got past the check of the
        // version.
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
        // Everything that arrives is added to one buffer, and the two helpers below take from its
        // front. TCP keeps no message borders, so a head and its body may come in one piece or in
        // several.
        connect(&socket, &QIODevice::readyRead, &socket,
                [&socket, &received] { received += socket.readAll(); });
        // Takes exactly size bytes and leaves the rest for the next reader. After five seconds
        // without enough data it returns an empty array, which fails the caller's comparison.
        const auto take = [&received](qsizetype size) {
            if (!QTest::qWaitFor([&] { return received.size() >= size; }, 5000))
                return QByteArray();
            const QByteArray piece = received.left(size);
            received.remove(0, piece.size());
            return piece;
        };
        // Takes one head up to and including its blank line. Body bytes that came along stay in
        // the buffer, where take() finds them.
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

        // One date serves both requests: they follow each other closely, far inside the allowed 15
        // minutes. It is also the text that gets signed, so it must not be formatted again.
        const QByteArray date = rfc1123(QDateTime::currentDateTimeUtc());
        // The head announces five bytes and the body is held back. The server has to check the
        // head and answer 100 before it has seen any of the body; if it waited for the body, both
        // sides would wait until the time limit.
        socket.write("PUT /raw.txt HTTP/1.1\r\nHost: " + kHost + "\r\nDate: " + date +
                     "\r\nAuthorization: " + authorize("PUT\n\n\n" + date + "\n/test-bucket/raw.txt") +
                     "\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
        QCOMPARE(readHead(), QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
        socket.write("hello");
        const QByteArray putHead = readHead();
        QVERIFY2(putHead.startsWith("HTTP/1.1 200 OK\r\n"), putHead.constData());
        // On a connection that stays open the client needs a length to know where an answer ends,
        // even when the body is empty.
        QVERIFY(putHead.contains("\r\nContent-Length: 0\r\n"));
        QVERIFY(putHead.contains("\r\nConnection: keep-alive\r\n"));

        socket.write("GET /raw.txt HTTP/1.1\r\nHost: " + kHost + "\r\nDate: " + date + "\r\nAuthorization: " +
                     authorize("GET\n\n\n" + date + "\n/test-bucket/raw.txt") + "\r\n\r\n");
        const QByteArray getHead = readHead();
        QVERIFY2(getHead.startsWith("HTTP/1.1 200 OK\r\n"), getHead.constData());
        QVERIFY(getHead.contains("\r\nContent-Length: 5\r\n"));
        QCOMPARE(take(5), QByteArray("hello"));
        // The socket was connected once, so both requests went through the same connection and the
        // server has kept it open after the second.
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }

    void multipartUpload_data()
    {
        QTest::addColumn<QByteArray>("scheme");
        QTest::newRow("http") << QByteArray("http");
        QTest::newRow("https") << QByteArray("https");
    }

    void multipartUpload()
    {
        QFETCH(QByteArray, scheme);
        LocalOssServer &server = serverFor(scheme);
        QNetworkAccessManager &network = networkFor(scheme);
        const QString bucket = QStringLiteral("test-bucket");
        const QByteArray key = "big/part file.bin";

        // The sub-resource "uploads" has no value and no equals sign, in the URL as in the signed
        // resource.
        const Answer initiated = send(network, keyCall("POST", key, "uploads"));
        QCOMPARE(initiated.status, 200);
        QCOMPARE(xmlRoot(initiated.body), QStringLiteral("InitiateMultipartUploadResult"));
        QCOMPARE(xmlText(initiated.body, QStringLiteral("Bucket")), bucket);
        QCOMPARE(xmlText(initiated.body, QStringLiteral("Key")).toUtf8(), key);
        const QByteArray id = xmlText(initiated.body, QStringLiteral("UploadId")).toLatin1();
        QVERIFY2(
            QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(QString::fromLatin1(id)).hasMatch(),
            id.constData());
        // Expects this to be the one open upload of the bucket, so earlier tests have to complete
        // or abort theirs. Qt Test runs the functions in the order of their declaration, and
        // forbidOverwrite(), which leaves uploads open, comes later; moving it ahead would break
        // this check.
        QCOMPARE(server.multipartUploads(bucket),
                 (QList<QPair<QString, QByteArray>>{{QString::fromUtf8(key), id}}));

        // Parts out of order, the second sent twice: the later one counts.
        const QList<QByteArray> parts = {randomData(100 * 1024, 1), randomData(100 * 1024 + 7, 2),
                                         randomData(1000, 3)};
        // partNumber stands before uploadId because sub-resources are signed in alphabetical
        // order, and keyCall() does no sorting. The part's own MD5 goes along as Content-MD5.
        const auto uploadPart = [&](int number, const QByteArray &data) {
            Call call =
                keyCall("PUT", key, "partNumber=" + QByteArray::number(number) + "&uploadId=" + id, data);
            call.contentMd5 = md5(data).toBase64();
            return send(network, call);
        };
        // These 5000 bytes must be gone at the end: part 2 is sent again in the loop, and the
        // sizes, digests and whole object checked later are those of the second version.
        QCOMPARE(uploadPart(2, randomData(5000, 9)).status, 200);
        for (const int number : {3, 1, 2}) {
            const QByteArray &data = parts.at(number - 1);
            const Answer answer = uploadPart(number, data);
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.headers.value("etag"), quotedMd5(data));
            QCOMPARE(answer.headers.value("x-oss-hash-crc64ecma"), QByteArray::number(crc64(data)));
        }

        // ListParts, two at a time.
        const Answer firstPage = send(network, keyCall("GET", key, "uploadId=" + id, {}, "max-parts=2"));
        QCOMPARE(firstPage.status, 200);
        QCOMPARE(xmlRoot(firstPage.body), QStringLiteral("ListPartsResult"));
        QCOMPARE(xmlText(firstPage.body, QStringLiteral("UploadId")).toLatin1(), id);
        QCOMPARE(xmlText(firstPage.body, QStringLiteral("IsTruncated")), QStringLiteral("true"));
        QCOMPARE(xmlText(firstPage.body, QStringLiteral("NextPartNumberMarker")), QStringLiteral("2"));
        QList<QMap<QString, QString>> listed = xmlItems(firstPage.body, QStringLiteral("Part"));
        // The marker is the last part number already seen, so this page begins with part 3 and is
        // the last. Together the two pages must give 1, 2, 3 without a gap or a repeat.
        const Answer secondPage =
            send(network, keyCall("GET", key, "uploadId=" + id, {}, "max-parts=2&part-number-marker=2"));
        QCOMPARE(secondPage.status, 200);
        QCOMPARE(xmlText(secondPage.body, QStringLiteral("IsTruncated")), QStringLiteral("false"));
        listed += xmlItems(secondPage.body, QStringLiteral("Part"));
        QCOMPARE(column(listed, QStringLiteral("PartNumber")), (QStringList{"1", "2", "3"}));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QCOMPARE(listed.at(i).value(QStringLiteral("ETag")).toLatin1(), quotedMd5(parts.at(i)));
            QCOMPARE(listed.at(i).value(QStringLiteral("Size")).toLongLong(), parts.at(i).size());
            // Read as unsigned, because a CRC-64 with its top bit set is too large for a signed
            // 64-bit number and the conversion would fail.
            QCOMPARE(listed.at(i).value(QStringLiteral("HashCrc64ecma")).toULongLong(), crc64(parts.at(i)));
        }

        Call complete = keyCall(
            "POST", key, "uploadId=" + id,
            completeXml(
                {{1, quotedMd5(parts.at(0))}, {2, quotedMd5(parts.at(1))}, {3, quotedMd5(parts.at(2))}}));
        complete.contentType = "application/xml";
        const Answer completed = send(network, complete);
        QCOMPARE(completed.status, 200);
        QCOMPARE(xmlRoot(completed.body), QStringLiteral("CompleteMultipartUploadResult"));
        const QByteArray whole = parts.at(0) + parts.at(1) + parts.at(2);
        // The MD5 of the parts' MD5s, and how many parts there were.
        const QByteArray etag =
            '"' + md5(md5(parts.at(0)) + md5(parts.at(1)) + md5(parts.at(2))).toHex().toUpper() + "-3\"";
        QCOMPARE(xmlText(completed.body, QStringLiteral("ETag")).toLatin1(), etag);
        QCOMPARE(xmlText(completed.body, QStringLiteral("Key")).toUtf8(), key);
        // The CRC covers the joined bytes and does not depend on where the parts were cut. A
        // client can therefore check the whole object with it, which the ETag of a multipart
        // object does not allow.
        QCOMPARE(completed.headers.value("x-oss-hash-crc64ecma"), QByteArray::number(crc64(whole)));
        QVERIFY(server.multipartUploads(bucket).isEmpty());
        QCOMPARE(server.objectData(bucket, QString::fromUtf8(key)).value_or("absent"), whole);

        // HEAD must give the same headers as GET, with the length of the object and no body. An
        // object made from parts carries no Content-MD5 in either answer.
        for (const QByteArray verb : {"GET", "HEAD"}) {
            const Answer fetched = send(network, keyCall(verb, key));
            QCOMPARE(fetched.status, 200);
            QCOMPARE(fetched.body, verb == "GET" ? whole : QByteArray());
            QCOMPARE(fetched.headers.value("content-length"), QByteArray::number(whole.size()));
            QCOMPARE(fetched.headers.value("etag"), etag);
            QCOMPARE(fetched.headers.value("x-oss-hash-crc64ecma"), QByteArray::number(crc64(whole)));
            QCOMPARE(fetched.headers.value("x-oss-object-type"), QByteArray("Multipart"));
            QVERIFY(!fetched.headers.contains("content-md5"));
        }
        // The body is served from its parts: ranges that start, end or lie
        // on the seams between them.
        const qint64 seam = parts.at(0).size();
        const qint64 seam2 = seam + parts.at(1).size();
        // The seams are at 102400 and 204807, the whole is 205807 bytes. The ranges take ten bytes
        // on each side of the first seam; the single first byte of part 2; the last byte of part 2
        // with all of part 3; and 5 to 205802, which runs through the three parts and leaves out
        // five bytes in front and four at the end.
        const QList<QPair<qint64, qint64>> ranges = {
            {seam - 10, seam + 9}, {seam, seam}, {seam2 - 1, whole.size() - 1}, {5, whole.size() - 5}};
        for (const auto &[first, last] : ranges) {
            Call ranged = keyCall("GET", key);
            ranged.headers.append(
                {"Range", "bytes=" + QByteArray::number(first) + '-' + QByteArray::number(last)});
            const Answer answer = send(network, ranged);
            QCOMPARE(answer.status, 206);
            // Both ends of a byte range are included, so the length is last - first + 1: the range
            // from 102390 to 102409 has 20 bytes.
            QCOMPARE(answer.body, whole.mid(first, last - first + 1));
        }
        Call list;
        // The slash in the prefix keeps big.bin of cutDownload() out of the result, where one
        // object is expected.
        list.target = "/?prefix=big%2Fpart";
        list.resource = "/test-bucket/";
        const XmlDoc listing = parseXml(send(network, list).body);
        QCOMPARE(listing.contents.size(), 1);
        QCOMPARE(listing.contents.first().value("ETag").toLatin1(), etag);
        QCOMPARE(listing.contents.first().value("Type"), QStringLiteral("Multipart"));
        QCOMPARE(listing.contents.first().value("Size").toLongLong(), whole.size());
    }

    void multipartRefusals_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("code");
        // 0 and 10001 lie just outside the part numbers that are allowed, 1 to 10000.
        QTest::newRow("part number 0") << "part 0" << 400 << QByteArray("InvalidArgument");
        QTest::newRow("part number 10001") << "part 10001" << 400 << QByteArray("InvalidArgument");
        QTest::newRow("part with a wrong Content-MD5") << "bad digest" << 400 << QByteArray("InvalidDigest");
        QTest::newRow("unknown upload id") << "unknown id" << 404 << QByteArray("NoSuchUpload");
        QTest::newRow("upload id of another key") << "other key" << 404 << QByteArray("NoSuchUpload");
        QTest::newRow("part of an aborted upload") << "aborted" << 404 << QByteArray("NoSuchUpload");
        QTest::newRow("list of an aborted upload") << "aborted list" << 404 << QByteArray("NoSuchUpload");
        QTest::newRow("parts out of order") << "complete 2,1" << 400 << QByteArray("InvalidPartOrder");
        QTest::newRow("a part's ETag wrong") << "complete wrong etag" << 400 << QByteArray("InvalidPart");
        QTest::newRow("a part never sent") << "complete 1,2,3" << 400 << QByteArray("InvalidPart");
        // A part below the minimum size is accepted on upload and refused on completion, because
        // the server learns only then which part is the last.
        QTest::newRow("a small part before the last")
            << "complete small first" << 400 << QByteArray("EntityTooSmall");
        QTest::newRow("not XML") << "complete garbage" << 400 << QByteArray("MalformedXML");
    }

    void multipartRefusals()
    {
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        const QString bucket = QStringLiteral("test-bucket");
        const QByteArray key = "refused.bin";
        const Answer initiated = send(*m_httpNetwork, keyCall("POST", key, "uploads"));
        QCOMPARE(initiated.status, 200);
        const QByteArray id = xmlText(initiated.body, QStringLiteral("UploadId")).toLatin1();
        const auto partCall = [&](const QByteArray &number, const QByteArray &data) {
            Call call = keyCall("PUT", key, "partNumber=" + number + "&uploadId=" + id, data);
            call.contentMd5 = md5(data).toBase64();
            return call;
        };
        // Swaps the two parts for one action. Normally the part of 100 KiB comes first and the
        // four bytes "tail" last, where a small part is allowed; swapped, the small one is
        // followed by another.
        const bool smallFirst = action == QLatin1String("complete small first");
        const QByteArray big = randomData(100 * 1024, 5);
        const QByteArray small = "tail";
        const QByteArray one = smallFirst ? small : big;
        const QByteArray two = smallFirst ? big : small;
        QCOMPARE(send(*m_httpNetwork, partCall("1", one)).status, 200);
        QCOMPARE(send(*m_httpNetwork, partCall("2", two)).status, 200);
        // Completes this row's upload with any body, so the cases below differ only in the list of
        // parts they send.
        const auto completeCall = [&](const QByteArray &body) {
            return keyCall("POST", key, "uploadId=" + id, body);
        };

        Call call;
        if (action.startsWith(QLatin1String("part "))) {
            // "part " is five characters long, so mid(5) leaves the number: "part 10001" gives
            // 10001. The data is fine and carries its right digest.
            call = partCall(action.mid(5).toLatin1(), "x");
        } else if (action == QLatin1String("bad digest")) {
            call = partCall("3", "x");
            call.contentMd5 = md5("y").toBase64();
        } else if (action == QLatin1String("unknown id")) {
            // 32 zeros have the length and the characters of a real upload id, so the refusal is
            // for an unknown id and not for its form.
            call = keyCall("PUT", key, "partNumber=1&uploadId=" + QByteArray(32, '0'), "x");
        } else if (action == QLatin1String("other key")) {
            // The id exists, but it was given out for another key: an upload is found by key and
            // id together.
            call = keyCall("PUT", "other.bin", "partNumber=1&uploadId=" + id, "x");
        } else if (action.startsWith(QLatin1String("aborted"))) {
            // The abort itself has to succeed first. Then either the list or a new part is asked
            // for with an id that was valid a moment ago.
            QCOMPARE(send(*m_httpNetwork, keyCall("DELETE", key, "uploadId=" + id)).status, 204);
            call = action.endsWith(QLatin1String("list")) ? keyCall("GET", key, "uploadId=" + id)
                                                          : partCall("3", "x");
        } else if (action == QLatin1String("complete 2,1")) {
            call = completeCall(completeXml({{2, quotedMd5(two)}, {1, quotedMd5(one)}}));
        } else if (action == QLatin1String("complete wrong etag")) {
            // "else" was never uploaded, so its digest has the right shape and belongs to neither
            // part.
            call = completeCall(completeXml({{1, quotedMd5(one)}, {2, quotedMd5("else")}}));
        } else if (action == QLatin1String("complete 1,2,3")) {
            call = completeCall(
                completeXml({{1, quotedMd5(one)}, {2, quotedMd5(two)}, {3, quotedMd5("never")}}));
        } else if (action == QLatin1String("complete small first")) {
            call = completeCall(completeXml({{1, quotedMd5(one)}, {2, quotedMd5(two)}}));
        } else {
            // Reached by "complete garbage": the body breaks off inside an open element. An action
            // that matches no branch above would end here as well.
            call = completeCall("<CompleteMultipartUpload><Part>");
        }
        const Answer answer = send(*m_httpNetwork, call);
        QCOMPARE(answer.status, status);
        QCOMPARE(parseXml(answer.body).text.value("Code").toUtf8(), code);

        // A refused request leaves the upload as it was: it can still be
        // completed, or aborted.
        const auto begun = [&] {
            return m_http->multipartUploads(bucket).contains(qMakePair(QString::fromUtf8(key), id));
        };
        const bool aborted = action.startsWith(QLatin1String("aborted"));
        QCOMPARE(begun(), !aborted);
        // None of the refused requests, nor an abort, may make an object out of the parts.
        QVERIFY(!m_http->objectData(bucket, QString::fromUtf8(key)));
        // Aborting with the same id shows that the refusal did not end the upload. It also leaves
        // nothing open for the next row, which begins an upload on the same key.
        if (!aborted)
            QCOMPARE(send(*m_httpNetwork, keyCall("DELETE", key, "uploadId=" + id)).status, 204);
        QVERIFY(!begun());
    }

    void listMultipartUploads()
    {
        // Begun out of order, and lm/a twice, so the expected order, by key and then by age, can
        // come from the server alone. "other" lies outside the prefix that all cases ask for.
        const QList<QByteArray> keys = {"lm/b", "lm/a", "lm/c/x", "lm/a", "lm/c/y", "other"};
        QHash<QByteArray, QList<QByteArray>> ids; // per key, oldest first
        for (const QByteArray &key : keys) {
            const Answer initiated = send(*m_httpNetwork, keyCall("POST", key, "uploads"));
            QCOMPARE(initiated.status, 200);
            ids[key].append(xmlText(initiated.body, QStringLiteral("UploadId")).toLatin1());
        }
        // Two uploads of one key; a1 was begun before a2, and the listing has to keep them in that
        // order.
        const QByteArray a1 = ids["lm/a"].at(0);
        const QByteArray a2 = ids["lm/a"].at(1);

        struct Case
        {
            QByteArray query;
            QList<QByteArray> ids;
            QStringList commonPrefixes;
            bool truncated;
        };
        // With a key marker and an upload id marker the listing goes on after that upload, so a2
        // still comes; with the key marker alone both uploads of lm/a are skipped. In the last
        // case lm/c/x and lm/c/y are folded into the one common prefix lm/c/, and their ids do not
        // appear.
        const QList<Case> cases = {
            {"prefix=lm%2F",
             {a1, a2, ids["lm/b"].at(0), ids["lm/c/x"].at(0), ids["lm/c/y"].at(0)},
             {},
             false},
            {"prefix=lm%2F&max-uploads=2", {a1, a2}, {}, true},
            {"prefix=lm%2F&key-marker=lm%2Fa&upload-id-marker=" + a1,
             {a2, ids["lm/b"].at(0), ids["lm/c/x"].at(0), ids["lm/c/y"].at(0)},
             {},
             false},
            {"prefix=lm%2F&key-marker=lm%2Fa",
             {ids["lm/b"].at(0), ids["lm/c/x"].at(0), ids["lm/c/y"].at(0)},
             {},
             false},
            {"prefix=lm%2F&delimiter=%2F", {a1, a2, ids["lm/b"].at(0)}, {"lm/c/"}, false},
        };
        for (const Case &c : cases) {
            Call list;
            // "uploads" is a signed sub-resource and turns the listing into one of uploads. The
            // other parameters stay out of the signature.
            list.target = "/?uploads&" + c.query;
            list.resource = "/test-bucket/?uploads";
            const Answer answer = send(*m_httpNetwork, list);
            QCOMPARE(answer.status, 200);
            QCOMPARE(xmlRoot(answer.body), QStringLiteral("ListMultipartUploadsResult"));
            const QList<QMap<QString, QString>> uploads = xmlItems(answer.body, QStringLiteral("Upload"));
            QStringList expected;
            for (const QByteArray &id : c.ids)
                expected << QString::fromLatin1(id);
            // The cases share one test function and not separate data rows, so the query is passed
            // along to tell which of them failed.
            QVERIFY2(column(uploads, QStringLiteral("UploadId")) == expected, c.query.constData());
            QCOMPARE(
                column(xmlItems(answer.body, QStringLiteral("CommonPrefixes")), QStringLiteral("Prefix")),
                c.commonPrefixes);
            QCOMPARE(xmlText(answer.body, QStringLiteral("IsTruncated")),
                     c.truncated ? QStringLiteral("true") : QStringLiteral("false"));
            if (c.truncated) {
                // Only the case with max-uploads=2 is cut off. Its page ends with the second
                // upload of lm/a, so both markers can be written down here.
                QCOMPARE(xmlText(answer.body, QStringLiteral("NextKeyMarker")), QStringLiteral("lm/a"));
                QCOMPARE(xmlText(answer.body, QStringLiteral("NextUploadIdMarker")).toLatin1(), a2);
            }
            for (const auto &upload : uploads)
                QVERIFY(QRegularExpression(
                            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                            .match(upload.value(QStringLiteral("Initiated")))
                            .hasMatch());
        }
        // Every id must still be open and is aborted by its own key. The check that follows looks
        // just for these ids, so uploads of other tests do not disturb it.
        for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
            for (const QByteArray &id : it.value())
                QCOMPARE(send(*m_httpNetwork, keyCall("DELETE", it.key(), "uploadId=" + id)).status, 204);
        }
        for (const auto &[key, id] : m_http->multipartUploads(QStringLiteral("test-bucket")))
            QVERIFY(!ids.value(key.toUtf8()).contains(id));
    }

    void rangesAndConditions_data()
    {
        QTest::addColumn<QByteArray>("scheme");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<QByteArray>("condition"); // "If-Match: <etag>", etag "=" for the object's
        QTest::addColumn<int>("status");
        // First and last byte of the expected body, both included. Rows that expect 304, 412 or
        // 416 return before these are used and hold zeros.
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        const QByteArray none;
        QTest::newRow("first ten") << QByteArray("http") << QByteArray("bytes=0-9") << none << 206 << 0LL
                                   << 9LL;
        QTest::newRow("first ten, https")
            << QByteArray("https") << QByteArray("bytes=0-9") << none << 206 << 0LL << 9LL;
        // The object has 1000 bytes, numbered 0 to 999. "bytes=990-" is open to the end and gives
        // 990 to 999; "bytes=-10" counts from the end and gives the same ten; "bytes=995-2000" is
        // cut at the end and gives 995 to 999.
        QTest::newRow("to the end") << QByteArray("http") << QByteArray("bytes=990-") << none << 206 << 990LL
                                    << 999LL;
        QTest::newRow("last ten") << QByteArray("http") << QByteArray("bytes=-10") << none << 206 << 990LL
                                  << 999LL;
        QTest::newRow("past the end, cut to it")
            << QByteArray("http") << QByteArray("bytes=995-2000") << none << 206 << 995LL << 999LL;
        // The service answers what it cannot serve with the whole object...
        QTest::newRow("starting past the end")
            << QByteArray("http") << QByteArray("bytes=1000-") << none << 200 << 0LL << 999LL;
        QTest::newRow("backwards") << QByteArray("http") << QByteArray("bytes=10-5") << none << 200 << 0LL
                                   << 999LL;
        QTest::newRow("two ranges") << QByteArray("http") << QByteArray("bytes=0-1,5-6") << none << 200 << 0LL
                                    << 999LL;
        // ...unless asked to behave as the standard says.
        QTest::newRow("starting past the end, standard")
            << QByteArray("http") << QByteArray("bytes=1000-") << QByteArray("x-oss-range-behavior: standard")
            << 416 << 0LL << 0LL;
        // "=" stands for the true ETag, which rangesAndConditions() puts in once it has the data.
        // The condition holds, so the range is served as if it were not there.
        QTest::newRow("If-Match the ETag") << QByteArray("http") << QByteArray("bytes=100-199")
                                           << QByteArray("If-Match: =") << 206 << 100LL << 199LL;
        QTest::newRow("If-Match the ETag, https") << QByteArray("https") << QByteArray("bytes=100-199")
                                                  << QByteArray("If-Match: =") << 206 << 100LL << 199LL;
        // The condition is judged before the range: a client that goes on with an old object gets
        // a refusal and not a piece of the new one.
        QTest::newRow("If-Match another ETag")
            << QByteArray("http") << QByteArray("bytes=100-199")
            << QByteArray("If-Match: \"0123456789ABCDEF0123456789ABCDEF\"") << 412 << 0LL << 0LL;
        QTest::newRow("If-Match another ETag, whole")
            << QByteArray("http") << QByteArray() << QByteArray("If-Match: \"00\"") << 412 << 0LL << 0LL;
        QTest::newRow("If-None-Match the ETag")
            << QByteArray("http") << QByteArray() << QByteArray("If-None-Match: =") << 304 << 0LL << 0LL;
    }

    void rangesAndConditions()
    {
        QFETCH(QByteArray, scheme);
        QFETCH(QByteArray, range);
        QFETCH(QByteArray, condition);
        QFETCH(int, status);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        // The fixed seed gives each row the same object, so its ETag and CRC do not change between
        // rows.
        const QByteArray data = randomData(1000, 21);
        serverFor(scheme).putObject(QStringLiteral("test-bucket"), QStringLiteral("range.bin"), data);

        Call get = keyCall("GET", "range.bin");
        if (!condition.isEmpty()) {
            // Splits "Name: value" at the first colon. The x-oss-range-behavior header is written
            // in lower case in the table because it is signed, and stringToSign() takes the name
            // as it stands.
            const qsizetype colon = condition.indexOf(':');
            const QByteArray value = condition.mid(colon + 1).trimmed();
            get.headers.append({condition.left(colon), value == "=" ? quotedMd5(data) : value});
        }
        if (!range.isEmpty())
            get.headers.append({QByteArray("Range"), range});
        const Answer answer = send(networkFor(scheme), get);
        QCOMPARE(answer.status, status);
        if (status == 412 || status == 416) {
            QCOMPARE(parseXml(answer.body).text.value("Code"),
                     status == 412 ? QStringLiteral("PreconditionFailed") : QStringLiteral("InvalidRange"));
            return;
        }
        // 304 comes without a body but still names the ETag, so the client can tell which copy
        // remains valid.
        if (status == 304) {
            QVERIFY(answer.body.isEmpty());
            QCOMPARE(answer.headers.value("etag"), quotedMd5(data));
            return;
        }
        // Rows that get the whole object despite a range have 0 and 999 here, so the same formula
        // covers 200 and 206.
        QCOMPARE(answer.body, data.mid(first, last - first + 1));
        QCOMPARE(answer.headers.value("content-length"), QByteArray::number(last - first + 1));
        QCOMPARE(answer.headers.value("etag"), quotedMd5(data));
        // The CRC-64 is the object's, whatever part of it was asked for.
        QCOMPARE(answer.headers.value("x-oss-hash-crc64ecma"), QByteArray::number(crc64(data)));
        if (status == 206) {
            // Content-Range gives the bytes that were sent, after any cutting, and the size of the
            // object behind the slash: "bytes 995-999/1000" for a request up to 2000.
            QCOMPARE(answer.headers.value("content-range"),
                     "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + "/1000");
            QVERIFY(!answer.headers.contains("content-md5"));
        } else {
            QVERIFY(!answer.headers.contains("content-range"));
            // Content-MD5 is sent with the whole body alone; a client that fetched a range has to
            // use the CRC of the object once it has all the pieces.
            QCOMPARE(answer.headers.value("content-md5"), md5(data).toBase64());
        }
    }

    void damagedDownload_data()
    {
        QTest::addColumn<QByteArray>("scheme");
        QTest::newRow("http") << QByteArray("http");
        QTest::newRow("https") << QByteArray("https");
    }

    void damagedDownload()
    {
        QFETCH(QByteArray, scheme);
        LocalOssServer &server = serverFor(scheme);
        const QByteArray data = randomData(200 * 1024, 31);
        server.putObject(QStringLiteral("test-bucket"), QStringLiteral("damaged.bin"), data);
        // The offset counts from the start of the object and not of an answer. The same byte is
        // therefore wrong in a full download and in any range that includes it.
        server.damageDownloadAt(QStringLiteral("damaged.bin"), 123456);

        // Headers of the true object over a body one byte off.
        const Answer whole = send(networkFor(scheme), keyCall("GET", "damaged.bin"));
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.headers.value("etag"), quotedMd5(data));
        QCOMPARE(whole.headers.value("x-oss-hash-crc64ecma"), QByteArray::number(crc64(data)));
        QCOMPARE(whole.body.size(), data.size());
        QCOMPARE(whole.body.left(123456), data.left(123456));
        QVERIFY(whole.body.at(123456) != data.at(123456));
        // One byte is changed and none is added or lost, so a client that compares lengths sees
        // nothing; it takes the ETag or the CRC to notice.
        QCOMPARE(whole.body.mid(123457), data.mid(123457));

        Call ranged = keyCall("GET", "damaged.bin");
        ranged.headers.append({QByteArray("Range"), QByteArray("bytes=123400-123499")});
        const Answer part = send(networkFor(scheme), ranged);
        QCOMPARE(part.status, 206);
        QCOMPARE(part.body.size(), 100);
        // The range starts at 123400, so the damaged byte 123456 is at index 56 of the piece; the
        // 56 bytes before it must be intact.
        QVERIFY(part.body.at(56) != data.at(123456));
        QCOMPARE(part.body.left(56), data.mid(123400, 56));

        // The stored object was never touched, so the same request without the fault gives the
        // true bytes.
        server.clearFaults();
        QCOMPARE(send(networkFor(scheme), keyCall("GET", "damaged.bin")).body, data);
    }

    void cutUpload_data()
    {
        QTest::addColumn<QByteArray>("scheme");
        QTest::newRow("http") << QByteArray("http");
        QTest::newRow("https") << QByteArray("https");
    }

    void cutUpload()
    {
        QFETCH(QByteArray, scheme);
        LocalOssServer &server = serverFor(scheme);
        QNetworkAccessManager &network = networkFor(scheme);
        const QByteArray key = "cut.bin";
        const QList<QByteArray> parts = {randomData(100 * 1024, 41), randomData(100 * 1024, 42), "end"};
        // The limit counts body bytes for this key over several requests. 150 KiB are 153600
        // bytes: the first part uses 102400, and the second is cut after another 51200.
        server.cutUploadAfter(QString::fromUtf8(key), 150 * 1024);

        const Answer initiated = send(network, keyCall("POST", key, "uploads"));
        QCOMPARE(initiated.status, 200);
        const QByteArray id = xmlText(initiated.body, QStringLiteral("UploadId")).toLatin1();
        const auto uploadPart = [&](int number) {
            Call call = keyCall("PUT", key, "partNumber=" + QByteArray::number(number) + "&uploadId=" + id,
                                parts.at(number - 1));
            call.contentMd5 = md5(parts.at(number - 1)).toBase64();
            return send(network, call);
        };
        QCOMPARE(uploadPart(1).status, 200);
        // The link goes down within the second part, and stays down.
        for (const int number : {2, 3}) {
            const Answer cut = uploadPart(number);
            // No status line came back, so the client cannot know from the answer whether the part
            // arrived.
            QCOMPARE(cut.status, 0);
            QVERIFY(cut.error != QNetworkReply::NoError);
        }
        // A simple PUT of five bytes is cut too, which shows that the fault belongs to the key and
        // not to one upload.
        Call put = keyCall("PUT", key, {}, "whole");
        QCOMPARE(send(network, put).status, 0);
        // A request without a body still gets through. The list holds part 1 alone: the half of
        // part 2 that did arrive must not be kept as a part.
        const Answer listed = send(network, keyCall("GET", key, "uploadId=" + id));
        QCOMPARE(column(xmlItems(listed.body, QStringLiteral("Part")), QStringLiteral("PartNumber")),
                 QStringList{"1"});

        // The upload goes on with the same id and sends just the parts that were lost, the way a
        // client resumes after a broken connection.
        server.clearFaults();
        QCOMPARE(uploadPart(2).status, 200);
        QCOMPARE(uploadPart(3).status, 200);
        const Answer completed = send(network, keyCall("POST", key, "uploadId=" + id,
                                                       completeXml({{1, quotedMd5(parts.at(0))},
                                                                    {2, quotedMd5(parts.at(1))},
                                                                    {3, quotedMd5(parts.at(2))}})));
        QCOMPARE(completed.status, 200);
        QCOMPARE(server.objectData(QStringLiteral("test-bucket"), QString::fromUtf8(key)).value_or("absent"),
                 parts.at(0) + parts.at(1) + parts.at(2));
    }

    // The cap holds each way: 384 KiB through a 1 MiB/s link take over 0.2 s
    // even counting what may go at once (a tenth of a second's worth, and
    // what came with the request's head); unheld, loopback takes a few ms.
    // A redirect to a second listener, followed the way Qt follows one by
    // default: the listener gets the signed request (and, for 307 and 308,
    // the body too), which is what a client that follows no redirect must
    // never let happen.
    void redirectHandsTheRequestToAnotherHost_data()
    {
        QTest::addColumn<QByteArray>("scheme");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("followedAs");
        // What a client that follows redirects makes of the verb: 302 turns a PUT into a GET and
        // drops the body, while 307 and 308 repeat verb and body unchanged.
        const struct
        {
            int status;
            const char *verb;
            const char *followedAs;
        } cases[] = {{301, "GET", "GET"}, {302, "PUT", "GET"}, {307, "PUT", "PUT"}, {308, "PUT", "PUT"}};
        for (const char *scheme : {"http", "https"}) {
            for (const auto &c : cases)
                QTest::addRow("%s, %d %s", scheme, c.status, c.verb)
                    << QByteArray(scheme) << c.status << QByteArray(c.verb) << QByteArray(c.followedAs);
        }
    }
    void redirectHandsTheRequestToAnotherHost()
    {
        QFETCH(QByteArray, scheme);
        QFETCH(int, status);
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, followedAs);
        // A server of its own: a connection the tests before left may be
        // taken up again, and Qt then sends a request twice.
        LocalOssServer server(LocalOssServer::Options{.tls = scheme == "https"});
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        std::unique_ptr<QNetworkAccessManager> network(createRoutingNetwork(server));
        // The second listener speaks the same scheme as the server. Qt's default policy does not
        // follow a redirect from https to plain http, so a plain listener would never be reached
        // in the https rows.
        RecordingListener other(scheme == "https");
        QVERIFY2(other.start(), qPrintable(other.errorString()));
        server.putObject(QStringLiteral("test-bucket"), QStringLiteral("moved.txt"), "the bucket's");
        server.putObject(QStringLiteral("test-bucket"), QStringLiteral("stays.txt"), "not moved");
        // Bound to this verb and this key. The GET on stays.txt below must be answered as usual,
        // and it also becomes the first entry in the server's log.
        server.redirectRequests(status, other.baseUrl(), verb, QStringLiteral("moved.txt"));

        // Only what the hook names is redirected.
        QCOMPARE(send(*network, keyCall("GET", "stays.txt")).body, QByteArray("not moved"));
        const QByteArray body(70000, 'b');
        const Answer answer =
            send(*network, keyCall(verb, "moved.txt", {}, verb == "PUT" ? body : QByteArray()));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, RecordingListener::answerBody());
        // Qt, following, at times sends a redirected GET twice.
        const QList<RecordedRequest> asked = server.requests();
        QVERIFY(asked.size() >= 2);
        // The first entry is the GET on stays.txt, so everything from index 1 on is the redirected
        // request.
        for (const RecordedRequest &r : asked.mid(1))
            QCOMPARE(r.status, status);
        const RecordedRequest &moved = asked.at(1);
        QCOMPARE(other.connections(), 1);
        const QList<RecordedRequest> reachedOther = other.requests();
        QCOMPARE(reachedOther.size(), 1);
        const RecordedRequest &reached = reachedOther.first();
        QCOMPARE(reached.method, followedAs);
        QCOMPARE(reached.target, QByteArray("/moved.txt"));
        // The header has to arrive at the other host byte for byte as the server got it: key id
        // and signature both travel along.
        QCOMPARE(reached.header("Authorization"), moved.header("Authorization"));
        QVERIFY(reached.header("Authorization").startsWith("OSS LTAItestkey:"));
        // The body of 70000 bytes goes to the other host where the verb stays PUT; in the GET rows
        // nothing may follow the head.
        QCOMPARE(reached.bodySize, followedAs == "PUT" ? body.size() : 0);
        // The server redirected without carrying out the request, so a PUT must not have replaced
        // the object.
        QCOMPARE(server.objectData(QStringLiteral("test-bucket"), QStringLiteral("moved.txt")).value_or(""),
                 QByteArray("the bucket's"));
    }

    // Listings made by the test, sent exactly as given, by page number or
    // from the request's marker; the bucket's own listing otherwise.
    void servedListings()
    {
        const QString bucket = QStringLiteral("test-bucket");
        m_http->putObject(bucket, QStringLiteral("own.txt"), "own");
        // Keys and ETags are put into the page as given, so the caller escapes them, or chooses
        // not to: a reference to character 0 is not allowed in XML, and the page contains it all
        // the same. A marker as the last argument marks the page as truncated.
        const QByteArray first = LocalOssServer::listingPage(
            bucket, {{"x&#0;y", {}, 0}, {"a&amp;b", "&quot;ABC&quot;", 3}}, "a&amp;b");
        QVERIFY(first.contains("<Key>x&#0;y</Key>"));
        QVERIFY(first.contains("<ETag>&quot;ABC&quot;</ETag>"));
        QVERIFY(first.contains("<IsTruncated>true</IsTruncated>\n  <NextMarker>a&amp;b</NextMarker>"));
        const QByteArray notXml = "no listing here</ListBucketResult>";
        // The pages are used up in order, one per listing request. The first two requests below
        // get them, and the third gets the bucket's real listing with own.txt.
        m_http->serveListingPages(bucket, {first, notXml});

        Call list;
        list.target = "/?prefix=&max-keys=1000";
        list.resource = "/test-bucket/";
        const Answer one = send(*m_httpNetwork, list);
        QCOMPARE(one.status, 200);
        QCOMPARE(one.headers.value("content-type"), QByteArray("application/xml"));
        QCOMPARE(one.body, first);
        QCOMPARE(send(*m_httpNetwork, list).body, notXml);
        QVERIFY(send(*m_httpNetwork, list).body.contains("<Key>own.txt</Key>"));

        // Still a request the service would answer: the signature counts.
        Call wrong = list;
        wrong.secret = QStringLiteral("wrong");
        QCOMPARE(send(*m_httpNetwork, wrong).status, 403);

        QList<LocalOssServer::ListingRequest> asked;
        // Asked for every listing from now on. A returned body is sent as it is; nullopt leaves
        // the request to the bucket's own listing.
        m_http->serveListing(
            bucket, [&asked](const LocalOssServer::ListingRequest &request) -> std::optional<QByteArray> {
                asked.append(request);
                if (request.marker == "m&n")
                    return QByteArray("<ListBucketResult/>");
                return std::nullopt;
            });
        // The callback gets the parameters decoded: p%2F arrives as "p/" and m%26n as "m&n".
        list.target = "/?prefix=p%2F&max-keys=1000&marker=m%26n";
        QCOMPARE(send(*m_httpNetwork, list).body, QByteArray("<ListBucketResult/>"));
        list.target = "/?prefix=&max-keys=1000";
        QVERIFY(send(*m_httpNetwork, list).body.contains("<Key>own.txt</Key>"));
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).prefix, QByteArray("p/"));
        QCOMPARE(asked.at(0).marker, QByteArray("m&n"));
        // The numbers begin at 0 with the first listing after the callback was set; the listings
        // before it are not counted.
        QCOMPARE(asked.at(0).number, 0);
        QCOMPARE(asked.at(1).number, 1);
        // The callback holds a reference to the local list, so it must not be called any more once
        // this function has returned.
        m_http->clearFaults();
        m_http->removeObject(bucket, QStringLiteral("own.txt"));
    }

    void connectionCap_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

    void connectionCap()
    {
        QFETCH(bool, tls);
        LocalOssServer::Options options;
        options.tls = tls;
        // 1 MiB per second for each connection. The 384 KiB sent each way below would fill 375 ms
        // at that rate if nothing could go at once.
        options.connectionBytesPerSecond = 1024 * 1024;
        LocalOssServer server(options);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QNetworkAccessManager *network = createRoutingNetwork(server, this);
        const QByteArray data = randomData(384 * 1024, 51);

        QElapsedTimer clock;
        clock.start();
        Call put = keyCall("PUT", "capped.bin", {}, data);
        QCOMPARE(send(*network, put).status, 200);
        // restart() gives the time so far and starts again from zero, so the download is measured
        // by itself.
        const qint64 uploadMs = clock.restart();
        const Answer fetched = send(*network, keyCall("GET", "capped.bin"));
        const qint64 downloadMs = clock.elapsed();
        QCOMPARE(fetched.status, 200);
        QVERIFY(fetched.body == data);
        QCOMPARE(server.objectData(QStringLiteral("test-bucket"), QStringLiteral("capped.bin")).value_or(""),
                 data);
        // A lower limit and no upper one: a slow machine makes the transfer longer and cannot fail
        // the test. 150 ms leaves room for what may go at once and is still far above an unheld
        // transfer.
        QVERIFY2(uploadMs >= 150, qPrintable(QStringLiteral("upload took %1 ms").arg(uploadMs)));
        QVERIFY2(downloadMs >= 150, qPrintable(QStringLiteral("download took %1 ms").arg(downloadMs)));
        // Deleted by hand because the server is a local object and ends with this function, while
        // the parent of the network lives on until the end of the run.
        delete network;
    }

    void forbidOverwrite_data()
    {
        QTest::addColumn<QByteArray>("step"); // the write that carries the header
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("ec");
        // Three writes with four rows each. "true" refuses only when the key exists, "false"
        // permits the overwrite, and "yes" is no valid value and is refused even though the key is
        // free.
        for (const QByteArray step : {"put", "initiate", "complete"}) {
            QTest::addRow("%s, true, new key", step.constData())
                << step << QByteArray("true") << false << 200 << QByteArray();
            QTest::addRow("%s, true, existing key", step.constData())
                << step << QByteArray("true") << true << 409 << QByteArray("0026-00000201");
            QTest::addRow("%s, false, existing key", step.constData())
                << step << QByteArray("false") << true << 200 << QByteArray();
            QTest::addRow("%s, yes", step.constData())
                << step << QByteArray("yes") << false << 400 << QByteArray("0017-00000279");
        }
    }

    // x-oss-forbid-overwrite as the service takes it on each write that
    // makes an object; for CompleteMultipartUpload the object appears after
    // the upload began.
    void forbidOverwrite()
    {
        QFETCH(QByteArray, step);
        QFETCH(QByteArray, value);
        QFETCH(bool, exists);
        QFETCH(int, status);
        QFETCH(QByteArray, ec);
        const QString bucket = QStringLiteral("test-bucket");
        // The row's name becomes part of the key, so rows do not meet each other's objects. It
        // contains spaces and a comma, which keyCall() encodes.
        const QByteArray key = QByteArray("forbid/") + QTest::currentDataTag();
        const QByteArray data = randomData(1000, 7);
        m_http->removeObject(bucket, QString::fromUtf8(key));
        // For "complete" the object must not exist yet when the upload begins; it is put there
        // further down.
        if (exists && step != "complete")
            m_http->putObject(bucket, QString::fromUtf8(key), "the other client's");
        const QList<QPair<QByteArray, QByteArray>> forbid = {{"x-oss-forbid-overwrite", value}};

        Answer answer;
        if (step == "put") {
            Call put = keyCall("PUT", key, {}, data);
            put.headers = forbid;
            answer = send(*m_httpNetwork, put);
        } else {
            Call initiate = keyCall("POST", key, "uploads");
            // In the "complete" rows the upload is begun without the header, so nothing but the
            // completion can cause the refusal.
            if (step == "initiate")
                initiate.headers = forbid;
            answer = send(*m_httpNetwork, initiate);
            if (step == "complete") {
                QCOMPARE(answer.status, 200);
                const QByteArray id = xmlText(answer.body, QStringLiteral("UploadId")).toLatin1();
                QCOMPARE(
                    send(*m_httpNetwork, keyCall("PUT", key, "partNumber=1&uploadId=" + id, data)).status,
                    200);
                // The other client's object appears between the upload and its completion. The
                // server has to look at the key when it completes, and not rely on what was there
                // at the start.
                if (exists)
                    m_http->putObject(bucket, QString::fromUtf8(key), "the other client's");
                Call complete = keyCall("POST", key, "uploadId=" + id, completeXml({{1, quotedMd5(data)}}));
                complete.headers = forbid;
                answer = send(*m_httpNetwork, complete);
            }
        }
        QCOMPARE(answer.status, status);
        if (status == 409) {
            QCOMPARE(xmlText(answer.body, QStringLiteral("Code")), QStringLiteral("FileAlreadyExists"));
            QCOMPARE(xmlText(answer.body, QStringLiteral("Message")),
                     QStringLiteral("The object you specified already exists and can not be overwritten."));
        }
        // A detail code is expected in exactly the rows that are refused, with 409 or 400, so it
        // also picks out the rows in which nothing may have changed.
        if (!ec.isEmpty()) {
            QCOMPARE(xmlText(answer.body, QStringLiteral("EC")).toLatin1(), ec);
            QCOMPARE(answer.headers.value("x-oss-ec"), ec);
            // Refused: whatever was there stays.
            QCOMPARE(m_http->objectData(bucket, QString::fromUtf8(key)).value_or("absent"),
                     exists ? QByteArray("the other client's") : QByteArray("absent"));
        } else if (step != "initiate") {
            // Beginning an upload makes no object, so those rows have nothing to compare; after a
            // PUT or a completion the key must hold the new data.
            QCOMPARE(m_http->objectData(bucket, QString::fromUtf8(key)).value_or("absent"), data);
        }
    }

    // Another client's writes at the moments a test picks, and listings
    // taken before them.
    void otherClientAndStaleListings()
    {
        const QString bucket = QStringLiteral("test-bucket");
        m_http->putObject(bucket, QStringLiteral("stale/changed.txt"), "new");
        m_http->putObject(bucket, QStringLiteral("stale/hidden.txt"), "hidden");
        const QByteArray old = quotedMd5("old");
        // Four hooks are set in advance and none depends on the order in which they are set. This
        // one and the next falsify a single listing; the two writes wait for their moment.
        m_http->hideFromNextListing(QStringLiteral("stale/hidden.txt"));
        m_http->listEtagOnceAs(QStringLiteral("stale/changed.txt"), old);
        m_http->writeAsOtherClient(bucket, QStringLiteral("stale/after-listing.txt"), "theirs",
                                   LocalOssServer::Moment::AfterListing);
        // The 2 picks the second PUT request that arrives. Objects stored through putObject() do
        // not come in as requests and are not counted.
        m_http->writeAsOtherClient(bucket, QStringLiteral("stale/second-put.txt"), "theirs",
                                   LocalOssServer::Moment::BeforePut, 2);
        Call list;
        list.target = "/?prefix=stale/";
        list.resource = "/test-bucket/";
        const Answer first = send(*m_httpNetwork, list);
        QCOMPARE(first.status, 200);
        // One key of three: hidden.txt is held back, and after-listing.txt is not there yet. The
        // ETag is that of "old", although the object already contains "new".
        QCOMPARE(column(xmlItems(first.body, QStringLiteral("Contents")), QStringLiteral("Key")),
                 QStringList{QStringLiteral("stale/changed.txt")});
        QCOMPARE(column(xmlItems(first.body, QStringLiteral("Contents")), QStringLiteral("ETag")),
                 QStringList{QString::fromLatin1(old)});
        // Once only; the write came right after the listing was answered.
        const Answer second = send(*m_httpNetwork, list);
        QCOMPARE(column(xmlItems(second.body, QStringLiteral("Contents")), QStringLiteral("Key")),
                 QStringList({QStringLiteral("stale/after-listing.txt"), QStringLiteral("stale/changed.txt"),
                              QStringLiteral("stale/hidden.txt")}));
        // Index 1 is changed.txt, the second of the three sorted keys; this time its true ETag is
        // listed.
        QCOMPARE(column(xmlItems(second.body, QStringLiteral("Contents")), QStringLiteral("ETag")).at(1),
                 QString::fromLatin1(quotedMd5("new")));
        // Before the second PUT, which then replaces it.
        QCOMPARE(send(*m_httpNetwork, keyCall("PUT", "stale/one.txt", {}, "1")).status, 200);
        // one.txt was the first PUT, so the other client's write is still to come.
        QVERIFY(!m_http->objectData(bucket, QStringLiteral("stale/second-put.txt")));
        Call put = keyCall("PUT", "stale/second-put.txt", {}, "mine");
        // The other client's object is stored just before this PUT is carried out, so the header
        // finds an existing key and the answer is 409. Without the header this request would have
        // replaced it.
        put.headers = {{"x-oss-forbid-overwrite", "true"}};
        QCOMPARE(send(*m_httpNetwork, put).status, 409);
        QCOMPARE(m_http->objectData(bucket, QStringLiteral("stale/second-put.txt")).value_or("absent"),
                 QByteArray("theirs"));
    }
};

// A core application is enough, since the test needs the event loop for client and server but no
// window. The moc file is included below because the class with Q_OBJECT is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestLocalOssServer)
#include "tst_localossserver.moc"
