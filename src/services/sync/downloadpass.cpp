#include "services/sync/downloadpass.h"

#include "services/files/downloadtarget.h"
#include "services/files/localfolder.h"
#include "services/files/partialrecord.h"
#include "services/oss/failurehints.h"
#include "services/sync/pathrules.h"
#include "services/sync/syncengine.h"
#include "services/sync/transferlanes.h"
#include "utils/error.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Partial files kept for a later run whose targets this download pass did
// not download (the object is gone, or the file is now equal to it): no
// run would ever continue them.
void dropUnusedPartials(const std::shared_ptr<const LocalFolder> &root, const PartialRecord &record,
                        const QSet<QString> &targets)
{
    for (const PartialRecord::Kept &kept : record.kept()) {
        if (targets.contains(kept.target) || PartialRecord::isInUse(kept.token))
            continue;
        const qsizetype cut = kept.target.lastIndexOf(QDir::separator());
        const QString partial =
            (cut < 0 ? QString() : kept.target.left(cut + 1)) + PartialRecord::nameFor(kept.token);
        if (root->removeFile(partial))
            qCInfo(lcSync) << "removed the partial download" << root->pathOf(partial) << "no run needs";
        record.remove(kept.token);
    }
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

// One object a download pass acts on, in listing order: a refusal is an
// error line where the object stands, the rest are downloads.
struct DownloadStep
{
    QString relativeKey;
    QString refusal;
    QString etag;
    qint64 size = -1;
    bool md5Etag = false;
    QString type;
};

// A download pass as it goes: what it decided before the first request,
// then each step's outcome by place in the listing.
struct DownloadWork
{
    DownloadResult result; // the skipped objects so far
    QList<DownloadStep> steps;
    int downloads = 0;
    HeldFolder folder; // opened when only the file system could tell of collisions
    QString rootError;
    std::exception_ptr failure; // nothing could be decided
    QList<std::optional<QString>> failures;
    // Nothing for a body that no digest checked: the two sides are not
    // known to agree.
    QList<std::optional<BaselineEntry>> landed;
};

// What the pass does with one object; false when it is skipped or left.
bool planOne(DownloadWork &work, const QString &relativeKey, const OssObject &object,
             const QHash<QString, QStringList> &colliding, const SyncRun &run)
{
    const PathRules rules = PathRules::native();
    // A folder marker of another tool names a folder, not a file.
    if (rules.isFolderMarker(relativeKey))
        return false;
    if (const auto refusal = rules.downloadRefusal(relativeKey)) {
        work.steps.append({relativeKey, *refusal});
        return false;
    }
    // None of the keys that would write one file is downloaded: whichever
    // came last would silently take the others' place.
    if (const auto others = colliding.constFind(relativeKey); others != colliding.cend()) {
        work.steps.append({relativeKey, QStringLiteral("Refused: the key names the same local file as %1, "
                                                       "so none of them is downloaded")
                                            .arg(quoted(*others))});
        return false;
    }
    const QString relativePath = rules.toLocalRelativePath(relativeKey);
    if (run.twoWay() && run.uploads.failed.contains(relativePath))
        return false;
    // The plan speaks of a file and the object of its own key only.
    const bool planned = rules.toRelativeKey(relativePath) == relativeKey;
    if (planned && run.plan.notDownloaded.contains(relativePath))
        return false;
    DownloadResult &result = work.result;
    if (planned && run.plan.settled.contains(relativePath)) {
        ++result.skipped;
        return false;
    }
    const QString *md5 = run.localFiles().find(relativePath);
    if (const std::optional<QString> failure = run.identity.failure(relativeKey); md5 && failure) {
        work.steps.append({relativeKey, *failure});
        return false;
    }
    if (md5 && run.identity.equal(relativePath, relativeKey, *md5, object)) {
        ++result.skipped;
        BaselineEntry entry{*md5, run.identities().value(relativePath), object.etag};
        if (!run.identity.recorded(relativePath, entry))
            result.agreed.append({relativePath, std::move(entry)});
        return false;
    }
    // A file this run has just uploaded holds what its object now holds,
    // whatever the listing taken before said.
    if (run.twoWay() && run.uploads.uploaded.contains(relativePath)) {
        ++result.skipped;
        return false;
    }
    work.steps.append(
        {relativeKey, {}, object.etag, object.size, isContentMd5Etag(object.etag, object.type), object.type});
    return true;
}

// Runs on a worker thread while the run's coroutine waits for it: the run
// is only read.
DownloadWork planDownloads(const SyncRun *run, HeldFolder folder)
{
    DownloadWork work;
    QHash<QString, QStringList> colliding;
    try {
        try {
            colliding = collidingKeys(run->remoteObjects, &folder);
        } catch (const KelvaneError &e) {
            work.rootError = e.text();
        }
    } catch (...) {
        work.failure = std::current_exception();
        return work;
    }
    work.folder = std::move(folder);
    for (const auto &[relativeKey, object] : run->remoteObjects) {
        if (planOne(work, relativeKey, object, colliding, *run))
            ++work.downloads;
    }
    // Room for every step's outcome, made here rather than on the
    // user-interface thread.
    work.failures.resize(work.steps.size());
    work.landed.resize(work.steps.size());
    return work;
}

// The pass's result from its outcomes: failures in listing order. Partial
// files kept for a later run that no step of this pass wanted go.
DownloadResult finishDownloads(DownloadWork work, std::shared_ptr<const LocalFolder> root,
                               const PartialRecord &record)
{
    const PathRules rules = PathRules::native();
    DownloadResult result = std::move(work.result);
    const QList<DownloadStep> &steps = work.steps;
    if (root && record.keepsRecord()) {
        QSet<QString> targets;
        for (const DownloadStep &step : steps) {
            if (step.refusal.isEmpty())
                targets.insert(rules.toLocalRelativePath(step.relativeKey));
        }
        dropUnusedPartials(root, record, targets);
    }
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (work.failures.at(i)) {
            result.errors.append(QStringLiteral("下载失败 ") + PathRules::oneLine(steps.at(i).relativeKey) +
                                 QStringLiteral(": ") + *work.failures.at(i));
        } else {
            ++result.downloaded;
            if (work.landed.at(i))
                result.agreed.append(
                    {rules.toLocalRelativePath(steps.at(i).relativeKey), *work.landed.at(i)});
        }
    }
    return result;
}

// One download pass over a run: its transfers go through the run's lanes.
class DownloadPass
{
public:
    explicit DownloadPass(SyncRun &run)
        : m_run(run), m_record(run.services.digestCacheFolder, run.task.localPath)
    {
    }

    QCoro::Task<DownloadResult> run();

private:
    QCoro::Task<> fetchOne(qsizetype i);
    void report() const
    {
        m_run.report({SyncProgress::Phase::Downloading, m_done, m_work.downloads, m_latest});
    }

    SyncRun &m_run;
    const PathRules m_rules = PathRules::native();
    const PartialRecord m_record;
    DownloadWork m_work;
    int m_done = 0;
    QString m_latest;
};

QCoro::Task<DownloadResult> DownloadPass::run()
{
    // Over a big listing the steps are sorted out off the user-interface
    // thread.
    const SyncRun *run = &m_run;
    m_work = co_await QtConcurrent::run(m_run.pool(), &planDownloads, run, m_run.folder);
    if (m_work.failure)
        std::rethrow_exception(m_work.failure);
    m_run.folder.root = m_work.folder.root;
    co_await runJobs(m_run.lanes(), m_work.steps.size(), [this](qsizetype i) { return fetchOne(i); });
    DownloadResult finished = co_await QtConcurrent::run(m_run.pool(), &finishDownloads, std::move(m_work),
                                                         m_run.folder.root, m_record);
    co_return finished;
}

QCoro::Task<> DownloadPass::fetchOne(qsizetype i)
{
    m_run.throwIfCancelled();
    const DownloadStep &step = m_work.steps.at(i);
    if (!step.refusal.isEmpty()) {
        m_work.failures[i] = step.refusal;
        co_return;
    }
    const QString &relativeKey = step.relativeKey;
    const QString relativePath = m_rules.toLocalRelativePath(relativeKey);
    m_latest = relativeKey;
    report();
    try {
        // The first download of a task whose folder is not there yet
        // makes it; the lanes share it.
        if (!m_run.folder.root && m_work.rootError.isEmpty()) {
            try {
                m_run.folder.openOrMake();
            } catch (const KelvaneError &e) {
                m_work.rootError = e.text();
            }
        }
        if (!m_run.folder.root)
            throw KelvaneError(m_work.rootError);
        // Judged when its turn comes (each try anew), and again as it
        // lands: the folder may have changed meanwhile.
        const TargetExpectation expected =
            expectationFor(relativePath, m_run.localFiles(), m_run.identities());
        LandedFile landedFile;
        // Named, not a temporary inside co_await: GCC 12 destroys such a
        // temporary twice.
        const QString key = m_run.prefix + relativeKey;
        std::optional<std::pair<QString, QString>> continuable;
        if (step.size >= SyncEngine::kContinuableDownloadBytes)
            continuable = std::pair(key, step.etag);
        const ListedVersion listed{step.etag, step.type, step.size};
        const std::shared_ptr<const LocalFolder> root = m_run.folder.root;
        std::function<std::unique_ptr<BodySink>()> sinkForTry = [&]() -> std::unique_ptr<BodySink> {
            return std::make_unique<DownloadTargetSink>(root, relativePath, expected, m_record, &landedFile,
                                                        continuable, listed);
        };
        co_await m_run.oss->downloadFile(key, std::move(sinkForTry));
        // A body only its size vouched for is in place, but the next
        // run compares it anew rather than take it for the object's.
        if (landedFile.verified)
            m_work.landed[i] = BaselineEntry{landedFile.md5, landedFile.identity, step.etag};
        // An MD5 for ETag tells all a later run needs.
        if (landedFile.crc64 && !step.md5Etag)
            m_work.result.learned.insert(relativeKey, {step.etag, landedFile.crc64});
    } catch (const std::exception &e) {
        m_run.throwIfCancelled();
        m_work.failures[i] = FailureHints::logText(e);
    }
    ++m_done;
    report();
}

} // namespace

QHash<QString, QStringList> collidingKeys(const RemoteObjectMap &remoteObjects, HeldFolder *folder)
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
        if (!folder->root)
            folder->openOrMake();
        if (folder->root->ignoresCase())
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

QCoro::Task<DownloadResult> downloadPass(SyncRun &run)
{
    DownloadPass pass(run);
    DownloadResult result = co_await pass.run();
    co_return result;
}
