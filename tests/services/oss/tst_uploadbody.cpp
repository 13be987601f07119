// The upload body device on real files: what it hands the HTTP client, read
// the way the client reads it, again after a rewind, and when the file
// changes under it.

#include "services/oss/uploadbody.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray pattern(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((i * 131) ^ (i >> 11));
    return data;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Reads in pieces of the given size until the device says it is at its end.
QByteArray readInPieces(QIODevice &device, qint64 piece)
{
    QByteArray all;
    QByteArray buffer(piece, Qt::Uninitialized);
    while (!device.atEnd()) {
        const qint64 got = device.read(buffer.data(), piece);
        if (got <= 0)
            break;
        all.append(buffer.constData(), got);
    }
    return all;
}

} // namespace

class TestUploadBody : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheWholeFileAndAgainAfterARewind_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("piece");
        const qint64 mib = 1 << 20;
        for (const qint64 size :
             {qint64(0), qint64(1), qint64(16 << 10), mib - 1, mib, mib + 1, 3 * mib + 12'345}) {
            QTest::addRow("%lld bytes, 16 KiB pieces", size) << size << qint64(16 << 10);
            QTest::addRow("%lld bytes, 7-byte pieces", size) << size << qint64(7);
        }
    }
    void readsTheWholeFileAndAgainAfterARewind()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, piece);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.bin"));
        const QByteArray content = pattern(size);
        QVERIFY(writeFile(path, content));

        UploadBody body(path);
        QVERIFY(body.open(QIODevice::ReadOnly));
        QCOMPARE(body.size(), size);
        QVERIFY(!body.isSequential());
        QCOMPARE(readInPieces(body, piece), content);
        QVERIFY(body.atEnd());
        QCOMPARE(body.read(16), QByteArray());

        // The client rewinds to resend a body when a kept-alive connection
        // was closed under it.
        QVERIFY(body.seek(0));
        QCOMPARE(readInPieces(body, piece), content);
    }

    void seeksBackIntoAnEarlierBlock()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.bin"));
        const QByteArray content = pattern((3 << 20) + 5);
        QVERIFY(writeFile(path, content));
        UploadBody body(path);
        QVERIFY(body.open(QIODevice::ReadOnly));
        QCOMPARE(body.read(5 << 19), content.left(5 << 19));
        QVERIFY(body.seek(100));
        QCOMPARE(body.read(64), content.mid(100, 64));
        QVERIFY(body.seek((3 << 20) - 3));
        QCOMPARE(body.read(64), content.right(8));
    }

    // A file that shrinks fails the read rather than sending a short body;
    // one that grows sends the size it had when opened, as its Content-Length
    // promised.
    void fileChangingWhileSent()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.bin"));
        const QByteArray content = pattern(3 << 20);
        QVERIFY(writeFile(path, content));
        {
            UploadBody body(path);
            QVERIFY(body.open(QIODevice::ReadOnly));
            QVERIFY(QFile::resize(path, 3 << 19));
            QByteArray buffer(16 << 10, Qt::Uninitialized);
            qint64 total = 0;
            qint64 got = 0;
            while ((got = body.read(buffer.data(), buffer.size())) > 0)
                total += got;
            QCOMPARE(got, qint64(-1));
            QVERIFY(total <= 3 << 19);
            QVERIFY2(body.errorString().contains(QLatin1String("shorter")), qPrintable(body.errorString()));
        }
        QVERIFY(writeFile(path, content));
        UploadBody body(path);
        QVERIFY(body.open(QIODevice::ReadOnly));
        QFile grow(path);
        QVERIFY(grow.open(QIODevice::Append));
        QCOMPARE(grow.write(QByteArray(4096, 'x')), qint64(4096));
        grow.close();
        QCOMPARE(readInPieces(body, 16 << 10), content);
    }

    void refusesWritingAndMissingFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.bin"));
        QVERIFY(writeFile(path, "abc"));
        UploadBody writable(path);
        QVERIFY(!writable.open(QIODevice::ReadWrite));
        QVERIFY(!writable.errorString().isEmpty());
        UploadBody missing(dir.filePath(QStringLiteral("missing.bin")));
        QVERIFY(!missing.open(QIODevice::ReadOnly));
        QVERIFY(!missing.errorString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUploadBody)
#include "tst_uploadbody.moc"
