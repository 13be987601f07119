#pragma once

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

class QSqlQuery;

// The cache database of one task folder: a small SQLite file in the user's
// cache folder (see DigestCache::fileFor) that several units keep their own
// tables in. What they share lives here: how a connection is made, how the
// file stays private, which folder the file belongs to, and how each table
// is versioned on its own, so that one unit changing its layout leaves the
// others' tables alone.
//
// Everything here blocks on the disk; it belongs on a worker thread.
namespace CacheDatabase {

// Raised whenever the shared part (the meta table) changes: a file of
// another version is started anew, every table with it.
constexpr int kFileVersion = 1;

// One connection for one load or save, on the calling thread: a Qt SQL
// connection must not cross threads, and a worker thread serves many tasks.
class Connection
{
public:
    explicit Connection(const QString &file);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    QSqlDatabase database() const;
    QString openError() const { return m_error; }

private:
    QString m_name;
    QString m_error;
};

// A failed statement while writing, with the database's reason.
struct WriteFailed
{
    QString why;
};

// Makes the file readable by its owner only before SQLite opens it: SQLite
// gives its journal files the mode of the database.
void makePrivate(const QString &file);

std::optional<int> fileVersion(QSqlDatabase db);
std::optional<QString> recordedFolder(QSqlDatabase db);
// The file is of this version and was made for taskFolder.
bool belongsTo(QSqlDatabase db, const QString &taskFolder);

// Opens a write: write-ahead log, and the file made taskFolder's when it is
// not yet (new, of another version or of another folder: every table in it
// is dropped first). Throws WriteFailed.
void claim(QSqlDatabase db, const QString &taskFolder);

// The version of table as its unit recorded it; nothing when none is.
std::optional<int> tableVersion(QSqlDatabase db, const QString &table);
// Makes table with createStatement unless it is there in this version: one
// of another version, or of none recorded, is dropped first. Call after
// claim(). Throws WriteFailed.
void ensureTable(QSqlDatabase db, const QString &table, int version, const QString &createStatement);

// One write of a unit's table: the file kept private and claimed for
// taskFolder, the table made as ensureTable() does, then fill run in one
// transaction that is rolled back when fill throws. Throws WriteFailed.
void writeTable(const QString &file, const QString &taskFolder, const QString &table, int version,
                const QString &createStatement, const std::function<void(QSqlDatabase)> &fill);

// Runs a prepared statement of a write; throws WriteFailed when it fails.
void execWrite(QSqlQuery &query);

} // namespace CacheDatabase
