#include "services/sync/syncengine.h"

#include "services/files/localfolder.h"
#include "services/files/partialrecord.h"
#include "services/oss/failurehints.h"
#include "services/sync/conflictpass.h"
#include "services/sync/downloadpass.h"
#include "services/sync/pathrules.h"
#include "services/sync/remotemap.h"
#include "services/sync/runlog.h"
#include "services/sync/runrecord.h"
#include "services/sync/scanpass.h"
#include "services/sync/twowayplan.h"
#include "services/sync/uploadpass.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

bool folderInPlace(const std::shared_ptr<const LocalFolder> &root)
{
    return root->isInPlace();
}

// The maps a run held until its end, handed to a worker thread to be freed.
struct RunLeftovers
{
    HeldFolder folder;
    LocalScan scan;
    RemoteObjectMap remoteObjects;
    ObjectIdentity identity;
    TwoWayPlan plan;
    UploadOutcome uploads;
    QList<std::pair<QString, BaselineEntry>> agreed;
    // They keep a copy of what they loaded.
    RecordLoading loading;
};

void letGo(RunLeftovers leftovers)
{
    // The root folder's handle may be the last one: closing it is as
    // harmless here as anywhere.
    leftovers = RunLeftovers();
}

// The passes of one run in their order, summed up in tally; tally.notes
// and tally.errors keep what they have when a phase throws.
QCoro::Task<> runPasses(SyncRun &run, RunTally &tally)
{
    const SyncDirection direction = run.task.syncDirection;
    run.report(SyncProgress::scanning());
    co_await scanFolder(run, direction != SyncDirection::Upload);
    const bool scanHeldFolder = bool(run.folder.root);
    // The baseline loads while the bucket is listed.
    RecordLoading loading = startLoadingRecord(run);
    run.report(SyncProgress::listing());
    run.throwIfCancelled();
    // A file another program holds open is left alone on both sides, and
    // read again next run.
    for (const QString &path : std::as_const(run.scan.busy))
        tally.notes.append(path + QStringLiteral(": ") + LocalScanner::busyText());
    co_await listRemoteObjects(run);
    co_await finishLoadingRecord(run, loading);
    co_await headUnknownObjects(run);
    tally.learned = run.identity.learned();

    // A two-way run is the upload pass, then the download pass with the
    // same maps, which leaves alone what failed to upload, then the
    // conflicts; the baseline says beforehand which way each path goes.
    if (run.twoWay() && !run.localFiles().isEmpty())
        co_await planTwoWayRun(run);
    if (direction != SyncDirection::Download) {
        // A name no key can hold is one failed file; the rest go on.
        for (const UnnamableEntry &entry : std::as_const(run.scan.unnamable))
            tally.errors.append(QStringLiteral("上传失败 ") + PathRules::oneLine(entry.relativePath) +
                                QStringLiteral(": ") + entry.reason);
        UploadResult up = co_await uploadPass(run);
        run.uploads = std::move(up.outcome);
        tally.add(std::move(up));
    }
    if (direction != SyncDirection::Upload) {
        DownloadResult down = co_await downloadPass(run);
        tally.add(std::move(down));
    }
    if (!run.plan.conflicts.isEmpty()) {
        ConflictResult settled = co_await conflictPass(run);
        tally.add(std::move(settled));
    }
    // A folder deleted or moved while the run went on makes every later
    // access fail with a cause of its own (a file "changed", one not
    // found) or land elsewhere: the first line says what happened.
    bool inPlace = true;
    if (scanHeldFolder)
        inPlace = co_await QtConcurrent::run(run.pool(), &folderInPlace, run.folder.root);
    if (!inPlace)
        tally.errors.prepend(QStringLiteral("同步失败: ") + LocalFolder::goneDuringRunText());
    // What the run leaves for the next one is sorted out and written off
    // the user-interface thread, and the maps are let go there too:
    // freeing a few hundred thousand entries takes it as long as building
    // them.
    co_await writeRecord(run, tally);
    // Named, not a temporary inside the co_await: GCC 12 destroys such a
    // temporary twice.
    RunLeftovers leftovers{std::move(run.folder),   std::move(run.scan), std::move(run.remoteObjects),
                           std::move(run.identity), std::move(run.plan), std::move(run.uploads),
                           std::move(tally.agreed), std::move(loading)};
    co_await QtConcurrent::run(run.pool(), &letGo, std::move(leftovers));
}

// A task of one folder alone, for the passes called on their own.
SyncTask taskOf(const QString &localPath, SyncDirection direction)
{
    SyncTask task;
    task.localPath = localPath;
    task.syncDirection = direction;
    return task;
}

// What the caller of a pass on its own hands it, into the run.
void hold(SyncRun &run, std::shared_ptr<const LocalFolder> root, LocalFileMap localFiles,
          QHash<QString, FileIdentity> identities, RemoteObjectMap remoteObjects, ObjectIdentity identity)
{
    run.folder.root = std::move(root);
    run.scan.files = std::move(localFiles);
    run.scan.identities = std::move(identities);
    run.remoteObjects = std::move(remoteObjects);
    run.identity = std::move(identity);
}

} // namespace

SyncEngine::SyncEngine(QNetworkAccessManager *network)
    : m_network(network), m_digestCacheFolder(defaultDigestCacheFolder()),
      m_journalFolder(defaultUploadJournalFolder()), m_pool(std::make_unique<QThreadPool>()),
      m_scanner(m_pool.get())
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

QString SyncEngine::defaultUploadJournalFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QCoro::Task<> SyncEngine::forgetDigestsExcept(QStringList taskFolders)
{
    if (m_digestCacheFolder.isEmpty())
        co_return;
    const int removed = co_await QtConcurrent::run(&pruneCaches, m_digestCacheFolder, taskFolders);
    if (removed > 0)
        qCInfo(lcSync) << "removed the kept digests of" << removed << "folders no task syncs";
}

RunServices SyncEngine::runServices()
{
    RunServices services;
    services.pool = m_pool.get();
    services.cancellation = &m_cancellation;
    services.scanner = &m_scanner;
    services.transfersInFlight = m_transfersInFlight;
    services.multipart = m_multipart;
    services.digestCacheFolder = m_digestCacheFolder;
    services.journalFolder = m_journalFolder;
    return services;
}

QCoro::Task<SyncLog> SyncEngine::runSync(AccountModel account, BucketConfig bucketConfig,
                                         ProgressCallback onProgress, SyncTask task)
{
    const LocalDateTime startedAt = LocalDateTime::now();
    QElapsedTimer clock;
    clock.start();
    qCDebug(lcSync) << "run of task" << task.id << "started";

    RunTally tally;
    // What stopped the run as a whole, as its log line says it.
    QString failure;
    try {
        OssService oss(account, bucketConfig, m_network, &m_cancellation);
        SyncRun run(runServices(), &oss, task, _normalizeRemotePath(task.remotePath), std::move(onProgress));
        run.account = std::move(account);
        co_await runPasses(run, tally);
    } catch (const SyncCancelled &) {
        qCDebug(lcSync) << "run of task" << task.id << "stopped";
        throw;
    } catch (const std::exception &e) {
        if (m_cancellation.isCancelled())
            throw SyncCancelled();
        failure = QStringLiteral("同步失败: ") + FailureHints::logText(e);
    } catch (...) {
        failure = QStringLiteral("同步失败: ") + QStringLiteral("未知错误");
    }
    SyncLog log = runLog(task, startedAt, clock.nsecsElapsed(), tally, failure);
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

QString SyncEngine::_buildMessage(int uploaded, int downloaded, int skipped, QStringList errors,
                                  const QStringList &notes, const QString &failure)
{
    return runMessage(uploaded, downloaded, skipped, std::move(errors), notes, failure);
}

QCoro::Task<LocalFileMap> SyncEngine::_scanLocalFiles(QString localPath)
{
    SyncRun run(runServices(), nullptr, taskOf(localPath, SyncDirection::Upload), {}, {});
    co_await scanFolder(run);
    co_return run.scan.files;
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
    return remoteObjectMapOf(objects, prefix);
}

QCoro::Task<UploadResult> SyncEngine::_doUpload(QString localPath, LocalFileMap localFiles,
                                                ProgressCallback onProgress, OssService *oss,
                                                RemoteObjectMap remoteObjects, QString prefix,
                                                QHash<QString, FileIdentity> identities,
                                                std::shared_ptr<const LocalFolder> root, TwoWayPlan plan,
                                                ObjectIdentity identity)
{
    SyncRun run(runServices(), oss, taskOf(localPath, SyncDirection::Upload), std::move(prefix),
                std::move(onProgress));
    hold(run, std::move(root), std::move(localFiles), std::move(identities), std::move(remoteObjects),
         std::move(identity));
    run.plan = std::move(plan);
    UploadResult result = co_await uploadPass(run);
    co_return result;
}

QCoro::Task<DownloadResult>
SyncEngine::_doDownload(QString localPath, LocalFileMap localFiles, ProgressCallback onProgress,
                        OssService *oss, RemoteObjectMap remoteObjects, QString prefix, bool skipExisting,
                        UploadOutcome uploads, QHash<QString, FileIdentity> identities,
                        std::shared_ptr<const LocalFolder> root, TwoWayPlan plan, ObjectIdentity identity)
{
    // What skipExisting asks for is what a two-way run's download pass does.
    const SyncDirection direction = skipExisting ? SyncDirection::Bidirectional : SyncDirection::Download;
    SyncRun run(runServices(), oss, taskOf(localPath, direction), std::move(prefix), std::move(onProgress));
    hold(run, std::move(root), std::move(localFiles), std::move(identities), std::move(remoteObjects),
         std::move(identity));
    run.uploads = std::move(uploads);
    run.plan = std::move(plan);
    DownloadResult result = co_await downloadPass(run);
    co_return result;
}

TwoWayPlan SyncEngine::_planTwoWay(const LocalFileMap &localFiles,
                                   const QHash<QString, FileIdentity> &identities,
                                   const RemoteObjectMap &remoteObjects,
                                   const QHash<QString, BaselineEntry> &baseline,
                                   const QSet<QString> &refused, const ObjectIdentity &identity)
{
    return planTwoWay(localFiles, identities, remoteObjects, baseline, refused, identity);
}

QCoro::Task<ConflictResult>
SyncEngine::_settleConflicts(QList<TwoWayConflict> conflicts, LocalFileMap localFiles,
                             ProgressCallback onProgress, OssService *oss, RemoteObjectMap remoteObjects,
                             QString prefix, QHash<QString, FileIdentity> identities,
                             std::shared_ptr<const LocalFolder> root, ObjectIdentity identity)
{
    const QString localPath = root ? root->path() : QString();
    SyncRun run(runServices(), oss, taskOf(localPath, SyncDirection::Bidirectional), std::move(prefix),
                std::move(onProgress));
    run.plan.conflicts = std::move(conflicts);
    hold(run, std::move(root), std::move(localFiles), std::move(identities), std::move(remoteObjects),
         std::move(identity));
    ConflictResult result = co_await conflictPass(run);
    co_return result;
}
