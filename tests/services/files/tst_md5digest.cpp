// The MD5 of the scan against RFC 1321's own test values, fed in pieces,
// and what OpenSSL's configuration file may do to it.

#include "services/files/md5digest.h"
#include "testplatform.h"

#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>

class TestMd5Digest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // First: OpenSSL reads its configuration once, at its first use.
    void configurationIsReadOnlyWhereItIsTheSystems();
    void rfcTestValuesInPieces_data();
    void rfcTestValuesInPieces();
};

// A configuration that asks for FIPS algorithms only: where it is read,
// no MD5 can be fetched, which shows the file reached the library. On
// Windows the program must not read it: the folder OpenSSL looks in there
// may be anyone's, and a configuration can load code.
void TestMd5Digest::configurationIsReadOnlyWhereItIsTheSystems()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("openssl.cnf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("openssl_conf = init\n[init]\nalg_section = algorithms\n"
               "[algorithms]\ndefault_properties = fips=yes\n");
    file.close();
    qputenv("OPENSSL_CONF", QFile::encodeName(path));

    Md5Digest digest;
    digest.addData("abc", 3);
    QCOMPARE(digest.hexResult(), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));

    EVP_MD *md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    const bool fetched = md5 != nullptr;
    EVP_MD_free(md5);
    if (TestPlatform::isWindows())
        QVERIFY2(fetched, "the configuration file was read");
    else
        QVERIFY2(!fetched, "the test's configuration did not reach OpenSSL, so it shows nothing");
}

void TestMd5Digest::rfcTestValuesInPieces_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("md5");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("a") << QByteArray("a") << QStringLiteral("0cc175b9c0f1b6a831c399e269772661");
    QTest::newRow("message digest") << QByteArray("message digest")
                                    << QStringLiteral("f96b697d7cb7938d525a2f31aaf161d0");
    QTest::newRow("digits") << QByteArray("1234567890").repeated(8)
                            << QStringLiteral("57edf4a22be3c955ac49da2e2107b67a");
}

void TestMd5Digest::rfcTestValuesInPieces()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, md5);
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(64), qsizetype(1000)}) {
        Md5Digest digest;
        for (qsizetype at = 0; at < input.size(); at += piece)
            digest.addData(input.constData() + at, std::min(piece, input.size() - at));
        QCOMPARE(digest.hexResult(), md5);
    }
}

QTEST_GUILESS_MAIN(TestMd5Digest)
#include "tst_md5digest.moc"
