#include "services/sync/conflictpass.h"

#include "services/files/downloadtarget.h"
#include "services/files/localfolder.h"
#include "services/files/partialrecord.h"
#include "services/sync/pathrules.h"
#include "services/sync/transferlanes.h"
#include "utils/error.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Uploads one file of a settled conflict while it is still the version
// expected: in parts from the threshold on, but not kept for a later run,
// which settles the conflict anew.
QCoro::Task<OssUploaded> uploadSettled(MultipartJob job)
{
    LocalFile file = job.root->openFile(job.relativePath);
    if (file.identity != job.identity)
        throw KelvaneError(DownloadTarget::changedText());
    OssUploaded uploaded;
    if (file.identity.size < job.settings.threshold) {
        const QString path = job.root->pathOf(job.relativePath);
        std::unique_ptr<QFile> opened = file.intoQFile(path);
        uploaded = co_await job.oss->uploadFile(path, std::move(opened), job.key, job.md5, job.guard);
    } else {
        file = LocalFile();
        uploaded = co_await uploadInParts(std::move(job), std::nullopt);
    }
    co_return uploaded;
}

// The ETag the service answered; an object made by one PutObject has the
// MD5 of its body for it.
QString etagOf(const OssUploaded &uploaded, const QString &md5)
{
    return uploaded.etag.isEmpty() ? md5 : uploaded.etag;
}

// What copying a local file beside itself made.
struct LocalCopy
{
    FileIdentity identity; // of the copy
    QString error;
};

// Copies the file at from, as long as it is still the version of identity
// expected, to a new file at to, written as a download is: through held
// folders, never over anything that is there. Blocks on the disk.
LocalCopy copyLocalFile(const std::shared_ptr<const LocalFolder> &root, const QString &from,
                        const FileIdentity &expected, const QString &to, const PartialRecord &record,
                        const Cancellation::Flag &cancelled)
{
    try {
        const LocalFile source = root->openFile(from);
        if (source.identity != expected)
            throw KelvaneError(DownloadTarget::changedText());
        DownloadTarget target(root, to, TargetExpectation::absent(), record);
        QIODevice *body = target.open();
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        NativeFs::Error error;
        for (;;) {
            if (Cancellation::isSet(cancelled))
                throw SyncCancelled();
            const qint64 got = NativeFs::readSome(source.handle, buffer.data(), buffer.size(), &error);
            if (got < 0)
                throw KelvaneError(QStringLiteral("Cannot read %1: %2").arg(root->pathOf(from), error.text));
            if (got == 0)
                break;
            if (body->write(buffer.constData(), got) != got)
                throw KelvaneError(body->errorString());
        }
        // Written to while it was copied: the copy may match no version.
        const std::optional<NativeFs::Status> after = NativeFs::statusOf(source.handle, &error);
        if (!after || after->identity != expected)
            throw KelvaneError(DownloadTarget::changedText());
        return {target.commit(), {}};
    } catch (const SyncCancelled &) {
        return {{}, QStringLiteral("cancelled")};
    } catch (const std::exception &e) {
        return {{}, errorText(e)};
    }
}

// A name for each conflict's copy that neither side uses, as a file or as
// a folder, nor another copy of this run: a later second on the clock
// until it is free. Asks the disk.
QStringList nameConflictCopies(const QList<TwoWayConflict> &conflicts, const LocalFileMap &localFiles,
                               const RemoteObjectMap &remoteObjects,
                               const std::shared_ptr<const LocalFolder> &root, const QDateTime &now)
{
    const PathRules rules = PathRules::native();
    QSet<QString> taken;
    for (const auto &[relativePath, md5] : localFiles)
        taken.insert(relativePath);
    for (const auto &[relativeKey, object] : remoteObjects) {
        const QString relativePath = rules.toLocalRelativePath(relativeKey);
        taken.insert(relativePath);
        // The folders the keys imply: a file of such a name could never
        // come down beside them.
        for (qsizetype cut = relativePath.lastIndexOf(rules.separator()); cut > 0;
             cut = relativePath.lastIndexOf(rules.separator(), cut - 1))
            taken.insert(relativePath.left(cut));
    }
    QStringList copies;
    for (const TwoWayConflict &conflict : conflicts) {
        const QString copy =
            SyncBaseline::freeConflictCopyPath(conflict.relativePath, now, [&](const QString &name) {
                return taken.contains(name) || remoteObjects.contains(rules.toRelativeKey(name)) ||
                       root->hasEntry(name);
            });
        taken.insert(copy);
        copies.append(copy);
    }
    return copies;
}

// The file name of a local relative path.
QString fileNameOf(const QString &relativePath)
{
    const PathRules rules = PathRules::native();
    for (qsizetype i = relativePath.size() - 1; i >= 0; --i) {
        if (rules.isSeparator(relativePath.at(i)))
            return relativePath.mid(i + 1);
    }
    return relativePath;
}

// What the listing said of an object, for checking a body of it.
ListedVersion listedOf(const OssObject &object)
{
    return {object.etag, object.type, object.size};
}

// What settling one conflict did.
struct Outcome
{
    int uploaded = 0;
    int downloaded = 0;
    bool equal = false;
    QString note;
    QString error;
    QList<std::pair<QString, BaselineEntry>> agreed;
};

// One conflict as its lane settles it: both versions as the run found them.
struct Settling
{
    const TwoWayConflict &conflict;
    const QString &copy;
    QString copyKey;
    QString md5;
    FileIdentity scanned;
    const OssObject &object;
    std::optional<quint64> fileCrc;
    Outcome &outcome;
};

// Settling the conflicts of one run, each in a lane of its own.
class ConflictSettler
{
public:
    explicit ConflictSettler(SyncRun &run);

    QCoro::Task<ConflictResult> run();

private:
    QCoro::Task<> settleOne(qsizetype i);
    QCoro::Task<> compare(Settling &settling);
    QCoro::Task<> keepObjectAside(Settling &settling);
    QCoro::Task<> keepFileAside(Settling &settling);
    MultipartJob jobFor(const QString &relativePath, const FileIdentity &expected, const QString &relativeKey,
                        const QString &md5, std::optional<quint64> crc64, const UploadGuard &guard);
    void reportStep(const TwoWayConflict &conflict) const;
    ConflictResult sum() const;

    SyncRun &m_run;
    const PathRules m_rules = PathRules::native();
    const QList<TwoWayConflict> &m_conflicts;
    std::shared_ptr<const LocalFolder> m_root;
    const PartialRecord m_record;
    QStringList m_copies;
    QList<Outcome> m_outcomes;
    // Each conflict's lane has one request going at a time, a big file's
    // parts included, so the lanes keep the run's bound on their own.
    RequestSlots m_slots;
    MultipartSettings m_oneAtATime;
    int m_done = 0;
};

ConflictSettler::ConflictSettler(SyncRun &run)
    : m_run(run), m_conflicts(run.plan.conflicts), m_root(run.folder.root),
      m_record(run.services.digestCacheFolder, m_root ? m_root->path() : QString()), m_slots(run.lanes()),
      m_oneAtATime(run.multipart())
{
    m_oneAtATime.partsInFlight = 1;
}

QCoro::Task<ConflictResult> ConflictSettler::run()
{
    if (!m_root) {
        ConflictResult result;
        for (const TwoWayConflict &conflict : m_conflicts)
            result.errors.append(QStringLiteral("冲突处理失败 ") + conflict.relativePath +
                                 QStringLiteral(": the task folder is not open"));
        co_return result;
    }
    // Named, not a temporary inside the co_await: GCC 12 destroys such a
    // temporary twice.
    const QDateTime now = QDateTime::currentDateTime();
    m_copies = co_await QtConcurrent::run(m_run.pool(), &nameConflictCopies, m_conflicts, m_run.localFiles(),
                                          m_run.remoteObjects, m_root, now);
    m_outcomes.resize(m_conflicts.size());
    co_await runJobs(m_run.lanes(), m_conflicts.size(), [this](qsizetype i) { return settleOne(i); });
    co_return sum();
}

MultipartJob ConflictSettler::jobFor(const QString &relativePath, const FileIdentity &expected,
                                     const QString &relativeKey, const QString &md5,
                                     std::optional<quint64> crc64, const UploadGuard &guard)
{
    MultipartJob job;
    job.oss = m_run.oss;
    job.root = m_root;
    job.relativePath = relativePath;
    job.key = m_run.prefix + relativeKey;
    job.guard = guard;
    job.md5 = md5;
    job.crc64 = crc64;
    job.identity = expected;
    job.settings = m_oneAtATime;
    job.slots = &m_slots;
    job.pool = m_run.pool();
    job.cancellation = m_run.services.cancellation;
    // Not kept for a later run, but noted, so that one cut off by a
    // crash is still found.
    job.taskFolder = m_root->path();
    job.remote = m_run.remote;
    job.journal = m_run.journal;
    return job;
}

void ConflictSettler::reportStep(const TwoWayConflict &conflict) const
{
    const int total = int(m_conflicts.size());
    if (conflict.localIsLater)
        m_run.report({SyncProgress::Phase::Uploading, m_done, total, conflict.relativePath});
    else
        m_run.report({SyncProgress::Phase::Downloading, m_done, total, conflict.relativeKey});
}

QCoro::Task<> ConflictSettler::settleOne(qsizetype i)
{
    m_run.throwIfCancelled();
    const TwoWayConflict &conflict = m_conflicts.at(i);
    Settling settling{conflict,
                      m_copies.at(i),
                      m_rules.toRelativeKey(m_copies.at(i)),
                      *m_run.localFiles().find(conflict.relativePath),
                      m_run.identities().value(conflict.relativePath),
                      *m_run.remoteObjects.find(conflict.relativeKey),
                      m_run.identity.fileCrc(conflict.relativePath),
                      m_outcomes[i]};
    reportStep(conflict);
    try {
        co_await compare(settling);
        // Each step only once the one before it succeeded: the version
        // that gives up its name is kept on both sides first.
        if (settling.outcome.equal) {
            // Recorded as agreed; neither side changes.
        } else if (conflict.localIsLater) {
            co_await keepObjectAside(settling);
        } else {
            co_await keepFileAside(settling);
        }
    } catch (const std::exception &e) {
        m_run.throwIfCancelled();
        settling.outcome.error =
            QStringLiteral("冲突处理失败 ") + conflict.relativePath + QStringLiteral(": ") + errorText(e);
    }
    ++m_done;
    reportStep(conflict);
}

// An object uploaded in parts may hold just what the file holds: then
// there is nothing to keep twice. Its CRC-64, when the service gave one,
// already told they differ; an object too old for one is read to tell.
QCoro::Task<> ConflictSettler::compare(Settling &settling)
{
    const OssObject &object = settling.object;
    const TwoWayConflict &conflict = settling.conflict;
    if (isContentMd5Etag(object.etag, object.type) ||
        m_run.identity.knowsCrc(conflict.relativeKey, object.etag))
        co_return;
    QString objectMd5;
    bool verified = false;
    std::function<std::unique_ptr<BodySink>()> digestOnly = [&]() -> std::unique_ptr<BodySink> {
        return std::make_unique<DigestSink>(&objectMd5, &verified, listedOf(object));
    };
    co_await m_run.oss->downloadFile(m_run.prefix + conflict.relativeKey, std::move(digestOnly));
    settling.outcome.equal = objectMd5 == settling.md5;
    // Equal by a body no digest checked: left as they are, and compared
    // again by the next run.
    if (settling.outcome.equal && verified)
        settling.outcome.agreed.append(
            {conflict.relativePath, {settling.md5, settling.scanned, object.etag}});
}

// The file is the later version: the object's goes down into the copy and
// up under the copy's key, then the file over the object.
QCoro::Task<> ConflictSettler::keepObjectAside(Settling &settling)
{
    const TwoWayConflict &conflict = settling.conflict;
    const OssObject &object = settling.object;
    Outcome &outcome = settling.outcome;
    LandedFile landedCopy;
    std::function<std::unique_ptr<BodySink>()> intoCopy = [&]() -> std::unique_ptr<BodySink> {
        return std::make_unique<DownloadTargetSink>(m_root, settling.copy, TargetExpectation::absent(),
                                                    m_record, &landedCopy, std::nullopt, listedOf(object));
    };
    co_await m_run.oss->downloadFile(m_run.prefix + conflict.relativeKey, std::move(intoCopy));
    const FileIdentity copyIdentity = landedCopy.identity;
    const QString copyMd5 = landedCopy.md5;
    ++outcome.downloaded;
    // Named, not temporaries inside co_await (GCC 12 destroys those
    // twice): a copy's name must be free, the overwrite over the listed
    // version only.
    const UploadGuard freeKey = UploadGuard::newKey();
    const UploadGuard listedOnly = UploadGuard::listedVersion(object.etag);
    const OssUploaded copyUp =
        co_await uploadSettled(jobFor(settling.copy, copyIdentity, settling.copyKey, copyMd5, {}, freeKey));
    ++outcome.uploaded;
    outcome.agreed.append({settling.copy, {copyMd5, copyIdentity, etagOf(copyUp, copyMd5)}});

    // Over the version this run kept a copy of, and no other.
    const OssUploaded fileUp =
        co_await uploadSettled(jobFor(conflict.relativePath, settling.scanned, conflict.relativeKey,
                                      settling.md5, settling.fileCrc, listedOnly));
    ++outcome.uploaded;
    outcome.agreed.append(
        {conflict.relativePath, {settling.md5, settling.scanned, etagOf(fileUp, settling.md5)}});
    outcome.note =
        QStringLiteral("冲突 %1: 本地和 OSS 都已修改，较新的本地版本保留原名，OSS 上的版本在两边另存为 %2")
            .arg(conflict.relativePath, fileNameOf(settling.copy));
}

// The object is the later version: the file goes into the copy and up
// under the copy's key, then the object down over the file.
QCoro::Task<> ConflictSettler::keepFileAside(Settling &settling)
{
    const TwoWayConflict &conflict = settling.conflict;
    const OssObject &object = settling.object;
    Outcome &outcome = settling.outcome;
    const LocalCopy local = co_await QtConcurrent::run(m_run.pool(), &copyLocalFile, m_root,
                                                       conflict.relativePath, settling.scanned, settling.copy,
                                                       m_record, m_run.services.cancellation->flag());
    m_run.throwIfCancelled();
    if (!local.error.isEmpty())
        throw KelvaneError(local.error);
    const UploadGuard freeKey = UploadGuard::newKey();
    const OssUploaded copyUp = co_await uploadSettled(
        jobFor(settling.copy, local.identity, settling.copyKey, settling.md5, settling.fileCrc, freeKey));
    ++outcome.uploaded;
    outcome.agreed.append({settling.copy, {settling.md5, local.identity, etagOf(copyUp, settling.md5)}});

    // Over the file only while it is the version just kept.
    LandedFile landedFile;
    std::function<std::unique_ptr<BodySink>()> overFile = [&]() -> std::unique_ptr<BodySink> {
        return std::make_unique<DownloadTargetSink>(m_root, conflict.relativePath,
                                                    TargetExpectation::file(settling.scanned), m_record,
                                                    &landedFile, std::nullopt, listedOf(object));
    };
    co_await m_run.oss->downloadFile(m_run.prefix + conflict.relativeKey, std::move(overFile));
    ++outcome.downloaded;
    if (landedFile.verified)
        outcome.agreed.append({conflict.relativePath, {landedFile.md5, landedFile.identity, object.etag}});
    outcome.note =
        QStringLiteral("冲突 %1: 本地和 OSS 都已修改，较新的 OSS 版本保留原名，本地的版本在两边另存为 %2")
            .arg(conflict.relativePath, fileNameOf(settling.copy));
}

ConflictResult ConflictSettler::sum() const
{
    ConflictResult result;
    for (const Outcome &outcome : std::as_const(m_outcomes)) {
        if (outcome.equal)
            result.skipped += 2;
        result.uploaded += outcome.uploaded;
        result.downloaded += outcome.downloaded;
        if (!outcome.note.isEmpty())
            result.notes.append(outcome.note);
        if (!outcome.error.isEmpty())
            result.errors.append(outcome.error);
        result.agreed += outcome.agreed;
    }
    return result;
}

} // namespace

QCoro::Task<ConflictResult> conflictPass(SyncRun &run)
{
    ConflictSettler settler(run);
    ConflictResult result = co_await settler.run();
    co_return result;
}
