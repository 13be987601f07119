/*
 * Stores the MD5 and CRC-64 of a folder's files in a SQLite table and decides whether a stored
 * digest still holds for a file. Saving goes through write() in one transaction; if that fails,
 * saveEach() deletes the cache and tries once more. Both load() methods go through
 * readDigestRows(), which hands each row to a callback that fills either a hash map keyed by path
 * or a compact array sorted by path hash, and both discard what they gathered if the read broke
 * off. Read problems give an empty result rather than an error, because a missing digest only
 * costs hashing the file again.
 */
#include "services/storage/digestcache.h"

#include "services/files/nativefs.h"
#include "services/storage/cachedatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(lcDigests, "kelvane.digests", QtInfoMsg)

namespace {

using CacheDatabase::Connection;
using SaveFailed = CacheDatabase::WriteFailed;

// Raised whenever the layout of the digests table changes (2: the CRC-64).
constexpr int kTableVersion = 2;

void exec(QSqlQuery &query)
{
    if (!query.exec())
        throw SaveFailed{query.lastError().text()};
}

// DigestLookup::load() relies on this check: 32 hexadecimal digits become the 16 bytes that it
// copies into a fixed array without testing the length again. Upper-case digits are refused.
bool isMd5Text(const QString &text)
{
    static const QRegularExpression md5Re(QStringLiteral("^[0-9a-f]{32}$"));
    return md5Re.match(text).hasMatch();
}

void write(const QString &cacheFile, const QString &taskFolder,
           const std::function<void(const DigestCache::Record &)> &fresh, const QStringList &gone)
{
    CacheDatabase::makePrivate(cacheFile);
    Connection connection(cacheFile);
    if (!connection.openError().isEmpty())
        throw SaveFailed{connection.openError()};
    QSqlDatabase db = connection.database();
    CacheDatabase::claim(db, taskFolder);
    // A table of an older layout (before the CRC-64, or with no version
    // recorded) is started anew: its files are simply read again.
    CacheDatabase::ensureTable(
        db, QStringLiteral("digests"), kTableVersion,
        QStringLiteral("CREATE TABLE IF NOT EXISTS digests (path TEXT PRIMARY KEY, size "
                       "INTEGER NOT NULL, mtime INTEGER NOT NULL, ctime INTEGER NOT NULL, "
                       "fileid BLOB NOT NULL, recorded INTEGER NOT NULL, md5 TEXT NOT NULL, "
                       "crc64 INTEGER) WITHOUT ROWID"));
    if (!db.transaction())
        throw SaveFailed{db.lastError().text()};
    // Additions and removals share the transaction, so when one statement fails the table keeps
    // the rows it had before.
    try {
        QSqlQuery upsert(db);
        upsert.prepare(QStringLiteral("INSERT OR REPLACE INTO digests (path, size, mtime, ctime, fileid, "
                                      "recorded, md5, crc64) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        // One prepared statement serves all entries, and bound values stay in place between
        // executions. An entry without a CRC-64 therefore binds an explicit NULL; leaving the
        // column out would store the previous entry's value.
        fresh([&upsert](const QString &path, const CachedDigest &entry) {
            upsert.bindValue(0, path);
            upsert.bindValue(1, entry.identity.size);
            upsert.bindValue(2, entry.identity.modifiedNs);
            upsert.bindValue(3, entry.identity.changedNs);
            upsert.bindValue(4, entry.identity.fileId);
            upsert.bindValue(5, entry.recordedNs);
            upsert.bindValue(6, entry.md5);
            // SQLite's integers are signed: the 64 bits are kept as they are.
            upsert.bindValue(7, entry.crc64 ? QVariant(qint64(*entry.crc64)) : QVariant());
            exec(upsert);
        });
        // Removals run after the fresh entries, so a path found in both ends up without a row.
        QSqlQuery remove(db);
        remove.prepare(QStringLiteral("DELETE FROM digests WHERE path = ?"));
        for (const QString &path : gone) {
            remove.bindValue(0, path);
            exec(remove);
        }
    } catch (const SaveFailed &) {
        db.rollback();
        throw;
    }
    if (!db.commit())
        throw SaveFailed{db.lastError().text()};
}

// The returned function refers to the list instead of copying it, so it must not outlive the list.
// save() meets this by using it within the call.
std::function<void(const DigestCache::Record &)> listed(const QList<std::pair<QString, CachedDigest>> &fresh)
{
    return [&fresh](const DigestCache::Record &record) {
        for (const auto &[path, entry] : fresh)
            record(path, entry);
    };
}

const std::function<void(const DigestCache::Record &)> kNoEntries = [](const DigestCache::Record &) {};

// "<device>:<inode>" or "<volume>:<file index>" as the two numbers, when the
// text is exactly the two in decimal: what packs back into the same text.
std::optional<std::pair<quint64, quint64>> packedFileId(const QByteArray &id)
{
    // Parses one half of the id. A leading zero is refused because the number could not give the
    // same text back: "12:345" yields 12 and 345, while "12:0345" and "12:" yield nothing. A lone
    // "0" is accepted.
    const auto number = [](const char *from, const char *to) -> std::optional<quint64> {
        if (from == to || (*from == '0' && to - from > 1))
            return std::nullopt;
        quint64 value = 0;
        for (const char *c = from; c != to; ++c) {
            if (*c < '0' || *c > '9')
                return std::nullopt;
            const quint64 digit = quint64(*c - '0');
            // Tests for overflow before multiplying, since unsigned arithmetic would wrap
            // silently. With value at 1844674407370955161, a digit of 5 just reaches the largest
            // 64-bit number and passes; for a digit of 6 the limit drops to 1844674407370955160
            // and the id is refused.
            if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
                return std::nullopt;
            value = value * 10 + digit;
        }
        return value;
    };
    // Splitting at the first colon is enough: a second one lands in the right half, where it fails
    // as a non-digit.
    const qsizetype colon = id.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    const std::optional<quint64> first = number(id.constData(), id.constData() + colon);
    const std::optional<quint64> second = number(id.constData() + colon + 1, id.constData() + id.size());
    if (!first || !second)
        return std::nullopt;
    return std::pair(*first, *second);
}

// The database itself last: whatever a crash leaves behind still carries the
// name that prune() looks for.
void removeCacheFiles(const QString &cacheFile)
{
    // Results are ignored, as a name that does not exist simply fails to be removed. prune()
    // checks for itself whether the database is gone.
    for (const char *suffix : {"-wal", "-shm", "-journal", ""})
        QFile::remove(cacheFile + QLatin1String(suffix));
}

// What reading a cache file's digests found: whether it is the folder's
// cache at all, and whether every row was read (a cache of an older layout,
// or one whose rows broke off part way, gives none worth keeping).
struct DigestRowsRead
{
    // Can be true while complete is false: the file belongs to the folder, but its digests have
    // another layout or could not all be read.
    bool knowsFolder = false;
    bool complete = false;
};

// Hands row every row of cacheFile's digests (path, size, mtime, ctime,
// fileid, recorded, md5, crc64) when it is taskFolder's cache of this
// layout; reserve hears their number first.
template <typename Reserve, typename Row>
DigestRowsRead readDigestRows(const QString &cacheFile, const QString &taskFolder, Reserve reserve, Row row)
{
    DigestRowsRead read;
    // Checked before connecting, because SQLite would otherwise create the missing file merely by
    // being asked to read it.
    if (!QFileInfo::exists(cacheFile))
        return read;
    Connection connection(cacheFile);
    if (!connection.openError().isEmpty()) {
        qCInfo(lcDigests) << "cannot open" << cacheFile << connection.openError() << "- every file is hashed";
        return read;
    }
    QSqlDatabase db = connection.database();
    if (!CacheDatabase::belongsTo(db, taskFolder))
        return read;
    read.knowsFolder = true;
    // Digests of an older layout are read again by the scan.
    if (CacheDatabase::tableVersion(db, QStringLiteral("digests")) != kTableVersion)
        return read;
    QSqlQuery query(db);
    // Forward-only keeps Qt from caching the rows already passed, which matters for a table with
    // many thousand files.
    query.setForwardOnly(true);
    // The count is only a hint for reserving memory; if it cannot be had, the rows are read all
    // the same. Clamping at zero protects the later conversion to an unsigned size.
    if (query.exec(QStringLiteral("SELECT count(*) FROM digests")) && query.next())
        reserve(std::max<qint64>(0, query.value(0).toLongLong()));
    if (!query.exec(
            QStringLiteral("SELECT path, size, mtime, ctime, fileid, recorded, md5, crc64 FROM digests"))) {
        qCInfo(lcDigests) << "cannot read" << cacheFile << query.lastError().text()
                          << "- every file is hashed";
        return read;
    }
    // next() returns false both at the end and on an error, so the error has to be asked for
    // afterwards. By then rows have been handed out, which is why callers must drop them unless
    // complete is set.
    while (query.next())
        row(query);
    // A read that broke off part way (a damaged page) is no cache at all.
    if (query.lastError().isValid()) {
        qCInfo(lcDigests) << "cannot read" << cacheFile << query.lastError().text()
                          << "- every file is hashed";
        return read;
    }
    read.complete = true;
    return read;
}

} // namespace

QString DigestCache::fileFor(const QString &cacheFolder, const QString &taskFolder)
{
    // Cleaning the absolute path lets "/data/docs/" and "/data/./docs" share one file; symbolic
    // links are not resolved. The SHA-1 in hexadecimal gives the 40 characters that prune() looks
    // for. belongsTo() compares the folder text as passed, without this cleaning, so callers
    // should spell a folder the same way each time.
    const QString folder = QDir::cleanPath(QFileInfo(taskFolder).absoluteFilePath());
    const QByteArray name = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex();
    return cacheFolder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".sqlite");
}

int DigestCache::prune(const QString &cacheFolder, const QStringList &keptFolders,
                       const std::function<bool(const QString &cacheFile)> &beforeRemoving)
{
    QSet<QString> kept;
    // Bare file names are kept, to match what entryList() returns below.
    for (const QString &folder : keptFolders)
        kept.insert(QFileInfo(fileFor(cacheFolder, folder)).fileName());
    // Only names this class gives its files; whatever else is in the folder
    // is not ours to remove.
    static const QRegularExpression ownName(QStringLiteral("^[0-9a-f]{40}\\.sqlite$"));
    int removed = 0;
    const QStringList names =
        QDir(cacheFolder).entryList({QStringLiteral("*.sqlite")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        if (!ownName.match(name).hasMatch() || kept.contains(name))
            continue;
        const QString file = cacheFolder + QLatin1Char('/') + name;
        if (beforeRemoving && !beforeRemoving(file))
            continue;
        removeCacheFiles(file);
        // Only a database that is really gone is counted; one that is still there is met again by
        // the next call.
        if (QFileInfo::exists(file))
            qCInfo(lcDigests) << "cannot remove" << file << "yet";
        else
            ++removed;
    }
    // The records of partial downloads in folders no task syncs: nothing
    // will clean those folders up any more.
    static const QRegularExpression recordName(QStringLiteral("^([0-9a-f]{40})\\.partials$"));
    const QStringList records =
        QDir(cacheFolder).entryList({QStringLiteral("*.partials")}, QDir::Dirs | QDir::Hidden);
    for (const QString &name : records) {
        const QRegularExpressionMatch match = recordName.match(name);
        // Adding ".sqlite" to the captured hash turns the record's name into its database's name,
        // so the same set of kept names decides here. These folders are neither counted nor shown
        // to beforeRemoving.
        if (match.hasMatch() && !kept.contains(match.captured(1) + QStringLiteral(".sqlite")))
            QDir(cacheFolder + QLatin1Char('/') + name).removeRecursively();
    }
    return removed;
}

DigestCache DigestCache::load(const QString &cacheFile, const QString &taskFolder)
{
    DigestCache cache;
    const DigestRowsRead read = readDigestRows(
        cacheFile, taskFolder, [](qint64) {},
        [&cache](const QSqlQuery &query) {
            CachedDigest entry;
            entry.identity.size = query.value(1).toLongLong();
            entry.identity.modifiedNs = query.value(2).toLongLong();
            entry.identity.changedNs = query.value(3).toLongLong();
            entry.identity.fileId = query.value(4).toByteArray();
            entry.recordedNs = query.value(5).toLongLong();
            entry.md5 = query.value(6).toString();
            if (const QVariant crc64 = query.value(7); !crc64.isNull())
                entry.crc64 = quint64(crc64.toLongLong());
            // A malformed digest costs only its own row. An entry without a CRC-64 is still
            // loaded, but trustedEntry() will not return it.
            if (isMd5Text(entry.md5))
                cache.m_entries.insert(query.value(0).toString(), entry);
        });
    cache.m_knowsFolder = read.knowsFolder;
    // Rows gathered before a failure are dropped, while m_knowsFolder keeps its answer: the folder
    // was recorded even if its digests are of no use.
    if (!read.complete)
        cache.m_entries.clear();
    return cache;
}

// Looks at the file's version and folder, not at the version of the digests table. A cache with an
// older digest layout thus still counts as known although load() finds no entries in it.
bool DigestCache::knowsFolder(const QString &cacheFile, const QString &taskFolder)
{
    if (!QFileInfo::exists(cacheFile))
        return false;
    Connection connection(cacheFile);
    if (!connection.openError().isEmpty())
        return false;
    QSqlDatabase db = connection.database();
    return CacheDatabase::belongsTo(db, taskFolder);
}

bool DigestCache::forget(const QString &cacheFile, const QString &taskFolder, const QStringList &paths,
                         QString *error)
{
    // The ownership check must come before write(), which would claim the file for taskFolder and
    // drop another folder's tables, or create a file just to delete nothing from it. Having
    // nothing to forget counts as success.
    if (paths.isEmpty() || !knowsFolder(cacheFile, taskFolder))
        return true;
    try {
        // Unlike saveEach(), a failure here does not start the cache anew; the error goes back to
        // the caller and the file stays.
        write(cacheFile, taskFolder, kNoEntries, paths);
        return true;
    } catch (const SaveFailed &failed) {
        if (error)
            *error = failed.why;
        return false;
    }
}

bool DigestCache::save(const QString &cacheFile, const QString &taskFolder,
                       const QList<std::pair<QString, CachedDigest>> &fresh, const QStringList &gone,
                       QString *error)
{
    return saveEach(cacheFile, taskFolder, listed(fresh), gone, error);
}

bool DigestCache::saveEach(const QString &cacheFile, const QString &taskFolder,
                           const std::function<void(const Record &record)> &fresh, const QStringList &gone,
                           QString *error)
{
    if (!NativeFs::makePrivateFolder(QFileInfo(cacheFile).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder of %1").arg(cacheFile);
        return false;
    }
    try {
        write(cacheFile, taskFolder, fresh, gone);
        return true;
    } catch (const SaveFailed &first) {
        // Whatever is in the way is only a cache: start it anew. Entries of
        // files this scan did not hash are lost with it and are hashed again
        // by the next run.
        qCInfo(lcDigests) << "starting" << cacheFile << "anew:" << first.why;
    }
    // The connection made by the first write() was closed while the exception unwound, so this
    // process no longer holds the files open through it.
    removeCacheFiles(cacheFile);
    try {
        // fresh is called a second time here and has to hand out all its entries again. The list
        // of gone paths is empty because a new file has no rows to delete.
        write(cacheFile, taskFolder, fresh, {});
        return true;
    } catch (const SaveFailed &second) {
        if (error)
            *error = second.why;
        return false;
    }
}

bool DigestCache::isTrusted(const CachedDigest &entry, const FileIdentity &now)
{
    // With the last change at 10.0 s, an entry recorded at 11.5 s fails, as 1.5 s is less than the
    // window, while one recorded at 12.0 s passes. A recording time earlier than the change gives
    // a negative difference and fails too.
    return entry.identity == now && entry.recordedNs - entry.identity.lastChangeNs() >= kRacyWindowNs;
}

// The pointer leads into m_entries, so it is valid only as long as this cache exists and its
// entries are unchanged. An entry lacking the CRC-64 is treated as absent even if its identity
// matches.
const CachedDigest *DigestCache::trustedEntry(const QString &relativePath, const FileIdentity &now) const
{
    const auto found = m_entries.constFind(relativePath);
    if (found == m_entries.cend() || !found->crc64 || !isTrusted(*found, now))
        return nullptr;
    return &*found;
}

QStringList DigestCache::pathsBut(const QString &cacheFile, const QString &taskFolder,
                                  const std::function<bool(const QString &relativePath)> &kept)
{
    QStringList paths;
    if (!QFileInfo::exists(cacheFile))
        return paths;
    Connection connection(cacheFile);
    if (!connection.openError().isEmpty())
        return paths;
    QSqlDatabase db = connection.database();
    if (!CacheDatabase::belongsTo(db, taskFolder) ||
        CacheDatabase::tableVersion(db, QStringLiteral("digests")) != kTableVersion)
        return paths;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT path FROM digests")))
        return paths;
    // Paths are judged while reading, so memory grows with the paths returned and not with the
    // whole table.
    while (query.next()) {
        QString path = query.value(0).toString();
        if (!kept(path))
            paths.append(std::move(path));
    }
    return paths;
}

// Qt's global seed normally differs from one process to the next, so these hashes must never be
// stored. Loading and looking up have to use this same function to meet.
quint64 DigestLookup::hashOf(const QString &relativePath)
{
    return quint64(qHash(relativePath, QHashSeed::globalSeed()));
}

DigestLookup DigestLookup::load(const QString &cacheFile, const QString &taskFolder)
{
    DigestLookup lookup;
    const DigestRowsRead read = readDigestRows(
        cacheFile, taskFolder,
        // Room for all at once: growing by doubling would hold two blocks at
        // the end, and leave the first one behind.
        [&lookup](qint64 rows) { lookup.m_entries.reserve(size_t(rows)); },
        [&lookup](const QSqlQuery &query) {
            // Columns are read by position, so these indices must follow the SELECT in
            // readDigestRows(). A row whose id or digest does not fit is skipped by itself.
            const std::optional<std::pair<quint64, quint64>> fileId =
                packedFileId(query.value(4).toByteArray());
            const QString md5 = query.value(6).toString();
            if (!fileId || !isMd5Text(md5))
                return;
            Entry entry;
            entry.pathHash = hashOf(query.value(0).toString());
            entry.size = query.value(1).toLongLong();
            entry.modifiedNs = query.value(2).toLongLong();
            entry.changedNs = query.value(3).toLongLong();
            entry.recordedNs = query.value(5).toLongLong();
            std::tie(entry.volume, entry.fileNumber) = *fileId;
            const QByteArray bytes = QByteArray::fromHex(md5.toLatin1());
            std::copy(bytes.cbegin(), bytes.cend(), entry.md5.begin());
            // A separate flag is needed because zero is a possible CRC-64 and cannot stand for a
            // missing one.
            if (const QVariant crc64 = query.value(7); !crc64.isNull()) {
                entry.crc64 = quint64(crc64.toLongLong());
                entry.hasCrc = true;
            }
            lookup.m_entries.push_back(entry);
        });
    lookup.m_knowsFolder = read.knowsFolder;
    if (!read.complete) {
        lookup.m_entries = {};
        return lookup;
    }
    // The binary searches in trusted() and countOf() depend on this order. Entries with equal
    // hashes end up side by side in no particular order.
    std::sort(lookup.m_entries.begin(), lookup.m_entries.end(),
              [](const Entry &a, const Entry &b) { return a.pathHash < b.pathHash; });
    return lookup;
}

std::optional<DigestLookup::Digests> DigestLookup::trusted(const QString &relativePath,
                                                           const FileIdentity &now) const
{
    // load() left out ids that do not pack, so a file with such an id cannot have an entry here.
    const std::optional<std::pair<quint64, quint64>> fileId = packedFileId(now.fileId);
    if (!fileId)
        return std::nullopt;
    const quint64 hash = hashOf(relativePath);
    auto it = std::lower_bound(m_entries.cbegin(), m_entries.cend(), hash,
                               [](const Entry &entry, quint64 h) { return entry.pathHash < h; });
    // Walks the whole run of equal hashes, since another path's entry may come first. For hash 7
    // among 5, 7, 7, 9, the search stops at the first 7, the loop tries both and ends at 9.
    for (; it != m_entries.cend() && it->pathHash == hash; ++it) {
        // Rebuilt from the compact fields so that lastChangeNs() can be used. Its fileId stays
        // empty, so the fields are compared one by one, with volume and file number as numbers,
        // rather than as whole identities.
        FileIdentity recorded;
        recorded.size = it->size;
        recorded.modifiedNs = it->modifiedNs;
        recorded.changedNs = it->changedNs;
        if (it->hasCrc && recorded.size == now.size && recorded.modifiedNs == now.modifiedNs &&
            recorded.changedNs == now.changedNs && std::pair(it->volume, it->fileNumber) == *fileId &&
            it->recordedNs - recorded.lastChangeNs() >= DigestCache::kRacyWindowNs)
            return Digests{it->md5, it->crc64};
    }
    return std::nullopt;
}

qsizetype DigestLookup::countOf(const QString &relativePath) const
{
    const quint64 hash = hashOf(relativePath);
    // Entry{hash} fills the first member, so pathHash must stay first in Entry. The result is 0
    // for an unknown hash and above 1 when several entries share it.
    const auto [from, to] =
        std::equal_range(m_entries.cbegin(), m_entries.cend(), Entry{hash},
                         [](const Entry &a, const Entry &b) { return a.pathHash < b.pathHash; });
    return to - from;
}
