#pragma once

#include "models/accountmodel.h"
#include "models/bucketconfig.h"
#include "models/synctask.h"
#include "services/files/localscanner.h"
#include "services/oss/ossservice.h"
#include "services/sync/excludepatterns.h"
#include "services/sync/multipartupload.h"
#include "services/sync/objectidentity.h"
#include "services/sync/syncbaseline.h"
#include "services/sync/syncprogress.h"
#include "utils/cancellation.h"
#include "utils/orderedmap.h"

#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>

class QThreadPool;

Q_DECLARE_LOGGING_CATEGORY(lcSync)

// Relative key ('/' between segments, never empty) to the listed object, in
// listing order.
using RemoteObjectMap = OrderedMap<OssObject>;

using ProgressCallback = std::function<void(SyncProgress)>;

// One path of a two-way run whose file and object both changed since they
// last agreed (or that never agreed), and that differ.
struct TwoWayConflict
{
    QString relativePath; // local
    QString relativeKey;
    bool localIsLater = false; // the file changed after the object did
};

// What a two-way run makes of its maps and the baseline before either pass
// (see SyncBaseline), by local relative path. Paths in none of these go by
// content alone: a file without its object is uploaded, an object without
// its file downloaded, and nothing is ever deleted.
struct TwoWayPlan
{
    QSet<QString> settled;       // neither side changed since they agreed: both passes skip them
    QSet<QString> notUploaded;   // only the object changed, or a conflict: the upload pass leaves them
    QSet<QString> notDownloaded; // conflicts: the download pass leaves them
    QList<TwoWayConflict> conflicts;
};

// Local relative paths by the outcome of their upload in this run: what the
// download pass of a two-way run needs to know.
struct UploadOutcome
{
    QSet<QString> failed;   // left alone: the upload failure is their only trace
    QSet<QString> uploaded; // now equal to their objects: skipped, never fetched back
};

// What one upload pass did.
struct UploadResult
{
    int uploaded = 0;
    int skipped = 0;
    QStringList errors;
    UploadOutcome outcome;
    // Where file and object now agree: uploaded, or skipped as equal; of
    // the skipped, only those the baseline does not record as they are.
    QList<std::pair<QString, BaselineEntry>> agreed;
    // The CRC-64s the service answered for objects uploaded in parts, by
    // relative key: (ETag, CRC-64), so that no later run needs a HEAD.
    QHash<QString, ObjectIdentity::KnownDigest> learned;
};

// What one download pass did.
struct DownloadResult
{
    int downloaded = 0;
    int skipped = 0;
    QStringList errors;
    // Where file and object now agree: downloaded, or skipped as equal; of
    // the skipped, only those the baseline does not record as they are.
    QList<std::pair<QString, BaselineEntry>> agreed;
    // The CRC-64s the downloads' answers gave, by relative key: (ETag, CRC-64).
    QHash<QString, ObjectIdentity::KnownDigest> learned;
};

// What settling the conflicts of a two-way run did.
struct ConflictResult
{
    int uploaded = 0;
    int downloaded = 0;
    int skipped = 0;    // found equal after all: skipped by both passes, as equal paths are
    QStringList notes;  // one line per conflict settled
    QStringList errors; // one line per conflict that could not be
    QList<std::pair<QString, BaselineEntry>> agreed;
};

// What the engine lends each of its runs; it lives across them.
struct RunServices
{
    QThreadPool *pool = nullptr;
    const Cancellation *cancellation = nullptr;
    LocalScanner *scanner = nullptr;
    int transfersInFlight = 1;
    MultipartSettings multipart;
    QString digestCacheFolder; // empty keeps no digests
    QString journalFolder;     // empty notes no upload in parts begun
};

// The task's folder as one run holds it: opened once, by the scan or, when
// the scan found none, by the first pass that needs it, and reached through
// this handle from then on.
struct HeldFolder
{
    QString path;
    std::shared_ptr<const LocalFolder> root; // nothing until opened

    // Both throw when the folder cannot be held (see LocalFolder::open).
    void open();
    // Makes the folder first when it is missing (a download task's first
    // run).
    void openOrMake();
};

// The sums of a run as its passes end, in the order the log lists them.
struct RunTally
{
    int uploaded = 0;
    int downloaded = 0;
    int skipped = 0;
    QStringList errors;
    QStringList notes;
    QList<std::pair<QString, BaselineEntry>> agreed;
    QHash<QString, ObjectIdentity::KnownDigest> learned;

    void add(UploadResult result);
    void add(DownloadResult result);
    void add(ConflictResult result);
};

// One run's context, held once: what it syncs, through which client, the
// folder it holds, and the maps each phase builds for the ones after it.
// The passes read it and hand their results back; only a pass that has to
// open the folder writes to it.
struct SyncRun
{
    // oss: the run's client, which outlives the run (none for a scan alone).
    SyncRun(RunServices services, OssService *oss, SyncTask task, QString prefix,
            ProgressCallback onProgress);
    SyncRun(const SyncRun &) = delete;
    SyncRun &operator=(const SyncRun &) = delete;

    RunServices services;
    AccountModel account;
    BucketConfig bucket;
    SyncTask task;
    QString prefix;
    QString cacheFile; // the task folder's cache database; empty keeps nothing
    QString remote;    // the bucket and prefix the baseline is kept for
    QString journal;   // empty notes nothing
    OssService *oss;
    ProgressCallback onProgress;
    // The task's patterns, compiled once for the scan and the listing: what
    // they exclude is on neither map, so no pass ever sees it. None exclude
    // nothing.
    ExcludePatterns excluded;

    HeldFolder folder;
    LocalScan scan; // its root is in folder
    SyncBaseline baseline;
    QHash<QString, ObjectIdentity::KnownDigest> knownDigests; // as the cache had them
    RemoteObjectMap remoteObjects;
    ObjectIdentity identity;
    TwoWayPlan plan;
    UploadOutcome uploads; // of this run's upload pass

    // A two-way run's download pass leaves what failed to upload, and what
    // was just uploaded, alone.
    bool twoWay() const { return task.syncDirection == SyncDirection::Bidirectional; }
    const LocalFileMap &localFiles() const { return scan.files; }
    const QHash<QString, FileIdentity> &identities() const { return scan.identities; }
    QThreadPool *pool() const { return services.pool; }
    int lanes() const { return services.transfersInFlight; }
    const MultipartSettings &multipart() const { return services.multipart; }

    void report(const SyncProgress &progress) const;
    void throwIfCancelled() const;
};
