#include "services/sync/scanpass.h"

#include "services/files/localfolder.h"
#include "services/files/partialrecord.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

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

// Partial files on record that a crash or a power cut left behind go; what
// a download of this process is writing right now is not left over.
void dropLeftPartials(const LocalScan &scan, const PartialRecord &record, const QSet<QString> &recorded,
                      const QSet<QString> &continuable)
{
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
}

} // namespace

QCoro::Task<> scanFolder(SyncRun &run, bool keepContinuable)
{
    const QString &cacheFolder = run.services.digestCacheFolder;
    const QString &folder = run.folder.path;
    const PartialRecord record(cacheFolder, folder);
    const QSet<QString> recorded =
        co_await QtConcurrent::run(run.pool(), &recordedPartials, cacheFolder, folder);
    QSet<QString> continuable;
    if (keepContinuable)
        continuable = co_await QtConcurrent::run(run.pool(), &continuablePartials, cacheFolder, folder);
    LocalScan scan = co_await run.services.scanner->scan(folder, run.services.cancellation->flag(),
                                                         cacheFolder, recorded, run.excluded);
    qCDebug(lcSync) << "scan of" << folder << "read" << scan.filesHashed << "of" << scan.files.size()
                    << "files," << scan.bytesHashed << "bytes";
    dropLeftPartials(scan, record, recorded, continuable);
    run.folder.root = std::move(scan.root);
    scan.root.reset();
    run.scan = std::move(scan);
}
