// The digest cache with real folders: what a scan reads again, what it
// trusts, and what happens when the cache is gone or damaged.

#include "crc64ecma.h"
#include "scratchmount.h"
#include "services/files/localfolder.h"
#include "services/files/localscanner.h"
#include "services/storage/digestcache.h"
#include "testplatform.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

namespace {

constexpr qint64 kFileSize = 256 * 1024;

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    return data;
}

QString md5Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// The local server's own CRC-64, written apart from the program's.
quint64 crc64Of(const QByteArray &data)
{
    Crc64Ecma crc;
    crc.addData(data.constData(), data.size());
    return crc.result();
}

// Runs statements on a cache file as another program (an older Kelvane) would.
bool runSql(const QString &file, const QStringList &statements)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("by-hand"));
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery query(db);
        for (const QString &statement : statements)
            ok = ok && query.exec(statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("by-hand"));
    return ok;
}

int countRows(const QString &file, const QString &table)
{
    int rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        db.setDatabaseName(file);
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("SELECT count(*) FROM ") + table) && query.next())
            rows = query.value(0).toInt();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return rows;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QDateTime modifiedAt(const QString &path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

bool setModifiedAt(const QString &path, const QDateTime &time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

// Bytes this process has read through read() and its kind, from the
// kernel's own count; nothing where the platform has no such count.
std::optional<qint64> bytesReadByProcess()
{
    // Under wine the path reaches the Linux side's count, which holds all
    // that wine itself reads and writes for the process (its server's
    // pipes among them): not what the program read.
    if (TestPlatform::isWindows())
        return std::nullopt;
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

// A folder of six files, its own, and the same for every fixture.
std::shared_ptr<QTemporaryDir> makeDataFolder(QHash<QString, QByteArray> *contents)
{
    auto dir = std::make_shared<QTemporaryDir>();
    const QDateTime anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        const QString relative = i < 3 ? name : QStringLiteral("sub") + QDir::separator() + name;
        const QByteArray data = randomBytes(kFileSize, quint32(i + 1));
        if (contents)
            contents->insert(relative, data);
        const QString path = dir->path() + QStringLiteral("/data/") + relative;
        if (!writeFile(path, data) || !setModifiedAt(path, anHourAgo))
            return {};
    }
    return dir;
}

// Data folders made at the start and left to settle: a digest is trusted
// only when its file last changed two seconds before it was taken, and no
// program can set a change time back, so the fixtures wait for that once.
QList<std::shared_ptr<QTemporaryDir>> &settledFolders()
{
    static QList<std::shared_ptr<QTemporaryDir>> folders;
    return folders;
}

// A folder of files settled outside the racy window, a scanner and a cache
// folder of its own.
struct Fixture
{
    Fixture()
    {
        pool.setMaxThreadCount(2);
        makeDataFolder(&contents);
        if (!settledFolders().isEmpty()) {
            dir = settledFolders().takeFirst();
        } else {
            dir = makeDataFolder(nullptr);
            QThread::msleep(DigestCache::kRacyWindowNs / 1'000'000 + 100);
        }
        ok = dir != nullptr;
    }

    QString folder() const { return dir->path() + QStringLiteral("/data"); }
    QString path(const QString &relative) const { return folder() + QLatin1Char('/') + relative; }
    QString cacheFile() const { return DigestCache::fileFor(cacheDir.path(), folder()); }

    LocalScan scan(const QString &cacheFolder = QStringLiteral("<own>"))
    {
        return QCoro::waitFor(scanner.scan(
            folder(), {}, cacheFolder == QLatin1String("<own>") ? cacheDir.path() : cacheFolder));
    }

    // What every scan must find, however it found it.
    void verifyMap(const LocalScan &scan) const
    {
        QCOMPARE(scan.files.size(), contents.size());
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            const QString *md5 = scan.files.find(it.key());
            QVERIFY2(md5, qPrintable(it.key()));
            QCOMPARE(*md5, md5Hex(it.value()));
            QVERIFY2(scan.crc64s.contains(it.key()), qPrintable(it.key()));
            QCOMPARE(scan.crc64s.value(it.key()), crc64Of(it.value()));
        }
        QCOMPARE(scan.crc64s.size(), scan.files.size());
    }

    std::shared_ptr<QTemporaryDir> dir;
    QTemporaryDir cacheDir;
    QThreadPool pool;
    LocalScanner scanner{&pool};
    QHash<QString, QByteArray> contents;
    bool ok = true;
};

// One row of the racy-window table: the entry as cached and the file as it
// is now, differing as the row says.
std::pair<CachedDigest, FileIdentity> racyWindowCase(qint64 recordedAfterChangeNs, const QString &differs)
{
    CachedDigest entry;
    entry.identity = {4096, 1'700'000'000'123'456'789, 1'700'000'000'223'456'789, "2049:131"};
    entry.recordedNs = entry.identity.changedNs + recordedAfterChangeNs;
    if (differs == QLatin1String("set back")) {
        entry.identity.modifiedNs -= 3600'000'000'000;
        entry.recordedNs = entry.identity.changedNs + DigestCache::kRacyWindowNs - 1;
    } else if (differs == QLatin1String("set back long ago")) {
        entry.identity.modifiedNs -= 3600'000'000'000;
        entry.recordedNs = entry.identity.changedNs + DigestCache::kRacyWindowNs;
    }
    entry.md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    FileIdentity now = entry.identity;
    if (differs == QLatin1String("size"))
        now.size += 1;
    else if (differs == QLatin1String("modified"))
        now.modifiedNs += 1;
    else if (differs == QLatin1String("changed"))
        now.changedNs += 1;
    else if (differs == QLatin1String("id"))
        now.fileId = "2049:132";
    return {entry, now};
}

} // namespace

class TestDigestCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void secondScanReadsNoUnchangedFile();
    void changedFileIsHashedAgain_data();
    void changedFileIsHashedAgain();
    void entryIsTrustedOnlyOutsideTheRacyWindow_data();
    void entryIsTrustedOnlyOutsideTheRacyWindow();
    void lookupTrustsWhatTheCacheTrusts_data();
    void lookupTrustsWhatTheCacheTrusts();
    void freshlyWrittenFilesAreReadEveryScan();
    void lostOrDamagedCacheHashesEverything_data();
    void lostOrDamagedCacheHashesEverything();
    void goneFilesLeaveTheCache();
    void cacheWithoutCrc64IsRefilled();
    void pruneRemovesOnlyCachesOfOtherFolders();
    void racyEditIsFoundOnCoarseTimeStamps();
    void cacheFilesAreTheOwnersAlone();
};

void TestDigestCache::initTestCase()
{
    for (int i = 0; i < 16; ++i) {
        std::shared_ptr<QTemporaryDir> folder = makeDataFolder(nullptr);
        QVERIFY(folder);
        settledFolders().append(folder);
    }
    QThread::msleep(DigestCache::kRacyWindowNs / 1'000'000 + 100);
}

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
        now[100] = char(now.at(100) ^ 0x5a);
        QVERIFY(writeFile(path, now));
        QVERIFY(setModifiedAt(path, was));
    } else if (change == QLatin1String("replace")) {
        now[200] = char(now.at(200) ^ 0x5a);
        const QString other = f.dir->path() + QStringLiteral("/other.bin");
        QVERIFY(writeFile(other, now));
        QVERIFY(setModifiedAt(other, was));
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));
    } else if (change == QLatin1String("append")) {
        now += "more";
        QVERIFY(writeFile(path, now));
        QVERIFY(setModifiedAt(path, was));
    } else {
        QVERIFY(setModifiedAt(path, was.addSecs(-60)));
    }
    QCOMPARE(modifiedAt(path), change == QLatin1String("touch") ? was.addSecs(-60) : was);
    f.contents.insert(relative, now);

    const LocalScan scan = f.scan();
    f.verifyMap(scan);
    QCOMPARE(scan.filesHashed, 1);
    QCOMPARE(scan.bytesHashed, qint64(now.size()));
}

void TestDigestCache::entryIsTrustedOnlyOutsideTheRacyWindow_data()
{
    QTest::addColumn<qint64>("recordedAfterChangeNs");
    QTest::addColumn<QString>("differs");
    QTest::addColumn<bool>("trusted");

    const qint64 window = DigestCache::kRacyWindowNs;
    QTest::newRow("recorded well after the change") << window * 100 << "" << true;
    QTest::newRow("recorded just outside the window") << window << "" << true;
    QTest::newRow("recorded just inside the window") << window - 1 << "" << false;
    QTest::newRow("recorded at the change") << qint64(0) << "" << false;
    QTest::newRow("modified in the future") << -window << "" << false;
    QTest::newRow("other size") << window * 100 << "size" << false;
    QTest::newRow("other modification time") << window * 100 << "modified" << false;
    QTest::newRow("other change time") << window * 100 << "changed" << false;
    QTest::newRow("other file") << window * 100 << "id" << false;
    // The modification time set back (an editor that keeps a file's time):
    // the change time still tells when the file last changed.
    QTest::newRow("changed just inside the window, time set back") << window * 100 << "set back" << false;
    QTest::newRow("changed just outside the window, time set back")
        << window * 100 << "set back long ago" << true;
}

void TestDigestCache::entryIsTrustedOnlyOutsideTheRacyWindow()
{
    QFETCH(qint64, recordedAfterChangeNs);
    QFETCH(QString, differs);
    QFETCH(bool, trusted);

    const auto [entry, now] = racyWindowCase(recordedAfterChangeNs, differs);
    QCOMPARE(DigestCache::isTrusted(entry, now), trusted);
}

void TestDigestCache::lookupTrustsWhatTheCacheTrusts_data()
{
    entryIsTrustedOnlyOutsideTheRacyWindow_data();
}

// The scan looks its digests up in a compact copy of the database: it must
// trust exactly the entries the cache's own rule trusts, give back the
// digests as written, and answer for nothing but the path they were
// recorded under.
void TestDigestCache::lookupTrustsWhatTheCacheTrusts()
{
    QFETCH(qint64, recordedAfterChangeNs);
    QFETCH(QString, differs);
    QFETCH(bool, trusted);

    auto [entry, now] = racyWindowCase(recordedAfterChangeNs, differs);
    entry.crc64 = 0xfedcba9876543210ULL;

    QTemporaryDir cacheDir;
    const QString folder = cacheDir.path() + QStringLiteral("/task");
    const QString cacheFile = DigestCache::fileFor(cacheDir.path(), folder);
    const QString path = QStringLiteral("docs") + QDir::separator() + QStringLiteral("a.txt");
    QVERIFY(DigestCache::save(cacheFile, folder, {{path, entry}}, {}));

    const DigestLookup lookup = DigestLookup::load(cacheFile, folder);
    QVERIFY(lookup.knowsFolder());
    QCOMPARE(lookup.countOf(path), 1);
    const std::optional<DigestLookup::Digests> found = lookup.trusted(path, now);
    QCOMPARE(found.has_value(), trusted);
    QCOMPARE(found.has_value(), DigestCache::isTrusted(entry, now));
    if (found) {
        const QByteArray md5(reinterpret_cast<const char *>(found->md5.data()), qsizetype(found->md5.size()));
        QCOMPARE(QString::fromLatin1(md5.toHex()), entry.md5);
        QCOMPARE(found->crc64, *entry.crc64);
    }
    QVERIFY(!lookup.trusted(QStringLiteral("a.txt"), entry.identity));
    QCOMPARE(lookup.countOf(QStringLiteral("a.txt")), 0);
    // Of another folder, the same database knows nothing.
    QCOMPARE(DigestLookup::load(cacheFile, folder + QStringLiteral("-other")).size(), 0);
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
    QCOMPARE(f.scan().filesHashed, 7);
    QCOMPARE(f.scan().filesHashed, 1);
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

void TestDigestCache::lostOrDamagedCacheHashesEverything()
{
    QFETCH(QString, damage);
    Fixture f;
    QVERIFY(f.ok);
    QCOMPARE(f.scan().filesHashed, 6);
    const QString cacheFile = f.cacheFile();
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
        QVERIFY(file.seek(4096));
        const QByteArray noise = randomBytes(file.size() - 4096, 7);
        QCOMPARE(file.write(noise), noise.size());
    } else if (damage == QLatin1String("foreign")) {
        // Another folder's cache under this folder's name: the same
        // relative paths, other digests.
        Fixture other;
        QVERIFY(other.ok);
        QCOMPARE(other.scan(f.cacheDir.path()).filesHashed, 6);
        QVERIFY(QFile::remove(cacheFile));
        QVERIFY(QFile::copy(DigestCache::fileFor(f.cacheDir.path(), other.folder()), cacheFile));
    } else {
        QVERIFY(QFile::remove(cacheFile));
        QVERIFY(QDir().mkpath(cacheFile));
    }

    const LocalScan scan = f.scan();
    f.verifyMap(scan);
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
    QCOMPARE(scan.filesHashed, 0);
    const DigestCache cache = DigestCache::load(f.cacheFile(), f.folder());
    QCOMPARE(cache.entries().size(), 5);
    QVERIFY(!cache.entries().contains(gone));
}

void TestDigestCache::cacheWithoutCrc64IsRefilled()
{
    // A digests table of the layout before CRC-64 was kept (no version of
    // its own recorded), sharing its file with a table of someone else's.
    Fixture f;
    QVERIFY(f.ok);
    QCOMPARE(f.scan().filesHashed, 6);
    const QString cacheFile = f.cacheFile();
    QVERIFY(runSql(cacheFile, {QStringLiteral("ALTER TABLE digests DROP COLUMN crc64"),
                               QStringLiteral("DELETE FROM meta WHERE key = 'table.digests'"),
                               QStringLiteral("CREATE TABLE neighbour (x TEXT)"),
                               QStringLiteral("INSERT INTO neighbour VALUES ('kept')")}));

    // Still the record of a folder seen before: a missing disk stays one.
    QVERIFY(DigestCache::knowsFolder(cacheFile, f.folder()));
    QVERIFY(DigestCache::load(cacheFile, f.folder()).entries().isEmpty());

    const LocalScan refill = f.scan();
    f.verifyMap(refill);
    QCOMPARE(refill.filesHashed, 6);
    const LocalScan next = f.scan();
    f.verifyMap(next);
    QCOMPARE(next.filesHashed, 0);
    const DigestCache refilled = DigestCache::load(cacheFile, f.folder());
    QCOMPARE(refilled.entries().size(), 6);
    for (const CachedDigest &entry : refilled.entries())
        QVERIFY(entry.crc64);
    QCOMPARE(countRows(cacheFile, QStringLiteral("neighbour")), 1);

    // One written by a later version of the table is started anew, its
    // neighbour kept.
    QVERIFY(runSql(cacheFile, {QStringLiteral("UPDATE meta SET value = '99' WHERE key = 'table.digests'")}));
    QVERIFY(DigestCache::knowsFolder(cacheFile, f.folder()));
    QCOMPARE(f.scan().filesHashed, 6);
    QCOMPARE(f.scan().filesHashed, 0);
    QCOMPARE(countRows(cacheFile, QStringLiteral("neighbour")), 1);
}

void TestDigestCache::pruneRemovesOnlyCachesOfOtherFolders()
{
    QTemporaryDir root;
    const QString cacheFolder = root.filePath(QStringLiteral("digests"));
    const QString kept = root.filePath(QStringLiteral("kept"));
    const QString dropped = root.filePath(QStringLiteral("dropped"));
    CachedDigest entry;
    entry.md5 = md5Hex("x");
    entry.identity.fileId = "1:2";
    for (const QString &folder : {kept, dropped})
        QVERIFY(DigestCache::save(DigestCache::fileFor(cacheFolder, folder), folder,
                                  {{QStringLiteral("x"), entry}}, {}));
    // What SQLite leaves beside a database it did not close, and files that
    // are not a cache's at all.
    const QString droppedFile = DigestCache::fileFor(cacheFolder, dropped);
    const QStringList foreign{QStringLiteral("notes.sqlite"), QStringLiteral("notes.txt"),
                              QString(39, QLatin1Char('0')) + QStringLiteral(".sqlite")};
    for (const QString &name : QStringList{QFileInfo(droppedFile).fileName() + QStringLiteral("-wal"),
                                           QFileInfo(droppedFile).fileName() + QStringLiteral("-shm")} +
                                   foreign)
        QVERIFY(writeFile(cacheFolder + QLatin1Char('/') + name, "data"));

    // The kept folder named as a user may give it, not as it was cached.
    QCOMPARE(DigestCache::prune(cacheFolder, {kept + QStringLiteral("/./")}), 1);
    QStringList left = QDir(cacheFolder).entryList(QDir::Files);
    left.sort();
    QStringList expected =
        foreign + QStringList{QFileInfo(DigestCache::fileFor(cacheFolder, kept)).fileName()};
    expected.sort();
    QCOMPARE(left, expected);
    QCOMPARE(DigestCache::load(DigestCache::fileFor(cacheFolder, kept), kept).entries().size(), 1);

    QCOMPARE(DigestCache::prune(root.filePath(QStringLiteral("never-made")), {}), 0);
}

void TestDigestCache::racyEditIsFoundOnCoarseTimeStamps()
{
    // ext4 with 128-byte inodes keeps whole seconds, as FAT keeps two: an
    // edit of the same size within the second of the last change, its
    // modification time set back as photo editors do, leaves every stamp
    // as it was.
    const std::unique_ptr<ScratchMount> mount =
        ScratchMount::ext4(8 * 1024, {QStringLiteral("-I"), QStringLiteral("128")});
    if (!mount->isMounted())
        QSKIP(qPrintable(mount->skipReason()));
    const QString folder = mount->path() + QStringLiteral("/photos");
    const QString path = folder + QStringLiteral("/photo.jpg");
    QVERIFY(QDir().mkpath(folder));
    QTemporaryDir cacheDir;
    QThreadPool pool;
    const LocalScanner scanner(&pool);
    const QDateTime taken = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const std::shared_ptr<const LocalFolder> root = LocalFolder::open(folder);

    int tries = 0;
    for (int attempt = 0; attempt < 40 && tries < 12; ++attempt) {
        // Both versions are written within one second, from its start.
        while (QDateTime::currentDateTimeUtc().time().msec() > 50)
            QThread::msleep(5);
        const qint64 second = QDateTime::currentSecsSinceEpoch();
        const QByteArray before = randomBytes(kFileSize, quint32(attempt * 2 + 1));
        const QByteArray after = randomBytes(kFileSize, quint32(attempt * 2 + 2));
        QVERIFY(writeFile(path, before) && setModifiedAt(path, taken));
        const LocalScan first = QCoro::waitFor(scanner.scan(folder, {}, cacheDir.path()));
        QCOMPARE(*first.files.find(QStringLiteral("photo.jpg")), md5Hex(before));
        const FileIdentity scanned = root->openFile(QStringLiteral("photo.jpg")).identity;
        QVERIFY(writeFile(path, after) && setModifiedAt(path, taken));
        const FileIdentity edited = root->openFile(QStringLiteral("photo.jpg")).identity;
        if (QDateTime::currentSecsSinceEpoch() != second)
            continue; // the second ran out: not the case this is about
        // The edit left no trace in what identifies the file...
        QCOMPARE(edited, scanned);
        ++tries;
        // ...and still the next scan reads it.
        const LocalScan next = QCoro::waitFor(scanner.scan(folder, {}, cacheDir.path()));
        QCOMPARE(*next.files.find(QStringLiteral("photo.jpg")), md5Hex(after));
        QCOMPARE(next.filesHashed, 1);
    }
    QVERIFY2(tries >= 12, qPrintable(QStringLiteral("only %1 edits fell within their second").arg(tries)));
}

void TestDigestCache::cacheFilesAreTheOwnersAlone()
{
#ifndef Q_OS_UNIX
    QSKIP("the cache lies in the user's own profile folder on Windows");
#else
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    Fixture f;
    QVERIFY(f.ok);
    const QString cacheFolder = f.cacheDir.filePath(QStringLiteral("digests"));
    QCOMPARE(f.scan(cacheFolder).filesHashed, 6);
    const QString cacheFile = DigestCache::fileFor(cacheFolder, f.folder());
    QCOMPARE(QFileInfo(cacheFolder).permissions() & others, QFile::Permissions());
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QFileInfo file(cacheFile + QLatin1String(suffix));
        if (file.exists())
            QCOMPARE(file.permissions() & others, QFile::Permissions());
    }
    // One an earlier version left open to others is closed at the next save.
    QVERIFY(QFile::setPermissions(cacheFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QVERIFY(writeFile(f.path(QStringLiteral("f0.bin")), "changed"));
    f.contents.insert(QStringLiteral("f0.bin"), "changed");
    f.verifyMap(f.scan(cacheFolder));
    QCOMPARE(QFileInfo(cacheFile).permissions() & others, QFile::Permissions());
#endif
}

QTEST_GUILESS_MAIN(TestDigestCache)
#include "tst_digestcache.moc"
