/*
 * Keeps the multipart uploads of a task in its cache database: a row for each upload and one for
 * each of its parts, tied together by the upload id alone. begin, addPart and drop change them
 * through writeTo, and load joins them into entries again; begin has to come before addPart, as
 * load reaches parts only through their upload's row. abandon copies what names the uploads from a
 * cache file into a separate ledger, which abandonedOn reads and forgetAbandoned clears one id at
 * a time.
 */
#include "services/sync/multipartrecord.h"

#include "services/files/nativefs.h"
#include "services/storage/cachedatabase.h"
#include "services/sync/multipartrecordsql.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>

Q_LOGGING_CATEGORY(lcMultipartRecord, "kelvane.multipart.record", QtInfoMsg)

QMutex &MultipartRecordSql::recordLock()
{
    // Made on first use, which C++ keeps safe between threads, and one for the whole process: the
    // record and the journal of begun uploads wait for each other here.
    static QMutex lock;
    return lock;
}

void MultipartRecordSql::exec(QSqlQuery &query)
{
    CacheDatabase::execWrite(query);
}

using namespace MultipartRecordSql;
using CacheDatabase::WriteFailed;

namespace {

const QString kUploads = QStringLiteral("multipart_uploads");
const QString kParts = QStringLiteral("multipart_parts");

// Two rules hold at once: one upload for a remote and path, and one row for an upload id. An
// INSERT that breaks either fails, so begin deletes the rows in its way first.
const QString kCreateUploads = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS multipart_uploads (remote TEXT NOT NULL, path TEXT NOT NULL, objectkey "
    "TEXT NOT NULL, uploadid TEXT NOT NULL UNIQUE, md5 TEXT NOT NULL, size INTEGER NOT NULL, mtime "
    "INTEGER NOT NULL, ctime INTEGER NOT NULL, fileid BLOB NOT NULL, partsize INTEGER NOT NULL, started "
    "INTEGER NOT NULL, PRIMARY KEY (remote, path))");
// The key lets a part written again replace its earlier row. crc64 alone may be NULL, for a part
// without a checksum.
const QString kCreateParts = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS multipart_parts (uploadid TEXT NOT NULL, number INTEGER NOT NULL, etag "
    "TEXT NOT NULL, size INTEGER NOT NULL, crc64 TEXT, PRIMARY KEY (uploadid, number)) WITHOUT ROWID");

// One write of both tables in one transaction.
template <typename Write>
bool writeTo(const QString &cacheFile, const QString &taskFolder, QString *error, Write write)
{
    // SQLite would create the file but not the folder it lies in.
    if (!NativeFs::makePrivateFolder(QFileInfo(cacheFile).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder of %1").arg(cacheFile);
        return false;
    }
    // Held until the write is over. QMutex is not recursive, so a write that called load or
    // writeTo again would block forever.
    const QMutexLocker locked(&recordLock());
    try {
        // writeTable is given the uploads table only; the parts table is ensured inside the
        // callback, before write runs, since write may touch both.
        CacheDatabase::writeTable(cacheFile, taskFolder, kUploads, kTableVersion, kCreateUploads,
                                  [&](QSqlDatabase db) {
                                      CacheDatabase::ensureTable(db, kParts, kTableVersion, kCreateParts);
                                      write(db);
                                  });
        return true;
    } catch (const WriteFailed &failed) {
        if (error)
            *error = failed.why;
        return false;
    }
}

// An unsigned checksum can be as large as 18446744073709551615, while SQLite's integers end at
// 9223372036854775807, so it is stored as its decimal digits. A missing one becomes NULL, which
// load turns back into no checksum.
void insertPart(QSqlDatabase db, const QString &uploadId, const OssPart &part)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO multipart_parts (uploadid, number, etag, size, "
                                 "crc64) VALUES (?, ?, ?, ?, ?)"));
    query.addBindValue(uploadId);
    query.addBindValue(part.number);
    query.addBindValue(part.etag);
    query.addBindValue(part.size);
    // As text: SQLite's integers are signed.
    query.addBindValue(part.crc64 ? QVariant(QString::number(*part.crc64))
                                  : QVariant(QMetaType::fromType<QString>()));
    exec(query);
}

// No foreign key ties the tables, so the parts have to be deleted by hand along with their upload.
// An id that is not on record matches no row and is no error.
void deleteUpload(QSqlDatabase db, const QString &uploadId)
{
    for (const QString &statement : {QStringLiteral("DELETE FROM multipart_parts WHERE uploadid = ?"),
                                     QStringLiteral("DELETE FROM multipart_uploads WHERE uploadid = ?")}) {
        QSqlQuery query(db);
        query.prepare(statement);
        query.addBindValue(uploadId);
        exec(query);
    }
}

} // namespace

namespace MultipartRecord {

// An empty list stands for no uploads as well as for a file that is missing, unreadable, another
// task's or of another table version; the caller cannot tell these apart.
QList<MultipartEntry> load(const QString &cacheFile, const QString &taskFolder, const QString &remote)
{
    QList<MultipartEntry> entries;
    if (!QFileInfo::exists(cacheFile))
        return entries;
    // Held over both queries, so that no writeTo in this process changes the parts between reading
    // the uploads and reading theirs.
    const QMutexLocker locked(&recordLock());
    const CacheDatabase::Connection connection(cacheFile);
    if (!connection.openError().isEmpty()) {
        qCInfo(lcMultipartRecord) << "cannot open" << cacheFile << connection.openError();
        return entries;
    }
    QSqlDatabase db = connection.database();
    // Both tables must have the expected version, since the queries below name their columns.
    if (!CacheDatabase::belongsTo(db, taskFolder) ||
        CacheDatabase::tableVersion(db, kUploads) != kTableVersion ||
        CacheDatabase::tableVersion(db, kParts) != kTableVersion)
        return entries;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT path, objectkey, uploadid, md5, size, mtime, ctime, fileid, partsize, "
                       "started FROM multipart_uploads WHERE remote = ?"));
    query.addBindValue(remote);
    if (!query.exec()) {
        qCInfo(lcMultipartRecord) << "cannot read" << cacheFile << query.lastError().text();
        return {};
    }
    while (query.next()) {
        MultipartEntry entry;
        // The indexes follow the SELECT list above: a column put in the middle shifts all those
        // after it.
        entry.path = query.value(0).toString();
        entry.key = query.value(1).toString();
        entry.uploadId = query.value(2).toString();
        entry.md5 = query.value(3).toString();
        entry.identity.size = query.value(4).toLongLong();
        entry.identity.modifiedNs = query.value(5).toLongLong();
        entry.identity.changedNs = query.value(6).toLongLong();
        entry.identity.fileId = query.value(7).toByteArray();
        entry.partSize = query.value(8).toLongLong();
        entry.startedMs = query.value(9).toLongLong();
        entries.append(entry);
    }
    QSqlQuery parts(db);
    parts.setForwardOnly(true);
    parts.prepare(QStringLiteral("SELECT number, etag, size, crc64 FROM multipart_parts WHERE uploadid = ?"));
    // One prepared statement serves all uploads, with only the id bound anew. If it fails for one,
    // that entry stays in the list without parts.
    for (MultipartEntry &entry : entries) {
        parts.bindValue(0, entry.uploadId);
        if (!parts.exec())
            continue;
        while (parts.next()) {
            OssPart part;
            part.number = parts.value(0).toInt();
            part.etag = parts.value(1).toString();
            part.size = parts.value(2).toLongLong();
            // NULL reads as an empty string, which does not parse, so ok stays false and the part
            // has no checksum; the text "0" parses and gives a real checksum of 0.
            bool ok = false;
            const quint64 crc = parts.value(3).toString().toULongLong(&ok);
            if (ok)
                part.crc64 = crc;
            entry.parts.insert(part.number, part);
        }
    }
    return entries;
}

// Puts entry in place of whatever upload its path had on this remote, together with the parts it
// already holds. Only the record changes: the earlier upload is not ended on the server here.
bool begin(const QString &cacheFile, const QString &taskFolder, const QString &remote,
           const MultipartEntry &entry, QString *error)
{
    return writeTo(cacheFile, taskFolder, error, [&](QSqlDatabase db) {
        // The path's earlier upload, if any, is no longer on record.
        QSqlQuery earlier(db);
        earlier.prepare(
            QStringLiteral("SELECT uploadid FROM multipart_uploads WHERE remote = ? AND path = ?"));
        earlier.addBindValue(remote);
        earlier.addBindValue(entry.path);
        exec(earlier);
        // The ids are read to the end before anything is deleted, so no row vanishes from under
        // the running SELECT.
        QStringList replaced;
        while (earlier.next())
            replaced.append(earlier.value(0).toString());
        // The new id goes too, as it may be on record under another path: if "a.txt" holds id 7
        // and "b.txt" now begins with 7, the INSERT would break the UNIQUE rule. This also clears
        // parts left under that id. When the path's earlier upload has the same id, the second
        // delete finds nothing.
        replaced.append(entry.uploadId);
        for (const QString &uploadId : std::as_const(replaced))
            deleteUpload(db, uploadId);
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO multipart_uploads (remote, path, objectkey, uploadid, md5, "
                                     "size, mtime, ctime, fileid, "
                                     "partsize, started) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        query.addBindValue(remote);
        query.addBindValue(entry.path);
        query.addBindValue(entry.key);
        query.addBindValue(entry.uploadId);
        query.addBindValue(entry.md5);
        query.addBindValue(entry.identity.size);
        query.addBindValue(entry.identity.modifiedNs);
        query.addBindValue(entry.identity.changedNs);
        // A null QByteArray would be bound as NULL, which the NOT NULL column refuses.
        query.addBindValue(entry.identity.fileId.isNull() ? QByteArray("") : entry.identity.fileId);
        query.addBindValue(entry.partSize);
        query.addBindValue(entry.startedMs);
        exec(query);
        for (const OssPart &part : entry.parts)
            insertPart(db, entry.uploadId, part);
    });
}

// Does not check that the upload is on record. A part stored under an unknown id stays out of
// load's result, and a later begin with that id deletes it.
bool addPart(const QString &cacheFile, const QString &taskFolder, const QString &uploadId,
             const OssPart &part, QString *error)
{
    return writeTo(cacheFile, taskFolder, error, [&](QSqlDatabase db) { insertPart(db, uploadId, part); });
}

// Forgets the upload and its parts in one transaction; the server is not told.
bool drop(const QString &cacheFile, const QString &taskFolder, const QString &uploadId, QString *error)
{
    return writeTo(cacheFile, taskFolder, error, [&](QSqlDatabase db) { deleteUpload(db, uploadId); });
}

namespace {

const QString kLedgerOwner = QStringLiteral(":abandoned uploads");

// Both writers of the ledger call this first: in a new file, the INSERT or DELETE that follows
// would otherwise fail for want of the table. The upload id alone is the key, so abandoning the
// same upload twice leaves one row.
void ensureLedger(QSqlDatabase db)
{
    CacheDatabase::claim(db, kLedgerOwner);
    CacheDatabase::ensureTable(
        db, QStringLiteral("abandoned_uploads"), kTableVersion,
        QStringLiteral("CREATE TABLE IF NOT EXISTS abandoned_uploads (remote TEXT NOT NULL, "
                       "objectkey TEXT NOT NULL, uploadid TEXT PRIMARY KEY, started "
                       "INTEGER NOT NULL)"));
}

} // namespace

QString ledgerFile(const QString &cacheFolder)
{
    return cacheFolder + QStringLiteral("/abandoned-uploads.sqlite");
}

// Copies the uploads of every remote in the cache file, which itself is only read. True also when
// there was nothing to copy or nothing readable; false only when uploads were found but could not
// be written to the ledger.
bool abandon(const QString &cacheFile, const QString &ledger, QString *error)
{
    struct Row
    {
        QString remote, key, uploadId;
        qint64 started = 0;
    };
    QList<Row> rows;
    {
        // The block ends this connection before the ledger is opened; only rows outlives it.
        const CacheDatabase::Connection connection(cacheFile);
        if (!connection.openError().isEmpty())
            return true; // nothing readable, nothing to keep
        QSqlDatabase db = connection.database();
        // No task folder is given, so the owner is not checked: the versions alone decide whether
        // the query fits the tables.
        if (CacheDatabase::fileVersion(db) != CacheDatabase::kFileVersion ||
            CacheDatabase::tableVersion(db, kUploads) != kTableVersion)
            return true;
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT remote, objectkey, uploadid, started FROM multipart_uploads")))
            return true;
        while (query.next())
            rows.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                         query.value(3).toLongLong()});
    }
    // Without uploads, no ledger is created.
    if (rows.isEmpty())
        return true;
    try {
        CacheDatabase::makePrivate(ledger);
        const CacheDatabase::Connection connection(ledger);
        if (!connection.openError().isEmpty())
            throw WriteFailed{connection.openError()};
        QSqlDatabase db = connection.database();
        ensureLedger(db);
        // One transaction over all rows: the ledger gets the whole list or none of it, so a false
        // result never leaves half of it behind.
        if (!db.transaction())
            throw WriteFailed{db.lastError().text()};
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT OR REPLACE INTO abandoned_uploads (remote, objectkey, "
                                      "uploadid, started) VALUES (?, ?, ?, ?)"));
        for (const Row &row : std::as_const(rows)) {
            insert.bindValue(0, row.remote);
            insert.bindValue(1, row.key);
            insert.bindValue(2, row.uploadId);
            insert.bindValue(3, row.started);
            if (!insert.exec()) {
                // The rollback also takes back the rows inserted earlier in this loop; the catch
                // below hands the text to the caller.
                const QString why = insert.lastError().text();
                db.rollback();
                throw WriteFailed{why};
            }
        }
        if (!db.commit())
            throw WriteFailed{db.lastError().text()};
        return true;
    } catch (const WriteFailed &failed) {
        if (error)
            *error = failed.why;
        return false;
    }
}

// bucketRemote is compared as a plain, case-sensitive prefix: "x:one" takes in "x:one/a" and
// "x:one-b/a" alike, while "x:one/" takes in only the first.
QList<MultipartEntry> abandonedOn(const QString &ledger, const QString &bucketRemote)
{
    QList<MultipartEntry> entries;
    if (!QFileInfo::exists(ledger))
        return entries;
    const CacheDatabase::Connection connection(ledger);
    if (!connection.openError().isEmpty())
        return entries;
    QSqlDatabase db = connection.database();
    if (!CacheDatabase::belongsTo(db, kLedgerOwner) ||
        CacheDatabase::tableVersion(db, QStringLiteral("abandoned_uploads")) != kTableVersion)
        return entries;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT remote, objectkey, uploadid, started FROM abandoned_uploads"));
    if (!query.exec())
        return entries;
    while (query.next()) {
        // Compared here rather than with LIKE, whose wildcards a bucket name could hold.
        if (!query.value(0).toString().startsWith(bucketRemote))
            continue;
        // The ledger holds no path, file identity or parts, so those fields keep their defaults:
        // the entry names an upload but cannot say what it has received.
        MultipartEntry entry;
        entry.key = query.value(1).toString();
        entry.uploadId = query.value(2).toString();
        entry.startedMs = query.value(3).toLongLong();
        entries.append(entry);
    }
    return entries;
}

// Deleting an id that is not in the ledger succeeds. The single DELETE needs no transaction around
// it, as SQLite gives each statement its own.
bool forgetAbandoned(const QString &ledger, const QString &uploadId, QString *error)
{
    try {
        const CacheDatabase::Connection connection(ledger);
        if (!connection.openError().isEmpty())
            throw WriteFailed{connection.openError()};
        QSqlDatabase db = connection.database();
        ensureLedger(db);
        QSqlQuery query(db);
        query.prepare(QStringLiteral("DELETE FROM abandoned_uploads WHERE uploadid = ?"));
        query.addBindValue(uploadId);
        exec(query);
        return true;
    } catch (const WriteFailed &failed) {
        if (error)
            *error = failed.why;
        return false;
    }
}

} // namespace MultipartRecord
