/*
 * Keeps a journal of begun uploads in an SQLite file of its own, one row an upload, from noteBegun
 * until forgetBegun deletes it by upload id. Both writes go through writeJournal, which makes the
 * folder, takes the lock shared with the multipart record and turns a WriteFailed into false and a
 * text. begunFor reads back the rows of one task folder and remote, and gives an empty list when
 * the journal cannot be used.
 */
#include "services/sync/multipartrecord.h"

#include "services/files/nativefs.h"
#include "services/storage/cachedatabase.h"
#include "services/sync/multipartrecordsql.h"

#include <QFileInfo>
#include <QSqlError>

using namespace MultipartRecordSql;
using CacheDatabase::WriteFailed;

namespace MultipartRecord {

namespace {

// The writes pass this as the file's owner and begunFor checks it: under a changed value, journals
// already on disk read as empty.
const QString kJournalOwner = QStringLiteral(":uploads begun");
const QString kJournalTable = QStringLiteral("uploads_begun");
const QString kCreateJournal =
    QStringLiteral("CREATE TABLE IF NOT EXISTS uploads_begun (uploadid TEXT PRIMARY KEY, taskfolder TEXT "
                   "NOT NULL, remote TEXT NOT NULL, objectkey TEXT NOT NULL, started INTEGER NOT NULL)");

// Runs write under recordLock, which is not recursive: a write that took the lock again would wait
// forever. error may be null and is set only on failure.
template <typename Write> bool writeJournal(const QString &journal, QString *error, Write write)
{
    // SQLite creates a missing database file but not its folder, so this comes first.
    if (!NativeFs::makePrivateFolder(QFileInfo(journal).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder of %1").arg(journal);
        return false;
    }
    const QMutexLocker locked(&recordLock());
    try {
        CacheDatabase::writeTable(journal, kJournalOwner, kJournalTable, kTableVersion, kCreateJournal,
                                  write);
        return true;
    } catch (const WriteFailed &failed) {
        if (error)
            *error = failed.why;
        return false;
    }
}

} // namespace

QString journalFile(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/uploads-begun.sqlite");
}

bool noteBegun(const QString &journal, const QString &taskFolder, const QString &remote,
               const BegunUpload &upload, QString *error)
{
    return writeJournal(journal, error, [&](QSqlDatabase db) {
        QSqlQuery insert(db);
        // The upload id is the primary key, so noting one id twice leaves a single row with the
        // later values.
        insert.prepare(QStringLiteral("INSERT OR REPLACE INTO uploads_begun (uploadid, taskfolder, remote, "
                                      "objectkey, started) VALUES (?, ?, ?, ?, ?)"));
        insert.addBindValue(upload.uploadId);
        insert.addBindValue(taskFolder);
        insert.addBindValue(remote);
        insert.addBindValue(upload.key);
        insert.addBindValue(upload.startedMs);
        exec(insert);
    });
}

bool forgetBegun(const QString &journal, const QString &uploadId, QString *error)
{
    // With no journal there is nothing to forget, and none is made just to delete from it.
    if (!QFileInfo::exists(journal))
        return true;
    return writeJournal(journal, error, [&](QSqlDatabase db) {
        QSqlQuery remove(db);
        remove.prepare(QStringLiteral("DELETE FROM uploads_begun WHERE uploadid = ?"));
        remove.addBindValue(uploadId);
        exec(remove);
    });
}

QList<BegunUpload> begunFor(const QString &journal, const QString &taskFolder, const QString &remote)
{
    QList<BegunUpload> begun;
    if (!QFileInfo::exists(journal))
        return begun;
    const CacheDatabase::Connection connection(journal);
    if (!connection.openError().isEmpty())
        return begun;
    QSqlDatabase db = connection.database();
    // Checked before the query, which relies on this table's columns.
    if (!CacheDatabase::belongsTo(db, kJournalOwner) ||
        CacheDatabase::tableVersion(db, kJournalTable) != kTableVersion)
        return begun;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT uploadid, objectkey, started FROM uploads_begun WHERE taskfolder = ? AND remote = ?"));
    query.addBindValue(taskFolder);
    query.addBindValue(remote);
    if (!query.exec()) {
        qCInfo(lcMultipartRecord) << "cannot read" << journal << query.lastError().text();
        return begun;
    }
    // The values fill BegunUpload by position, so the SELECT list must keep the order of its
    // fields.
    while (query.next())
        begun.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toLongLong()});
    return begun;
}

} // namespace MultipartRecord
