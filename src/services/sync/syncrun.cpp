/*
 * Prepares what a run needs before its first pass and sums up what the passes hand back. The
 * SyncRun constructor derives the cache, journal and baseline names but leaves the folder
 * unopened; HeldFolder opens it later. Each pass result goes into RunTally once, as adding it
 * again would count it twice.
 */
#include "services/sync/syncrun.h"

#include "services/files/localfolder.h"
#include "services/storage/digestcache.h"
#include "services/sync/multipartrecord.h"
#include "utils/error.h"

#include <QDir>

Q_LOGGING_CATEGORY(lcSync, "kelvane.sync", QtInfoMsg)

namespace {

template <typename T> void appendAll(QList<T> &to, QList<T> &&more)
{
    // An empty target takes over the whole list, so the first entries added are not moved one by
    // one.
    if (to.isEmpty())
        to = std::move(more);
    else
        to.append(std::move(more));
}

} // namespace

void HeldFolder::open()
{
    root = LocalFolder::open(path);
}

void HeldFolder::openOrMake()
{
    // mkpath also succeeds when the folder already exists, so this throws only when it cannot be
    // made.
    if (!QDir().mkpath(path))
        throw KelvaneError(QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(path)));
    root = LocalFolder::open(path);
}

void RunTally::add(UploadResult result)
{
    uploaded += result.uploaded;
    skipped += result.skipped;
    errors += result.errors;
    appendAll(agreed, std::move(result.agreed));
    learned.insert(result.learned);
}

// For a key already in learned, the digest added last replaces the earlier one.
void RunTally::add(DownloadResult result)
{
    downloaded += result.downloaded;
    learned.insert(result.learned);
    skipped += result.skipped;
    errors += result.errors;
    appendAll(agreed, std::move(result.agreed));
}

void RunTally::add(ConflictResult result)
{
    uploaded += result.uploaded;
    downloaded += result.downloaded;
    skipped += result.skipped;
    errors += result.errors;
    notes += result.notes;
    appendAll(agreed, std::move(result.agreed));
}

// The body reads the members, since the parameters have been moved from by then.
SyncRun::SyncRun(RunServices services_, OssService *oss_, SyncTask task_, QString prefix_,
                 ProgressCallback onProgress_)
    : services(std::move(services_)), task(std::move(task_)), prefix(std::move(prefix_)), oss(oss_),
      onProgress(std::move(onProgress_))
{
    if (oss)
        bucket = oss->bucketConfig();
    folder.path = task.localPath;
    if (!task.excludePatterns.isEmpty())
        excluded = ExcludePatterns(task.excludePatterns);
    if (!services.digestCacheFolder.isEmpty())
        cacheFile = DigestCache::fileFor(services.digestCacheFolder, task.localPath);
    remote = SyncBaseline::remoteOf(bucket.endpoint, bucket.bucketName, prefix);
    if (!services.journalFolder.isEmpty())
        journal = MultipartRecord::journalFile(services.journalFolder);
}

void SyncRun::report(const SyncProgress &progress) const
{
    // Calling an empty std::function would throw, so a run without a callback reports nothing.
    if (onProgress)
        onProgress(progress);
}

void SyncRun::throwIfCancelled() const
{
    if (services.cancellation->isCancelled())
        throw SyncCancelled();
}
