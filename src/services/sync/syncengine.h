#pragma once

#include "models/accountmodel.h"
#include "models/bucketconfig.h"
#include "models/synclog.h"
#include "models/synctask.h"
#include "services/files/localscanner.h"
#include "services/oss/ossservice.h"
#include "services/sync/multipartupload.h"
#include "services/sync/objectidentity.h"
#include "services/sync/syncbaseline.h"
#include "services/sync/syncprogress.h"
#include "services/sync/syncrun.h"
#include "utils/orderedmap.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QThreadPool;

// Runs one synchronisation of a task between its local folder and its bucket
// prefix and sums it up in one SyncLog. Upload and download tasks are
// mirrors by the user's choice: files are compared by content only (local
// MD5 against the listed ETag) and copied in the task's direction. A two-way
// task copies each path the way its baseline says it changed, and keeps both
// versions of a path changed on both sides. Nothing is ever deleted on either
// side. One engine serves every run of the program; what runs leave for the
// next one is in the task folder's cache database, never in the engine.
// Each run is a SyncRun that the passes beside this file go through in
// turn (README.md there lists them); the underscore entry points run one
// pass on its own, over a run made of their parameters.
class SyncEngine
{
public:
    // network: handed to every OssService the engine makes (tests route the
    // requests to a local server through it); not owned. Without it each
    // run's OssService has its own client.
    explicit SyncEngine(QNetworkAccessManager *network = nullptr);
    ~SyncEngine();
    SyncEngine(const SyncEngine &) = delete;
    SyncEngine &operator=(const SyncEngine &) = delete;

    // A log's message and a task's last error list at most this many error
    // lines, then how many more there were.
    static constexpr int kMaxListedErrors = 100;

    // Transfers a pass keeps going at once. Against a distant region a
    // transfer of a small file is mostly waiting for answers; a few at a
    // time hide that wait without crowding the user's line.
    static constexpr int kTransfersInFlight = 4;

    // Downloads of objects from this size on keep what arrived when they are
    // cut (a network failure, a quit) and the next try or run continues
    // from there. Below it, starting over costs a few seconds at most even
    // on a slow line, less than keeping and finding the partial file is
    // worth; above it a cut would cost real time and traffic again.
    static constexpr qint64 kContinuableDownloadBytes = qint64(8) << 20;

    // Where each task folder's digests are kept between runs (see
    // DigestCache); empty keeps none, and every run reads every file. The
    // user's cache folder by default.
    void setDigestCacheFolder(const QString &folder) { m_digestCacheFolder = folder; }
    QString digestCacheFolder() const { return m_digestCacheFolder; }
    static QString defaultDigestCacheFolder();
    // Where the journal of uploads in parts begun is kept (see
    // MultipartRecord::noteBegun): apart from the digest caches, so that
    // deleting those never leaves an upload unfound. Empty keeps none. The
    // user's data folder by default.
    void setUploadJournalFolder(const QString &folder) { m_journalFolder = folder; }
    static QString defaultUploadJournalFolder();
    // Drops the kept digests of every folder but taskFolders, off the
    // calling thread: a deleted task's cache would otherwise stay forever.
    QCoro::Task<> forgetDigestsExcept(QStringList taskFolders);
    // For measuring what kTransfersInFlight gains; at least one.
    void setTransfersInFlight(int count) { m_transfersInFlight = std::max(1, count); }
    // When and how files go up in parts; tests lower the sizes.
    void setMultipartSettings(const MultipartSettings &settings) { m_multipart = settings; }
    const MultipartSettings &multipartSettings() const { return m_multipart; }

    // Every failure ends up in the returned log. The one thing it throws is
    // SyncCancelled, once cancelAll() has been called: a run cut off by
    // quitting leaves no log.
    QCoro::Task<SyncLog> runSync(AccountModel account, BucketConfig bucketConfig, ProgressCallback onProgress,
                                 SyncTask task);

    // Stops every run at once, for good: hashing ends within a piece,
    // requests are aborted, partial files removed (the program is quitting).
    void cancelAll();
    bool isCancelled() const { return m_cancellation.isCancelled(); }

    // Also removes the partial files of downloads that a crash or a power
    // cut left in the folder.
    QCoro::Task<LocalFileMap> _scanLocalFiles(QString localPath);
    static QString _normalizeRemotePath(const QString &remotePath);
    // oss must outlive the pass. Files are read through root, the folder the
    // scan held (opened from localPath when there is none). Each upload
    // sends the digest the scan found and reads the file once, through a
    // handle of the very file the scan read: a file whose identity is no
    // longer the one in identities (when it has one there) has changed
    // since the scan and is reported as a failed upload instead.
    // In a two-way run plan says what to leave alone and what to skip.
    // A file from MultipartSettings::threshold on goes up in parts (see
    // uploadInParts), checked against the CRC-64 the scan found; an upload
    // in parts of an earlier run is continued while its file is the same
    // version, and aborted once it is no longer wanted. Every request of
    // the pass, a part as much as a small file, takes one of the run's
    // kTransfersInFlight slots, in the order they were asked for.
    QCoro::Task<UploadResult> _doUpload(QString localPath, LocalFileMap localFiles,
                                        ProgressCallback onProgress, OssService *oss,
                                        RemoteObjectMap remoteObjects, QString prefix,
                                        QHash<QString, FileIdentity> identities = {},
                                        std::shared_ptr<const LocalFolder> root = {}, TwoWayPlan plan = {},
                                        ObjectIdentity identity = {});
    // With skipExisting (two-way runs) the upload pass's outcome counts: a
    // local file whose upload failed is neither downloaded over nor counted,
    // and one just uploaded equals its object and is skipped. Objects land
    // below root (the folder is made from localPath when there is none); a
    // download replaces only what the scan saw at its target, as identities
    // tell: a file that appeared or changed since stays as it is. Keys that
    // would write one and the same local file are all refused.
    QCoro::Task<DownloadResult> _doDownload(QString localPath, LocalFileMap localFiles,
                                            ProgressCallback onProgress, OssService *oss,
                                            RemoteObjectMap remoteObjects, QString prefix,
                                            bool skipExisting = false, UploadOutcome uploads = {},
                                            QHash<QString, FileIdentity> identities = {},
                                            std::shared_ptr<const LocalFolder> root = {},
                                            TwoWayPlan plan = {}, ObjectIdentity identity = {});

    // What a two-way run does with each path, from the local file map, the
    // remote object map and the baseline. Keys that the download pass
    // refuses (refused are those it names as colliding) are never settled
    // by a transfer over the other side's version.
    static TwoWayPlan
    _planTwoWay(const LocalFileMap &localFiles, const QHash<QString, FileIdentity> &identities,
                const RemoteObjectMap &remoteObjects, const QHash<QString, BaselineEntry> &baseline,
                const QSet<QString> &refused = {}, const ObjectIdentity &identity = ObjectIdentity());
    // Keeps the version of each conflict that changed first under a copy's
    // name on both sides (see SyncBaseline::conflictCopyPath), then copies
    // the later one over it, each step only once the one before has
    // succeeded. An object whose content neither its ETag nor a CRC-64
    // tells is read first, to tell whether the two differ at all. root is
    // the folder the scan held.
    QCoro::Task<ConflictResult> _settleConflicts(QList<TwoWayConflict> conflicts, LocalFileMap localFiles,
                                                 ProgressCallback onProgress, OssService *oss,
                                                 RemoteObjectMap remoteObjects, QString prefix,
                                                 QHash<QString, FileIdentity> identities,
                                                 std::shared_ptr<const LocalFolder> root,
                                                 ObjectIdentity identity = {});

    // The run's message: the summary line, then at most kMaxListedErrors
    // error lines and one line telling how many more there were, then the
    // notes (settled conflicts), cut the same way. failure: what stopped the
    // run as a whole ("同步失败: ..."); when nothing was uploaded or
    // downloaded it takes the summary's place, else it is the last error.
    static QString _buildMessage(int uploaded, int downloaded, int skipped, QStringList errors,
                                 const QStringList &notes = {}, const QString &failure = {});

    // The remote object map of a listing: keys less the prefix, an object
    // whose key is the prefix itself left out.
    static RemoteObjectMap _buildRemoteObjectMap(const QList<OssObject> &objects, const QString &prefix);

private:
    // What each run borrows of the engine.
    RunServices runServices();

    QNetworkAccessManager *m_network;
    QString m_digestCacheFolder;
    QString m_journalFolder;
    int m_transfersInFlight = kTransfersInFlight;
    MultipartSettings m_multipart;
    Cancellation m_cancellation;
    std::unique_ptr<QThreadPool> m_pool;
    LocalScanner m_scanner;
};
