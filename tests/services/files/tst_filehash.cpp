// The digests of a file or a range of it in one read, from a held handle
// and from a QFile, against Qt's MD5 and the test server's CRC-64 over the
// same bytes: ranges across pieces, an empty file, a file shorter than the
// range or cut short after it was opened, a failing read, and a stop
// request that ends the read within a piece.

#include "crc64ecma.h"
#include "services/files/filehash.h"
#include "services/files/localfolder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &c : data)
        c = char(random.bounded(256));
    return data;
}

quint64 crcOf(const QByteArray &data)
{
    Crc64Ecma crc;
    crc.addData(data.constData(), data.size());
    return crc.result();
}

enum class Reader { handle, device };

// A file in a folder of its own, read either way: through a handle opened
// beneath the held folder, or through the QFile that the parts and the
// client read.
struct Fixture
{
    explicit Fixture(const QByteArray &content)
    {
        QFile file(dir.filePath(QStringLiteral("data.bin")));
        ok = file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
        file.close();
        folder = LocalFolder::open(dir.path());
        opened = folder->openFile(QStringLiteral("data.bin"));
    }
    FileHash::Result hash(Reader reader, FileHash::Range range, FileHash::Digests digests,
                          const Cancellation::Flag &cancelled = {})
    {
        if (reader == Reader::handle)
            return FileHash::of(opened.handle, range, digests, cancelled);
        if (!qfile)
            qfile = opened.intoQFile(dir.filePath(QStringLiteral("data.bin")));
        return FileHash::of(qfile.get(), range, digests, cancelled);
    }
    // Moves the reading position away from where a read should start.
    bool moveAway(Reader reader, qint64 to)
    {
        if (reader == Reader::handle)
            return NativeFs::seekTo(opened.handle, to, nullptr);
        if (!qfile)
            qfile = opened.intoQFile(dir.filePath(QStringLiteral("data.bin")));
        return qfile->seek(to);
    }
    bool cutTo(qint64 size) { return QFile::resize(dir.filePath(QStringLiteral("data.bin")), size); }

    QTemporaryDir dir;
    std::shared_ptr<const LocalFolder> folder;
    LocalFile opened;
    std::unique_ptr<QFile> qfile;
    bool ok = false;
};

// Gives zeros, and pulls the stop once it has given the first piece: the
// read must not ask for another.
class StoppingDevice : public QIODevice
{
public:
    StoppingDevice(qint64 size, Cancellation *stop) : m_size(size), m_stop(stop) {}
    qint64 asked = 0;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, m_size - pos());
        std::fill(data, data + n, '\0');
        asked += n;
        m_stop->cancel();
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }
    qint64 size() const override { return m_size; }

private:
    qint64 m_size;
    Cancellation *m_stop;
};

class FailingDevice : public QIODevice
{
protected:
    qint64 readData(char *, qint64) override
    {
        setErrorString(QStringLiteral("the disk went away"));
        return -1;
    }
    qint64 writeData(const char *, qint64) override { return -1; }
};

} // namespace

Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(FileHash::Digests)
Q_DECLARE_METATYPE(FileHash::Outcome)

class TestFileHash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void digestsOfRanges_data();
    void digestsOfRanges();
    void aFileCutShortAfterItWasOpened_data();
    void aFileCutShortAfterItWasOpened();
    void aStopRequestEndsTheReadWithinAPiece();
    void aFailedReadSaysWhy();
};

void TestFileHash::digestsOfRanges_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("length"); // negative: to the end
    QTest::addColumn<FileHash::Digests>("digests");
    QTest::addColumn<FileHash::Outcome>("outcome");

    constexpr qint64 piece = FileHash::pieceSize;
    const qint64 big = 2 * piece + 12345;
    using D = FileHash::Digests;
    using O = FileHash::Outcome;
    for (const Reader reader : {Reader::handle, Reader::device}) {
        const char *by = reader == Reader::handle ? "handle" : "QFile";
        const auto row = [&](const char *name, qint64 size, qint64 offset, qint64 length, D digests,
                             O outcome) {
            QTest::addRow("%s: %s", by, name) << reader << size << offset << length << digests << outcome;
        };
        row("whole file over three pieces", big, 0, -1, D::both, O::done);
        row("whole file, MD5 alone", big, 0, -1, D::md5, O::done);
        row("whole file, CRC-64 alone", big, 0, -1, D::crc64, O::done);
        row("empty file", 0, 0, -1, D::both, O::done);
        row("range within a piece", big, 100, 5000, D::both, O::done);
        row("range across two piece ends", big, piece - 7, piece + 14, D::both, O::done);
        row("exactly one piece", big, piece, piece, D::both, O::done);
        row("last part, to the end", big, 2 * piece, -1, D::both, O::done);
        row("empty range", big, 10, 0, D::both, O::done);
        row("from past the end, to the end", 10, 20, -1, D::both, O::done);
        row("range longer than the file", big, piece, 2 * piece, D::both, O::endedEarly);
        row("range past the end", 10, 20, 5, D::both, O::endedEarly);
    }
}

void TestFileHash::digestsOfRanges()
{
    QFETCH(Reader, reader);
    QFETCH(qint64, fileSize);
    QFETCH(qint64, offset);
    QFETCH(qint64, length);
    QFETCH(FileHash::Digests, digests);
    QFETCH(FileHash::Outcome, outcome);

    const QByteArray content = randomBytes(fileSize, quint32(fileSize));
    Fixture f(content);
    QVERIFY(f.ok);
    // Wherever the position stands, the range says where to read.
    QVERIFY(f.moveAway(reader, fileSize / 2 + 1));
    const FileHash::Result result = f.hash(reader, {offset, length}, digests);
    QCOMPARE(result.outcome, outcome);
    if (outcome != FileHash::Outcome::done)
        return;

    const QByteArray bytes = content.mid(std::min(offset, fileSize), length < 0 ? -1 : length);
    QCOMPARE(result.bytesRead, bytes.size());
    const bool md5 = digests != FileHash::Digests::crc64;
    const bool crc = digests != FileHash::Digests::md5;
    QCOMPARE(result.md5, md5 ? QCryptographicHash::hash(bytes, QCryptographicHash::Md5) : QByteArray());
    QCOMPARE(result.crc64, crc ? crcOf(bytes) : 0);
}

void TestFileHash::aFileCutShortAfterItWasOpened_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::newRow("handle") << Reader::handle;
    QTest::newRow("QFile") << Reader::device;
}

void TestFileHash::aFileCutShortAfterItWasOpened()
{
    QFETCH(Reader, reader);
    const QByteArray content = randomBytes(3 * FileHash::pieceSize, 7);
    Fixture f(content);
    QVERIFY(f.ok);
    const qint64 kept = FileHash::pieceSize + 99;
    QVERIFY(f.cutTo(kept));

    // A range the file had when it was measured: the read tells that it
    // ended first, and gives no digest that could pass for the range's.
    const FileHash::Result part = f.hash(reader, {0, qint64(content.size())}, FileHash::Digests::both);
    QCOMPARE(part.outcome, FileHash::Outcome::endedEarly);
    QVERIFY(part.md5.isEmpty());

    // To the end: what the file holds now.
    const FileHash::Result whole = f.hash(reader, {}, FileHash::Digests::both);
    QCOMPARE(whole.outcome, FileHash::Outcome::done);
    QCOMPARE(whole.bytesRead, kept);
    QCOMPARE(whole.md5, QCryptographicHash::hash(content.first(kept), QCryptographicHash::Md5));
    QCOMPARE(whole.crc64, crcOf(content.first(kept)));
}

void TestFileHash::aStopRequestEndsTheReadWithinAPiece()
{
    Cancellation stop;
    StoppingDevice device(3 * FileHash::pieceSize, &stop);
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    const FileHash::Result result = FileHash::of(&device, {}, FileHash::Digests::both, stop.flag());
    QCOMPARE(result.outcome, FileHash::Outcome::cancelled);
    QCOMPARE(device.asked, FileHash::pieceSize);
    QVERIFY(result.md5.isEmpty());

    // Asked to stop before it began: nothing is read at all.
    Fixture f(randomBytes(1000, 3));
    QVERIFY(f.ok);
    for (const Reader reader : {Reader::handle, Reader::device}) {
        const FileHash::Result none = f.hash(reader, {}, FileHash::Digests::both, stop.flag());
        QCOMPARE(none.outcome, FileHash::Outcome::cancelled);
        QCOMPARE(none.bytesRead, 0);
    }
}

void TestFileHash::aFailedReadSaysWhy()
{
    FailingDevice device;
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    const FileHash::Result failed = FileHash::of(&device, {}, FileHash::Digests::md5);
    QCOMPARE(failed.outcome, FileHash::Outcome::failed);
    QCOMPARE(failed.error.text, QStringLiteral("the disk went away"));

    // A folder is no file to read: the system's refusal comes back.
    QTemporaryDir dir;
    NativeFs::Error error;
    const NativeFs::Handle folder = NativeFs::openFolderPath(dir.path(), &error);
    QVERIFY2(folder.isValid(), qPrintable(error.text));
    const FileHash::Result refused = FileHash::of(folder, {}, FileHash::Digests::both);
    QCOMPARE(refused.outcome, FileHash::Outcome::failed);
    QVERIFY(!refused.error.text.isEmpty());
    QVERIFY(refused.md5.isEmpty());
}

QTEST_GUILESS_MAIN(TestFileHash)
#include "tst_filehash.moc"
