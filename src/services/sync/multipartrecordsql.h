#pragma once

#include <QLoggingCategory>
#include <QMutex>
#include <QSqlQuery>

Q_DECLARE_LOGGING_CATEGORY(lcMultipartRecord)

// What the record of uploads in parts and the journal of uploads begun
// share in writing their tables.
namespace MultipartRecordSql {

// Raised whenever the layout of a table changes: a table of another version
// is started anew (its uploads are then left to the service's expiry).
constexpr int kTableVersion = 1;

// The parts of an upload are recorded from several worker threads as they
// land; one write at a time keeps them from queueing on SQLite's own lock of
// the file, which gives up after its busy time-out. The journal's writes
// take the same lock.
QMutex &recordLock();

void exec(QSqlQuery &query);

} // namespace MultipartRecordSql
