// The digest cache with real folders: what a scan reads again, what it
// trusts, and what happens when the cache is gone or damaged.

#include "services/digestcache.h"
#include "services/localscanner.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

namespace {

// A multiple of 4, as randomBytes() needs, and large enough that reading even one such file again
// stands out in the kernel's count of bytes read.
constexpr qint64 kFileSize = 256 * 1024;

// The same seed gives the same bytes on each run. The buffer is filled in whole 32-bit words, so
// size must be a multiple of 4: a size of 10 would fill 8 bytes and leave the last 2
// uninitialised.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    return data;
}

// Lower-case hex. verifyMap() compares it as a string, so a scan's digests must use the same case.
QString md5Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Truncating rewrites an existing file in place, so it stays the same file to the file system. The
// "replace" row needs a new one and therefore removes and renames instead.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// QDateTime holds milliseconds. Putting a time back is still exact in these tests, because the
// fixture set it from a QDateTime as well.
QDateTime modifiedAt(const QString &path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

bool setModifiedAt(const QString &path, const QDateTime &time)
{
    QFile file(path);
    // Setting a time needs an open file. WriteOnly alone would empty it; ReadWrite keeps the
    // content.
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

// Bytes this process has read through read() and its kind, from the
// kernel's own count; nothing where the platform has no such count.
std::optional<qint64> bytesReadByProcess()
{
    // The rchar count includes reads served from the page cache, so reading a file again shows up
    // even when the disk is not touched.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = io.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return std::nullopt;
}

// A folder of files last changed an hour ago (well outside the racy
// window), a scanner and a cache folder of its own.
struct Fixture
{
    // A constructor cannot fail a test by itself, so it gathers the outcome in ok, and a test
    // checks that before it relies on the files.
    Fixture()
    {
        pool.setMaxThreadCount(2);
        const QDateTime anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("f%1.bin").arg(i);
            // Files 0 to 2 lie at the top, 3 to 5 in "sub". The key uses the platform's separator
            // because verifyMap() looks it up unchanged in the scan's map.
            const QString relative = i < 3 ? name : QStringLiteral("sub") + QDir::separator() + name;
            contents.insert(relative, randomBytes(kFileSize, quint32(i + 1)));
            ok = ok && writeFile(path(relative), contents.value(relative)) && setModifiedAt(path(relative), anHourAgo);
        }
    }

    // A subfolder of dir, so that a test can prepare a file beside it, such as other.bin, on the
    // same volume and outside what is scanned.
    QString folder() const { return dir.path() + QStringLiteral("/data"); }
    QString path(const QString &relative) const { return folder() + QLatin1Char('/') + relative; }
    QString cacheFile() const { return DigestCache::fileFor(cacheDir.path(), folder()); }

    // The marker stands for the fixture's own cache folder, since a default argument cannot name a
    // member. waitFor() runs an event loop until the scan's coroutine has finished.
    LocalScan scan(const QString &cacheFolder = QStringLiteral("<own>"))
    {
        return QCoro::waitFor(scanner.scan(folder(), {}, cacheFolder == QLatin1String("<own>") ? cacheDir.path()
                                                                                             : cacheFolder));
    }

    // What every scan must find, however it found it.
    void verifyMap(const LocalScan &scan) const
    {
        // Equal sizes, with each expected key found below, rule out extra entries too. A check
        // that fails here leaves only this helper: the test is marked as failed, but its caller
        // runs on.
        QCOMPARE(scan.files.size(), contents.size());
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            const QString *md5 = scan.files.find(it.key());
            QVERIFY2(md5, qPrintable(it.key()));
            QCOMPARE(*md5, md5Hex(it.value()));
        }
    }

    // Members are destroyed in reverse order: the scanner goes before the pool it points to, and
    // the pool waits for its threads before the temporary folders are removed.
    QTemporaryDir dir;
    QTemporaryDir cacheDir;
    QThreadPool pool;
    LocalScanner scanner{&pool};
    QHash<QString, QByteArray> contents;
    bool ok = true;
};

} // namespace

// Qt Test calls the slots in the order of declaration and runs a test once for each row of its
// _data slot. Each test builds its own folders, so none depends on what another left behind.
class TestDigestCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondScanReadsNoUnchangedFile();
    void changedFileIsHashedAgain_data();
    void changedFileIsHashedAgain();
    void entryIsTrustedOnlyOutsideTheRacyWindow_data();
    void entryIsTrustedOnlyOutsideTheRacyWindow();
    void freshlyWrittenFilesAreReadEveryScan();
    void lostOrDamagedCacheHashesEverything_data();
    void lostOrDamagedCacheHashesEverything();
    void goneFilesLeaveTheCache();
    void pruneRemovesOnlyCachesOfOtherFolders();
};

void TestDigestCache::secondScanReadsNoUnchangedFile()
{
    Fixture f;
    QVERIFY(f.ok);
    const LocalScan first = f.scan();
    f.verifyMap(first);
    QCOMPARE(first.filesHashed, 6);
    QCOMPARE(first.bytesHashed, 6 * kFileSize);
    QVERIFY(QFileInfo::exists(f.cacheFile()));

    const std::optional<qint64> readBefore = bytesReadByProcess();
    const LocalScan second = f.scan();
    const std::optional<qint64> readAfter = bytesReadByProcess();
    f.verifyMap(second);
    QCOMPARE(second.filesHashed, 0);
    QCOMPARE(second.bytesHashed, 0);
    // Identities are reported for files whose digest came from the cache too, not just for those
    // that were hashed.
    QCOMPARE(second.identities.size(), 6);
    // The kernel's count agrees: the cache file and the folder listings
    // are all that was read, much less than a single one of the files.
    if (readBefore && readAfter)
        QVERIFY2(*readAfter - *readBefore < kFileSize,
                 qPrintable(QStringLiteral("%1 bytes read").arg(*readAfter - *readBefore)));
}

void TestDigestCache::changedFileIsHashedAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("same size, modification time set back") << "rewrite";
    QTest::newRow("replaced by another file of that size and time") << "replace";
    QTest::newRow("grown, time set back") << "append";
    QTest::newRow("only touched") << "touch";
}

// Changes f1.bin alone and expects exactly one file to be hashed. With size and modification time
// put back, "rewrite" can be noticed only by the change time, "replace" also by the file's
// identity.
void TestDigestCache::changedFileIsHashedAgain()
{
    QFETCH(QString, change);
    Fixture f;
    QVERIFY(f.ok);
    QCOMPARE(f.scan().filesHashed, 6);

    const QString relative = QStringLiteral("f1.bin");
    const QString path = f.path(relative);
    const QDateTime was = modifiedAt(path);
    QByteArray now = f.contents.value(relative);
    if (change == QLatin1String("rewrite")) {
        // XOR with a value other than zero always changes the byte, whatever the random data holds
        // there.
        now[100] = char(now.at(100) ^ 0x5a);
        QVERIFY(writeFile(path, now));
        QVERIFY(setModifiedAt(path, was));
    } else if (change == QLatin1String("replace")) {
        now[200] = char(now.at(200) ^ 0x5a);
        const QString other = f.dir.path() + QStringLiteral("/other.bin");
        QVERIFY(writeFile(other, now));
        QVERIFY(setModifiedAt(other, was));
        // QFile::rename() does not overwrite, so the old file has to go first.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));
    } else if (change == QLatin1String("append")) {
        now += "more";
        QVERIFY(writeFile(path, now));
        QVERIFY(setModifiedAt(path, was));
    } else {
        QVERIFY(setModifiedAt(path, was.addSecs(-60)));
    }
    // Checks the setup: had the time not been put back, the row would pass on a plain difference
    // in modification time and prove nothing more.
    QCOMPARE(modifiedAt(path), change == QLatin1String("touch") ? was.addSecs(-60) : was);
    f.contents.insert(relative, now);

    const LocalScan scan = f.scan();
    f.verifyMap(scan);
    QCOMPARE(scan.filesHashed, 1);
    // The whole file is read, not just its new part: 262148 bytes for "append", 262144 for the
    // other rows.
    QCOMPARE(scan.bytesHashed, qint64(now.size()));
}

void TestDigestCache::entryIsTrustedOnlyOutsideTheRacyWindow_data()
{
    QTest::addColumn<qint64>("recordedAfterChangeNs");
    QTest::addColumn<QString>("differs");
    QTest::addColumn<bool>("trusted");

    const qint64 window = DigestCache::kRacyWindowNs;
    QTest::newRow("recorded well after the change") << window * 100 << "" << true;
    // The limit itself counts as outside: an age of exactly the window is trusted, one nanosecond
    // less is not.
    QTest::newRow("recorded just outside the window") << window << "" << true;
    QTest::newRow("recorded just inside the window") << window - 1 << "" << false;
    // The cast matters: a row's value must have exactly the type of its column.
    QTest::newRow("recorded at the change") << qint64(0) << "" << false;
    QTest::newRow("modified in the future") << -window << "" << false;
    // From here on the age alone would earn trust, so only the changed field can turn the result
    // to false.
    QTest::newRow("other size") << window * 100 << "size" << false;
    QTest::newRow("other modification time") << window * 100 << "modified" << false;
    QTest::newRow("other change time") << window * 100 << "changed" << false;
    QTest::newRow("other file") << window * 100 << "id" << false;
}

void TestDigestCache::entryIsTrustedOnlyOutsideTheRacyWindow()
{
    QFETCH(qint64, recordedAfterChangeNs);
    QFETCH(QString, differs);
    QFETCH(bool, trusted);

    CachedDigest entry;
    // The two times lie 100 ms apart and the age is counted from modifiedNs, so the rows at the
    // window's edge would fail if isTrusted() measured from the other one.
    entry.identity = {4096, 1'700'000'000'123'456'789, 1'700'000'000'223'456'789, "2049:131"};
    entry.recordedNs = entry.identity.modifiedNs + recordedAfterChangeNs;
    entry.md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    FileIdentity now = entry.identity;
    // The smallest possible step, one byte or one nanosecond, must be enough: the fields are
    // compared for equality, with no tolerance.
    if (differs == QLatin1String("size"))
        now.size += 1;
    else if (differs == QLatin1String("modified"))
        now.modifiedNs += 1;
    else if (differs == QLatin1String("changed"))
        now.changedNs += 1;
    else if (differs == QLatin1String("id"))
        now.fileId = "2049:132";
    QCOMPARE(DigestCache::isTrusted(entry, now), trusted);
}

void TestDigestCache::freshlyWrittenFilesAreReadEveryScan()
{
    // Files just written may change again within their time stamp's
    // resolution without a trace: they are read until they have settled.
    Fixture f;
    QVERIFY(f.ok);
    const QString relative = QStringLiteral("new.txt");
    QVERIFY(writeFile(f.path(relative), "one"));
    f.contents.insert(relative, "one");
    // The fixture's six files and the new one.
    QCOMPARE(f.scan().filesHashed, 7);
    // The six old files now come from the cache; new.txt, whose time was not set back, is read
    // again. This holds while the scans follow its writing within the racy window.
    QCOMPARE(f.scan().filesHashed, 1);
    // As long as "one" and written in place, so neither the size nor the file's identity gives the
    // change away.
    QVERIFY(writeFile(f.path(relative), "two"));
    f.contents.insert(relative, "two");
    const LocalScan scan = f.scan();
    f.verifyMap(scan);
    QCOMPARE(scan.filesHashed, 1);
}

void TestDigestCache::lostOrDamagedCacheHashesEverything_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("deleted") << "delete";
    QTest::newRow("not a database") << "garbage";
    QTest::newRow("cut in half") << "truncate";
    QTest::newRow("pages scrambled") << "scramble";
    QTest::newRow("another folder's") << "foreign";
    QTest::newRow("a folder in its place") << "folder";
}

// After one good scan the cache is damaged, and the next scan must still find the right digests by
// hashing all six files.
void TestDigestCache::lostOrDamagedCacheHashesEverything()
{
    QFETCH(QString, damage);
    Fixture f;
    QVERIFY(f.ok);
    QCOMPARE(f.scan().filesHashed, 6);
    const QString cacheFile = f.cacheFile();
    // A write-ahead log left beside the database could be replayed over the damaged file and undo
    // the damage. Either file may be absent, so the result is not checked.
    for (const char *suffix : {"-wal", "-shm"})
        QFile::remove(cacheFile + QLatin1String(suffix));

    if (damage == QLatin1String("delete")) {
        QVERIFY(QFile::remove(cacheFile));
    } else if (damage == QLatin1String("garbage")) {
        QVERIFY(writeFile(cacheFile, randomBytes(64 * 1024, 99)));
    } else if (damage == QLatin1String("truncate")) {
        QFile file(cacheFile);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() / 2));
    } else if (damage == QLatin1String("scramble")) {
        // Keep the header, so the file still opens as a database.
        QFile file(cacheFile);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The noise runs from here to the old end, so the file's size stays the same: of 12288
        // bytes, the last 8192 would be replaced. The file must be longer than 4096 bytes.
        QVERIFY(file.seek(4096));
        const QByteArray noise = randomBytes(file.size() - 4096, 7);
        QCOMPARE(file.write(noise), noise.size());
    } else if (damage == QLatin1String("foreign")) {
        // Another folder's cache under this folder's name: the same
        // relative paths, other digests.
        Fixture other;
        QVERIFY(other.ok);
        QCOMPARE(other.scan(f.cacheDir.path()).filesHashed, 6);
        // QFile::copy() refuses to overwrite, so this folder's own cache makes room first.
        QVERIFY(QFile::remove(cacheFile));
        QVERIFY(QFile::copy(DigestCache::fileFor(f.cacheDir.path(), other.folder()), cacheFile));
    } else {
        QVERIFY(QFile::remove(cacheFile));
        // No database can be opened or written at this path, yet the scan must still deliver its
        // result.
        QVERIFY(QDir().mkpath(cacheFile));
    }

    const LocalScan scan = f.scan();
    f.verifyMap(scan);
    // Right digests alone could also have come from the cache; the count shows that none did.
    QCOMPARE(scan.filesHashed, 6);
    // The cache is whole again (where it can be written at all).
    if (damage != QLatin1String("folder"))
        QCOMPARE(f.scan().filesHashed, 0);
}

void TestDigestCache::goneFilesLeaveTheCache()
{
    Fixture f;
    QVERIFY(f.ok);
    f.scan();
    const QString gone = QStringLiteral("sub") + QDir::separator() + QStringLiteral("f4.bin");
    QVERIFY(DigestCache::load(f.cacheFile(), f.folder()).entries().contains(gone));
    QVERIFY(QFile::remove(f.path(gone)));
    f.contents.remove(gone);

    const LocalScan scan = f.scan();
    f.verifyMap(scan);
    // The five files left are still trusted. So the scan has to update the cache even though it
    // hashed nothing.
    QCOMPARE(scan.filesHashed, 0);
    // Loaded from disk again, so this checks what the scan saved: six entries less the one that is
    // gone.
    const DigestCache cache = DigestCache::load(f.cacheFile(), f.folder());
    QCOMPARE(cache.entries().size(), 5);
    QVERIFY(!cache.entries().contains(gone));
}

void TestDigestCache::pruneRemovesOnlyCachesOfOtherFolders()
{
    QTemporaryDir root;
    const QString cacheFolder = root.filePath(QStringLiteral("digests"));
    // Neither this folder nor the dropped one is ever created: the cache functions work from the
    // path alone.
    const QString kept = root.filePath(QStringLiteral("kept"));
    const QString dropped = root.filePath(QStringLiteral("dropped"));
    CachedDigest entry;
    entry.md5 = md5Hex("x");
    entry.identity.fileId = "1:2";
    for (const QString &folder : {kept, dropped})
        QVERIFY(DigestCache::save(DigestCache::fileFor(cacheFolder, folder), folder, {{QStringLiteral("x"), entry}}, {}));
    // What SQLite leaves beside a database it did not close, and files that
    // are not a cache's at all.
    const QString droppedFile = DigestCache::fileFor(cacheFolder, dropped);
    // Two of these end like a cache file and must survive all the same, so the ending is not
    // enough for prune() to delete a file.
    const QStringList foreign{QStringLiteral("notes.sqlite"), QStringLiteral("notes.txt"),
                              QString(39, QLatin1Char('0')) + QStringLiteral(".sqlite")};
    for (const QString &name : QStringList{QFileInfo(droppedFile).fileName() + QStringLiteral("-wal"),
                                           QFileInfo(droppedFile).fileName() + QStringLiteral("-shm")} + foreign)
        QVERIFY(writeFile(cacheFolder + QLatin1Char('/') + name, "data"));

    // The kept folder named as a user may give it, not as it was cached.
    QCOMPARE(DigestCache::prune(cacheFolder, {kept + QStringLiteral("/./")}), 1);
    // Three foreign files and the kept cache remain. The dropped database went together with its
    // -wal and -shm files, though prune() counted them as one.
    QStringList left = QDir(cacheFolder).entryList(QDir::Files);
    left.sort();
    QStringList expected = foreign + QStringList{QFileInfo(DigestCache::fileFor(cacheFolder, kept)).fileName()};
    expected.sort();
    QCOMPARE(left, expected);
    QCOMPARE(DigestCache::load(DigestCache::fileFor(cacheFolder, kept), kept).entries().size(), 1);

    // A cache folder that does not exist is no error: nothing is removed and the count is 0.
    QCOMPARE(DigestCache::prune(root.filePath(QStringLiteral("never-made")), {}), 0);
}

// Provides a QCoreApplication without a GUI, which the event loop inside waitFor() needs.
QTEST_GUILESS_MAIN(TestDigestCache)
#include "tst_digestcache.moc"
