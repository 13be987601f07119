// ObjectIdentity on its own: what it decides from ETags, CRC-64s and the
// baseline, and what it keeps in a real cache database between runs.

#include "services/storage/cachedatabase.h"
#include "services/sync/objectidentity.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

namespace {

// Checks how ObjectIdentity answers two questions, whether a HEAD is needed and whether file and
// object are equal, from digests, baseline and local CRC-64s held in memory. Each row of
// decides_data varies the evidence; decides() builds one identity from it, compares both answers
// and, where a HEAD is needed, feeds in a CRC-64 through learn(). keepsDigestsPerRemote leaves
// that logic aside and takes load and save through a database file in a temporary folder. Its
// steps must stay in order, since each one reads or changes what the earlier ones stored.
const QString kMd5 = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kOtherMd5 = QStringLiteral("fedcba9876543210fedcba9876543210");
// The same digits as kMd5 plus a part count, so a comparison that ignored the suffix would wrongly
// find the MD5 equal.
const QString kPartsEtag = QStringLiteral("0123456789abcdef0123456789abcdef-3");
// Too large for a double to hold exactly, so a detour through floating point would show. kCrc + 1
// serves as the CRC-64 of other content.
constexpr quint64 kCrc = 1234567890123456789ULL;
constexpr qint64 kSize = 1000;

OssObject object(const QString &etag, const QString &type, qint64 size = kSize)
{
    OssObject o;
    o.key = QStringLiteral("a.bin");
    o.etag = etag;
    o.type = type;
    o.size = size;
    return o;
}

// modifiedNs is fixed, so two identities of one size match: the file in the baseline and the file
// on disk count as the same, unchanged file.
FileIdentity fileOfSize(qint64 size)
{
    FileIdentity identity;
    identity.size = size;
    identity.modifiedNs = 1;
    return identity;
}

} // namespace

// QTest columns and QFETCH carry values in a QVariant, which needs the type declared. The macro
// specializes a Qt template, so it stands outside the anonymous namespace.
Q_DECLARE_METATYPE(OssObject)

class TestObjectIdentity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decides_data();
    void decides();
    void keepsDigestsPerRemote();
};

void TestObjectIdentity::decides_data()
{
    QTest::addColumn<OssObject>("listed");
    QTest::addColumn<QString>("md5"); // the file's
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<QString>("knownEtag"); // a CRC-64 kept for this ETag; empty: none
    QTest::addColumn<bool>("knownHasCrc");
    QTest::addColumn<QString>("agreedEtag"); // the baseline's; empty: none
    QTest::addColumn<bool>("needsHead");
    QTest::addColumn<bool>("equal");

    const OssObject single = object(kMd5, QStringLiteral("Normal"));
    QTest::newRow("single PUT, same MD5")
        << single << kMd5 << kSize << QString() << false << QString() << false << true;
    QTest::newRow("single PUT, other MD5")
        << single << kOtherMd5 << kSize << QString() << false << QString() << false << false;
    // An appended object's ETag has the MD5's form and means nothing of the kind.
    const OssObject appended = object(kMd5, QStringLiteral("Appendable"));
    // ETag and MD5 are the same string here, yet the answer is "not equal, ask": the object's type
    // decides whether the ETag may be compared at all.
    QTest::newRow("appended, nothing known")
        << appended << kMd5 << kSize << QString() << false << QString() << true << false;
    const OssObject parts = object(kPartsEtag, QStringLiteral("Multipart"));
    QTest::newRow("parts, nothing known")
        << parts << kMd5 << kSize << QString() << false << QString() << true << false;
    // 1001 bytes against 1000: the size alone settles it, so no HEAD is spent although nothing
    // else is known.
    QTest::newRow("parts, other size")
        << parts << kMd5 << kSize + 1 << QString() << false << QString() << false << false;
    QTest::newRow("parts, CRC-64 kept, equal")
        << parts << kMd5 << kSize << kPartsEtag << true << QString() << false << true;
    // A digest counts for the ETag it was stored with. This one belongs to "aaaa-2", the listing
    // shows another version, so its CRC-64 proves nothing and a HEAD is due.
    QTest::newRow("parts, CRC-64 kept for an older ETag")
        << parts << kMd5 << kSize << QStringLiteral("aaaa-2") << true << QString() << true << false;
    // An entry without a CRC-64 is still knowledge of this ETag: no further HEAD is asked for.
    // With no baseline to vouch for the object either, it counts as different.
    QTest::newRow("parts, no CRC-64, never transferred")
        << parts << kMd5 << kSize << kPartsEtag << false << QString() << false << false;
    QTest::newRow("parts, no CRC-64, transferred by us")
        << parts << kMd5 << kSize << kPartsEtag << false << kPartsEtag << false << true;
    // The baseline's ETag is the listed one and its MD5 is the file's, so the earlier agreement
    // still holds and saves the HEAD.
    QTest::newRow("parts, agreed before, nothing kept")
        << parts << kMd5 << kSize << QString() << false << kPartsEtag << false << true;
    QTest::newRow("parts, agreed on an older ETag")
        << parts << kMd5 << kSize << QString() << false << QStringLiteral("aaaa-2") << true << false;
}

void TestObjectIdentity::decides()
{
    QFETCH(OssObject, listed);
    QFETCH(QString, md5);
    QFETCH(qint64, fileSize);
    QFETCH(QString, knownEtag);
    QFETCH(bool, knownHasCrc);
    QFETCH(QString, agreedEtag);
    QFETCH(bool, needsHead);
    QFETCH(bool, equal);
    const QString path = QStringLiteral("a.bin");

    QHash<QString, ObjectIdentity::KnownDigest> known;
    // No entry and an entry holding nullopt are different cases: the first may call for a HEAD,
    // the second does not.
    if (!knownEtag.isEmpty())
        known.insert(path, {knownEtag, knownHasCrc ? std::optional<quint64>(kCrc) : std::nullopt});
    QHash<QString, BaselineEntry> baseline;
    if (!agreedEtag.isEmpty())
        baseline.insert(path, {md5, fileOfSize(fileSize), agreedEtag});
    // The local file's CRC-64 is kCrc in every row, so a kept digest with a value matches the file
    // whenever its ETag is the listed one.
    const ObjectIdentity identity(known, baseline, {{path, kCrc}}, {{path, fileOfSize(fileSize)}});
    QCOMPARE(identity.needsHead(path, path, md5, listed), needsHead);
    QCOMPARE(identity.equal(path, path, md5, listed), equal);

    // What a HEAD then tells decides: the same CRC-64 is the same content.
    if (needsHead) {
        // learn() changes the identity, so it works on a copy.
        ObjectIdentity headed = identity;
        headed.learn(path, listed.etag, kCrc);
        QVERIFY(headed.equal(path, path, md5, listed));
        QVERIFY(!headed.needsHead(path, path, md5, listed));
        // Learning again for the same ETag replaces the value; one that differs by 1 must turn the
        // answer to "not equal", although size and ETag stayed the same.
        headed.learn(path, listed.etag, kCrc + 1);
        QVERIFY(!headed.equal(path, path, md5, listed));
    }
}

void TestObjectIdentity::keepsDigestsPerRemote()
{
    QTemporaryDir dir;
    const QString cacheFile = dir.filePath(QStringLiteral("cache.db"));
    const QString folder = dir.filePath(QStringLiteral("task"));
    const QString remote = QStringLiteral("oss-cn-hangzhou.aliyuncs.com/bucket/");
    const QString other = QStringLiteral("oss-cn-hangzhou.aliyuncs.com/other/");
    // The database file does not exist yet: a first load gives an empty table.
    QCOMPARE(ObjectIdentity::load(cacheFile, folder, remote),
             (QHash<QString, ObjectIdentity::KnownDigest>()));

    // The largest quint64 does not fit a signed 64-bit integer and must come back unchanged; the
    // nullopt must come back as "no CRC-64", not as 0.
    const QHash<QString, ObjectIdentity::KnownDigest> first{
        {QStringLiteral("a.bin"), {kPartsEtag, std::numeric_limits<quint64>::max()}},
        {QStringLiteral("old.bin"), {QStringLiteral("bbbb-2"), std::nullopt}},
    };
    QString error;
    QVERIFY2(ObjectIdentity::save(cacheFile, folder, remote, first, {}, &error), qPrintable(error));
    QVERIFY(
        ObjectIdentity::save(cacheFile, folder, other, {{QStringLiteral("a.bin"), {kMd5, 1}}}, {}, &error));
    // The save for the other bucket used the same key, "a.bin", and must not show here.
    QCOMPARE(ObjectIdentity::load(cacheFile, folder, remote), first);
    // A new version takes the old one's place.
    QVERIFY(ObjectIdentity::save(cacheFile, folder, remote,
                                 {{QStringLiteral("a.bin"), {QStringLiteral("cccc-4"), 7}}}, {}, &error));
    QCOMPARE(ObjectIdentity::load(cacheFile, folder, remote).value(QStringLiteral("a.bin")),
             (ObjectIdentity::KnownDigest{QStringLiteral("cccc-4"), 7}));
    QCOMPARE(ObjectIdentity::load(cacheFile, folder, other).size(), 1);
    // Of another folder: nothing.
    QVERIFY(ObjectIdentity::load(cacheFile, dir.filePath(QStringLiteral("elsewhere")), remote).isEmpty());

    // A damaged value is no digest; the rest still count.
    {
        // The scope ends the connection before load reads the file again.
        const CacheDatabase::Connection connection(cacheFile);
        QSqlQuery query(connection.database());
        query.prepare(QStringLiteral(
            "UPDATE object_digests SET crc64 = 'not a number' WHERE remote = ? AND key = 'a.bin'"));
        query.addBindValue(remote);
        QVERIFY(query.exec());
    }
    const auto damaged = ObjectIdentity::load(cacheFile, folder, remote);
    QVERIFY(!damaged.contains(QStringLiteral("a.bin")));
    // Also shows that save merges: "old.bin" was not among the entries of the second save and is
    // still there.
    QVERIFY(damaged.contains(QStringLiteral("old.bin")));

    // An object gone from the bucket is forgotten there only.
    QVERIFY(ObjectIdentity::save(cacheFile, folder, remote, {}, {QStringLiteral("old.bin")}, &error));
    QVERIFY(!ObjectIdentity::load(cacheFile, folder, remote).contains(QStringLiteral("old.bin")));
    QCOMPARE(ObjectIdentity::load(cacheFile, folder, other).size(), 1);
}

QTEST_GUILESS_MAIN(TestObjectIdentity)
#include "tst_objectidentity.moc"
