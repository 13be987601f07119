#pragma once

#include "localscanner.h"
#include "models/accountmodel.h"
#include "models/bucketconfig.h"
#include "models/synclog.h"
#include "models/synctask.h"
#include "orderedmap.h"
#include "ossservice.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QThreadPool;

// Relative key ('/' between segments, never empty) to the listed object, in
// listing order.
using RemoteObjectMap = OrderedMap<OssObject>;

using ProgressCallback = std::function<void(QString)>;

// What one upload pass did. failedPaths holds the local relative paths whose
// upload failed, so that the download pass of a two-way run leaves them alone.
struct UploadResult
{
    int uploaded = 0;
    int skipped = 0;
    QStringList errors;
    QSet<QString> failedPaths;
};

// What one download pass did.
struct DownloadResult
{
    int downloaded = 0;
    int skipped = 0;
    QStringList errors;
};

// Runs one synchronisation of a task between its local folder and its bucket
// prefix and sums it up in one SyncLog. Files are compared by content only
// (local MD5 against the listed ETag) and copied in the task's direction;
// nothing is ever deleted on either side. One engine serves every run of the
// program and keeps nothing between runs.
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

    // Never throws: every failure ends up in the returned log.
    QCoro::Task<SyncLog> runSync(AccountModel account, BucketConfig bucketConfig, ProgressCallback onProgress,
                                 SyncTask task);

    QCoro::Task<LocalFileMap> _scanLocalFiles(QString localPath);
    static QString _normalizeRemotePath(const QString &remotePath);
    // oss must outlive the pass.
    QCoro::Task<UploadResult> _doUpload(QString localPath, LocalFileMap localFiles,
                                        ProgressCallback onProgress, OssService *oss,
                                        RemoteObjectMap remoteObjects, QString prefix);
    // With skipExisting (two-way runs) a local file whose upload failed in
    // the same run (failedUploads, local relative paths) is neither
    // downloaded over nor counted: its upload failure is its only trace.
    QCoro::Task<DownloadResult> _doDownload(QString localPath, LocalFileMap localFiles,
                                            ProgressCallback onProgress, OssService *oss,
                                            RemoteObjectMap remoteObjects, QString prefix,
                                            bool skipExisting = false, QSet<QString> failedUploads = {});

    // The remote object map of a listing: keys less the prefix, an object
    // whose key is the prefix itself left out.
    static RemoteObjectMap _buildRemoteObjectMap(const QList<OssObject> &objects, const QString &prefix);

private:
    QNetworkAccessManager *m_network;
    std::unique_ptr<QThreadPool> m_pool;
    LocalScanner m_scanner;
};
