/*
 * Prepares and writes the SQLite file behind one task folder's cache. A write runs in a fixed
 * order: restrict the file's permissions, connect, claim the file for the folder, bring the table
 * to the wanted version, then fill it in one transaction. The meta table ties these steps
 * together, holding the folder's path and one version row per table, while the file's own version
 * sits in user_version. Failing write statements throw WriteFailed, whereas the read helpers
 * answer with an empty optional.
 */
#include "services/storage/cachedatabase.h"

#include "services/files/nativefs.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

namespace CacheDatabase {

namespace {

void exec(QSqlQuery &query, const QString &statement)
{
    if (!query.exec(statement))
        throw WriteFailed{query.lastError().text()};
}

void exec(QSqlQuery &query)
{
    if (!query.exec())
        throw WriteFailed{query.lastError().text()};
}

// The prefix keeps a table that happens to be called "folder" from sharing a meta row with the
// recorded folder path.
QString tableKey(const QString &table)
{
    return QStringLiteral("table.") + table;
}

QString quotedName(QString name)
{
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace

// Qt's connection names are process-wide, and adding a name already in use replaces that
// connection, so each object takes a fresh UUID.
Connection::Connection(const QString &file)
    : m_name(QStringLiteral("kelvane-cache-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(file);
    // Two runs of tasks on one folder may save at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        m_error = db.lastError().text();
}

Connection::~Connection()
{
    // The handle returned here is a temporary that is gone before removeDatabase() runs. Callers'
    // own handles and queries must be gone by then too, so declare them after the Connection.
    database().close();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

void makePrivate(const QString &file)
{
    QFile created(file);
    if (!created.exists()) {
        if (created.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            created.close();
        return;
    }
    for (const char *suffix : {"", "-wal", "-shm"}) {
        if (QFileInfo::exists(file + QLatin1String(suffix)))
            NativeFs::restrictToOwner(file + QLatin1String(suffix), false);
    }
}

std::optional<int> fileVersion(QSqlDatabase db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return std::nullopt;
    return query.value(0).toInt();
}

std::optional<QString> recordedFolder(QSqlDatabase db)
{
    QSqlQuery query(db);
    // In a new file the meta table does not exist, so the statement itself fails; that reads the
    // same as a missing row.
    if (!query.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'folder'")) || !query.next())
        return std::nullopt;
    return query.value(0).toString();
}

bool belongsTo(QSqlDatabase db, const QString &taskFolder)
{
    return fileVersion(db) == kFileVersion && recordedFolder(db) == taskFolder;
}

void claim(QSqlDatabase db, const QString &taskFolder)
{
    QSqlQuery query(db);
    // Only ever a cache, so a power cut may cost its last save but must
    // not damage it: write-ahead log, synced at checkpoints.
    exec(query, QStringLiteral("PRAGMA journal_mode = WAL"));
    // This setting lasts only for the connection, unlike the WAL mode stored in the file, so it is
    // set before the early return below.
    exec(query, QStringLiteral("PRAGMA synchronous = NORMAL"));
    const std::optional<int> version = fileVersion(db);
    if (!version)
        throw WriteFailed{QStringLiteral("no schema version")};
    if (*version == kFileVersion && recordedFolder(db) == taskFolder)
        return;
    // Another version's or another folder's: nothing in it holds for this one.
    exec(query, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    // The names are collected first because the same query object runs the drops, and SQLite
    // refuses to drop a table while a SELECT is still active.
    QStringList tables;
    while (query.next())
        tables.append(query.value(0).toString());
    for (const QString &table : std::as_const(tables)) {
        if (!table.startsWith(QLatin1String("sqlite_")))
            exec(query, QStringLiteral("DROP TABLE IF EXISTS ") + quotedName(table));
    }
    exec(query, QStringLiteral("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
    QSqlQuery folder(db);
    folder.prepare(QStringLiteral("INSERT INTO meta (key, value) VALUES ('folder', ?)"));
    folder.addBindValue(taskFolder);
    exec(folder);
    // Written last: a new file whose claim broke off earlier still reads as version 0, so the next
    // claim starts over.
    exec(query, QStringLiteral("PRAGMA user_version = %1").arg(kFileVersion));
}

std::optional<int> tableVersion(QSqlDatabase db, const QString &table)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT value FROM meta WHERE key = ?"));
    query.addBindValue(tableKey(table));
    if (!query.exec() || !query.next())
        return std::nullopt;
    bool ok = false;
    const int version = query.value(0).toString().toInt(&ok);
    return ok ? std::optional(version) : std::nullopt;
}

void ensureTable(QSqlDatabase db, const QString &table, int version, const QString &createStatement)
{
    QSqlQuery query(db);
    if (tableVersion(db, table) != version) {
        // Dropping comes before recording, so an interruption cannot leave the old layout under
        // the new version number.
        exec(query, QStringLiteral("DROP TABLE IF EXISTS ") + quotedName(table));
        QSqlQuery record(db);
        record.prepare(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"));
        record.addBindValue(tableKey(table));
        record.addBindValue(QString::number(version));
        exec(record);
    }
    // Runs even when the version matched, so createStatement must accept an existing table, as
    // CREATE TABLE IF NOT EXISTS does.
    exec(query, createStatement);
}

void writeTable(const QString &file, const QString &taskFolder, const QString &table, int version,
                const QString &createStatement, const std::function<void(QSqlDatabase)> &fill)
{
    makePrivate(file);
    const Connection connection(file);
    if (!connection.openError().isEmpty())
        throw WriteFailed{connection.openError()};
    QSqlDatabase db = connection.database();
    claim(db, taskFolder);
    ensureTable(db, table, version, createStatement);
    if (!db.transaction())
        throw WriteFailed{db.lastError().text()};
    // fill reports failure by throwing WriteFailed, which execWrite() does for it; a failed
    // statement it ignores does not stop the commit.
    try {
        fill(db);
    } catch (const WriteFailed &) {
        db.rollback();
        throw;
    }
    if (!db.commit())
        throw WriteFailed{db.lastError().text()};
}

void execWrite(QSqlQuery &query)
{
    exec(query);
}

} // namespace CacheDatabase
