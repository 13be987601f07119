#include "services/sync/uploadpass.h"

#include "services/files/localfolder.h"
#include "services/oss/failurehints.h"
#include "services/sync/multipartrecord.h"
#include "services/sync/pathrules.h"
#include "services/sync/runrecord.h"
#include "services/sync/transferlanes.h"
#include "utils/error.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The service refused an upload whose body did not match the digest it
// was sent with: the digest, taken from the cache, was wrong.
bool isRefusedDigest(const std::exception &error)
{
    const auto *oss = dynamic_cast<const OssError *>(&error);
    return oss && oss->failure().code == QLatin1String("InvalidDigest");
}

// One file an upload pass sends.
struct UploadSend
{
    QString relativePath;
    QString md5;
    // Another client's version is never replaced unseen: a key the listing
    // did not show must still be free, a listed one still that version.
    UploadGuard guard;
};

// An upload pass as it goes: what it decided before the first request,
// then each transfer's outcome by place in the map.
struct UploadWork
{
    UploadResult result; // the skipped files so far
    // Paths whose object could not be compared: failed files, left alone.
    QList<std::pair<QString, QString>> uncompared;
    QList<UploadSend> toSend;
    QHash<QString, WantedUpload> wanted; // the files that go up in parts
    QList<std::optional<QString>> failures;
    QList<OssUploaded> answers;
    QList<bool> inParts;
};

UploadWork planUploads(LocalFileMap localFiles, RemoteObjectMap remoteObjects,
                       const QHash<QString, FileIdentity> &identities, TwoWayPlan plan,
                       const ObjectIdentity &identity, const QString &prefix, qint64 partsThreshold)
{
    const PathRules rules = PathRules::native();
    UploadWork work;
    UploadResult &result = work.result;
    for (const auto &[relativePath, md5] : localFiles) {
        if (plan.settled.contains(relativePath)) {
            ++result.skipped;
            continue;
        }
        if (plan.notUploaded.contains(relativePath))
            continue;
        const QString relativeKey = rules.toRelativeKey(relativePath);
        const OssObject *remote = remoteObjects.find(relativeKey);
        if (const std::optional<QString> failure = identity.failure(relativeKey); remote && failure) {
            work.uncompared.append({relativePath, *failure});
            continue;
        }
        if (remote && identity.equal(relativePath, relativeKey, md5, *remote)) {
            ++result.skipped;
            // A settled folder of many thousand files keeps no second list
            // of what the baseline already says.
            BaselineEntry entry{md5, identities.value(relativePath), remote->etag};
            if (!identity.recorded(relativePath, entry))
                result.agreed.append({relativePath, std::move(entry)});
        } else {
            work.toSend.append({relativePath, md5,
                                remote ? UploadGuard::listedVersion(remote->etag) : UploadGuard::newKey()});
        }
    }
    for (const UploadSend &send : std::as_const(work.toSend)) {
        const auto scanned = identities.constFind(send.relativePath);
        if (scanned != identities.cend() && scanned->size >= partsThreshold)
            work.wanted.insert(send.relativePath,
                               {prefix + rules.toRelativeKey(send.relativePath), send.md5, *scanned});
    }
    // Room for every transfer's outcome, made here rather than on the
    // user-interface thread: hundreds of thousands of them on a first run.
    work.failures.resize(work.toSend.size());
    work.answers.resize(work.toSend.size());
    work.inParts.resize(work.toSend.size(), false);
    return work;
}

// The pass's result from its outcomes: failures in map order.
UploadResult finishUploads(UploadWork work, QHash<QString, FileIdentity> identities)
{
    const PathRules rules = PathRules::native();
    UploadResult result = std::move(work.result);
    result.agreed.reserve(result.agreed.size() + work.toSend.size());
    for (const auto &[relativePath, failure] : std::as_const(work.uncompared)) {
        result.errors.append(QStringLiteral("上传失败 ") + relativePath + QStringLiteral(": ") + failure);
        result.outcome.failed.insert(relativePath);
    }
    for (qsizetype i = 0; i < work.toSend.size(); ++i) {
        const QString &relativePath = work.toSend.at(i).relativePath;
        if (work.failures.at(i)) {
            result.errors.append(QStringLiteral("上传失败 ") + relativePath + QStringLiteral(": ") +
                                 *work.failures.at(i));
            result.outcome.failed.insert(relativePath);
        } else {
            ++result.uploaded;
            result.outcome.uploaded.insert(relativePath);
            // The ETag the service answered; an object made by one
            // PutObject has the MD5 of its body for it.
            const QString &md5 = work.toSend.at(i).md5;
            const QString &etag = work.answers.at(i).etag.isEmpty() ? md5 : work.answers.at(i).etag;
            result.agreed.append({relativePath, {md5, identities.value(relativePath), etag}});
            // An object made of parts tells its content by its CRC-64 alone.
            if (work.inParts.at(i) && work.answers.at(i).crc64)
                result.learned.insert(rules.toRelativeKey(relativePath), {etag, work.answers.at(i).crc64});
        }
    }
    return result;
}

// One upload pass over a run: its transfers go through the run's lanes.
class UploadPass
{
public:
    explicit UploadPass(SyncRun &run) : m_run(run), m_slots(run.lanes()) {}

    QCoro::Task<UploadResult> run();

private:
    QCoro::Task<> sendOne(qsizetype i);
    QCoro::Task<> sendInParts(qsizetype i, const FileIdentity &identity);
    QCoro::Task<> sendWhole(qsizetype i, LocalFile file);
    QCoro::Task<> forgetWrongDigests();
    void report() const
    {
        m_run.report({SyncProgress::Phase::Uploading, m_done, int(m_work.toSend.size()), m_latest});
    }

    SyncRun &m_run;
    const PathRules m_rules = PathRules::native();
    UploadWork m_work;
    QString m_rootError;
    QHash<QString, MultipartEntry> m_resumable;
    RequestSlots m_slots;
    QStringList m_wrongDigests;
    int m_done = 0;
    QString m_latest;
};

QCoro::Task<UploadResult> UploadPass::run()
{
    // What to send is known before the first request, so progress can say
    // how far the pass has come; over a big folder it is sorted out off the
    // user-interface thread.
    m_work = co_await QtConcurrent::run(m_run.pool(), &planUploads, m_run.localFiles(), m_run.remoteObjects,
                                        m_run.identities(), m_run.plan, m_run.identity, m_run.prefix,
                                        m_run.multipart().threshold);
    if (!m_run.folder.root && !m_work.toSend.isEmpty()) {
        try {
            m_run.folder.open();
        } catch (const KelvaneError &e) {
            m_rootError = e.text();
        }
    }
    // Uploads in parts of earlier runs: continued where their file is still
    // the version they began with, aborted where they are no longer wanted.
    const RunServices &services = m_run.services;
    m_resumable = co_await takeOverRecordedUploads(
        m_run.oss, services.pool, services.cancellation, services.digestCacheFolder, m_run.cacheFile,
        m_run.task.localPath, m_run.remote, m_work.wanted, services.multipart, m_run.journal, m_run.prefix);
    co_await runJobs(m_run.lanes(), m_work.toSend.size(), [this](qsizetype i) { return sendOne(i); });
    co_await forgetWrongDigests();
    UploadResult result =
        co_await QtConcurrent::run(m_run.pool(), &finishUploads, std::move(m_work), m_run.identities());
    co_return result;
}

QCoro::Task<> UploadPass::sendOne(qsizetype i)
{
    m_run.throwIfCancelled();
    const UploadSend &send = m_work.toSend.at(i);
    m_latest = send.relativePath;
    report();
    try {
        if (!m_run.folder.root)
            throw KelvaneError(m_rootError);
        // Through the folder the scan held, and only the file it read.
        LocalFile file = m_run.folder.root->openFile(send.relativePath);
        const auto scanned = m_run.identities().constFind(send.relativePath);
        if (scanned != m_run.identities().cend() && file.identity != *scanned)
            throw KelvaneError(QStringLiteral("The file changed after the scan; the next run uploads it"));
        if (file.identity.size >= m_run.multipart().threshold) {
            const FileIdentity identity = file.identity;
            file = LocalFile();
            co_await sendInParts(i, identity);
        } else {
            co_await sendWhole(i, std::move(file));
        }
    } catch (const std::exception &e) {
        m_run.throwIfCancelled();
        m_work.failures[i] = FailureHints::logText(e);
        if (isRefusedDigest(e) || dynamic_cast<const ContentMismatch *>(&e))
            m_wrongDigests.append(send.relativePath);
    }
    ++m_done;
    report();
}

QCoro::Task<> UploadPass::sendInParts(qsizetype i, const FileIdentity &identity)
{
    const UploadSend &send = m_work.toSend.at(i);
    const RunServices &services = m_run.services;
    m_work.inParts[i] = true;
    MultipartJob job;
    job.oss = m_run.oss;
    job.root = m_run.folder.root;
    job.relativePath = send.relativePath;
    job.key = m_run.prefix + m_rules.toRelativeKey(send.relativePath);
    job.guard = send.guard;
    job.md5 = send.md5;
    job.crc64 = m_run.identity.fileCrc(send.relativePath);
    job.identity = identity;
    job.settings = services.multipart;
    job.slots = &m_slots;
    job.pool = services.pool;
    job.cancellation = services.cancellation;
    job.cacheFile = m_run.cacheFile;
    job.taskFolder = m_run.task.localPath;
    job.remote = m_run.remote;
    job.journal = m_run.journal;
    job.onPart = [this, total = int(m_work.toSend.size()), relativePath = send.relativePath] {
        m_run.report({SyncProgress::Phase::Uploading, m_done, total, relativePath});
    };
    std::optional<MultipartEntry> resume;
    if (const auto entry = m_resumable.constFind(send.relativePath); entry != m_resumable.cend())
        resume = *entry;
    m_work.answers[i] = co_await uploadInParts(std::move(job), std::move(resume));
}

QCoro::Task<> UploadPass::sendWhole(qsizetype i, LocalFile file)
{
    const UploadSend &send = m_work.toSend.at(i);
    const QString path = m_rules.joinLocal(m_run.task.localPath, send.relativePath);
    const QString key = m_run.prefix + m_rules.toRelativeKey(send.relativePath);
    std::unique_ptr<QFile> opened = file.intoQFile(path);
    co_await m_slots.acquire();
    const RequestSlots::Held slot(&m_slots);
    m_run.throwIfCancelled();
    OssUploaded &answer = m_work.answers[i];
    answer = co_await m_run.oss->uploadFile(path, std::move(opened), key, send.md5, send.guard);
    // The ETag of a small file is its MD5: one text for both.
    if (answer.etag == send.md5)
        answer.etag = send.md5;
}

// A digest the service refused came from the cache and is wrong: the next
// run reads the file again instead of failing on it for ever.
QCoro::Task<> UploadPass::forgetWrongDigests()
{
    if (m_wrongDigests.isEmpty() || m_run.cacheFile.isEmpty())
        co_return;
    const bool forgotten = co_await QtConcurrent::run(m_run.pool(), &forgetDigests, m_run.cacheFile,
                                                      m_run.task.localPath, m_wrongDigests);
    if (!forgotten)
        qCWarning(lcSync) << "cannot drop the refused digests of" << m_wrongDigests << "from"
                          << m_run.cacheFile;
}

} // namespace

QCoro::Task<UploadResult> uploadPass(SyncRun &run)
{
    UploadPass pass(run);
    UploadResult result = co_await pass.run();
    co_return result;
}
