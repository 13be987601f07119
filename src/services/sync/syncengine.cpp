#include "services/sync/syncengine.h"

#include "services/files/downloadtarget.h"
#include "services/files/localfolder.h"
#include "services/files/md5digest.h"
#include "services/files/partialrecord.h"
#include "services/oss/failurehints.h"
#include "services/storage/digestcache.h"
#include "services/sync/multipartrecord.h"
#include "services/sync/pathrules.h"
#include "utils/error.h"
#include "utils/ids.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRegularExpression>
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

QSet<QString> continuablePartials(const QString &cacheFolder, const QString &taskFolder)
{
    QSet<QString> tokens;
    for (const PartialRecord::Kept &kept : PartialRecord(cacheFolder, taskFolder).kept())
        tokens.insert(kept.token);
    return tokens;
}

QHash<QString, ObjectIdentity::KnownDigest>
loadObjectDigests(const QString &cacheFile, const QString &taskFolder, const QString &remote)
{
    return ObjectIdentity::load(cacheFile, taskFolder, remote);
}

void saveObjectDigests(const QString &cacheFile, const QString &taskFolder, const QString &remote,
                       const QHash<QString, ObjectIdentity::KnownDigest> &learned, const QStringList &gone)
{
    QString error;
    if (!ObjectIdentity::save(cacheFile, taskFolder, remote, learned, gone, &error))
        qCWarning(lcSync) << "cannot keep the objects' digests of" << taskFolder << "and" << remote << ":"
                          << error;
}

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

// Uploads in parts on record in a cache database that goes move to the
// ledger first, for a later run on their bucket to abort: aborting needs
// the account's keys and the network, which a deleted task no longer has.
int pruneCaches(const QString &cacheFolder, const QStringList &taskFolders)
{
    const QString ledger = MultipartRecord::ledgerFile(cacheFolder);
    return DigestCache::prune(cacheFolder, taskFolders, [&ledger](const QString &cacheFile) {
        QString why;
        if (MultipartRecord::abandon(cacheFile, ledger, &why))
            return true;
        qCWarning(lcSync) << "keeping" << cacheFile
                          << "for now: cannot set its uploads in parts aside:" << why;
        return false;
    });
}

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

bool forgetDigests(const QString &cacheFile, const QString &taskFolder, const QStringList &paths)
{
    return DigestCache::forget(cacheFile, taskFolder, paths);
}

// The baseline with the texts and identities it has in common with the scan
// shared from the start: most of a settled folder's entries are equal to
// it, and their own copies would be as many as the scan's. The scan comes
// as a copy that shares its data: a run that ends early does not wait for
// the load.
SyncBaseline loadBaseline(const QString &cacheFile, const QString &taskFolder, const QString &remote,
                          const LocalScan &scan)
{
    const auto share = [&scan](QString &relativePath, BaselineEntry &entry) {
        if (const QString *path = scan.files.findKey(relativePath)) {
            relativePath = *path;
            const QString &md5 = *scan.files.find(*path);
            if (md5 == entry.md5)
                entry.md5 = md5;
            if (md5 == entry.etag)
                entry.etag = md5;
        }
        if (const auto identity = scan.identities.constFind(relativePath);
            identity != scan.identities.cend() && *identity == entry.identity)
            entry.identity = *identity;
    };
    return SyncBaseline::load(cacheFile, taskFolder, remote, share);
}

void saveBaseline(const QString &cacheFile, const QString &taskFolder, const QString &remote,
                  const QList<std::pair<QString, BaselineEntry>> &agreed, const QStringList &gone)
{
    QString error;
    if (!SyncBaseline::save(cacheFile, taskFolder, remote, agreed, gone, &error))
        qCWarning(lcSync) << "cannot record what" << taskFolder << "and" << remote << "agree on:" << error;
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

bool folderInPlace(const std::shared_ptr<const LocalFolder> &root)
{
    return root->isInPlace();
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

// Keys of the listing that would write one local file, each with the
// others it collides with. Opens the task folder into root (made when it
// is missing) when only the file system can tell.
QHash<QString, QStringList> collidingKeys(const RemoteObjectMap &remoteObjects, const QString &localPath,
                                          std::shared_ptr<const LocalFolder> *root)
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

// The listing as a run's map, with only what the run needs of it, built
// page by page where the pages are read, off the user-interface thread: the
// relative key names the object, so the full key is not kept beside it, and
// where the key and the ETag equal a path and a digest of the local map
// they share its texts.
class RemoteMapBuilder
{
public:
    // Objects of the keys in busyKeys are left out: their files are held
    // open by another program, and this run touches neither side of them.
    RemoteMapBuilder(QString prefix, const LocalFileMap *localFiles, QSet<QString> busyKeys = {})
        : m_prefix(std::move(prefix)), m_localFiles(localFiles), m_busyKeys(std::move(busyKeys))
    {
        // Mostly the same paths on both sides: one allocation, not a
        // doubling at every power of two.
        m_map.reserve(localFiles->size());
    }

    void take(QList<OssObject> page)
    {
        for (OssObject &object : page) {
            QString relativeKey =
                object.key.startsWith(m_prefix) ? object.key.mid(m_prefix.size()) : std::move(object.key);
            if (relativeKey.isEmpty() || (!m_busyKeys.isEmpty() && m_busyKeys.contains(relativeKey)))
                continue;
            if (const QString *path = m_localFiles->findKey(relativeKey)) {
                relativeKey = *path;
                if (const QString *md5 = m_localFiles->find(*path); md5 && *md5 == object.etag)
                    object.etag = *md5;
            }
            object.key = QString();
            m_map.insert(relativeKey, std::move(object));
        }
    }

    RemoteObjectMap &map() { return m_map; }

private:
    QString m_prefix;
    const LocalFileMap *m_localFiles;
    QSet<QString> m_busyKeys;
    RemoteObjectMap m_map;
};

// Lets the baseline share the ETags it has in common with the listing (it
// shares the scan's texts and identities since it was loaded). In place: a
// copy of the baseline alive beside it would make the first change copy
// every entry, at the run's peak.
void shareListingEtags(SyncBaseline &baseline, const RemoteObjectMap &remoteObjects)
{
    const PathRules rules = PathRules::native();
    baseline.shareWith([&](const QString &relativePath, BaselineEntry &entry) {
        if (const OssObject *object = remoteObjects.find(rules.toRelativeKey(relativePath));
            object && object->etag == entry.etag)
            entry.etag = object->etag;
    });
}

template <typename T> void appendAll(QList<T> &to, QList<T> &&more)
{
    if (to.isEmpty())
        to = std::move(more);
    else
        to.append(std::move(more));
}

// What a two-way run makes of its maps before either pass.
struct TwoWayStart
{
    TwoWayPlan plan;
    std::exception_ptr failure; // the folder could not be opened
};

TwoWayStart startTwoWay(const LocalFileMap &localFiles, const QHash<QString, FileIdentity> &identities,
                        const RemoteObjectMap &remoteObjects, const QHash<QString, BaselineEntry> &baseline,
                        const ObjectIdentity &identity, const QString &localPath,
                        std::shared_ptr<const LocalFolder> root)
{
    TwoWayStart start;
    try {
        QSet<QString> refused;
        const QHash<QString, QStringList> colliding = collidingKeys(remoteObjects, localPath, &root);
        for (auto it = colliding.cbegin(); it != colliding.cend(); ++it)
            refused.insert(it.key());
        start.plan =
            SyncEngine::_planTwoWay(localFiles, identities, remoteObjects, baseline, refused, identity);
    } catch (...) {
        start.failure = std::current_exception();
    }
    return start;
}

// Writes what changed of the baseline and of the objects' digests. Only
// what changed: a settled folder of many thousand files costs no write
// at all.
void recordAgreement(const QString &cacheFile, const QString &taskFolder, const QString &remote,
                     QList<std::pair<QString, BaselineEntry>> agreed, SyncBaseline baseline,
                     const LocalFileMap &localFiles, const RemoteObjectMap &remoteObjects,
                     QHash<QString, ObjectIdentity::KnownDigest> learned,
                     QHash<QString, ObjectIdentity::KnownDigest> knownDigests, const QStringList &busy)
{
    // Agreed paths that the scan did not find (downloaded, or a conflict's
    // copy), and files held open by another program, which this run left
    // alone: the only ones the test for gone paths below needs told apart.
    QSet<QString> kept(busy.cbegin(), busy.cend());
    for (const auto &[relativePath, entry] : std::as_const(agreed)) {
        if (!localFiles.contains(relativePath))
            kept.insert(relativePath);
    }
    // What changed is sorted out in place: after a first upload that is
    // every file, and a copy would be one more entry per file.
    agreed.removeIf([&baseline](const std::pair<QString, BaselineEntry> &agreement) {
        const auto known = baseline.entries().constFind(agreement.first);
        return known != baseline.entries().cend() && *known == agreement.second;
    });
    const QList<std::pair<QString, BaselineEntry>> &changed = agreed;
    // A path gone from both sides has nothing left to agree on.
    const PathRules rules = PathRules::native();
    QStringList gone;
    for (auto it = baseline.entries().cbegin(); it != baseline.entries().cend(); ++it) {
        if (!kept.contains(it.key()) && !localFiles.contains(it.key()) &&
            !remoteObjects.contains(rules.toRelativeKey(it.key())))
            gone.append(it.key());
    }
    if (!changed.isEmpty() || !gone.isEmpty())
        saveBaseline(cacheFile, taskFolder, remote, changed, gone);
    // Only what is new: digests a run found as they were cost no write.
    QHash<QString, ObjectIdentity::KnownDigest> fresh;
    for (auto it = learned.cbegin(); it != learned.cend(); ++it) {
        if (knownDigests.value(it.key()) != *it)
            fresh.insert(it.key(), *it);
    }
    QStringList goneKeys;
    for (auto it = knownDigests.cbegin(); it != knownDigests.cend(); ++it) {
        if (!remoteObjects.contains(it.key()))
            goneKeys.append(it.key());
    }
    if (!fresh.isEmpty() || !goneKeys.isEmpty())
        saveObjectDigests(cacheFile, taskFolder, remote, fresh, goneKeys);
}

// The maps a run held until its end, handed to a worker thread to be freed.
struct RunLeftovers
{
    LocalScan scan;
    RemoteObjectMap remoteObjects;
    ObjectIdentity identity;
    TwoWayPlan plan;
    UploadOutcome uploads;
    QList<std::pair<QString, BaselineEntry>> agreed;
    // They keep a copy of what they loaded.
    QFuture<SyncBaseline> loadedBaseline;
    QFuture<QHash<QString, ObjectIdentity::KnownDigest>> loadedDigests;
};

void letGo(RunLeftovers leftovers)
{
    // The root folder's handle may be the last one: closing it is as
    // harmless here as anywhere.
    leftovers = RunLeftovers();
}

// The objects whose content nothing but a HEAD tells: (relative key,
// listed ETag).
QList<std::pair<QString, QString>> objectsToHead(const LocalFileMap &localFiles,
                                                 const RemoteObjectMap &remoteObjects,
                                                 const ObjectIdentity &identity)
{
    const PathRules rules = PathRules::native();
    QList<std::pair<QString, QString>> toHead;
    for (const auto &[relativePath, md5] : localFiles) {
        const QString relativeKey = rules.toRelativeKey(relativePath);
        const OssObject *object = remoteObjects.find(relativeKey);
        if (object && identity.needsHead(relativePath, relativeKey, md5, *object))
            toHead.append({relativeKey, object->etag});
    }
    return toHead;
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
    std::shared_ptr<const LocalFolder> root; // opened when only the file system could tell of collisions
    QString rootError;
    std::exception_ptr failure; // nothing could be decided
    QList<std::optional<QString>> failures;
    // Nothing for a body that no digest checked: the two sides are not
    // known to agree.
    QList<std::optional<BaselineEntry>> landed;
};

DownloadWork planDownloads(const QString &localPath, LocalFileMap localFiles, RemoteObjectMap remoteObjects,
                           bool skipExisting, UploadOutcome uploads,
                           const QHash<QString, FileIdentity> &identities,
                           std::shared_ptr<const LocalFolder> root, TwoWayPlan plan,
                           const ObjectIdentity &identity)
{
    const PathRules rules = PathRules::native();
    DownloadWork work;
    DownloadResult &result = work.result;
    QHash<QString, QStringList> colliding;
    try {
        try {
            colliding = collidingKeys(remoteObjects, localPath, &root);
        } catch (const KelvaneError &e) {
            work.rootError = e.text();
        }
    } catch (...) {
        work.failure = std::current_exception();
        return work;
    }
    work.root = root;
    for (const auto &[relativeKey, object] : remoteObjects) {
        // A folder marker of another tool names a folder, not a file.
        if (rules.isFolderMarker(relativeKey))
            continue;
        if (const auto refusal = rules.downloadRefusal(relativeKey)) {
            work.steps.append({relativeKey, *refusal});
            continue;
        }
        // None of the keys that would write one file is downloaded: whichever
        // came last would silently take the others' place.
        if (const auto others = colliding.constFind(relativeKey); others != colliding.cend()) {
            work.steps.append(
                {relativeKey, QStringLiteral("Refused: the key names the same local file as %1, "
                                             "so none of them is downloaded")
                                  .arg(quoted(*others))});
            continue;
        }
        const QString relativePath = rules.toLocalRelativePath(relativeKey);
        if (skipExisting && uploads.failed.contains(relativePath))
            continue;
        // The plan speaks of a file and the object of its own key only.
        const bool planned = rules.toRelativeKey(relativePath) == relativeKey;
        if (planned && plan.notDownloaded.contains(relativePath))
            continue;
        if (planned && plan.settled.contains(relativePath)) {
            ++result.skipped;
            continue;
        }
        const QString *md5 = localFiles.find(relativePath);
        if (const std::optional<QString> failure = identity.failure(relativeKey); md5 && failure) {
            work.steps.append({relativeKey, *failure});
            continue;
        }
        if (md5 && identity.equal(relativePath, relativeKey, *md5, object)) {
            ++result.skipped;
            BaselineEntry entry{*md5, identities.value(relativePath), object.etag};
            if (!identity.recorded(relativePath, entry))
                result.agreed.append({relativePath, std::move(entry)});
            continue;
        }
        // A file this run has just uploaded holds what its object now holds,
        // whatever the listing taken before said.
        if (skipExisting && uploads.uploaded.contains(relativePath)) {
            ++result.skipped;
            continue;
        }
        work.steps.append({relativeKey,
                           {},
                           object.etag,
                           object.size,
                           isContentMd5Etag(object.etag, object.type),
                           object.type});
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
    QStringList notes;
    // What stopped the run as a whole, as its log line says it.
    QString failure;
    try {
        OssService oss(account, bucketConfig, m_network, &m_cancellation);
        const QString prefix = _normalizeRemotePath(task.remotePath);
        const QString cacheFile = m_digestCacheFolder.isEmpty()
                                      ? QString()
                                      : DigestCache::fileFor(m_digestCacheFolder, task.localPath);
        const QString remote = SyncBaseline::remoteOf(bucketConfig.endpoint, bucketConfig.bucketName, prefix);

        report(onProgress, SyncProgress::scanning());
        LocalScan scan = co_await scanLocal(task.localPath, task.syncDirection != SyncDirection::Upload);
        const LocalFileMap &localFiles = scan.files;

        // The baseline loads while the bucket is listed.
        QFuture<SyncBaseline> loading;
        QFuture<QHash<QString, ObjectIdentity::KnownDigest>> loadingDigests;
        if (!cacheFile.isEmpty()) {
            loading = QtConcurrent::run(m_pool.get(), &loadBaseline, cacheFile, task.localPath, remote, scan);
            loadingDigests =
                QtConcurrent::run(m_pool.get(), &loadObjectDigests, cacheFile, task.localPath, remote);
        }
        report(onProgress, SyncProgress::listing());
        throwIfCancelled();
        // A listing of many thousand objects goes into the map page by
        // page, off the user-interface thread: the map holds all the run
        // needs of it, and no page outlives its turn.
        // A file another program holds open is left alone on both sides,
        // and read again next run.
        QSet<QString> busyKeys;
        for (const QString &path : scan.busy) {
            busyKeys.insert(PathRules::native().toRelativeKey(path));
            notes.append(path + QStringLiteral(": ") + LocalScanner::busyText());
        }
        RemoteMapBuilder building(prefix, &localFiles, std::move(busyKeys));
        co_await oss.listObjects(prefix, std::bind_front(&RemoteMapBuilder::take, &building), m_pool.get());
        RemoteObjectMap remoteObjects = std::move(building.map());
        // Not a conditional expression: GCC 12 destroys a co_await's result
        // there twice.
        SyncBaseline baseline;
        QHash<QString, ObjectIdentity::KnownDigest> knownDigests;
        if (!cacheFile.isEmpty()) {
            baseline = co_await loading;
            // The future's copy would keep the baseline from changing in place.
            loading = QFuture<SyncBaseline>();
            // By reference: the frame outlives the call, which is awaited.
            co_await QtConcurrent::run(
                m_pool.get(), [&baseline, &remoteObjects] { shareListingEtags(baseline, remoteObjects); });
            knownDigests = co_await loadingDigests;
        }
        ObjectIdentity identity(knownDigests, baseline.entries(), scan.crc64s, scan.identities);
        co_await headUnknownObjects(localFiles, remoteObjects, prefix, &oss, &identity);
        QHash<QString, ObjectIdentity::KnownDigest> learned = identity.learned();

        // A two-way run is the upload pass, then the download pass with the
        // same maps, which leaves alone what failed to upload, then the
        // conflicts; the baseline says beforehand which way each path goes.
        const bool bidirectional = task.syncDirection == SyncDirection::Bidirectional;
        TwoWayPlan plan;
        if (bidirectional && !localFiles.isEmpty()) {
            TwoWayStart start = co_await QtConcurrent::run(m_pool.get(), &startTwoWay, localFiles,
                                                           scan.identities, remoteObjects, baseline.entries(),
                                                           identity, task.localPath, scan.root);
            if (start.failure)
                std::rethrow_exception(start.failure);
            plan = std::move(start.plan);
        }
        QList<std::pair<QString, BaselineEntry>> agreed;
        UploadOutcome uploads;
        if (task.syncDirection != SyncDirection::Download) {
            // A name no key can hold is one failed file; the rest go on.
            for (const UnnamableEntry &entry : std::as_const(scan.unnamable))
                errors.append(QStringLiteral("上传失败 ") + PathRules::oneLine(entry.relativePath) +
                              QStringLiteral(": ") + entry.reason);
            UploadResult up = co_await _doUpload(task.localPath, localFiles, onProgress, &oss, remoteObjects,
                                                 prefix, scan.identities, scan.root, plan, identity);
            uploaded = up.uploaded;
            skipped += up.skipped;
            errors += up.errors;
            uploads = std::move(up.outcome);
            appendAll(agreed, std::move(up.agreed));
            learned.insert(up.learned);
        }
        if (task.syncDirection != SyncDirection::Upload) {
            DownloadResult down =
                co_await _doDownload(task.localPath, localFiles, onProgress, &oss, remoteObjects, prefix,
                                     bidirectional, uploads, scan.identities, scan.root, plan, identity);
            downloaded = down.downloaded;
            learned.insert(down.learned);
            skipped += down.skipped;
            errors += down.errors;
            appendAll(agreed, std::move(down.agreed));
        }
        if (!plan.conflicts.isEmpty()) {
            ConflictResult settled =
                co_await _settleConflicts(plan.conflicts, localFiles, onProgress, &oss, remoteObjects, prefix,
                                          scan.identities, scan.root, identity);
            uploaded += settled.uploaded;
            downloaded += settled.downloaded;
            skipped += settled.skipped;
            errors += settled.errors;
            notes += settled.notes;
            appendAll(agreed, std::move(settled.agreed));
        }
        // A folder deleted or moved while the run went on makes every later
        // access fail with a cause of its own (a file "changed", one not
        // found) or land elsewhere: the first line says what happened.
        bool inPlace = true;
        if (scan.root)
            inPlace = co_await QtConcurrent::run(m_pool.get(), &folderInPlace, scan.root);
        if (!inPlace)
            errors.prepend(QStringLiteral("同步失败: ") + LocalFolder::goneDuringRunText());
        // What the run leaves for the next one is sorted out and written off
        // the user-interface thread, and the maps are let go there too:
        // freeing a few hundred thousand entries takes it as long as
        // building them.
        if (!cacheFile.isEmpty())
            co_await QtConcurrent::run(m_pool.get(), &recordAgreement, cacheFile, task.localPath, remote,
                                       std::move(agreed), std::move(baseline), localFiles, remoteObjects,
                                       std::move(learned), std::move(knownDigests), scan.busy);
        // Named, not a temporary inside the co_await: GCC 12 destroys such a
        // temporary twice.
        RunLeftovers leftovers{std::move(scan),    std::move(remoteObjects), std::move(identity),
                               std::move(plan),    std::move(uploads),       std::move(agreed),
                               std::move(loading), std::move(loadingDigests)};
        co_await QtConcurrent::run(m_pool.get(), &letGo, std::move(leftovers));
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

    SyncLog log;
    log.id = newRecordId();
    log.taskId = task.id;
    log.taskName = task.name;
    log.timestamp = startedAt;
    // A settled conflict lost nothing, but left a copy the user should know
    // of: the run warns, unless something failed.
    log.level = !errors.isEmpty() || !failure.isEmpty() ? LogLevel::Error
                : !notes.isEmpty()                      ? LogLevel::Warning
                                                        : LogLevel::Success;
    log.message = _buildMessage(uploaded, downloaded, skipped, errors, notes, failure);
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

QString SyncEngine::_buildMessage(int uploaded, int downloaded, int skipped, QStringList errors,
                                  const QStringList &notes, const QString &failure)
{
    // A run stopped before it moved a file did not complete: counts of
    // nothing above the reason would say both at once.
    const bool failedBeforeTransfer = !failure.isEmpty() && uploaded == 0 && downloaded == 0;
    if (!failure.isEmpty() && !failedBeforeTransfer)
        errors.append(failure);
    // Thousands of failed files (a read-only key on a big folder) would make
    // every log and the task's last error megabytes long. Errors come first:
    // the line after the summary is the one an alert shows.
    QStringList lines = errors.mid(0, kMaxListedErrors);
    if (errors.size() > kMaxListedErrors)
        lines.append(QStringLiteral("……另有 %1 个错误未列出").arg(errors.size() - kMaxListedErrors));
    lines += notes.mid(0, kMaxListedErrors);
    if (notes.size() > kMaxListedErrors)
        lines.append(QStringLiteral("……另有 %1 个冲突未列出").arg(notes.size() - kMaxListedErrors));
    const QString head =
        errors.isEmpty() ? QStringLiteral("同步成功: ") : QStringLiteral("同步完成（有错误）: ");
    QString message = failedBeforeTransfer ? failure : summary(head, uploaded, downloaded, skipped);
    if (!lines.isEmpty())
        message += QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    return message;
}

QCoro::Task<LocalFileMap> SyncEngine::_scanLocalFiles(QString localPath)
{
    const LocalScan scan = co_await scanLocal(localPath);
    co_return scan.files;
}

QCoro::Task<LocalScan> SyncEngine::scanLocal(const QString &localPath, bool keepContinuable)
{
    const PartialRecord record(m_digestCacheFolder, localPath);
    const QSet<QString> recorded =
        co_await QtConcurrent::run(m_pool.get(), &recordedPartials, m_digestCacheFolder, localPath);
    QSet<QString> continuable;
    if (keepContinuable)
        continuable =
            co_await QtConcurrent::run(m_pool.get(), &continuablePartials, m_digestCacheFolder, localPath);
    LocalScan scan = co_await m_scanner.scan(localPath, m_cancellation.flag(), m_digestCacheFolder, recorded);
    qCDebug(lcSync) << "scan of" << localPath << "read" << scan.filesHashed << "of" << scan.files.size()
                    << "files," << scan.bytesHashed << "bytes";
    // Partial files on record that a crash or a power cut left behind go;
    // what a download of this process is writing right now is not left over.
    QSet<QString> found;
    for (const FoundPartial &partial : std::as_const(scan.partials)) {
        found.insert(partial.token);
        // What a download of this run may continue stays until the
        // download pass knows whether any does.
        if (PartialRecord::isInUse(partial.token) || continuable.contains(partial.token))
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

QCoro::Task<> SyncEngine::headUnknownObjects(const LocalFileMap &localFiles,
                                             const RemoteObjectMap &remoteObjects, const QString &prefix,
                                             OssService *oss, ObjectIdentity *identity)
{
    const QList<std::pair<QString, QString>> toHead =
        co_await QtConcurrent::run(m_pool.get(), &objectsToHead, localFiles, remoteObjects, *identity);
    co_await runJobs(toHead.size(), [&](qsizetype i) -> QCoro::Task<> {
        throwIfCancelled();
        const auto &[relativeKey, etag] = toHead.at(i);
        try {
            const OssObjectHead head = co_await oss->headObject(prefix + relativeKey);
            // Changed since the listing: what the HEAD says is of another
            // version, and the listed one is not known to be equal.
            if (head.etag != etag)
                throw KelvaneError(
                    QStringLiteral("The object changed while the run compared it; the next run "
                                   "compares it again"));
            identity->learn(relativeKey, etag, head.crc64);
        } catch (const std::exception &e) {
            throwIfCancelled();
            identity->fail(relativeKey, FailureHints::logText(e));
        }
    });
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
                                                std::shared_ptr<const LocalFolder> root, TwoWayPlan plan,
                                                ObjectIdentity identity)
{
    const PathRules rules = PathRules::native();
    // What to send is known before the first request, so progress can say
    // how far the pass has come; over a big folder it is sorted out off the
    // user-interface thread.
    UploadWork work = co_await QtConcurrent::run(m_pool.get(), &planUploads, std::move(localFiles),
                                                 std::move(remoteObjects), identities, std::move(plan),
                                                 identity, prefix, m_multipart.threshold);
    const QList<UploadSend> &toSend = work.toSend;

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
    // Uploads in parts of earlier runs: continued where their file is still
    // the version they began with, aborted where they are no longer wanted.
    const QString cacheFile =
        m_digestCacheFolder.isEmpty() ? QString() : DigestCache::fileFor(m_digestCacheFolder, localPath);
    const QString remote =
        SyncBaseline::remoteOf(oss->bucketConfig().endpoint, oss->bucketConfig().bucketName, prefix);
    const QString journal =
        m_journalFolder.isEmpty() ? QString() : MultipartRecord::journalFile(m_journalFolder);
    const QHash<QString, MultipartEntry> resumable =
        co_await takeOverRecordedUploads(oss, m_pool.get(), &m_cancellation, m_digestCacheFolder, cacheFile,
                                         localPath, remote, work.wanted, m_multipart, journal, prefix);

    RequestSlots slots(m_transfersInFlight);
    QStringList wrongDigests;
    co_await runJobs(toSend.size(), [&](qsizetype i) -> QCoro::Task<> {
        throwIfCancelled();
        const UploadSend &send = toSend.at(i);
        latest = send.relativePath;
        report(onProgress, {SyncProgress::Phase::Uploading, done, total, latest});
        const QString path = rules.joinLocal(localPath, send.relativePath);
        try {
            if (!root)
                throw KelvaneError(rootError);
            // Through the folder the scan held, and only the file it read.
            LocalFile file = root->openFile(send.relativePath);
            const auto scanned = identities.constFind(send.relativePath);
            if (scanned != identities.cend() && file.identity != *scanned)
                throw KelvaneError(
                    QStringLiteral("The file changed after the scan; the next run uploads it"));
            const QString key = prefix + rules.toRelativeKey(send.relativePath);
            if (file.identity.size >= m_multipart.threshold) {
                work.inParts[i] = true;
                MultipartJob job;
                job.oss = oss;
                job.root = root;
                job.relativePath = send.relativePath;
                job.key = key;
                job.guard = send.guard;
                job.md5 = send.md5;
                job.crc64 = identity.fileCrc(send.relativePath);
                job.identity = file.identity;
                job.settings = m_multipart;
                job.slots = &slots;
                job.pool = m_pool.get();
                job.cancellation = &m_cancellation;
                job.cacheFile = cacheFile;
                job.taskFolder = localPath;
                job.remote = remote;
                job.journal = journal;
                job.onPart = [&onProgress, &done, total, relativePath = send.relativePath] {
                    report(onProgress, {SyncProgress::Phase::Uploading, done, total, relativePath});
                };
                file = LocalFile();
                std::optional<MultipartEntry> resume;
                if (const auto entry = resumable.constFind(send.relativePath); entry != resumable.cend())
                    resume = *entry;
                work.answers[i] = co_await uploadInParts(std::move(job), std::move(resume));
            } else {
                std::unique_ptr<QFile> opened = file.intoQFile(path);
                co_await slots.acquire();
                const RequestSlots::Held slot(&slots);
                throwIfCancelled();
                work.answers[i] =
                    co_await oss->uploadFile(path, std::move(opened), key, send.md5, send.guard);
                // The ETag of a small file is its MD5: one text for both.
                if (work.answers[i].etag == send.md5)
                    work.answers[i].etag = send.md5;
            }
        } catch (const std::exception &e) {
            throwIfCancelled();
            work.failures[i] = FailureHints::logText(e);
            if (isRefusedDigest(e) || dynamic_cast<const ContentMismatch *>(&e))
                wrongDigests.append(send.relativePath);
        }
        ++done;
        report(onProgress, {SyncProgress::Phase::Uploading, done, total, latest});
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
    UploadResult result =
        co_await QtConcurrent::run(m_pool.get(), &finishUploads, std::move(work), std::move(identities));
    co_return result;
}

QCoro::Task<DownloadResult>
SyncEngine::_doDownload(QString localPath, LocalFileMap localFiles, ProgressCallback onProgress,
                        OssService *oss, RemoteObjectMap remoteObjects, QString prefix, bool skipExisting,
                        UploadOutcome uploads, QHash<QString, FileIdentity> identities,
                        std::shared_ptr<const LocalFolder> root, TwoWayPlan plan, ObjectIdentity identity)
{
    const PathRules rules = PathRules::native();
    // Over a big listing the steps are sorted out off the user-interface
    // thread.
    DownloadWork work = co_await QtConcurrent::run(m_pool.get(), &planDownloads, localPath, localFiles,
                                                   std::move(remoteObjects), skipExisting, std::move(uploads),
                                                   identities, root, std::move(plan), identity);
    if (work.failure)
        std::rethrow_exception(work.failure);
    root = work.root;
    QString rootError = work.rootError;
    const QList<DownloadStep> &steps = work.steps;
    const int downloads = work.downloads;
    DownloadResult &result = work.result;
    // Outcomes by place in the listing: downloads end in any order, the
    // log lists failures in listing order.
    QList<std::optional<QString>> &failures = work.failures;
    QList<std::optional<BaselineEntry>> &landed = work.landed;
    int done = 0;
    QString latest;
    const PartialRecord record(m_digestCacheFolder, localPath);
    co_await runJobs(steps.size(), [&](qsizetype i) -> QCoro::Task<> {
        throwIfCancelled();
        const DownloadStep &step = steps.at(i);
        if (!step.refusal.isEmpty()) {
            failures[i] = step.refusal;
            co_return;
        }
        const QString &relativeKey = step.relativeKey;
        const QString relativePath = rules.toLocalRelativePath(relativeKey);
        latest = relativeKey;
        report(onProgress, {SyncProgress::Phase::Downloading, done, downloads, latest});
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
            LandedFile landedFile;
            // Named, not a temporary inside co_await: GCC 12 destroys such a
            // temporary twice.
            const QString key = prefix + relativeKey;
            std::optional<std::pair<QString, QString>> continuable;
            if (step.size >= kContinuableDownloadBytes)
                continuable = std::pair(key, step.etag);
            const ListedVersion listed{step.etag, step.type, step.size};
            std::function<std::unique_ptr<BodySink>()> sinkForTry = [&]() -> std::unique_ptr<BodySink> {
                return std::make_unique<DownloadTargetSink>(root, relativePath, expected, record, &landedFile,
                                                            continuable, listed);
            };
            co_await oss->downloadFile(key, std::move(sinkForTry));
            // A body only its size vouched for is in place, but the next
            // run compares it anew rather than take it for the object's.
            if (landedFile.verified)
                landed[i] = BaselineEntry{landedFile.md5, landedFile.identity, step.etag};
            // An MD5 for ETag tells all a later run needs.
            if (landedFile.crc64 && !step.md5Etag)
                result.learned.insert(relativeKey, {step.etag, landedFile.crc64});
        } catch (const std::exception &e) {
            throwIfCancelled();
            failures[i] = FailureHints::logText(e);
        }
        ++done;
        report(onProgress, {SyncProgress::Phase::Downloading, done, downloads, latest});
    });
    DownloadResult finished =
        co_await QtConcurrent::run(m_pool.get(), &finishDownloads, std::move(work), root, record);
    co_return finished;
}

TwoWayPlan SyncEngine::_planTwoWay(const LocalFileMap &localFiles,
                                   const QHash<QString, FileIdentity> &identities,
                                   const RemoteObjectMap &remoteObjects,
                                   const QHash<QString, BaselineEntry> &baseline,
                                   const QSet<QString> &refused, const ObjectIdentity &identity)
{
    const PathRules rules = PathRules::native();
    TwoWayPlan plan;
    for (const auto &[relativePath, md5] : localFiles) {
        const QString relativeKey = rules.toRelativeKey(relativePath);
        const OssObject *object = remoteObjects.find(relativeKey);
        // Equal, or only on this side: the passes need no plan for it; nor
        // does a path that could not be compared, which the upload pass
        // reports and both leave alone.
        if (!object || identity.failure(relativeKey) ||
            identity.equal(relativePath, relativeKey, md5, *object))
            continue;
        const auto agreed = baseline.constFind(relativePath);
        // Without a baseline nothing tells which side changed: both did.
        const bool known = agreed != baseline.cend();
        const bool fileChanged = !known || agreed->md5 != md5;
        const bool objectChanged = !known || agreed->etag != object->etag;
        if (!fileChanged && !objectChanged) {
            // Still as they were left, though they compare unequal (an
            // object uploaded in parts has no MD5 for ETag).
            plan.settled.insert(relativePath);
            continue;
        }
        if (!objectChanged)
            continue; // the upload pass sends the file over the version it replaced
        // The object's change is not to be overwritten.
        plan.notUploaded.insert(relativePath);
        if (!fileChanged)
            continue; // the download pass fetches it over the version it replaced
        // A key the download pass refuses can take no version's place: it
        // gets its error line there, and both sides stay as they are.
        const bool downloadable = !rules.isFolderMarker(relativeKey) && !rules.downloadRefusal(relativeKey) &&
                                  !refused.contains(relativeKey) &&
                                  rules.toLocalRelativePath(relativeKey) == relativePath;
        if (!downloadable)
            continue;
        const qint64 fileChangedNs = identities.value(relativePath).modifiedNs;
        // An object whose time the listing did not give counts as older:
        // the file then keeps its name, and the object's version a copy's.
        const bool localIsLater = !object->lastModified.isValid() ||
                                  fileChangedNs >= object->lastModified.toMSecsSinceEpoch() * 1'000'000;
        plan.notDownloaded.insert(relativePath);
        plan.conflicts.append({relativePath, relativeKey, localIsLater});
    }
    return plan;
}

QCoro::Task<ConflictResult>
SyncEngine::_settleConflicts(QList<TwoWayConflict> conflicts, LocalFileMap localFiles,
                             ProgressCallback onProgress, OssService *oss, RemoteObjectMap remoteObjects,
                             QString prefix, QHash<QString, FileIdentity> identities,
                             std::shared_ptr<const LocalFolder> root, ObjectIdentity identity)
{
    const PathRules rules = PathRules::native();
    ConflictResult result;
    if (!root) {
        for (const TwoWayConflict &conflict : conflicts)
            result.errors.append(QStringLiteral("冲突处理失败 ") + conflict.relativePath +
                                 QStringLiteral(": the task folder is not open"));
        co_return result;
    }
    // Named, not a temporary inside the co_await: GCC 12 destroys such a
    // temporary twice.
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList copies = co_await QtConcurrent::run(m_pool.get(), &nameConflictCopies, conflicts,
                                                          localFiles, remoteObjects, root, now);

    struct Outcome
    {
        int uploaded = 0;
        int downloaded = 0;
        bool equal = false;
        QString note;
        QString error;
        QList<std::pair<QString, BaselineEntry>> agreed;
    };
    QList<Outcome> outcomes(conflicts.size());
    const PartialRecord record(m_digestCacheFolder, root->path());
    const QString remote =
        SyncBaseline::remoteOf(oss->bucketConfig().endpoint, oss->bucketConfig().bucketName, prefix);
    const QString journal =
        m_journalFolder.isEmpty() ? QString() : MultipartRecord::journalFile(m_journalFolder);
    // Each conflict's lane has one request going at a time, a big file's
    // parts included, so the lanes keep the run's bound on their own.
    RequestSlots slots(m_transfersInFlight);
    MultipartSettings oneAtATime = m_multipart;
    oneAtATime.partsInFlight = 1;
    const auto conflictJob = [&](const QString &relativePath, const FileIdentity &expected,
                                 const QString &relativeKey, const QString &md5, std::optional<quint64> crc64,
                                 const UploadGuard &guard) {
        MultipartJob job;
        job.oss = oss;
        job.root = root;
        job.relativePath = relativePath;
        job.key = prefix + relativeKey;
        job.guard = guard;
        job.md5 = md5;
        job.crc64 = crc64;
        job.identity = expected;
        job.settings = oneAtATime;
        job.slots = &slots;
        job.pool = m_pool.get();
        job.cancellation = &m_cancellation;
        // Not kept for a later run, but noted, so that one cut off by a
        // crash is still found.
        job.taskFolder = root->path();
        job.remote = remote;
        job.journal = journal;
        return job;
    };
    const int total = int(conflicts.size());
    int done = 0;
    co_await runJobs(conflicts.size(), [&](qsizetype i) -> QCoro::Task<> {
        throwIfCancelled();
        const TwoWayConflict &conflict = conflicts.at(i);
        const QString &copy = copies.at(i);
        const QString copyKey = rules.toRelativeKey(copy);
        const QString md5 = *localFiles.find(conflict.relativePath);
        const FileIdentity scanned = identities.value(conflict.relativePath);
        const OssObject &object = *remoteObjects.find(conflict.relativeKey);
        const std::optional<quint64> fileCrc = identity.fileCrc(conflict.relativePath);
        // Named, not temporaries inside co_await (GCC 12 destroys those
        // twice): a copy's name must be free, the overwrite over the listed
        // version only.
        const UploadGuard freeKey = UploadGuard::newKey();
        const UploadGuard listedOnly = UploadGuard::listedVersion(object.etag);
        Outcome &outcome = outcomes[i];
        const auto reportStep = [&](int finished) {
            if (conflict.localIsLater)
                report(onProgress, {SyncProgress::Phase::Uploading, finished, total, conflict.relativePath});
            else
                report(onProgress, {SyncProgress::Phase::Downloading, finished, total, conflict.relativeKey});
        };
        reportStep(done);
        try {
            // An object uploaded in parts may hold just what the file holds:
            // then there is nothing to keep twice. Its CRC-64, when the
            // service gave one, already told they differ; an object too old
            // for one is read to tell.
            if (!isContentMd5Etag(object.etag, object.type) &&
                !identity.knowsCrc(conflict.relativeKey, object.etag)) {
                QString objectMd5;
                bool verified = false;
                std::function<std::unique_ptr<BodySink>()> digestOnly = [&]() -> std::unique_ptr<BodySink> {
                    return std::make_unique<DigestSink>(&objectMd5, &verified, listedOf(object));
                };
                co_await oss->downloadFile(prefix + conflict.relativeKey, std::move(digestOnly));
                outcome.equal = objectMd5 == md5;
                // Equal by a body no digest checked: left as they are, and
                // compared again by the next run.
                if (outcome.equal && verified)
                    outcome.agreed.append({conflict.relativePath, {md5, scanned, object.etag}});
            }
            // Each step only once the one before it succeeded: the version
            // that gives up its name is kept on both sides first.
            if (outcome.equal) {
                // Recorded as agreed; neither side changes.
            } else if (conflict.localIsLater) {
                LandedFile landedCopy;
                std::function<std::unique_ptr<BodySink>()> intoCopy = [&]() -> std::unique_ptr<BodySink> {
                    return std::make_unique<DownloadTargetSink>(root, copy, TargetExpectation::absent(),
                                                                record, &landedCopy, std::nullopt,
                                                                listedOf(object));
                };
                co_await oss->downloadFile(prefix + conflict.relativeKey, std::move(intoCopy));
                const FileIdentity copyIdentity = landedCopy.identity;
                const QString copyMd5 = landedCopy.md5;
                ++outcome.downloaded;
                const OssUploaded copyUp =
                    co_await uploadSettled(conflictJob(copy, copyIdentity, copyKey, copyMd5, {}, freeKey));
                ++outcome.uploaded;
                outcome.agreed.append({copy, {copyMd5, copyIdentity, etagOf(copyUp, copyMd5)}});

                // Over the version this run kept a copy of, and no other.
                const OssUploaded fileUp = co_await uploadSettled(conflictJob(
                    conflict.relativePath, scanned, conflict.relativeKey, md5, fileCrc, listedOnly));
                ++outcome.uploaded;
                outcome.agreed.append({conflict.relativePath, {md5, scanned, etagOf(fileUp, md5)}});
                outcome.note =
                    QStringLiteral(
                        "冲突 %1: 本地和 OSS 都已修改，较新的本地版本保留原名，OSS 上的版本在两边另存为 %2")
                        .arg(conflict.relativePath, fileNameOf(copy));
            } else {
                const LocalCopy local =
                    co_await QtConcurrent::run(m_pool.get(), &copyLocalFile, root, conflict.relativePath,
                                               scanned, copy, record, m_cancellation.flag());
                throwIfCancelled();
                if (!local.error.isEmpty())
                    throw KelvaneError(local.error);
                const OssUploaded copyUp =
                    co_await uploadSettled(conflictJob(copy, local.identity, copyKey, md5, fileCrc, freeKey));
                ++outcome.uploaded;
                outcome.agreed.append({copy, {md5, local.identity, etagOf(copyUp, md5)}});

                // Over the file only while it is the version just kept.
                LandedFile landedFile;
                std::function<std::unique_ptr<BodySink>()> overFile = [&]() -> std::unique_ptr<BodySink> {
                    return std::make_unique<DownloadTargetSink>(root, conflict.relativePath,
                                                                TargetExpectation::file(scanned), record,
                                                                &landedFile, std::nullopt, listedOf(object));
                };
                co_await oss->downloadFile(prefix + conflict.relativeKey, std::move(overFile));
                ++outcome.downloaded;
                if (landedFile.verified)
                    outcome.agreed.append(
                        {conflict.relativePath, {landedFile.md5, landedFile.identity, object.etag}});
                outcome.note =
                    QStringLiteral(
                        "冲突 %1: 本地和 OSS 都已修改，较新的 OSS 版本保留原名，本地的版本在两边另存为 %2")
                        .arg(conflict.relativePath, fileNameOf(copy));
            }
        } catch (const std::exception &e) {
            throwIfCancelled();
            outcome.error =
                QStringLiteral("冲突处理失败 ") + conflict.relativePath + QStringLiteral(": ") + errorText(e);
        }
        ++done;
        reportStep(done);
    });

    for (const Outcome &outcome : std::as_const(outcomes)) {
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
    co_return result;
}
