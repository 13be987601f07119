// Reading the service's XML answers: listing pages and error bodies.

#include "services/oss/ossxml.h"
#include "services/oss/serverclock.h"

#include <QTest>

// Feeds literal answers to OssXml and compares what comes back. Reading and judging are separate:
// parseListPage, parseError and the multipart readers take out what they find and return empty
// values for the rest, while listPageFault, isWholeListing, isWholeListParts and beginsAsListing
// decide whether an answer is what it should be. Hence some bodies that the readers accept without
// complaint appear again, in a similar form, among the faults. The last test reads the HTTP Date
// header through ServerClock instead.
class TestOssXml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseListing_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("etags");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<QString>("nextMarker"); // "-" for none
        // The flag is accepted with a capital T. In the key &#20013; is decimal and &#x6587;
        // hexadecimal, giving 中 and 文, and the etag loses its quotes and turns to lower case.
        QTest::newRow("truncated True, no marker")
            << "<ListBucketResult><IsTruncated>True</IsTruncated><Contents>\n<Key>a&amp;b&#20013;&#x6587;</"
               "Key>\n"
               "<ETag>&quot;D80CF0E5BE2436514894D64B2BCFB2AE&quot;</ETag></Contents></ListBucketResult>"
            << QStringList{QStringLiteral("a&b中文")} << QStringList{"d80cf0e5be2436514894d64b2bcfb2ae"}
            << true << "-";
        // A block with an empty key and one with no key are skipped together with their etags, so
        // A and B do not appear. The block without an etag is kept with an empty one. The missing
        // root element does not trouble the reader, and NextMarker is returned although the page
        // is not truncated.
        QTest::newRow("multipart etag, empty and missing keys")
            << "<IsTruncated>false</IsTruncated><NextMarker>z</NextMarker><Contents><Key></Key><ETag>\"A\"</"
               "ETag></Contents>"
               "<Contents><ETag>\"B\"</ETag></Contents><Contents><Key>m</Key><ETag>\"ABC-3\"</ETag></"
               "Contents>"
               "<Contents><Key>n</Key></Contents>"
            << QStringList{"m", "n"} << QStringList{"abc-3", ""} << false << "z";
        // An error body reads as an empty, finished page. The reader alone therefore cannot tell
        // an error from an empty bucket; listPageFault can.
        QTest::newRow("nothing") << "<Error/>" << QStringList{} << QStringList{} << false << "-";
        // Keys hold any character a reference stands for, line breaks and
        // U+0000 included, and come back whole: the key rules refuse what
        // no name can hold, which they can do only for a key they see.
        QTest::newRow("line breaks and control characters, whole")
            << "<ListBucketResult><IsTruncated>true</IsTruncated><NextMarker>z\ny</NextMarker>"
               "<Contents><Key>a\nb</Key><ETag>\"A\"</ETag></Contents>"
               "<Contents><Key>c&#10;d</Key><ETag>\"B\"</ETag></Contents>"
               "<Contents><Key>e&#13;&#10;f\r\n</Key><ETag>\"C\"</ETag></Contents>"
               "<Contents><Key>x&#0;tail</Key><ETag>\"D\"</ETag></Contents>"
               "<Contents><Key>..&#x0;/u&#x1F;</Key><ETag>\"E\"</ETag></Contents></ListBucketResult>"
            << QStringList{QStringLiteral("a\nb"), QStringLiteral("c\nd"), QStringLiteral("e\r\nf\r\n"),
                           QStringLiteral("x") + QChar(0) + QStringLiteral("tail"),
                           QStringLiteral("..") + QChar(0) + QStringLiteral("/u\x1f")}
            << QStringList{"a", "b", "c", "d", "e"} << true << "z\ny";
    }
    // Keys are compared as whole strings, U+0000 included. The raw \r\n at the end of the third
    // key in the last row must stay two characters, though a standard XML parser would fold it
    // into one line feed.
    void parseListing()
    {
        QFETCH(QString, xml);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, etags);
        QFETCH(bool, truncated);
        QFETCH(QString, nextMarker);
        const OssListPage page = OssXml::parseListPage(xml);
        QStringList gotKeys, gotEtags;
        // Both lists are filled from the same object in each step, so an etag attached to the
        // wrong key shows as a difference in order.
        for (const OssObject &o : page.objects) {
            gotKeys << o.key;
            gotEtags << o.etag;
        }
        QCOMPARE(gotKeys, keys);
        QCOMPARE(gotEtags, etags);
        QCOMPARE(page.isTruncated, truncated);
        // The marker is optional, and "-" stands in when there is none, which keeps an absent
        // marker apart from an empty one.
        QCOMPARE(page.nextMarker.value_or(QStringLiteral("-")), nextMarker);
    }

    // A page cut short by a broken connection must not pass for a last page.
    void wholeListing()
    {
        const QByteArray page = "<?xml version=\"1.0\"?>\n<ListBucketResult xmlns=\"x\"><IsTruncated>false"
                                "</IsTruncated></ListBucketResult>\n";
        QVERIFY(OssXml::isWholeListing(page));
        // Cuts inside the closing tag, leaving </Lis at the end. The elements before it are
        // complete, so only the unfinished root gives the cut away.
        QVERIFY(!OssXml::isWholeListing(page.left(page.indexOf("</ListBucketResult>") + 5)));
        QVERIFY(!OssXml::isWholeListing({}));
    }

    // A page that is no listing as the service writes one must fail the
    // listing: read with patterns, it would pass for a short or empty one.
    void listPageFault_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("faulty");
        // A sound entry, placed next to the damaged ones so that a row fails for its one fault and
        // not for want of a good block.
        const QString block = QStringLiteral("<Contents><Key>a</Key><ETag>\"X\"</ETag></Contents>");
        // Wraps the given text in a sound root, so the inside is the only place where a fault can
        // lie.
        const auto page = [&block](const QString &inside) {
            return QStringLiteral("<ListBucketResult><IsTruncated>false</IsTruncated>") + inside +
                   QStringLiteral("</ListBucketResult>");
        };
        // A byte order mark, the XML declaration, a namespace, an empty element in short form and
        // white space after the root are all allowed. IsTruncated is absent here, and that is no
        // fault either.
        QTest::newRow("the service's form")
            << QStringLiteral("\uFEFF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<ListBucketResult xmlns=\"http://doc.oss-cn-hangzhou.aliyuncs.com\">\n"
                              "  <Name>b</Name>\n  <Prefix></Prefix>\n  <Marker/>\n") +
                   block + QStringLiteral("\n</ListBucketResult>\n")
            << false;
        QTest::newRow("an empty listing") << QStringLiteral("<ListBucketResult/>") << false;
        // XML 1.0 forbids references to U+0000 and U+001F, and a strict parser would refuse the
        // page. They are accepted here because keys can hold these characters.
        QTest::newRow("references to control characters")
            << page(QStringLiteral(
                   "<Contents><Key>x&#0;y&#x1f;&#10;&amp;&lt;&gt;&quot;&apos;</Key></Contents>"))
            << false;
        QTest::newRow("a raw line break in a key")
            << page(QStringLiteral("<Contents><Key>a\nb</Key></Contents>")) << false;

        // With this encoding the key is a%20b on the page but "a b" in the bucket. Taken as it
        // stands it would name another object.
        QTest::newRow("keys encoded as no one asked")
            << page(QStringLiteral("<EncodingType>url</EncodingType><Contents><Key>a%20b</Key></Contents>"))
            << true;
        // A search from <Contents> to the next </Contents> would run through the good block behind
        // it and make one entry out of two.
        QTest::newRow("an unclosed block") << page(QStringLiteral("<Contents><Key>a</Key>") + block) << true;
        QTest::newRow("a block closed twice") << page(block + QStringLiteral("</Contents>")) << true;
        QTest::newRow("a block in a block")
            << page(QStringLiteral("<Contents>") + block + QStringLiteral("</Contents>")) << true;
        // A search for the exact text <Contents> would pass over this block, and its key would be
        // missing without any sign.
        QTest::newRow("a block with attributes")
            << page(QStringLiteral("<Contents id=\"1\"><Key>a</Key></Contents>")) << true;
        // The space is legal XML, but a search for the exact closing tag would miss it and run on
        // into the next block. Refusing the page is better than losing a key.
        QTest::newRow("a block closed with a space")
            << page(QStringLiteral("<Contents><Key>a</Key></Contents >") + block) << true;
        // The tag contains the text <Contents> without being that tag, so a plain search would
        // find an entry where there is none.
        QTest::newRow("a tag's name holding \"<\"")
            << page(QStringLiteral("<X<Contents><Key>a</Key></Contents></X<Contents>")) << true;
        QTest::newRow("a key closed by another tag")
            << page(QStringLiteral("<Contents><Key>a</ETag></Contents>")) << true;
        // The closing tag at the end is right, which shows that the end of a body is not enough to
        // judge it by.
        QTest::newRow("no XML, ending like a listing")
            << QStringLiteral("HTTP/1.1 200 OK, welcome to the hotel network</ListBucketResult>") << true;
        // The block inside is sound, so the name of the root is all that is wrong.
        QTest::newRow("another root") << QStringLiteral("<?xml version=\"1.0\"?><ListAllMyBucketsResult>") +
                                             block + QStringLiteral("</ListAllMyBucketsResult>")
                                      << true;
        QTest::newRow("an error with 200")
            << QStringLiteral("<Error><Code>AccessDenied</Code></Error>") << true;
        QTest::newRow("a portal's page")
            << QStringLiteral("<!DOCTYPE html><html><body>Sign in</body></html>") << true;
        QTest::newRow("a second root") << page(block) + QStringLiteral("<ListBucketResult/>") << true;
        // After the root nothing but white space may follow; the first row ends with a line break
        // and passes.
        QTest::newRow("text after the root") << page(block) + QStringLiteral("more") << true;
        // The commented block would look like a real entry to a search by pattern, and a key that
        // the page does not list would appear.
        QTest::newRow("a comment") << page(QStringLiteral("<!-- ") + block + QStringLiteral(" -->")) << true;
        QTest::newRow("a CDATA key") << page(QStringLiteral("<Contents><Key><![CDATA[a]]></Key></Contents>"))
                                     << true;
        // U+D800 is half of a surrogate pair and no character by itself, so the reference has no
        // meaning in a key.
        QTest::newRow("a surrogate") << page(QStringLiteral("<Contents><Key>a&#xD800;</Key></Contents>"))
                                     << true;
        // One past the last code point of Unicode, U+10FFFF.
        QTest::newRow("past U+10FFFF")
            << page(QStringLiteral("<Contents><Key>a&#x110000;</Key></Contents>")) << true;
        QTest::newRow("a bare ampersand")
            << page(QStringLiteral("<Contents><Key>a&b</Key></Contents>")) << true;
        // XML predefines five entities: amp, lt, gt, quot and apos. nbsp comes from HTML and has
        // no value here.
        QTest::newRow("an unknown entity")
            << page(QStringLiteral("<Contents><Key>a&nbsp;</Key></Contents>")) << true;
        QTest::newRow("a tag that does not end") << QStringLiteral("<ListBucketResult><Contents") << true;
        // An empty body is a fault, while the empty listing above, which has its root element, is
        // a valid answer with no keys.
        QTest::newRow("nothing") << QString() << true;
    }
    void listPageFault()
    {
        QFETCH(QString, body);
        QFETCH(bool, faulty);
        const QString fault = OssXml::listPageFault(body);
        // The fault text is empty for a sound page, so the two flags have to differ. On failure
        // the message is the unexpected fault, or "no fault" where one was expected.
        QVERIFY2(fault.isEmpty() != faulty, qPrintable(fault.isEmpty() ? QStringLiteral("no fault") : fault));
    }

    // Only an answer that began as a listing can have been cut on its way.
    void beginsAsListing()
    {
        const QByteArray page = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<ListBucketResult xmlns=\"x\"><Name>";
        // Tries each length from nothing to the whole text, so the cut also falls inside the byte
        // order mark, the declaration and the root's name. Each of these may still become a
        // listing and has to be accepted.
        for (qsizetype n = 0; n <= page.size(); ++n)
            QVERIFY2(OssXml::beginsAsListing(page.left(n)), page.left(n).constData());
        QVERIFY(!OssXml::beginsAsListing("<Error><Code>"));
        // The declaration alone is a possible beginning, but html after it settles that this is no
        // listing.
        QVERIFY(!OssXml::beginsAsListing("<?xml version=\"1.0\"?><html>"));
        QVERIFY(!OssXml::beginsAsListing("welcome</ListBucketResult>"));
    }

    void errorBody()
    {
        const QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n"
                                "  <Code>RequestTimeTooSkewed</Code>\n"
                                "  <Message>The difference &amp; more.</Message>\n"
                                "  <RequestId>5C3D9175B6FC201293AD2A9D</RequestId>\n"
                                "  <HostId>b.oss-cn-hangzhou.aliyuncs.com</HostId>\n"
                                "  <MaxAllowedSkewMilliseconds>900000</MaxAllowedSkewMilliseconds>\n"
                                "  <RequestTime>2024-03-05T08:09:10.000Z</RequestTime>\n"
                                "  <ServerTime>2024-03-05T09:10:11.123Z</ServerTime>\n"
                                "  <EC>0002-00000504</EC>\n</Error>\n";
        // The elements are indented and mixed with others that OssErrorBody is not asked for here.
        // Of the two times in the body it is ServerTime that must arrive, milliseconds included,
        // and not RequestTime.
        const OssErrorBody error = OssXml::parseError(body);
        QCOMPARE(error.code, QStringLiteral("RequestTimeTooSkewed"));
        QCOMPARE(error.message, QStringLiteral("The difference & more."));
        QCOMPARE(error.ec, QStringLiteral("0002-00000504"));
        QCOMPARE(error.serverTime, QDateTime(QDate(2024, 3, 5), QTime(9, 10, 11, 123), Qt::UTC));

        // A gateway's HTML page is no parsing failure: the code stays empty and the time invalid,
        // which is how a caller can tell that the service did not describe the error.
        const OssErrorBody none = OssXml::parseError("<html>502 Bad Gateway</html>");
        QVERIFY(none.code.isEmpty());
        QVERIFY(!none.serverTime.isValid());
    }

    // The answers of an upload in parts, as the service words them.
    void multipartAnswers()
    {
        // The upload id is opaque and must come back character for character, asterisks included.
        QCOMPARE(
            OssXml::parseUploadId(QStringLiteral(
                "<InitiateMultipartUploadResult><Bucket>b</Bucket><Key>k</Key>"
                "<UploadId>0004B9894A22E5B1888A1E29F823****</UploadId></InitiateMultipartUploadResult>")),
            QStringLiteral("0004B9894A22E5B1888A1E29F823****"));
        QVERIFY(OssXml::parseUploadId(QStringLiteral("<Error><Code>x</Code></Error>")).isEmpty());

        const QByteArray parts =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListPartsResult xmlns=\"http://doc.oss-cn-hangzhou."
            "aliyuncs.com\">\n  <Bucket>b</Bucket>\n  <Key>k</Key>\n  <UploadId>ID</UploadId>\n"
            "  <PartNumberMarker>0</PartNumberMarker>\n  <NextPartNumberMarker>5</NextPartNumberMarker>\n"
            "  <MaxParts>2</MaxParts>\n  <IsTruncated>true</IsTruncated>\n"
            "  <Part>\n    <PartNumber>1</PartNumber>\n    "
            "<LastModified>2012-02-23T07:01:34.000Z</LastModified>\n"
            "    <ETag>&quot;3349DC700140D7F86A0784842780****&quot;</ETag>\n"
            "    <HashCrc64ecma>1234567890123456789</HashCrc64ecma>\n    <Size>6291456</Size>\n  </Part>\n"
            "  <Part>\n    <PartNumber>5</PartNumber>\n    <ETag>\"ABCDEF\"</ETag>\n    <Size>1024</Size>\n"
            "  </Part>\n</ListPartsResult>\n";
        // The part numbers have a gap, 1 and then 5, so a part's number has to be read from its
        // own element and cannot be counted.
        const OssPartsPage page = OssXml::parseListParts(QString::fromUtf8(parts));
        QVERIFY(page.isTruncated);
        QCOMPARE(page.nextPartNumberMarker, 5);
        QCOMPARE(page.parts.size(), 2);
        // The checksum has 19 digits and needs a full 64-bit integer; through a double, exact only
        // up to 2^53, its last digits would change.
        QCOMPARE(page.parts.at(0), (OssPart{1, QStringLiteral("3349dc700140d7f86a0784842780****"), 6291456,
                                            1234567890123456789ULL}));
        // Without a checksum element the field is nullopt and not 0, as 0 is a possible checksum.
        QCOMPARE(page.parts.at(1), (OssPart{5, QStringLiteral("abcdef"), 1024, std::nullopt}));
        QVERIFY(OssXml::isWholeListParts(parts));
        // Dropping five bytes leaves </ListPartsRes at the end, so both parts are still complete
        // but the page is not.
        QVERIFY(!OssXml::isWholeListParts(parts.left(parts.size() - 5)));

        // The quotes go and the letters turn to lower case, but the -3 ending of a multipart etag
        // has to stay.
        QCOMPARE(OssXml::parseCompleteEtag(QStringLiteral(
                     "<CompleteMultipartUploadResult><ETag>\"B864DB6A936D376F9F8D3ED3BBE540****-3\"</ETag>"
                     "</CompleteMultipartUploadResult>")),
                 QStringLiteral("b864db6a936d376f9f8d3ed3bbe540****-3"));
    }

    // The Date header, the other way a service tells its time.
    void httpDate_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QDateTime>("time");
        QTest::newRow("good") << QByteArray("Tue, 05 Mar 2024 08:09:10 GMT")
                              << QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10), Qt::UTC);
        // The offset is refused and not converted, though 00:09:10 UTC could be worked out from
        // it. An invalid QDateTime stands for no time, and two invalid ones compare equal.
        QTest::newRow("not GMT") << QByteArray("Tue, 05 Mar 2024 08:09:10 +0800") << QDateTime();
        QTest::newRow("garbage") << QByteArray("yesterday") << QDateTime();
    }
    void httpDate()
    {
        QFETCH(QByteArray, text);
        QFETCH(QDateTime, time);
        QCOMPARE(ServerClock::parseHttpDate(text), time);
    }
};

QTEST_GUILESS_MAIN(TestOssXml)
#include "tst_ossxml.moc"
