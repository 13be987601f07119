#include "syncengine.h"

#include "digestcache.h"
#include "oss/failurehints.h"
#include "pathrules.h"
#include "services/files/downloadtarget.h"
#include "services/files/localfolder.h"
#include "services/files/partialrecord.h"
#include "utils/error.h"
#include "utils/ids.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>

Q_LOGGING_CATEGORY(lcSync, "kelvane.sync", QtInfoMsg)

namespace {

void report(const ProgressCallback &onProgress, const SyncProgress &progress)
{
    if (onProgress)
        onProgress(progress);
}

QString summary(const QString &head, int uploaded, int downloaded, int skipped)
{
    return head + QStringLiteral("上传 %1, 下载 %2, 跳过 %3").arg(uploaded).arg(downloaded).arg(skipped);
}

// The service refused an upload whose body did not match the digest it
// was sent with: the digest, taken from the cache, was wrong.
bool isRefusedDigest(const std::exception &error)
{
    const auto *oss = dynamic_cast<const OssError *>(&error);
    return oss && oss->failure().code == QLatin1String("InvalidDigest");
}

// Functions rather than lambdas for QtConcurrent::run inside co_await: GCC
// 12 destroys a temporary with captures there twice.
QSet<QString> recordedPartials(const QString &cacheFolder, const QString &taskFolder)
{
    return PartialRecord(cacheFolder, taskFolder).tokens();
}

bool forgetDigests(const QString &cacheFile, const QString &taskFolder, const QStringList &paths)
{
    return DigestCache::forget(cacheFile, taskFolder, paths);
}

// The task's folder as a download needs it: made first when it is missing
// (a download task's first run).
std::shared_ptr<const LocalFolder> openOrMakeFolder(const QString &localPath)
{
    if (!QDir().mkpath(localPath))
        throw KelvaneError(
            QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(localPath)));
    return LocalFolder::open(localPath);
}

// What a download may find at the target of a local relative path.
TargetExpectation expectationFor(const QString &relativePath, const LocalFileMap &localFiles,
                                 const QHash<QString, FileIdentity> &identities)
{
    const auto identity = identities.constFind(relativePath);
    if (identity != identities.cend())
        return TargetExpectation::file(*identity);
    return localFiles.contains(relativePath) ? TargetExpectation::unknown() : TargetExpectation::absent();
}

QString quoted(const QStringList &keys)
{
    QStringList out;
    for (const QString &key : keys)
        out.append(QLatin1Char('"') + key + QLatin1Char('"'));
    return out.join(QStringLiteral(", "));
}

// What the lanes of one runJobs share. They all run on the caller's
// thread, one step at a time, so plain fields do.
struct JobQueue
{
    qsizetype next = 0;
    qsizetype count = 0;
    std::exception_ptr stop;
};

// Takes the next job whenever its last one has ended. Never throws: the
// caller awaits every lane before it lets its own frame go.
QCoro::Task<> runLane(JobQueue *queue, std::function<QCoro::Task<>(qsizetype)> *job)
{
    while (!queue->stop && queue->next < queue->count) {
        const qsizetype index = queue->next++;
        try {
            co_await (*job)(index);
        } catch (...) {
            if (!queue->stop)
                queue->stop = std::current_exception();
        }
    }
}

} // namespace

SyncEngine::SyncEngine(QNetworkAccessManager *network)
    : m_network(network),
      m_digestCacheFolder(defaultDigestCacheFolder()),
      m_pool(std::make_unique<QThreadPool>()), m_scanner(m_pool.get())
{
    // Reading and hashing is bound by the disk and the cores; more threads
    // than cores only make the files compete for the same disk.
    m_pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

SyncEngine::~SyncEngine() = default;

QString SyncEngine::defaultDigestCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/digests");
}

QCoro::Task<> SyncEngine::forgetDigestsExcept(QStringList taskFolders)
{
    if (m_digestCacheFolder.isEmpty())
        co_return;
    const int removed = co_await QtConcurrent::run(&DigestCache::prune, m_digestCacheFolder, taskFolders);
    if (removed > 0)
        qCInfo(lcSync) << "removed the kept digests of" << removed << "folders no task syncs";
}

QCoro::Task<SyncLog> SyncEngine::runSync(AccountModel account, BucketConfig bucketConfig,
                                         ProgressCallback onProgress, SyncTask task)
{
    const LocalDateTime startedAt = LocalDateTime::now();
    QElapsedTimer clock;
    clock.start();
    qCDebug(lcSync) << "run of task" << task.id << "started";

    int uploaded = 0;
    int downloaded = 0;
    int skipped = 0;
    QStringList errors;
    try {
        OssService oss(account, bucketConfig, m_network, &m_cancellation);
        const QString prefix = _normalizeRemotePath(task.remotePath);

        report(onProgress, SyncProgress::scanning());
        const LocalScan scan = co_await scanLocal(task.localPath);
        const LocalFileMap &localFiles = scan.files;

        report(onProgress, SyncProgress::listing());
        throwIfCancelled();
        const QList<OssObject> listed = co_await oss.listObjects(prefix);
        // A listing of many thousand objects is put in order off the
        // user-interface thread.
        const RemoteObjectMap remoteObjects =
            co_await QtConcurrent::run(m_pool.get(), &SyncEngine::_buildRemoteObjectMap, listed, prefix);

        // A two-way run is the upload pass, then the download pass with the
        // same maps, which leaves alone what failed to upload.
        const bool bidirectional = task.syncDirection == SyncDirection::bidirectional;
        UploadOutcome uploads;
        if (task.syncDirection != SyncDirection::download) {
            // A name no key can hold is one failed file; the rest go on.
            for (const QString &name : scan.unnamable)
                errors.append(QStringLiteral("上传失败 ") + name + QStringLiteral(": ") +
                              LocalScanner::unnamableText());
            const UploadResult up = co_await _doUpload(task.localPath, localFiles, onProgress, &oss,
                                                       remoteObjects, prefix, scan.identities, scan.root);
            uploaded = up.uploaded;
            skipped += up.skipped;
            errors += up.errors;
            uploads = up.outcome;
        }
        if (task.syncDirection != SyncDirection::upload) {
            const DownloadResult down =
                co_await _doDownload(task.localPath, localFiles, onProgress, &oss, remoteObjects, prefix,
                                     bidirectional, uploads, scan.identities, scan.root);
            downloaded = down.downloaded;
            skipped += down.skipped;
            errors += down.errors;
        }
    } catch (const SyncCancelled &) {
        qCDebug(lcSync) << "run of task" << task.id << "stopped";
        throw;
    } catch (const std::exception &e) {
        if (m_cancellation.isCancelled())
            throw SyncCancelled();
        errors.append(QStringLiteral("同步失败: ") + FailureHints::logText(e));
    } catch (...) {
        errors.append(QStringLiteral("同步失败: ") + QStringLiteral("unknown error"));
    }

    SyncLog log;
    log.id = newRecordId();
    log.taskId = task.id;
    log.taskName = task.name;
    log.timestamp = startedAt;
    log.level = errors.isEmpty() ? LogLevel::success : LogLevel::error;
    log.message = _buildMessage(uploaded, downloaded, skipped, errors);
    log.filesUploaded = uploaded;
    log.filesDownloaded = downloaded;
    log.filesSkipped = skipped;
    log.filesDeleted = 0;
    log.duration =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(clock.nsecsElapsed()));
    qCDebug(lcSync) << "run of task" << task.id << "ended:" << log.message;
    co_return log;
}

void SyncEngine::cancelAll()
{
    m_cancellation.cancel();
    // Aborted downloads remove their partial files as they end; these never
    // get the chance when the process ends first.
    PartialRecord::removeAllInUse();
}

void SyncEngine::throwIfCancelled() const
{
    if (m_cancellation.isCancelled())
        throw SyncCancelled();
}

QString SyncEngine::_buildMessage(int uploaded, int downloaded, int skipped, const QStringList &errors)
{
    if (errors.isEmpty())
        return summary(QStringLiteral("同步成功: "), uploaded, downloaded, skipped);
    // Thousands of failed files (a read-only key on a big folder) would make
    // every log and the task's last error megabytes long.
    QStringList lines = errors.mid(0, kMaxListedErrors);
    if (errors.size() > kMaxListedErrors)
        lines.append(QStringLiteral("……另有 %1 个错误未列出").arg(errors.size() - kMaxListedErrors));
    return summary(QStringLiteral("同步完成（有错误）: "), uploaded, downloaded, skipped) +
           QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

QCoro::Task<LocalFileMap> SyncEngine::_scanLocalFiles(QString localPath)
{
    const LocalScan scan = co_await scanLocal(localPath);
    co_return scan.files;
}

QCoro::Task<LocalScan> SyncEngine::scanLocal(const QString &localPath)
{
    const PartialRecord record(m_digestCacheFolder, localPath);
    const QSet<QString> recorded =
        co_await QtConcurrent::run(m_pool.get(), &recordedPartials, m_digestCacheFolder, localPath);
    LocalScan scan = co_await m_scanner.scan(localPath, m_cancellation.flag(), m_digestCacheFolder, recorded);
    qCDebug(lcSync) << "scan of" << localPath << "read" << scan.filesHashed << "of" << scan.files.size()
                    << "files," << scan.bytesHashed << "bytes";
    // Partial files on record that a crash or a power cut left behind go;
    // what a download of this process is writing right now is not left over.
    QSet<QString> found;
    for (const FoundPartial &partial : std::as_const(scan.partials)) {
        found.insert(partial.token);
        if (PartialRecord::isInUse(partial.token))
            continue;
        if (scan.root->removeFile(partial.relativePath))
            qCInfo(lcSync) << "removed the partial download" << scan.root->pathOf(partial.relativePath)
                           << "left by an earlier run";
        record.remove(partial.token);
    }
    // Records of partial files that are gone (the download ended, or was cut
    // off before its file was made).
    for (const QString &token : recorded) {
        if (!found.contains(token) && !PartialRecord::isInUse(token))
            record.remove(token);
    }
    co_return scan;
}

QCoro::Task<> SyncEngine::runJobs(qsizetype count, std::function<QCoro::Task<>(qsizetype)> job)
{
    JobQueue queue;
    queue.count = count;
    // Tasks start at once: each lane takes its first job as it is made.
    std::vector<QCoro::Task<>> lanes;
    const qsizetype width = std::min<qsizetype>(m_transfersInFlight, count);
    lanes.reserve(size_t(width));
    for (qsizetype i = 0; i < width; ++i)
        lanes.push_back(runLane(&queue, &job));
    for (QCoro::Task<> &lane : lanes)
        co_await lane;
    if (queue.stop)
        std::rethrow_exception(queue.stop);
}

QString SyncEngine::_normalizeRemotePath(const QString &remotePath)
{
    QString prefix = remotePath;
    prefix.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (prefix.startsWith(QLatin1Char('/')))
        prefix.remove(0, 1);
    if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('/')))
        prefix.append(QLatin1Char('/'));
    return prefix;
}

RemoteObjectMap SyncEngine::_buildRemoteObjectMap(const QList<OssObject> &objects, const QString &prefix)
{
    RemoteObjectMap map;
    map.reserve(objects.size());
    for (const OssObject &object : objects) {
        const QString relativeKey =
            object.key.startsWith(prefix) ? object.key.mid(prefix.size()) : object.key;
        if (!relativeKey.isEmpty())
            map.insert(relativeKey, object);
    }
    return map;
}

QCoro::Task<UploadResult> SyncEngine::_doUpload(QString localPath, LocalFileMap localFiles,
                                                ProgressCallback onProgress, OssService *oss,
                                                RemoteObjectMap remoteObjects, QString prefix,
                                                QHash<QString, FileIdentity> identities,
                                                std::shared_ptr<const LocalFolder> root)
{
    const PathRules rules = PathRules::native();
    UploadResult result;
    // What to send is known before the first request, so progress can say
    // how far the pass has come.
    struct Send
    {
        QString relativePath;
        QString md5;
    };
    QList<Send> toSend;
    for (const auto &[relativePath, md5] : localFiles) {
        const OssObject *remote = remoteObjects.find(rules.toRelativeKey(relativePath));
        if (remote && remote->etag == md5)
            ++result.skipped;
        else
            toSend.append({relativePath, md5});
    }

    // Outcomes by place in the map: transfers end in any order, the log
    // lists failures in map order.
    QList<std::optional<QString>> failures(toSend.size());
    const int total = int(toSend.size());
    int done = 0;
    QString latest;
    QString rootError;
    if (!root && !toSend.isEmpty()) {
        try {
            root = LocalFolder::open(localPath);
        } catch (const KelvaneError &e) {
            rootError = e.text();
        }
    }
    QStringList wrongDigests;
    co_await runJobs(toSend.size(), [&](qsizetype i) -> QCoro::Task<> {
        throwIfCancelled();
        const Send &send = toSend.at(i);
        latest = send.relativePath;
        report(onProgress, {SyncProgress::Phase::uploading, done, total, latest});
        const QString path = rules.joinLocal(localPath, send.relativePath);
        try {
            if (!root)
                throw KelvaneError(rootError);
            // Through the folder the scan held, and only the file it read.
            LocalFile file = root->openFile(send.relativePath);
            const auto scanned = identities.constFind(send.relativePath);
            if (scanned != identities.cend() && file.identity != *scanned)
                throw KelvaneError(QStringLiteral("The file changed after the scan; the next run uploads it"));
            std::unique_ptr<QFile> opened = file.intoQFile(path);
            const QString key = prefix + rules.toRelativeKey(send.relativePath);
            co_await oss->uploadFile(path, std::move(opened), key, send.md5);
        } catch (const std::exception &e) {
            throwIfCancelled();
            failures[i] = FailureHints::logText(e);
            if (isRefusedDigest(e))
                wrongDigests.append(send.relativePath);
        }
        ++done;
        report(onProgress, {SyncProgress::Phase::uploading, done, total, latest});
    });
    // A digest the service refused came from the cache and is wrong: the
    // next run reads the file again instead of failing on it for ever.
    if (!wrongDigests.isEmpty() && !m_digestCacheFolder.isEmpty()) {
        const QString cacheFile = DigestCache::fileFor(m_digestCacheFolder, localPath);
        const bool forgotten =
            co_await QtConcurrent::run(m_pool.get(), &forgetDigests, cacheFile, localPath, wrongDigests);
        if (!forgotten)
            qCWarning(lcSync) << "cannot drop the refused digests of" << wrongDigests << "from" << cacheFile;
    }

    for (qsizetype i = 0; i < toSend.size(); ++i) {
        const QString &relativePath = toSend.at(i).relativePath;
        if (failures.at(i)) {
            result.errors.append(QStringLiteral("上传失败 ") + relativePath + QStringLiteral(": ") + *failures.at(i));
            result.outcome.failed.insert(relativePath);
        } else {
            ++result.uploaded;
            result.outcome.uploaded.insert(relativePath);
        }
    }
    co_return result;
}

QHash<QString, QStringList> SyncEngine::collidingKeys(const RemoteObjectMap &remoteObjects,
                                                      const QString &localPath,
                                                      std::shared_ptr<const LocalFolder> *root) const
{
    const PathRules rules = PathRules::native();
    const auto groupBy = [&](bool ignoresCase) {
        QHash<QString, QStringList> byFile;
        for (const auto &[relativeKey, object] : remoteObjects) {
            if (!rules.isFolderMarker(relativeKey) && !rules.downloadRefusal(relativeKey))
                byFile[rules.localFileKey(relativeKey, ignoresCase)].append(relativeKey);
        }
        return byFile;
    };
    QHash<QString, QStringList> byFile = groupBy(false);
    // Keys alike but for case collide only where the file system ignores
    // case, which only the file system can tell: asked when it matters.
    const QHash<QString, QStringList> folded = groupBy(true);
    if (folded.size() < byFile.size()) {
        if (!*root)
            *root = openOrMakeFolder(localPath);
        if ((*root)->ignoresCase())
            byFile = folded;
    }
    QHash<QString, QStringList> colliding;
    for (const QStringList &keys : std::as_const(byFile)) {
        if (keys.size() < 2)
            continue;
        for (const QString &key : keys) {
            QStringList others = keys;
            others.removeOne(key);
            colliding.insert(key, others);
        }
    }
    return colliding;
}

QCoro::Task<DownloadResult> SyncEngine::_doDownload(QString localPath, LocalFileMap localFiles,
                                                    ProgressCallback onProgress, OssService *oss,
                                                    RemoteObjectMap remoteObjects, QString prefix,
                                                    bool skipExisting, UploadOutcome uploads,
                                                    QHash<QString, FileIdentity> identities,
                                                    std::shared_ptr<const LocalFolder> root)
{
    const PathRules rules = PathRules::native();
    DownloadResult result;
    QString rootError;
    QHash<QString, QStringList> colliding;
    try {
        colliding = collidingKeys(remoteObjects, localPath, &root);
    } catch (const KelvaneError &e) {
        rootError = e.text();
    }
    // One step per object to act on, in listing order: a refusal is an error
    // line where the object stands, the rest are downloads.
    struct Step
    {
        QString relativeKey;
        QString refusal;
    };
    QList<Step> steps;
    int downloads = 0;
    for (const auto &[relativeKey, object] : remoteObjects) {
        // A folder marker of another tool names a folder, not a file.
        if (rules.isFolderMarker(relativeKey))
            continue;
        if (const auto refusal = rules.downloadRefusal(relativeKey)) {
            steps.append({relativeKey, *refusal});
            continue;
        }
        // None of the keys that would write one file is downloaded: whichever
        // came last would silently take the others' place.
        if (const auto others = colliding.constFind(relativeKey); others != colliding.cend()) {
            steps.append({relativeKey, QStringLiteral("Refused: the key names the same local file as %1, so "
                                                      "none of them is downloaded")
                                           .arg(quoted(*others))});
            continue;
        }
        const QString relativePath = rules.toLocalRelativePath(relativeKey);
        if (skipExisting && uploads.failed.contains(relativePath))
            continue;
        const QString *md5 = localFiles.find(relativePath);
        // A file this run has just uploaded holds what its object now holds,
        // whatever the listing taken before said.
        if ((md5 && *md5 == object.etag) || (skipExisting && uploads.uploaded.contains(relativePath))) {
            ++result.skipped;
            continue;
        }
        steps.append({relativeKey, {}});
        ++downloads;
    }

    // Outcomes by place in the listing: downloads end in any order, the
    // log lists failures in listing order.
    QList<std::optional<QString>> failures(steps.size());
    int done = 0;
    QString latest;
    const PartialRecord record(m_digestCacheFolder, localPath);
    co_await runJobs(steps.size(), [&](qsizetype i) -> QCoro::Task<> {
        throwIfCancelled();
        const Step &step = steps.at(i);
        if (!step.refusal.isEmpty()) {
            failures[i] = step.refusal;
            co_return;
        }
        const QString &relativeKey = step.relativeKey;
        const QString relativePath = rules.toLocalRelativePath(relativeKey);
        latest = relativeKey;
        report(onProgress, {SyncProgress::Phase::downloading, done, downloads, latest});
        try {
            // The first download of a task whose folder is not there yet
            // makes it; the lanes share it.
            if (!root && rootError.isEmpty()) {
                try {
                    root = openOrMakeFolder(localPath);
                } catch (const KelvaneError &e) {
                    rootError = e.text();
                }
            }
            if (!root)
                throw KelvaneError(rootError);
            // Judged when its turn comes (each try anew), and again as it
            // lands: the folder may have changed meanwhile.
            const TargetExpectation expected = expectationFor(relativePath, localFiles, identities);
            // Named, not a temporary inside co_await: GCC 12 destroys such a
            // temporary twice.
            std::function<std::unique_ptr<BodySink>()> sinkForTry = [&]() -> std::unique_ptr<BodySink> {
                return std::make_unique<DownloadTargetSink>(root, relativePath, expected, record);
            };
            const QString key = prefix + relativeKey;
            co_await oss->downloadFile(key, std::move(sinkForTry));
        } catch (const std::exception &e) {
            throwIfCancelled();
            failures[i] = FailureHints::logText(e);
        }
        ++done;
        report(onProgress, {SyncProgress::Phase::downloading, done, downloads, latest});
    });

    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (failures.at(i))
            result.errors.append(QStringLiteral("下载失败 ") + steps.at(i).relativeKey + QStringLiteral(": ") +
                                 *failures.at(i));
        else
            ++result.downloaded;
    }
    co_return result;
}
