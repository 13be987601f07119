/*
 * Keeps the MD5 and CRC-64 of a task folder's files in an SQLite file, each with the file identity
 * it was computed for, so that unchanged files need not be hashed again. load() reads the table
 * into memory, and trustedEntry() answers from there if the file still has the recorded identity.
 * save() and forget() both go through write(), which changes the rows in one transaction. prune()
 * removes the databases and partial-download records of folders that are no longer kept. A cache
 * that cannot be read counts as empty and costs only time.
 */
#include "digestcache.h"

#include "cachedatabase.h"
#include "services/files/nativefs.h"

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

Q_LOGGING_CATEGORY(lcDigests, "kelvane.digests", QtInfoMsg)

namespace {

using CacheDatabase::Connection;
using SaveFailed = CacheDatabase::WriteFailed;

// Raised whenever the layout of the digests table changes (2: the CRC-64).
constexpr int kTableVersion = 2;

// Turns a failed statement into SaveFailed, which write() answers with a rollback before passing
// it on.
void exec(QSqlQuery &query)
{
    if (!query.exec())
        throw SaveFailed{query.lastError().text()};
}

// Accepts lower-case hex only. load() leaves out rows that fail this, so a garbled digest is never
// handed on.
bool isMd5Text(const QString &text)
{
    static const QRegularExpression md5Re(QStringLiteral("^[0-9a-f]{32}$"));
    return md5Re.match(text).hasMatch();
}

// Stores the fresh entries, then deletes the gone paths; a path in both lists therefore ends up
// deleted. Failed statements surface as SaveFailed, which save() and forget() catch.
void write(const QString &cacheFile, const QString &taskFolder,
           const QList<std::pair<QString, CachedDigest>> &fresh, const QStringList &gone)
{
    CacheDatabase::makePrivate(cacheFile);
    Connection connection(cacheFile);
    if (!connection.openError().isEmpty())
        throw SaveFailed{connection.openError()};
    QSqlDatabase db = connection.database();
    CacheDatabase::claim(db, taskFolder);
    // A table of an older layout (before the CRC-64, or with no version
    // recorded) is started anew: its files are simply read again.
    CacheDatabase::ensureTable(db, QStringLiteral("digests"), kTableVersion,
                               QStringLiteral("CREATE TABLE IF NOT EXISTS digests (path TEXT PRIMARY KEY, size "
                                              "INTEGER NOT NULL, mtime INTEGER NOT NULL, ctime INTEGER NOT NULL, "
                                              "fileid BLOB NOT NULL, recorded INTEGER NOT NULL, md5 TEXT NOT NULL, "
                                              "crc64 INTEGER) WITHOUT ROWID"));
    // Only the row changes are inside the transaction; the claim and the table set-up above have
    // already run and are not undone by the rollback below.
    if (!db.transaction())
        throw SaveFailed{db.lastError().text()};
    try {
        // Both queries live inside the try block, so they are destroyed before the rollback or the
        // commit runs.
        QSqlQuery upsert(db);
        upsert.prepare(QStringLiteral("INSERT OR REPLACE INTO digests (path, size, mtime, ctime, fileid, "
                                      "recorded, md5, crc64) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const auto &[path, entry] : fresh) {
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
        }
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

// The database itself last: whatever a crash leaves behind still carries the
// name that prune() looks for.
void removeCacheFiles(const QString &cacheFile)
{
    for (const char *suffix : {"-wal", "-shm", "-journal", ""})
        QFile::remove(cacheFile + QLatin1String(suffix));
}

} // namespace

// The name is the SHA-1 of the cleaned absolute path, so "/data/docs/" and "/data/./docs" share
// one file. Links are not resolved: a folder reached through a link gets a database of its own.
// The 40 hex digits and the suffix are the pattern that prune() recognises, so the two must change
// together.
QString DigestCache::fileFor(const QString &cacheFolder, const QString &taskFolder)
{
    const QString folder = QDir::cleanPath(QFileInfo(taskFolder).absoluteFilePath());
    const QByteArray name = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex();
    return cacheFolder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".sqlite");
}

// Returns how many databases were removed; the folders of partial records are not counted.
int DigestCache::prune(const QString &cacheFolder, const QStringList &keptFolders,
                       const std::function<bool(const QString &cacheFile)> &beforeRemoving)
{
    QSet<QString> kept;
    for (const QString &folder : keptFolders)
        kept.insert(QFileInfo(fileFor(cacheFolder, folder)).fileName());
    // Only names this class gives its files; whatever else is in the folder
    // is not ours to remove.
    static const QRegularExpression ownName(QStringLiteral("^[0-9a-f]{40}\\.sqlite$"));
    int removed = 0;
    const QStringList names = QDir(cacheFolder).entryList({QStringLiteral("*.sqlite")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        if (!ownName.match(name).hasMatch() || kept.contains(name))
            continue;
        const QString file = cacheFolder + QLatin1Char('/') + name;
        // The caller can refuse a removal by returning false: the database then stays and is not
        // counted. Without a callback nothing is asked.
        if (beforeRemoving && !beforeRemoving(file))
            continue;
        removeCacheFiles(file);
        // Removal is judged by whether the file is still there. One that another process holds
        // open can stay behind, and since it keeps its name, a later prune() finds it again.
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
    // A record folder shares its hash with the database of the same task folder, so it is kept
    // exactly when that database's name is in the kept set, whether or not the database exists.
    for (const QString &name : records) {
        const QRegularExpressionMatch match = recordName.match(name);
        if (match.hasMatch() && !kept.contains(match.captured(1) + QStringLiteral(".sqlite")))
            QDir(cacheFolder + QLatin1Char('/') + name).removeRecursively();
    }
    return removed;
}

// The result tells three cases apart: no usable database for this folder, a known folder without
// entries, and a known folder with entries. m_knowsFolder is set as soon as ownership is
// confirmed, so an outdated table or a failed read still leaves the folder known.
DigestCache DigestCache::load(const QString &cacheFile, const QString &taskFolder)
{
    DigestCache cache;
    // Checked before connecting, because SQLite by default creates a database that does not exist.
    if (!QFileInfo::exists(cacheFile))
        return cache;
    Connection connection(cacheFile);
    if (!connection.openError().isEmpty()) {
        qCInfo(lcDigests) << "cannot open" << cacheFile << connection.openError() << "- every file is hashed";
        return cache;
    }
    QSqlDatabase db = connection.database();
    if (!CacheDatabase::belongsTo(db, taskFolder))
        return cache;
    cache.m_knowsFolder = true;
    // Digests of an older layout are read again by the scan.
    if (CacheDatabase::tableVersion(db, QStringLiteral("digests")) != kTableVersion)
        return cache;
    QSqlQuery query(db);
    // Each row is visited once and in order, so Qt need not keep the earlier rows in memory.
    query.setForwardOnly(true);
    if (!query.exec(
            QStringLiteral("SELECT path, size, mtime, ctime, fileid, recorded, md5, crc64 FROM digests"))) {
        qCInfo(lcDigests) << "cannot read" << cacheFile << query.lastError().text() << "- every file is hashed";
        return cache;
    }
    while (query.next()) {
        CachedDigest entry;
        entry.identity.size = query.value(1).toLongLong();
        entry.identity.modifiedNs = query.value(2).toLongLong();
        entry.identity.changedNs = query.value(3).toLongLong();
        entry.identity.fileId = query.value(4).toByteArray();
        entry.recordedNs = query.value(5).toLongLong();
        entry.md5 = query.value(6).toString();
        // Undoes the signed storage of write(): a stored -1 comes back as 18446744073709551615.
        // NULL leaves the CRC unset, which is not the same as a CRC of 0.
        if (const QVariant crc64 = query.value(7); !crc64.isNull())
            entry.crc64 = quint64(crc64.toLongLong());
        if (isMd5Text(entry.md5))
            cache.m_entries.insert(query.value(0).toString(), entry);
    }
    // A read that broke off part way (a damaged page) is no cache at all.
    if (query.lastError().isValid()) {
        qCInfo(lcDigests) << "cannot read" << cacheFile << query.lastError().text() << "- every file is hashed";
        // A new object is returned because the first one already holds the rows read before the
        // failure.
        DigestCache known;
        known.m_knowsFolder = true;
        return known;
    }
    return cache;
}

// Looks at ownership only, not at the table's version, so a database of an older layout still
// counts as known, just as in load().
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

// Having nothing to forget is a success: no paths, or no database that opens and belongs to this
// folder. Unlike save(), it does not start the database anew after a failure, so the other entries
// stay.
bool DigestCache::forget(const QString &cacheFile, const QString &taskFolder, const QStringList &paths,
                         QString *error)
{
    if (paths.isEmpty() || !knowsFolder(cacheFile, taskFolder))
        return true;
    try {
        write(cacheFile, taskFolder, {}, paths);
        return true;
    } catch (const SaveFailed &failed) {
        if (error)
            *error = failed.why;
        return false;
    }
}

// Tries twice: first on the database as it is, then on a new one after removing the old files.
// Only a failure of the folder or of the second try is reported to the caller.
bool DigestCache::save(const QString &cacheFile, const QString &taskFolder,
                       const QList<std::pair<QString, CachedDigest>> &fresh, const QStringList &gone,
                       QString *error)
{
    // SQLite creates a missing database file but not the folder it belongs in.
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
    removeCacheFiles(cacheFile);
    try {
        // The new database has no old rows, so there is nothing to delete and gone is left out.
        write(cacheFile, taskFolder, fresh, {});
        return true;
    } catch (const SaveFailed &second) {
        if (error)
            *error = second.why;
        return false;
    }
}

// An equal identity is not enough: a file changed again right after it was hashed can keep the
// same time stamp. The digest must have been recorded at least kRacyWindowNs after the file's last
// change. With a change at 1000 and a window of 50, one recorded at 1050 is accepted and one at
// 1049 is not.
bool DigestCache::isTrusted(const CachedDigest &entry, const FileIdentity &now)
{
    return entry.identity == now && entry.recordedNs - entry.identity.lastChangeNs() >= kRacyWindowNs;
}

// An entry without a CRC-64 is treated as missing even if its MD5 would do. The pointer leads into
// m_entries and must not be used once this cache is changed or destroyed.
const CachedDigest *DigestCache::trustedEntry(const QString &relativePath, const FileIdentity &now) const
{
    const auto found = m_entries.constFind(relativePath);
    if (found == m_entries.cend() || !found->crc64 || !isTrusted(*found, now))
        return nullptr;
    return &*found;
}
