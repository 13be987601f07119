#pragma once

#include "services/files/fileidentity.h"
#include "services/oss/ossxml.h"

#include <QList>
#include <QMap>
#include <QString>

// An upload in parts this program began and has not finished: enough to
// continue it in a later run, or to abort it once it is no longer wanted.
// Only uploads on this record are ever continued or aborted; whatever else
// the bucket holds is someone else's.
struct MultipartEntry
{
    QString path;     // local relative path of the file
    QString key;      // the object's whole key
    QString uploadId; // as the service named it
    QString md5;      // of the file's content when the upload began
    FileIdentity identity;
    qint64 partSize = 0;
    qint64 startedMs = 0;     // since 1970-01-01 UTC
    QMap<int, OssPart> parts; // sent and answered, by number
};

// The uploads in parts of a task folder, per remote (see
// SyncBaseline::remoteOf), in two tables of the folder's cache database
// (see CacheDatabase). A record that cannot be read reads as empty: an
// upload then starts afresh, and the one before is left to the service's
// own expiry.
//
// Everything here blocks on the disk; it belongs on a worker thread.
namespace MultipartRecord {

QList<MultipartEntry> load(const QString &cacheFile, const QString &taskFolder, const QString &remote);
// Records a new upload of entry.path, over any earlier one of that path,
// with the parts entry names. False with the reason when nothing could be
// written.
bool begin(const QString &cacheFile, const QString &taskFolder, const QString &remote,
           const MultipartEntry &entry, QString *error = nullptr);
bool addPart(const QString &cacheFile, const QString &taskFolder, const QString &uploadId,
             const OssPart &part, QString *error = nullptr);
// Forgets the upload with its parts.
bool drop(const QString &cacheFile, const QString &taskFolder, const QString &uploadId,
          QString *error = nullptr);

// Uploads of a task folder whose cache database goes away (the task was
// deleted) cannot be aborted then: that needs the account and the network.
// They move to a ledger in the cache folder instead, and the next run of any
// task on the same bucket aborts them.
QString ledgerFile(const QString &cacheFolder);
// Moves every upload on record in cacheFile to the ledger. False with the
// reason when the ledger could not be written (the cache file should then
// stay).
bool abandon(const QString &cacheFile, const QString &ledger, QString *error = nullptr);
// The abandoned uploads on the bucket that bucketRemote (SyncBaseline::
// remoteOf with an empty prefix) names; key and uploadId are set.
QList<MultipartEntry> abandonedOn(const QString &ledger, const QString &bucketRemote);
bool forgetAbandoned(const QString &ledger, const QString &uploadId, QString *error = nullptr);

// Every upload in parts this program begins is noted, the moment the
// service names it, in a journal kept apart from the cache folder (in the
// per-user data folder): one row (upload id, key, task folder, remote) per
// upload, gone once it is completed or aborted. That row is this program's
// mark on the upload. The service lists unfinished uploads
// (ListMultipartUploads) with their key and upload id only, never with
// metadata set when they began, so nothing on the service side could tell
// this program's uploads from another's; an upload id, which the service
// makes unique and nobody else can have been given, can. So a task whose
// cache database was deleted (which is safe) still finds its uploads: the
// listing under its prefix, matched by upload id against its rows, and
// only those are aborted. No other program's upload is ever touched.
struct BegunUpload
{
    QString uploadId;
    QString key;
    qint64 startedMs = 0;
};
QString journalFile(const QString &dataFolder);
bool noteBegun(const QString &journal, const QString &taskFolder, const QString &remote,
               const BegunUpload &upload, QString *error = nullptr);
bool forgetBegun(const QString &journal, const QString &uploadId, QString *error = nullptr);
// The uploads noted for this task folder and remote.
QList<BegunUpload> begunFor(const QString &journal, const QString &taskFolder, const QString &remote);

} // namespace MultipartRecord
