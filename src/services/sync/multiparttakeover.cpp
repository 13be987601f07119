#include "services/oss/ossmultipart.h"
#include "services/sync/multipartsteps.h"
#include "services/sync/multipartupload.h"
#include "services/sync/syncbaseline.h"
#include "utils/error.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

using namespace MultipartSteps;

namespace {

// What settling the uploads of one task folder and remote works with.
struct Settling
{
    OssMultipart *multipart;
    QThreadPool *pool;
    const Cancellation *cancellation;
    QString taskFolder;
    QString remote;
    QString journal;
};

// Aborts an upload kept on record. False, with a warning, when the service
// could not be told: the upload then stays on record and the next run tries
// again. Parameters by value: the coroutine outlives its caller's temporaries.
QCoro::Task<bool> abortKept(OssMultipart *multipart, QString key, QString uploadId, QString name,
                            const Cancellation *cancellation)
{
    throwIfCancelled(cancellation);
    try {
        co_await multipart->abort(key, uploadId);
    } catch (const std::exception &e) {
        throwIfCancelled(cancellation);
        qCWarning(lcMultipart) << "cannot abort the upload in parts of" << name << ":" << errorText(e);
        co_return false;
    }
    co_return true;
}

// The uploads the task's cache records: those that may continue go into
// resumable, the others are aborted. Gives back the ids on record.
QCoro::Task<QSet<QString>> settleRecorded(const Settling &s, const QString &cacheFile,
                                          const QHash<QString, WantedUpload> &wanted,
                                          const MultipartSettings &settings,
                                          QHash<QString, MultipartEntry> &resumable)
{
    QSet<QString> recordedIds;
    const QList<MultipartEntry> recorded =
        co_await QtConcurrent::run(s.pool, &loadRecord, cacheFile, s.taskFolder, s.remote);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const MultipartEntry &entry : recorded)
        recordedIds.insert(entry.uploadId);
    for (const MultipartEntry &entry : recorded) {
        const auto want = wanted.constFind(entry.path);
        if (want != wanted.cend() && canContinue(entry, entry.path, *want, settings, now)) {
            resumable.insert(entry.path, entry);
            continue;
        }
        if (!co_await abortKept(s.multipart, entry.key, entry.uploadId, entry.path, s.cancellation))
            continue;
        co_await QtConcurrent::run(s.pool, &recordDrop, cacheFile, s.taskFolder, entry.uploadId);
        co_await QtConcurrent::run(s.pool, &forgetBegun, s.journal, entry.uploadId);
        qCInfo(lcMultipart) << "aborted the upload in parts of" << entry.path << "that is no longer wanted";
    }
    co_return recordedIds;
}

// This task's uploads that its cache does not record (it was deleted, or a
// run ended before it could write): found in the service's listing under
// the prefix by the journal's upload ids, and aborted. Without a record of
// their parts they are of no use to continue from.
QCoro::Task<> settleUnrecorded(const Settling &s, const QString &prefix, const QSet<QString> &recordedIds)
{
    QList<MultipartRecord::BegunUpload> unrecorded =
        co_await QtConcurrent::run(s.pool, &loadBegun, s.journal, s.taskFolder, s.remote);
    unrecorded.removeIf([&recordedIds](const MultipartRecord::BegunUpload &begun) {
        return recordedIds.contains(begun.uploadId);
    });
    if (unrecorded.isEmpty())
        co_return;
    QList<OssListedUpload> open;
    try {
        throwIfCancelled(s.cancellation);
        open = co_await s.multipart->listUploads(prefix);
    } catch (const std::exception &e) {
        throwIfCancelled(s.cancellation);
        // Left in the journal: the next run looks again.
        qCWarning(lcMultipart) << "cannot list the uploads in parts under" << prefix << ":" << errorText(e);
        co_return;
    }
    for (const MultipartRecord::BegunUpload &begun : std::as_const(unrecorded)) {
        const bool stillOpen = std::any_of(open.cbegin(), open.cend(), [&](const OssListedUpload &upload) {
            return upload.uploadId == begun.uploadId && upload.key == begun.key;
        });
        // One not open any more was completed, aborted or expired: only its
        // row goes.
        if (stillOpen) {
            const bool aborted =
                co_await abortKept(s.multipart, begun.key, begun.uploadId, begun.key, s.cancellation);
            if (!aborted)
                continue;
            qCInfo(lcMultipart) << "aborted the upload in parts of" << begun.key
                                << "that the task's cache no longer records";
        }
        co_await QtConcurrent::run(s.pool, &forgetBegun, s.journal, begun.uploadId);
    }
}

// Those of deleted tasks on this bucket, set aside when their cache went.
QCoro::Task<> settleLeftByDeletedTasks(const Settling &s, OssService *oss, const QString &cacheFolder)
{
    const QString ledger = MultipartRecord::ledgerFile(cacheFolder);
    const QString bucketRemote =
        SyncBaseline::remoteOf(oss->bucketConfig().endpoint, oss->bucketConfig().bucketName, QString());
    const QList<MultipartEntry> abandoned =
        co_await QtConcurrent::run(s.pool, &loadAbandoned, ledger, bucketRemote);
    for (const MultipartEntry &entry : abandoned) {
        if (!co_await abortKept(s.multipart, entry.key, entry.uploadId, entry.key, s.cancellation))
            continue;
        co_await QtConcurrent::run(s.pool, &forgetAbandoned, ledger, entry.uploadId);
        co_await QtConcurrent::run(s.pool, &forgetBegun, s.journal, entry.uploadId);
        qCInfo(lcMultipart) << "aborted the upload in parts of" << entry.key << "left by a deleted task";
    }
}

} // namespace

QCoro::Task<QHash<QString, MultipartEntry>>
takeOverRecordedUploads(OssService *oss, QThreadPool *pool, const Cancellation *cancellation,
                        QString cacheFolder, QString cacheFile, QString taskFolder, QString remote,
                        QHash<QString, WantedUpload> wanted, MultipartSettings settings, QString journal,
                        QString prefix)
{
    QHash<QString, MultipartEntry> resumable;
    OssMultipart multipart(oss);
    const Settling settling{&multipart, pool, cancellation, taskFolder, remote, journal};
    QSet<QString> recordedIds;
    if (!cacheFile.isEmpty())
        recordedIds = co_await settleRecorded(settling, cacheFile, wanted, settings, resumable);
    if (!journal.isEmpty())
        co_await settleUnrecorded(settling, prefix, recordedIds);
    if (!cacheFolder.isEmpty())
        co_await settleLeftByDeletedTasks(settling, oss, cacheFolder);
    co_return resumable;
}
