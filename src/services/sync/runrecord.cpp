#include "services/sync/runrecord.h"

#include "services/storage/digestcache.h"
#include "services/sync/multipartrecord.h"
#include "services/sync/pathrules.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Functions rather than lambdas for QtConcurrent::run inside co_await: GCC
// 12 destroys a temporary with captures there twice.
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

// The baseline entries neither side has any longer: a path gone from both
// sides has nothing left to agree on. Of what changed, what is the same as
// the baseline records is taken out of agreed.
QStringList settleBaseline(QList<std::pair<QString, BaselineEntry>> &agreed, const SyncBaseline &baseline,
                           const LocalFileMap &localFiles, const RemoteObjectMap &remoteObjects,
                           const QStringList &busy)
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
    const PathRules rules = PathRules::native();
    QStringList gone;
    for (auto it = baseline.entries().cbegin(); it != baseline.entries().cend(); ++it) {
        if (!kept.contains(it.key()) && !localFiles.contains(it.key()) &&
            !remoteObjects.contains(rules.toRelativeKey(it.key())))
            gone.append(it.key());
    }
    return gone;
}

void recordAgreement(const QString &cacheFile, const QString &taskFolder, const QString &remote,
                     QList<std::pair<QString, BaselineEntry>> agreed, SyncBaseline baseline,
                     const LocalFileMap &localFiles, const RemoteObjectMap &remoteObjects,
                     QHash<QString, ObjectIdentity::KnownDigest> learned,
                     QHash<QString, ObjectIdentity::KnownDigest> knownDigests, const QStringList &busy)
{
    const QStringList gone = settleBaseline(agreed, baseline, localFiles, remoteObjects, busy);
    const QList<std::pair<QString, BaselineEntry>> &changed = agreed;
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

} // namespace

RecordLoading startLoadingRecord(const SyncRun &run)
{
    RecordLoading loading;
    if (run.cacheFile.isEmpty())
        return loading;
    loading.baseline =
        QtConcurrent::run(run.pool(), &loadBaseline, run.cacheFile, run.task.localPath, run.remote, run.scan);
    loading.digests =
        QtConcurrent::run(run.pool(), &loadObjectDigests, run.cacheFile, run.task.localPath, run.remote);
    return loading;
}

QCoro::Task<> finishLoadingRecord(SyncRun &run, RecordLoading &loading)
{
    if (!run.cacheFile.isEmpty()) {
        run.baseline = co_await loading.baseline;
        // The future's copy would keep the baseline from changing in place.
        loading.baseline = QFuture<SyncBaseline>();
        // By reference: the frame outlives the call, which is awaited.
        SyncBaseline &baseline = run.baseline;
        const RemoteObjectMap &remoteObjects = run.remoteObjects;
        co_await QtConcurrent::run(
            run.pool(), [&baseline, &remoteObjects] { shareListingEtags(baseline, remoteObjects); });
        run.knownDigests = co_await loading.digests;
    }
    run.identity =
        ObjectIdentity(run.knownDigests, run.baseline.entries(), run.scan.crc64s, run.scan.identities);
}

QCoro::Task<> writeRecord(SyncRun &run, RunTally &tally)
{
    if (run.cacheFile.isEmpty())
        co_return;
    co_await QtConcurrent::run(run.pool(), &recordAgreement, run.cacheFile, run.task.localPath, run.remote,
                               std::move(tally.agreed), std::move(run.baseline), run.localFiles(),
                               run.remoteObjects, std::move(tally.learned), std::move(run.knownDigests),
                               run.scan.busy);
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

bool forgetDigests(const QString &cacheFile, const QString &taskFolder, const QStringList &paths)
{
    return DigestCache::forget(cacheFile, taskFolder, paths);
}
