// The baseline of two-way runs in the task folder's cache database: what is
// kept, for which bucket, beside the digests, and what reads as none.

#include "services/storage/cachedatabase.h"
#include "services/storage/digestcache.h"
#include "services/sync/syncbaseline.h"
#include "testplatform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The host, bucket and prefix together name one side of a two-way run. Only its spelling matters
// here, since the tests use it as the key a baseline is saved and loaded under.
const QString kRemote = QStringLiteral("oss-cn-hangzhou.aliyuncs.com/test-bucket/p/");

// Builds an entry whose fields all follow from the arguments, so two calls with the same arguments
// compare equal. changedNs is 5 ns past modifiedNs, so swapping the two times would show, and
// fileId holds raw bytes rather than text.
BaselineEntry entry(const QString &md5, const QString &etag, qint64 modifiedNs = 1'700'000'000'000'000'000)
{
    BaselineEntry e;
    e.md5 = md5;
    e.etag = etag;
    e.identity.size = 12;
    e.identity.modifiedNs = modifiedNs;
    e.identity.changedNs = modifiedNs + 5;
    e.identity.fileId = QByteArray("\x01\x02\x03", 3);
    return e;
}

// Two different digests, so that an entry read from the wrong bucket or left from an earlier save
// fails the comparison.
const QString kMd5A = QStringLiteral("0cc175b9c0f1b6a831c399e269772661");
const QString kMd5B = QStringLiteral("92eb5ffee6ae2fec3ad71c777531578f");

} // namespace

// Qt Test runs each slot once, or once per row where a slot of the same name ending in _data fills
// a table. The tests that touch the disk make their own temporary folder, so none depends on what
// another saved.
class TestSyncBaseline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keptPerBucketAndDroppedWhenGone();
    void readsAsNoneUnlessItIsThisFoldersOfThisVersion_data();
    void readsAsNoneUnlessItIsThisFoldersOfThisVersion();
    void digestsAndBaselineKeepEachOther();
    void conflictCopyPath_data();
    void conflictCopyPath();
    void freeConflictCopyPath_data();
    void freeConflictCopyPath();
};

void TestSyncBaseline::keptPerBucketAndDroppedWhenGone()
{
    QTemporaryDir cache;
    const QString folder = QStringLiteral("/home/user/Photos");
    // The "digests" subfolder is not made here, so the first save has to succeed without the test
    // preparing it.
    const QString file = DigestCache::fileFor(cache.path() + QStringLiteral("/digests"), folder);
    const QString other = QStringLiteral("oss-cn-beijing.aliyuncs.com/other-bucket/");

    // The map holds entries to write and the last list holds paths to drop. The ETag "abc-3"
    // differs from the MD5 beside it, so filling one from the other would be noticed.
    QVERIFY(SyncBaseline::save(file, folder, kRemote,
                               {{QStringLiteral("a.txt"), entry(kMd5A, kMd5A)},
                                {QStringLiteral("docs/b.txt"), entry(kMd5B, QStringLiteral("abc-3"))}},
                               {}));
    // The same file, folder and path under another remote: if rows were keyed by path alone, this
    // would overwrite the first bucket's a.txt.
    QVERIFY(SyncBaseline::save(file, folder, other, {{QStringLiteral("a.txt"), entry(kMd5B, kMd5B)}}, {}));
    // Made readable by its owner only: paths name what the user keeps.
    if (TestPlatform::hasPermissionBits())
        QCOMPARE(QFile(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    SyncBaseline loaded = SyncBaseline::load(file, folder, kRemote);
    QCOMPARE(loaded.entries().size(), 2);
    QCOMPARE(loaded.entries().value(QStringLiteral("a.txt")), entry(kMd5A, kMd5A));
    QCOMPARE(loaded.entries().value(QStringLiteral("docs/b.txt")), entry(kMd5B, QStringLiteral("abc-3")));
    QCOMPARE(SyncBaseline::load(file, folder, other).entries().value(QStringLiteral("a.txt")),
             entry(kMd5B, kMd5B));

    // A newer agreement replaces the old; a gone path leaves this bucket's
    // baseline only.
    QVERIFY(SyncBaseline::save(file, folder, kRemote,
                               {{QStringLiteral("docs/b.txt"), entry(kMd5A, kMd5A, 7)}},
                               {QStringLiteral("a.txt")}));
    loaded = SyncBaseline::load(file, folder, kRemote);
    // One key is left, so the order in which the hash returns its keys cannot matter.
    QCOMPARE(loaded.entries().keys(), QStringList{QStringLiteral("docs/b.txt")});
    QCOMPARE(loaded.entries().value(QStringLiteral("docs/b.txt")), entry(kMd5A, kMd5A, 7));
    QCOMPARE(SyncBaseline::load(file, folder, other).entries().size(), 1);
}

void TestSyncBaseline::readsAsNoneUnlessItIsThisFoldersOfThisVersion_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("no file") << "no file";
    QTest::newRow("another folder's") << "another folder";
    QTest::newRow("a table of another version") << "table version";
    QTest::newRow("a file of another version") << "file version";
    QTest::newRow("not a database") << "garbage";
}

// Saves one good entry, spoils the file or the way it is asked for, and expects an empty baseline
// rather than an error. Then it saves again over the damage.
void TestSyncBaseline::readsAsNoneUnlessItIsThisFoldersOfThisVersion()
{
    QFETCH(QString, damage);
    QTemporaryDir cache;
    const QString folder = QStringLiteral("/home/user/Photos");
    const QString file = DigestCache::fileFor(cache.path(), folder);
    QVERIFY(SyncBaseline::save(file, folder, kRemote, {{QStringLiteral("a.txt"), entry(kMd5A, kMd5A)}}, {}));
    // Shows that the entry can be read before the damage, so the empty result further down comes
    // from the damage alone.
    QCOMPARE(SyncBaseline::load(file, folder, kRemote).entries().size(), 1);

    QString readAs = folder;
    if (damage == QLatin1String("no file")) {
        QVERIFY(QFile::remove(file));
    } else if (damage == QLatin1String("another folder")) {
        // The file stays intact here; only the folder named when reading differs.
        readAs = QStringLiteral("/home/user/Other");
    } else if (damage == QLatin1String("garbage")) {
        // SQLite may keep recent pages in a write-ahead log beside the database. One left behind
        // could lay valid pages over the garbage. Either file may be absent, so the results are
        // not checked.
        QFile::remove(file + QStringLiteral("-wal"));
        QFile::remove(file + QStringLiteral("-shm"));
        // Closed at the end of this branch, which writes out the buffered bytes before the load
        // below opens the file.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QByteArray(4096, 'x'));
    } else {
        const CacheDatabase::Connection connection(file);
        // Declared after the connection, so it is destroyed first and does not outlive the
        // database it uses.
        QSqlQuery query(connection.database());
        // The first statement changes the version recorded for the baseline table alone, the
        // second SQLite's own version number for the whole file. An UPDATE that matches no row
        // also succeeds, so it is the empty load below that proves the row counts.
        QVERIFY(query.exec(damage == QLatin1String("table version")
                               ? QStringLiteral("UPDATE meta SET value = '99' WHERE key = 'table.baseline'")
                               : QStringLiteral("PRAGMA user_version = 99")));
    }
    QVERIFY(SyncBaseline::load(file, readAs, kRemote).entries().isEmpty());

    // Whatever was there, the next run (its scan saves first) starts a
    // baseline that holds, and none of the old one comes back.
    QVERIFY(DigestCache::save(file, readAs, {}, {}));
    QVERIFY(SyncBaseline::save(file, readAs, kRemote, {{QStringLiteral("b.txt"), entry(kMd5B, kMd5B)}}, {}));
    // Comparing the whole key list, not just looking for b.txt, catches an old a.txt that survived
    // under a renewed version.
    QCOMPARE(SyncBaseline::load(file, readAs, kRemote).entries().keys(),
             QStringList{QStringLiteral("b.txt")});
}

void TestSyncBaseline::digestsAndBaselineKeepEachOther()
{
    QTemporaryDir cache;
    const QString folder = QStringLiteral("/home/user/Photos");
    const QString file = DigestCache::fileFor(cache.path(), folder);
    CachedDigest digest;
    digest.identity = entry(kMd5A, kMd5A).identity;
    // Ten seconds after the file's modification time, in nanoseconds.
    digest.recordedNs = digest.identity.modifiedNs + 10'000'000'000;
    digest.md5 = kMd5A;
    digest.crc64 = 42;

    // In either order, and again: one unit's save keeps the other's table.
    QVERIFY(SyncBaseline::save(file, folder, kRemote, {{QStringLiteral("a.txt"), entry(kMd5A, kMd5A)}}, {}));
    QVERIFY(DigestCache::save(file, folder, {{QStringLiteral("a.txt"), digest}}, {}));
    QVERIFY(DigestCache::knowsFolder(file, folder));
    QVERIFY(SyncBaseline::save(file, folder, kRemote, {{QStringLiteral("b.txt"), entry(kMd5B, kMd5B)}}, {}));
    // Dropping a path that was never saved must succeed and leave a.txt's digest alone.
    QVERIFY(DigestCache::save(file, folder, {}, {QStringLiteral("gone.txt")}));

    const DigestCache digests = DigestCache::load(file, folder);
    // The lookup takes the identity as well as the path and may return null, hence the check
    // before kept is read.
    const CachedDigest *kept = digests.trustedEntry(QStringLiteral("a.txt"), digest.identity);
    QVERIFY(kept);
    QCOMPARE(kept->md5, kMd5A);
    // Two entries, because the second baseline save named only b.txt: a save merges into what is
    // there and drops only the paths it is told to.
    QCOMPARE(SyncBaseline::load(file, folder, kRemote).entries().size(), 2);
}

void TestSyncBaseline::conflictCopyPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("copy");
    // Rows with folders are written with forward slashes and converted, since the test splits the
    // result at the platform's separator.
    const auto local = [](QString path) { return QDir::toNativeSeparators(path); };
    QTest::newRow("name and extension") << "a.txt"
                                        << "a (冲突副本 20240102-030405).txt";
    QTest::newRow("in a folder") << local("docs/report.docx")
                                 << local("docs/report (冲突副本 20240102-030405).docx");
    QTest::newRow("several dots") << "photo.2024.jpeg"
                                  << "photo.2024 (冲突副本 20240102-030405).jpeg";
    QTest::newRow("no extension") << "Makefile"
                                  << "Makefile (冲突副本 20240102-030405)";
    QTest::newRow("a dot that opens the name")
        << local("home/.profile") << local("home/.profile (冲突副本 20240102-030405)");
    // The extension is looked for in the last path component only; otherwise the copy would become
    // "v1 (…).2/notes".
    QTest::newRow("a dot in the folder only")
        << local("v1.2/notes") << local("v1.2/notes (冲突副本 20240102-030405)");
    QTest::newRow("a dot that ends the name") << "draft."
                                              << "draft. (冲突副本 20240102-030405)";
    QTest::newRow("other scripts") << "报告.xlsx"
                                   << "报告 (冲突副本 20240102-030405).xlsx";
    // 255 bytes of UTF-8 at most, the extension kept, the stem cut at its
    // end and never within a character; the folders do not count.
    const QString suffix = QStringLiteral(" (冲突副本 20240102-030405)"); // 31 bytes
    QTest::newRow("a name of 255 bytes")
        << QString(251, u'a') + ".txt" << QString(220, u'a') + suffix + ".txt";
    QTest::newRow("a name just short enough")
        << QString(220, u'a') + ".txt" << QString(220, u'a') + suffix + ".txt";
    // 84 characters of 3 bytes and ".docx" make 257 bytes. The suffix (31) and extension (5) leave
    // 219 of 255 for the stem, which is exactly 73 characters.
    QTest::newRow("three bytes a character")
        << QString(84, u'报') + ".docx" << QString(73, u'报') + suffix + ".docx";
    QTest::newRow("four bytes a character")
        << QString("😀").repeated(60) + ".png" << QString("😀").repeated(55) + suffix + ".png";
    // The stem may take 255 - 31 - 4 = 220 bytes. After 200 letters, six 3-byte characters reach
    // 218 and a seventh would need 221, so the name ends at 253 bytes.
    QTest::newRow("a character that does not fit whole")
        << QString(200, u'a') + QString(30, u'报') + ".txt"
        << QString(200, u'a') + QString(6, u'报') + suffix + ".txt";
    QTest::newRow("a long name in a folder")
        << local("docs/" + QString(300, u'b')) << local("docs/" + QString(224, u'b') + suffix);
    // What follows the last dot of a long name is no extension then.
    QTest::newRow("a dot far from the end")
        << "x." + QString(250, u'e') << "x." + QString(222, u'e') + suffix;
}

void TestSyncBaseline::conflictCopyPath()
{
    QFETCH(QString, path);
    QFETCH(QString, copy);
    // A fixed time, which gives the 20240102-030405 in the expected names.
    const QDateTime when(QDate(2024, 1, 2), QTime(3, 4, 5));
    const QString made = SyncBaseline::conflictCopyPath(path, when);
    QCOMPARE(made, copy);
    // Measured in UTF-8 bytes because QString::size() counts UTF-16 units: 报 is one unit but three
    // bytes. Only the part after the last separator is limited.
    QVERIFY(made.section(QDir::separator(), -1).toUtf8().size() <= SyncBaseline::kMaxNameBytes);
}

void TestSyncBaseline::freeConflictCopyPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("copy");
    QTest::newRow("free") << "a.txt" << QStringList{} << "a (冲突副本 20240102-030405).txt";
    QTest::newRow("taken") << "a.txt" << QStringList{"a (冲突副本 20240102-030405).txt"}
                           << "a (冲突副本 20240102-030406).txt";
    // Each taken name moves the time on by one second: 030405 and 030406 are refused, so 030407 is
    // used.
    QTest::newRow("taken twice") << "a.txt"
                                 << QStringList{"a (冲突副本 20240102-030405).txt",
                                                "a (冲突副本 20240102-030406).txt"}
                                 << "a (冲突副本 20240102-030407).txt";
    // Two long names alike in their first 220 bytes, one copy made already:
    // the second is told apart all the same.
    const QString stem = QString(220, u'a');
    QTest::newRow("shortened and taken")
        << stem + "-second-of-two.txt" << QStringList{stem + " (冲突副本 20240102-030405).txt"}
        << stem + " (冲突副本 20240102-030406).txt";
}

void TestSyncBaseline::freeConflictCopyPath()
{
    QFETCH(QString, path);
    QFETCH(QStringList, taken);
    QFETCH(QString, copy);
    const QDateTime when(QDate(2024, 1, 2), QTime(3, 4, 5));
    QStringList asked;
    // Stands in for a look at the disk: it records each candidate and calls it taken if the row
    // lists it.
    const QString made = SyncBaseline::freeConflictCopyPath(path, when, [&](const QString &name) {
        asked.append(name);
        return taken.contains(name);
    });
    QCOMPARE(made, copy);
    // One question per taken name and one for the free name, so the search neither repeats a
    // candidate nor goes on after finding a free one.
    QCOMPARE(asked.size(), taken.size() + 1);
}

// Gives the tests an application object without a GUI, so they run where there is no display.
QTEST_GUILESS_MAIN(TestSyncBaseline)
#include "tst_syncbaseline.moc"
