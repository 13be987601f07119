// Signature version 4 by the rules of Alibaba Cloud's public documentation
// (canonical request, string to sign, signing key, which headers are signed,
// how names and values are encoded), checked against a published signature
// and against the service's own Node.js SDK.

#include "services/oss/ossservice.h"
#include "services/oss/osssigner.h"
#include "services/oss/serverclock.h"
#include "testplatform.h"
#include "testrecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>

namespace {

// Takes the first header whose name matches without regard to case, as HTTP names do. An absent
// header gives an empty value, so a comparison with a non-empty value also fails when the header
// was not sent.
QByteArray header(const OssHeaders &headers, const QByteArray &name)
{
    for (const auto &[n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

} // namespace

// Checks signing from the smallest pieces up to whole requests. Timestamp, scope, canonical URI,
// query and header list are compared with hand-written text first. Then sign() has to give fixed
// Authorization values, OssService has to put the signed headers into the requests it builds, and
// last a Node.js script computes the same signatures for comparison. When a whole signature
// differs, the tests of the pieces show which step went wrong, since the final hash tells nothing
// about its cause.
class TestOssSigner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this after each test function and each data row, also when a check has failed and
    // returned early. The offset is shared by the whole process, so without the reset the hour set
    // in headersOfAGetAndAPut would move the clock for later tests.
    void cleanup() { ServerClock::setOffset(std::chrono::milliseconds(0)); }

    // x-oss-date: the request time in UTC, whatever the local zone.
    void timestampIsUtc()
    {
        // Shanghai is eight hours ahead of UTC, so 08:09:10 there must come out as 00:09:10Z. A
        // timestamp that merely printed the local fields would read 080910.
        const QDateTime t(QDate(2024, 3, 5), QTime(8, 9, 10), QTimeZone(QByteArray("Asia/Shanghai")));
        QCOMPARE(OssSigner::timestamp(t), QByteArray("20240305T000910Z"));
        const QDateTime u(QDate(2024, 11, 1), QTime(1, 2, 3), Qt::UTC);
        QCOMPARE(OssSigner::timestamp(u), QByteArray("20241101T010203Z"));
        // The scope is built from the finished timestamp, whose first eight characters, 20241101,
        // open it. Taking the day from the same text keeps the two from naming different days
        // around midnight.
        QCOMPARE(OssSigner::scope("20241101T010203Z", QStringLiteral("cn-beijing")),
                 QByteArray("20241101/cn-beijing/oss/aliyun_v4_request"));
    }

    // Keys and query parameters: UTF-8, everything but A-Z a-z 0-9 - _ . ~
    // percent-encoded in upper case; '/' stays in the path, not in a query.
    void canonicalUri_data()
    {
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("uri");
        // An empty key still leaves the slash after the bucket, so a request on the bucket itself
        // is signed as /b/ and not /b.
        QTest::newRow("the bucket") << "b"
                                    << "" << QByteArray("/b/");
        // With neither bucket nor key the path is a single slash, not the two that joining empty
        // parts would give.
        QTest::newRow("no bucket") << ""
                                   << "" << QByteArray("/");
        // A space becomes %20, never the '+' of form encoding.
        QTest::newRow("spaces") << "b"
                                << "my docs/a b.txt" << QByteArray("/b/my%20docs/a%20b.txt");
        // A percent sign in a key is an ordinary character and becomes %25. It must not be taken
        // for the start of an escape that is already there.
        QTest::newRow("plus and percent") << "b"
                                          << "c++/100%.txt" << QByteArray("/b/c%2B%2B/100%25.txt");
        // Each of these characters is three bytes in UTF-8, and each byte is escaped by itself: 照
        // gives %E7%85%A7.
        QTest::newRow("Chinese") << "b"
                                 << "照片/春节.jpg"
                                 << QByteArray("/b/%E7%85%A7%E7%89%87/%E6%98%A5%E8%8A%82.jpg");
        // The characters ! ' ( ) * are the easy ones to miss, as JavaScript's encodeURIComponent
        // leaves them alone. Here they are escaped, while the slash and ~ - _ . stay.
        QTest::newRow("reserved") << "b"
                                  << "x/#?&=;,!'()*~-_.txt"
                                  << QByteArray("/b/x/%23%3F%26%3D%3B%2C%21%27%28%29%2A~-_.txt");
        // Keys are not file paths: a//b/ and a/b are different objects, so doubled and trailing
        // slashes must not be folded.
        QTest::newRow("empty segments kept") << "b"
                                             << "a//b/" << QByteArray("/b/a//b/");
    }
    void canonicalUri()
    {
        QFETCH(QString, bucket);
        QFETCH(QString, key);
        QFETCH(QByteArray, uri);
        QCOMPARE(OssSigner::canonicalUri(bucket, key), uri);
    }

    void canonicalQuery_data()
    {
        QTest::addColumn<OssQuery>("query");
        QTest::addColumn<QByteArray>("canonical");
        QTest::newRow("none") << OssQuery{} << QByteArray();
        // The input order is prefix, max-keys, marker. Sorting puts marker before max-keys because
        // r comes before x, and the slashes in the values become %2F.
        QTest::newRow("sorted by name")
            << OssQuery{{"prefix", "p/"}, {"max-keys", "1000"}, {"marker", "p/0999"}}
            << QByteArray("marker=p%2F0999&max-keys=1000&prefix=p%2F");
        // A parameter with an empty value is written without the equals sign: prefix, not prefix=.
        QTest::newRow("an empty value is the name alone")
            << OssQuery{{"prefix", ""}, {"max-keys", "1"}} << QByteArray("max-keys=1&prefix");
        // Sorting has to follow encoding. Raw, '|' (0x7C) sorts after 'p' (0x70) and |param1 would
        // come last; encoded it starts with '%' (0x25) and moves ahead of param1.
        QTest::newRow("encoded names sort")
            << OssQuery{{"param1", "value1"}, {"+param1", "value3"}, {"|param1", "value4"}, {"+param2", ""}}
            << QByteArray("%2Bparam1=value3&%2Bparam2&%7Cparam1=value4&param1=value1");
        QTest::newRow("space, plus, percent, Chinese")
            << OssQuery{{"prefix", "a b+c%d/文"}} << QByteArray("prefix=a%20b%2Bc%25d%2F%E6%96%87");
    }
    void canonicalQuery()
    {
        QFETCH(OssQuery, query);
        QFETCH(QByteArray, canonical);
        QCOMPARE(OssSigner::canonicalQuery(query), canonical);
    }

    // Signed by default: Content-Type, Content-MD5 and every x-oss-* header;
    // others only when named as additional, and only when sent.
    void canonicalRequest()
    {
        // The set mixes the cases that matter: a value with outer spaces, one name sent twice in
        // different case, and a User-Agent that must stay out of the signature.
        const OssHeaders headers = {{"Content-Type", " text/plain "},
                                    {"Content-MD5", "1B2M2Y8AsgTpgAmY7PhCfg=="},
                                    {"X-OSS-Meta-A", "1"},
                                    {"x-oss-meta-a", "2"},
                                    {"User-Agent", "kelvane"},
                                    {"Host", "b.oss-cn-hangzhou.aliyuncs.com"},
                                    {"x-oss-date", "20240305T000910Z"},
                                    {"x-oss-content-sha256", "UNSIGNED-PAYLOAD"}};
        // Of the four names asked for, host alone is left. Host and host fold into one lower-case
        // entry, x-oss-meta-a is dropped because it is signed anyway, and Range because it was not
        // sent.
        const QList<QByteArray> additional =
            OssSigner::signedAdditionalHeaders(headers, {"Host", "x-oss-meta-a", "Range", "host"});
        QCOMPARE(additional, QList<QByteArray>{"host"});
        // The empty query still takes its own line, hence the two line breaks after /b/k. Header
        // lines are sorted by lower-case name with trimmed values, and the repeated x-oss-meta-a
        // joins as 1,2 in the order sent. After the blank line come the additional names and then
        // the payload value.
        QCOMPARE(OssSigner::canonicalRequest("PUT", "/b/k", "", headers, additional),
                 QByteArray("PUT\n/b/k\n\n"
                            "content-md5:1B2M2Y8AsgTpgAmY7PhCfg==\n"
                            "content-type:text/plain\n"
                            "host:b.oss-cn-hangzhou.aliyuncs.com\n"
                            "x-oss-content-sha256:UNSIGNED-PAYLOAD\n"
                            "x-oss-date:20240305T000910Z\n"
                            "x-oss-meta-a:1,2\n"
                            "\nhost\nUNSIGNED-PAYLOAD"));
    }

    // A signature published with the SDKs' tests (the same request, key and
    // time give it in Go and in Node.js).
    void publishedSignature_data()
    {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QList<QByteArray>>("additional");
        QTest::addColumn<QByteArray>("authorization");
        // This time is 16:20:57 UTC on 16 December 2023, already the 17th in Shanghai. The
        // 20231216 in the credential therefore also shows that the scope takes the UTC day.
        QTest::newRow("default headers")
            << qint64(1702743657) << QList<QByteArray>{}
            << QByteArray("OSS4-HMAC-SHA256 Credential=ak/20231216/cn-hangzhou/oss/aliyun_v4_request,"
                          "Signature=e21d18daa82167720f9b1047ae7e7f1ce7cb77a31e8203a7d5f4624fa0284afe");
        // The two x-oss names disappear from AdditionalHeaders, one being signed by default and
        // the other not sent. ZAbc and abc come back in lower case and sorted, as abc;zabc.
        QTest::newRow("additional headers")
            << qint64(1702747512) << QList<QByteArray>{"x-oss-no-exist", "ZAbc", "x-oss-head1", "abc"}
            << QByteArray("OSS4-HMAC-SHA256 Credential=ak/20231216/cn-hangzhou/oss/aliyun_v4_request,"
                          "AdditionalHeaders=abc;zabc,"
                          "Signature=4a4183c187c07c8947db7620deb0a6b38d9fbdd34187b6dbaccb316fa251212f");
    }
    void publishedSignature()
    {
        QFETCH(qint64, time);
        QFETCH(QList<QByteArray>, additional);
        QFETCH(QByteArray, authorization);
        OssSignedRequest request;
        request.verb = "PUT";
        request.bucket = QStringLiteral("bucket");
        request.key = QStringLiteral("1234+-/123/1.txt");
        // Names that start with '+' and '|' and several empty values bring the encoding, sorting
        // and name-alone rules together in one signature.
        request.query = {{"param1", "value1"}, {"+param1", "value3"}, {"|param1", "value4"},
                         {"+param2", ""},      {"|param2", ""},       {"param2", ""}};
        // XYZ is sent but in neither row named as additional, so it must not influence the
        // signature.
        request.headers = {{"x-oss-head1", "value"},
                           {"abc", "value"},
                           {"ZAbc", "value"},
                           {"XYZ", "value"},
                           {"content-type", "text/plain"}};
        request.additionalHeaders = additional;
        // sign() returns just the headers it adds, not the ones already in the request. The checks
        // below go by position, so their order is fixed as well: date, payload value,
        // Authorization.
        const OssHeaders added =
            OssSigner(QStringLiteral("ak"), QStringLiteral("sk"), QStringLiteral("cn-hangzhou"))
                .sign(request, QDateTime::fromSecsSinceEpoch(time, Qt::UTC));
        QCOMPARE(added.size(), 3);
        QCOMPARE(added[0].first, QByteArray("x-oss-date"));
        QCOMPARE(added[1], (QPair<QByteArray, QByteArray>("x-oss-content-sha256", "UNSIGNED-PAYLOAD")));
        QCOMPARE(added[2].first, QByteArray("Authorization"));
        QCOMPARE(added[2].second, authorization);
    }

    // Every request's header set: the signature's three, then the body's.
    void headersOfAGetAndAPut()
    {
        // An offset of a whole hour is far larger than the run time of the test, so a date taken
        // from the unadjusted clock cannot pass by chance.
        ServerClock::setOffset(std::chrono::hours(1));
        // The region differs on purpose from the one in the endpoint, cn-hangzhou. The scope below
        // must follow the region, while the base URL follows the endpoint.
        OssService oss(testAccount(), testBucket(kTestBucket, kTestEndpoint, QStringLiteral("cn-shanghai")));
        const OssHeaders get = oss._buildHeaders(QStringLiteral("GET"), QStringLiteral("docs/a.txt"));
        QCOMPARE(get.size(), 3);
        // The quoted Z in the pattern is matched as a plain letter, so the result counts as local
        // time. Its date and time are therefore put into a new UTC value before the difference is
        // taken.
        const QDateTime signedAt = QDateTime::fromString(QString::fromLatin1(header(get, "x-oss-date")),
                                                         QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        QVERIFY(signedAt.isValid());
        // Signed with the service's time as this machine knows it.
        const qint64 ahead =
            QDateTime::currentDateTimeUtc().secsTo(QDateTime(signedAt.date(), signedAt.time(), Qt::UTC));
        // The header holds whole seconds and some time passes between signing and this check,
        // hence the two seconds of tolerance.
        QVERIFY2(qAbs(ahead - 3600) <= 2, qPrintable(QString::number(ahead)));
        QCOMPARE(header(get, "x-oss-content-sha256"), QByteArray("UNSIGNED-PAYLOAD"));
        const QByteArray authorization = header(get, "Authorization");
        // The expected day comes from the request's own x-oss-date, so a run across midnight still
        // agrees. That Signature follows the scope directly shows that no additional headers were
        // named.
        QVERIFY2(authorization.startsWith("OSS4-HMAC-SHA256 Credential=LTAItestkey/" +
                                          header(get, "x-oss-date").left(8) +
                                          "/cn-shanghai/oss/aliyun_v4_request,Signature="),
                 authorization.constData());
        // Signature= is 10 characters long, and an HMAC-SHA256 of 32 bytes is 64 hexadecimal
        // digits. Nothing may follow them.
        QCOMPARE(authorization.size(), authorization.indexOf("Signature=") + 10 + 64);

        const OssHeaders put =
            oss._buildHeaders(QStringLiteral("PUT"), QStringLiteral("k"),
                              QStringLiteral("1B2M2Y8AsgTpgAmY7PhCfg=="), QStringLiteral("text/plain"));
        QCOMPARE(put.size(), 5);
        QCOMPARE(put[3], (QPair<QByteArray, QByteArray>("Content-Type", "text/plain")));
        QCOMPARE(put[4], (QPair<QByteArray, QByteArray>("Content-MD5", "1B2M2Y8AsgTpgAmY7PhCfg==")));
        // The digest used in the PUT above is the MD5 of an empty body, written as base64 of the
        // raw 16 bytes and not of their hexadecimal text.
        QCOMPARE(OssService::md5Hash({}).toBase64(), QByteArray("1B2M2Y8AsgTpgAmY7PhCfg=="));
        QCOMPARE(oss._baseUrl(), QStringLiteral("https://test-bucket.oss-cn-hangzhou.aliyuncs.com"));
    }

    // The scope names the region id: the configuration's, or for one stored
    // without it, what its endpoint names; never the endpoint's "oss-" form.
    void signingRegion_data()
    {
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("signedRegion");
        QTest::newRow("stored") << "cn-beijing"
                                << "oss-cn-beijing.aliyuncs.com"
                                << "cn-beijing";
        // A region stored in the endpoint's form loses its leading oss-.
        QTest::newRow("endpoint form") << "oss-cn-beijing"
                                       << "oss-cn-beijing.aliyuncs.com"
                                       << "cn-beijing";
        QTest::newRow("missing") << ""
                                 << "oss-ap-southeast-1.aliyuncs.com"
                                 << "ap-southeast-1";
        // The -internal ending belongs to the host name and not to the region, so it has to go as
        // well.
        QTest::newRow("missing, internal") << ""
                                           << "oss-cn-hangzhou-internal.aliyuncs.com"
                                           << "cn-hangzhou";
    }
    void signingRegion()
    {
        QFETCH(QString, region);
        QFETCH(QString, endpoint);
        QFETCH(QString, signedRegion);
        BucketConfig config = testBucket(kTestBucket, kTestEndpoint, region);
        // Set after testBucket() has filled the configuration, so that each row decides region and
        // endpoint independently.
        config.endpoint = endpoint;
        QCOMPARE(OssService(testAccount(), config).signingRegion(), signedRegion);
    }

    // The signature must be the one Alibaba Cloud's own SDK computes.
    void signatureMatchesSdk()
    {
        if (!TestPlatform::hasHostTools())
            QSKIP("compares with Alibaba Cloud's SDK under the host's node");
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        QVERIFY2(!node.isEmpty(), "node is needed to compare with the SDK");
        struct Case
        {
            QString secret, region;
            QByteArray verb;
            QString key;
            OssQuery query;
            OssHeaders headers;
            QList<QByteArray> additional;
        };
        // The cases cover non-ASCII and empty secrets, bucket requests with an empty key, keys
        // full of URL delimiters, a digest containing '+', a metadata value with outer spaces and
        // a signed Host.
        const QList<Case> cases = {
            {"test-secret", "cn-hangzhou", "GET", "docs/a.txt", {}, {}, {}},
            {"test-secret",
             "cn-hangzhou",
             "PUT",
             "照片/二〇二四 年/a b.JPG",
             {},
             {{"Content-Type", "image/jpeg"}, {"Content-MD5", "XrY7u+Ae7tCTyyK7j1rNww=="}},
             {}},
            {"秘密 key",
             "ap-southeast-1",
             "GET",
             "",
             {{"prefix", "文档/a b+c"}, {"max-keys", "1000"}, {"marker", "文档/a%"}},
             {},
             {}},
            {"s", "cn-hangzhou", "GET", "", {{"prefix", ""}, {"max-keys", "1000"}}, {}, {}},
            {"", "cn-hangzhou", "GET", "空 secret.txt", {}, {}, {}},
            {"s",
             "cn-shenzhen",
             "PUT",
             "a#b?c%d+e&f=g.bin",
             {},
             {{"Content-Type", "application/octet-stream"}, {"Content-MD5", "1B2M2Y8AsgTpgAmY7PhCfg=="}},
             {}},
            {"s",
             "cn-hangzhou",
             "GET",
             "k",
             {},
             {{"Host", "test-bucket.oss-cn-hangzhou.aliyuncs.com"}, {"x-oss-meta-x", " y "}},
             {"host"}},
        };
        // One moment serves both sides. Reading the clock again for sign() could land in the next
        // second and change each signature.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QJsonArray inputs;
        for (const Case &c : cases) {
            QJsonObject query;
            // A QJsonObject holds a name once, so a later duplicate would replace the earlier
            // value here while OssQuery kept both. New cases must not repeat a query or header
            // name.
            for (const auto &[name, value] : c.query)
                query.insert(name, value);
            QJsonObject headers;
            for (const auto &[name, value] : c.headers)
                headers.insert(QString::fromUtf8(name), QString::fromUtf8(value));
            QJsonArray additional;
            for (const QByteArray &name : c.additional)
                additional.append(QString::fromUtf8(name));
            // Key id and bucket are repeated in the loop that signs below. Both places must stay
            // equal, or the Authorization values differ for no real reason.
            inputs.append(QJsonObject{{"version", 4},
                                      {"accessKeyId", "LTAItestkey"},
                                      {"secret", c.secret},
                                      {"region", c.region},
                                      {"verb", QString::fromLatin1(c.verb)},
                                      {"bucket", "test-bucket"},
                                      {"key", c.key},
                                      {"timestamp", QString::fromLatin1(OssSigner::timestamp(now))},
                                      {"query", query},
                                      {"headers", headers},
                                      {"additionalHeaders", additional}});
        }
        QProcess sdk;
        sdk.start(node, {QStringLiteral(KELVANE_CONFORMANCE_DIR "/sign.js")});
        sdk.write(QJsonDocument(inputs).toJson(QJsonDocument::Compact));
        // Ends the script's standard input once the buffered JSON has been written, so that a
        // reader waiting for the end of the input can go on.
        sdk.closeWriteChannel();
        QVERIFY(sdk.waitForFinished(30000));
        QVERIFY2(sdk.exitCode() == 0, sdk.readAllStandardError().constData());
        const QList<QByteArray> expected = sdk.readAllStandardOutput().split('\n');
        // Each signature ends with a line break, so splitting seven of them gives eight pieces,
        // the last one empty. Checking the count first also keeps expected[i] below within bounds.
        QCOMPARE(expected.size(), cases.size() + 1); // the last line ends too
        for (int i = 0; i < cases.size(); ++i) {
            const Case &c = cases[i];
            OssSignedRequest request{c.verb,      QStringLiteral("test-bucket"), c.key, c.query, c.headers,
                                     c.additional};
            const OssHeaders added =
                OssSigner(QStringLiteral("LTAItestkey"), c.secret, c.region).sign(request, now);
            // The whole header value is compared, so a wrong scope or list of additional names
            // fails as well as a wrong signature.
            QCOMPARE(header(added, "Authorization"), expected[i]);
        }
    }
};

QTEST_GUILESS_MAIN(TestOssSigner)
#include "tst_osssigner.moc"
