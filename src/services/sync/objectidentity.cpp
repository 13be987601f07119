/*
 * Decides whether a local file and a stored object have the same content, using the evidence at
 * hand in order: an MD5 ETag, then size, then CRC-64, then the agreement a former run recorded.
 * What load() reads from the cache goes into the constructor; needsHead() picks out the objects
 * whose digest must still be fetched, learn() takes in the answers, and equal() then judges
 * without any request. Digests count only for the ETag they were stored with, so a replaced object
 * makes its old digest useless by itself. What was learned stays in memory until save() writes it
 * to the table.
 */
#include "services/sync/objectidentity.h"

#include "services/files/crc64digest.h"
#include "services/files/nativefs.h"
#include "services/oss/bodysink.h"
#include "services/storage/cachedatabase.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

Q_LOGGING_CATEGORY(lcObjectIdentity, "kelvane.identity", QtInfoMsg)

namespace {

const QString kTable = QStringLiteral("object_digests");
// Raised whenever the layout of the table changes.
constexpr int kTableVersion = 1;

using CacheDatabase::WriteFailed;

// The upserts run before the deletes, so a key found in both learned and gone ends up without a
// row. Rows of other remotes in the same table stay untouched, as both statements name the remote.
void write(const QString &cacheFile, const QString &taskFolder, const QString &remote,
           const QHash<QString, ObjectIdentity::KnownDigest> &learned, const QStringList &gone)
{
    // One row a key: a new version's digest takes the old one's place.
    CacheDatabase::writeTable(
        cacheFile, taskFolder, kTable, kTableVersion,
        QStringLiteral("CREATE TABLE IF NOT EXISTS object_digests (remote TEXT NOT NULL, "
                       "key TEXT NOT NULL, etag TEXT NOT NULL, crc64 TEXT, PRIMARY "
                       "KEY (remote, key)) WITHOUT ROWID"),
        [&](QSqlDatabase db) {
            QSqlQuery upsert(db);
            upsert.prepare(QStringLiteral(
                "INSERT OR REPLACE INTO object_digests (remote, key, etag, crc64) VALUES (?, ?, ?, ?)"));
            for (auto it = learned.cbegin(); it != learned.cend(); ++it) {
                upsert.bindValue(0, remote);
                upsert.bindValue(1, it.key());
                upsert.bindValue(2, it->etag);
                // Decimal text: an unsigned 64-bit value does not fit SQLite's integers.
                upsert.bindValue(3, it->crc64 ? QVariant(Crc64Digest::text(*it->crc64)) : QVariant());
                CacheDatabase::execWrite(upsert);
            }
            QSqlQuery remove(db);
            remove.prepare(QStringLiteral("DELETE FROM object_digests WHERE remote = ? AND key = ?"));
            for (const QString &key : gone) {
                remove.bindValue(0, remote);
                remove.bindValue(1, key);
                CacheDatabase::execWrite(remove);
            }
        });
}

} // namespace

ObjectIdentity::ObjectIdentity(QHash<QString, KnownDigest> known, QHash<QString, BaselineEntry> baseline,
                               QHash<QString, quint64> fileCrcs, QHash<QString, FileIdentity> identities)
    : m_known(std::move(known)), m_baseline(std::move(baseline)), m_fileCrcs(std::move(fileCrcs)),
      m_identities(std::move(identities))
{
}

// True only when both sizes are known and unequal. False may also mean that the listing gave a
// negative size or the scan has no identity for the path, so it must not be read as "same size".
bool ObjectIdentity::sizesDiffer(const QString &relativePath, const OssObject &object) const
{
    const auto identity = m_identities.constFind(relativePath);
    return object.size >= 0 && identity != m_identities.cend() && identity->size != object.size;
}

// This run's answers are looked at before the cached ones. An entry with another ETag is passed
// over rather than ending the search, so a cached digest can still match when the learned one
// belongs to a different version.
std::optional<ObjectIdentity::KnownDigest> ObjectIdentity::known(const QString &relativeKey,
                                                                 const QString &etag) const
{
    for (const QHash<QString, KnownDigest> *digests : {&m_learned, &m_known}) {
        const auto it = digests->constFind(relativeKey);
        if (it != digests->cend() && it->etag == etag)
            return *it;
    }
    return std::nullopt;
}

// Both sides must be unchanged: a new ETag or a new MD5 alone makes the recorded agreement
// worthless.
bool ObjectIdentity::agreedBefore(const QString &relativePath, const QString &md5,
                                  const OssObject &object) const
{
    const auto agreed = m_baseline.constFind(relativePath);
    return agreed != m_baseline.cend() && agreed->etag == object.etag && agreed->md5 == md5;
}

// A digest known to have no CRC-64 also counts as known here, which keeps such an object from
// being asked about again while its ETag stays. Each early false leaves equal() able to answer
// from the same evidence.
bool ObjectIdentity::needsHead(const QString &relativePath, const QString &relativeKey, const QString &md5,
                               const OssObject &object) const
{
    if (isContentMd5Etag(object.etag, object.type) || known(relativeKey, object.etag))
        return false;
    // Neither side changed since a run of ours left them equal.
    if (agreedBefore(relativePath, md5, object))
        return false;
    // Of another size, or no CRC-64 to compare with: the HEAD would tell nothing.
    return !sizesDiffer(relativePath, object) && m_fileCrcs.contains(relativePath);
}

// An absent crc64 is stored too, as the knowledge that this version has none. An empty ETag names
// no version, and an entry under it would match any later lookup with an empty ETag.
void ObjectIdentity::learn(const QString &relativeKey, const QString &etag, std::optional<quint64> crc64)
{
    if (etag.isEmpty())
        return;
    m_learned.insert(relativeKey, {etag, crc64});
}

std::optional<QString> ObjectIdentity::failure(const QString &relativeKey) const
{
    const auto it = m_failures.constFind(relativeKey);
    return it == m_failures.cend() ? std::nullopt : std::optional<QString>(*it);
}

// Stricter than known(): an entry saying that the object has no CRC-64 gives false.
bool ObjectIdentity::knowsCrc(const QString &relativeKey, const QString &etag) const
{
    const std::optional<KnownDigest> digest = known(relativeKey, etag);
    return digest && digest->crc64;
}

bool ObjectIdentity::equal(const QString &relativePath, const QString &relativeKey, const QString &md5,
                           const OssObject &object) const
{
    // An MD5 ETag settles the matter either way, and the later checks are not reached. The strings
    // are compared exactly, letter case included.
    if (isContentMd5Etag(object.etag, object.type))
        return md5 == object.etag;
    // Unequal sizes outweigh even a recorded agreement: a file of 500 bytes never equals an object
    // of 400, and needsHead() asks for no HEAD there unless it has already returned.
    if (sizesDiffer(relativePath, object))
        return false;
    const std::optional<KnownDigest> digest = known(relativeKey, object.etag);
    const auto fileCrc = m_fileCrcs.constFind(relativePath);
    if (digest && digest->crc64 && fileCrc != m_fileCrcs.cend())
        return *digest->crc64 == *fileCrc;
    // Reached when either side lacks a CRC-64; without a matching baseline entry the answer is
    // false, meaning "not shown to be equal".
    return agreedBefore(relativePath, md5, object);
}

QHash<QString, ObjectIdentity::KnownDigest>
ObjectIdentity::load(const QString &cacheFile, const QString &taskFolder, const QString &remote)
{
    QHash<QString, KnownDigest> found;
    if (cacheFile.isEmpty() || !QFileInfo::exists(cacheFile))
        return found;
    const CacheDatabase::Connection connection(cacheFile);
    if (!connection.openError().isEmpty()) {
        qCInfo(lcObjectIdentity) << "cannot open" << cacheFile << connection.openError();
        return found;
    }
    QSqlDatabase db = connection.database();
    // A cache of another task folder or table layout is treated like an empty one, so its digests
    // are simply learned again.
    if (!CacheDatabase::belongsTo(db, taskFolder) || CacheDatabase::tableVersion(db, kTable) != kTableVersion)
        return found;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT key, etag, crc64 FROM object_digests WHERE remote = ?"));
    query.addBindValue(remote);
    if (!query.exec()) {
        qCInfo(lcObjectIdentity) << "cannot read" << cacheFile << query.lastError().text();
        return found;
    }
    while (query.next()) {
        KnownDigest digest;
        digest.etag = query.value(1).toString();
        // NULL is a valid answer, "the object has no CRC-64", and the row is kept; text that does
        // not parse drops the row instead.
        if (!query.value(2).isNull()) {
            digest.crc64 = Crc64Digest::fromText(query.value(2).toString());
            // A damaged value is no digest; the next run asks again.
            if (!digest.crc64)
                continue;
        }
        if (!digest.etag.isEmpty())
            found.insert(query.value(0).toString(), digest);
    }
    // What was read before a damaged page is still true of its objects.
    if (query.lastError().isValid())
        qCInfo(lcObjectIdentity) << "cannot read all of" << cacheFile << query.lastError().text();
    return found;
}

// Having nothing to write, or no cache file, counts as success and creates no folder. The error
// text is set only on failure, and callers may pass null for it.
bool ObjectIdentity::save(const QString &cacheFile, const QString &taskFolder, const QString &remote,
                          const QHash<QString, KnownDigest> &learned, const QStringList &gone, QString *error)
{
    if ((learned.isEmpty() && gone.isEmpty()) || cacheFile.isEmpty())
        return true;
    if (!NativeFs::makePrivateFolder(QFileInfo(cacheFile).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder of %1").arg(cacheFile);
        return false;
    }
    try {
        write(cacheFile, taskFolder, remote, learned, gone);
        return true;
    } catch (const WriteFailed &failed) {
        if (error)
            *error = failed.why;
        return false;
    }
}

std::optional<quint64> ObjectIdentity::fileCrc(const QString &relativePath) const
{
    const auto found = m_fileCrcs.constFind(relativePath);
    return found == m_fileCrcs.cend() ? std::nullopt : std::optional(*found);
}
