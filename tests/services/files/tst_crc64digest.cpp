// The CRC-64 the service reports, against published check values and a
// plain bit-at-a-time computation, fed in every kind of piece.

#include "services/files/crc64digest.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// One bit at a time, straight from the polynomial: slow, and sharing
// nothing with the tables under test.
quint64 bitwiseCrc(const QByteArray &data)
{
    quint64 reg = ~quint64(0);
    for (const char c : data) {
        reg ^= uchar(c);
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1) ? (reg >> 1) ^ 0xC96C5795D7870F42ULL : reg >> 1;
    }
    return ~reg;
}

quint64 crcOf(const QByteArray &data)
{
    Crc64Digest digest;
    digest.addData(data.constData(), data.size());
    return digest.result();
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &c : data)
        c = char(random.bounded(256));
    return data;
}

} // namespace

class TestCrc64Digest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void knownValues_data();
    void knownValues();
    void piecesGiveTheWholeValue_data();
    void piecesGiveTheWholeValue();
    void combinedPiecesGiveTheWholeValue_data();
    void combinedPiecesGiveTheWholeValue();
    void textAsTheServiceWritesIt_data();
    void textAsTheServiceWritesIt();
};

void TestCrc64Digest::knownValues_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint64>("crc");
    QTest::newRow("nothing") << QByteArray() << quint64(0);
    QTest::newRow("one byte") << QByteArray("a") << quint64(3675645893302102789ULL);
    // The catalogue check value of CRC-64/XZ.
    QTest::newRow("check") << QByteArray("123456789") << quint64(0x995DC9BBDF1939FAULL);
    // As xz --check=crc64 records it.
    QTest::newRow("sentence") << QByteArray("The quick brown fox jumps over the lazy dog")
                              << quint64(0x5B5EB8C2E54AA1C4ULL);
    QTest::newRow("zeros") << QByteArray(1000, '\0') << quint64(3975238299387831631ULL);
    QByteArray allBytes;
    for (int i = 0; i < 1024; ++i)
        allBytes += char(i & 0xFF);
    QTest::newRow("every byte value") << allBytes << quint64(15357192874899391488ULL);
}

void TestCrc64Digest::knownValues()
{
    QFETCH(QByteArray, data);
    QFETCH(quint64, crc);
    QCOMPARE(crcOf(data), crc);
    QCOMPARE(bitwiseCrc(data), crc);
}

void TestCrc64Digest::piecesGiveTheWholeValue_data()
{
    // Lengths around the sixteen-byte step, and pieces that start and end
    // at every offset within it.
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("pieces");
    QTest::newRow("shorter than half a step") << 7 << QList<int>{7};
    QTest::newRow("shorter than a step") << 15 << QList<int>{15};
    QTest::newRow("half a step and a byte") << 9 << QList<int>{1, 8};
    QTest::newRow("one step and a byte") << 17 << QList<int>{1, 16};
    QTest::newRow("odd pieces") << 4099 << QList<int>{1, 2, 3, 5, 7, 11, 13};
    QTest::newRow("byte by byte") << 67 << QList<int>{1};
    QTest::newRow("half steps off by one") << 8193 << QList<int>{9};
    QTest::newRow("steps off by one") << 8193 << QList<int>{17};
    QTest::newRow("a large piece, then crumbs") << (1 << 20) + 3 << QList<int>{(1 << 20) - 5, 1, 1, 6};
}

void TestCrc64Digest::piecesGiveTheWholeValue()
{
    QFETCH(int, size);
    QFETCH(QList<int>, pieces);
    const QByteArray data = randomBytes(size, quint32(size));
    Crc64Digest digest;
    qsizetype at = 0;
    for (qsizetype i = 0; at < data.size(); ++i) {
        const qsizetype n = qMin<qsizetype>(pieces.at(i % pieces.size()), data.size() - at);
        digest.addData(data.constData() + at, n);
        at += n;
    }
    digest.addData(data.constData() + at, 0);
    QCOMPARE(digest.result(), bitwiseCrc(data));
    QCOMPARE(crcOf(data), digest.result());
}

void TestCrc64Digest::combinedPiecesGiveTheWholeValue_data()
{
    QTest::addColumn<int>("firstSize");
    QTest::addColumn<int>("secondSize");
    QTest::newRow("empty second") << 100 << 0;
    QTest::newRow("empty first") << 0 << 100;
    QTest::newRow("one byte each") << 1 << 1;
    QTest::newRow("half a step and a bit") << 8 << 9;
    QTest::newRow("a step and a bit") << 16 << 17;
    QTest::newRow("parts of a megabyte") << (1 << 20) << (1 << 20) + 17;
}

void TestCrc64Digest::combinedPiecesGiveTheWholeValue()
{
    QFETCH(int, firstSize);
    QFETCH(int, secondSize);
    const QByteArray first = randomBytes(firstSize, 1);
    const QByteArray second = randomBytes(secondSize, 2);
    QCOMPARE(Crc64Digest::combine(crcOf(first), crcOf(second), second.size()), crcOf(first + second));

    // Three parts folded one after the other, as the parts of an upload.
    const QByteArray third = randomBytes(333, 3);
    quint64 whole = crcOf(first);
    for (const QByteArray &part : {second, third})
        whole = Crc64Digest::combine(whole, crcOf(part), part.size());
    QCOMPARE(whole, crcOf(first + second + third));
}

void TestCrc64Digest::textAsTheServiceWritesIt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint64>("value");
    QTest::newRow("check value") << "11051210869376104954" << true << quint64(0x995DC9BBDF1939FAULL);
    QTest::newRow("zero") << "0" << true << quint64(0);
    QTest::newRow("largest") << "18446744073709551615" << true << ~quint64(0);
    QTest::newRow("one past the largest") << "18446744073709551616" << false << quint64(0);
    QTest::newRow("far too long") << "184467440737095516150" << false << quint64(0);
    QTest::newRow("empty") << "" << false << quint64(0);
    QTest::newRow("signed") << "+1" << false << quint64(0);
    QTest::newRow("negative") << "-1" << false << quint64(0);
    QTest::newRow("spaced") << " 1" << false << quint64(0);
    QTest::newRow("hexadecimal") << "995DC9BBDF1939FA" << false << quint64(0);
}

void TestCrc64Digest::textAsTheServiceWritesIt()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(quint64, value);
    const std::optional<quint64> parsed = Crc64Digest::fromText(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid) {
        QCOMPARE(*parsed, value);
        QCOMPARE(Crc64Digest::text(value), text);
    }
}

QTEST_GUILESS_MAIN(TestCrc64Digest)
#include "tst_crc64digest.moc"
