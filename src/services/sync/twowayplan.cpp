#include "services/sync/twowayplan.h"

#include "services/sync/downloadpass.h"
#include "services/sync/pathrules.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// What a two-way run makes of its maps before either pass.
struct TwoWayStart
{
    TwoWayPlan plan;
    HeldFolder folder;
    std::exception_ptr failure; // the folder could not be opened
};

// Runs on a worker thread while the run's coroutine waits for it: the run
// is only read.
TwoWayStart startTwoWay(const SyncRun *run, HeldFolder folder)
{
    TwoWayStart start;
    try {
        QSet<QString> refused;
        const QHash<QString, QStringList> colliding = collidingKeys(run->remoteObjects, &folder);
        for (auto it = colliding.cbegin(); it != colliding.cend(); ++it)
            refused.insert(it.key());
        start.plan = planTwoWay(run->localFiles(), run->identities(), run->remoteObjects,
                                run->baseline.entries(), refused, run->identity);
    } catch (...) {
        start.failure = std::current_exception();
    }
    start.folder = std::move(folder);
    return start;
}

} // namespace

TwoWayPlan planTwoWay(const LocalFileMap &localFiles, const QHash<QString, FileIdentity> &identities,
                      const RemoteObjectMap &remoteObjects, const QHash<QString, BaselineEntry> &baseline,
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

QCoro::Task<> planTwoWayRun(SyncRun &run)
{
    const SyncRun *reading = &run;
    TwoWayStart start = co_await QtConcurrent::run(run.pool(), &startTwoWay, reading, run.folder);
    if (start.failure)
        std::rethrow_exception(start.failure);
    run.folder.root = std::move(start.folder.root);
    run.plan = std::move(start.plan);
}
