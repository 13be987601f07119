#include "services/sync/multipartupload.h"

#include "services/files/crc64digest.h"
#include "services/files/localfolder.h"
#include "services/oss/ossmultipart.h"
#include "services/sync/multipartsend.h"
#include "services/sync/multipartsteps.h"
#include "utils/error.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <map>

using namespace MultipartSteps;

qint64 MultipartSettings::partSizeFor(qint64 fileSize) const
{
    const qint64 spread = (fileSize + kMaxParts - 1) / kMaxParts;
    const qint64 unit = std::max<qint64>(1, partRounding);
    return std::max(minPartSize, (spread + unit - 1) / unit * unit);
}

bool RequestSlots::Waiter::await_ready() const noexcept
{
    if (slots->m_free > 0 && slots->m_waiting.empty()) {
        --slots->m_free;
        return true;
    }
    return false;
}

void RequestSlots::Waiter::await_suspend(std::coroutine_handle<> handle)
{
    slots->m_waiting.push_back(handle);
}

void RequestSlots::release()
{
    if (m_waiting.empty()) {
        ++m_free;
        return;
    }
    // The slot passes straight to the longest waiter, resumed from the event
    // loop rather than from inside whoever let go of it.
    const std::coroutine_handle<> next = m_waiting.front();
    m_waiting.pop_front();
    QTimer::singleShot(0, [next] { next.resume(); });
}

bool canContinue(const MultipartEntry &entry, const QString &relativePath, const WantedUpload &wanted,
                 const MultipartSettings &settings, qint64 nowMs)
{
    return entry.path == relativePath && entry.key == wanted.key && entry.md5 == wanted.md5 &&
           entry.identity == wanted.identity && wanted.identity.size >= settings.threshold &&
           entry.partSize == settings.partSizeFor(wanted.identity.size) && entry.startedMs <= nowMs &&
           nowMs - entry.startedMs < MultipartSettings::kKeepForMs;
}

namespace {

// Continues the upload resume names: what the service holds of it goes into
// done when the record vouches for it, into unconfirmed otherwise. False,
// its records dropped, when the service no longer knows the upload.
QCoro::Task<bool> continueEarlier(const MultipartJob &job, OssMultipart &multipart,
                                  const MultipartEntry &resume, qint64 partSize, int partCount,
                                  std::map<int, OssPart> &done, std::map<int, OssPart> &unconfirmed)
{
    const qint64 size = job.identity.size;
    bool unknownUpload = false;
    try {
        QList<OssPart> listed;
        {
            co_await job.slots->acquire();
            const RequestSlots::Held slot(job.slots);
            throwIfCancelled(job.cancellation);
            listed = co_await multipart.listParts(job.key, resume.uploadId);
        }
        for (const OssPart &part : std::as_const(listed)) {
            if (part.number < 1 || part.number > partCount ||
                part.size != partLength(part.number, partSize, size))
                continue;
            const auto recorded = resume.parts.constFind(part.number);
            if (recorded != resume.parts.cend() && recorded->etag == part.etag && recorded->size == part.size)
                done.insert({part.number, *recorded});
            else
                unconfirmed.insert({part.number, part});
        }
        qCInfo(lcMultipart) << "continuing the upload of" << job.relativePath << "with" << done.size() << "of"
                            << partCount << "parts already sent";
    } catch (const std::exception &e) {
        throwIfCancelled(job.cancellation);
        if (!OssMultipart::isNoSuchUpload(e))
            throw;
        // Expired, or aborted by someone: nothing left to continue.
        qCInfo(lcMultipart) << "the service no longer knows the upload of" << job.relativePath
                            << "; starting it afresh";
        unknownUpload = true;
    }
    if (!unknownUpload)
        co_return true;
    if (!job.cacheFile.isEmpty())
        co_await QtConcurrent::run(job.pool, &recordDrop, job.cacheFile, job.taskFolder, resume.uploadId);
    co_await QtConcurrent::run(job.pool, &forgetBegun, job.journal, resume.uploadId);
    co_return false;
}

// Begins a new upload and notes it in the journal and the record before any
// part costs storage. Gives back its id.
QCoro::Task<QString> beginUpload(const MultipartJob &job, OssMultipart &multipart, const QString &localPath,
                                 qint64 partSize)
{
    QString uploadId;
    {
        co_await job.slots->acquire();
        const RequestSlots::Held slot(job.slots);
        throwIfCancelled(job.cancellation);
        const QString contentType = OssService::_guessContentType(localPath);
        try {
            uploadId = co_await multipart.initiate(job.key, contentType,
                                                   job.guard.kind == UploadGuard::Kind::NewKey);
        } catch (const OssError &e) {
            if (OssService::isAlreadyExists(e))
                throw OverwriteRefused(OssService::createdMeanwhileText());
            throw;
        }
    }
    // Before the first part: from now on the upload costs storage, and
    // a run without this task's cache must still find it.
    if (!job.journal.isEmpty()) {
        // Named, not a temporary inside co_await: GCC 12 destroys such a
        // temporary twice.
        const MultipartRecord::BegunUpload begun{uploadId, job.key, QDateTime::currentMSecsSinceEpoch()};
        co_await QtConcurrent::run(job.pool, &noteBegun, job.journal, job.taskFolder, job.remote, begun);
    }
    if (!job.cacheFile.isEmpty()) {
        MultipartEntry entry;
        entry.path = job.relativePath;
        entry.key = job.key;
        entry.uploadId = uploadId;
        entry.md5 = job.md5;
        entry.identity = job.identity;
        entry.partSize = partSize;
        entry.startedMs = QDateTime::currentMSecsSinceEpoch();
        co_await QtConcurrent::run(job.pool, &recordBegin, job.cacheFile, job.taskFolder, job.remote, entry);
    }
    co_return uploadId;
}

// What the parts add up to is checked before they become the object:
// afterwards a wrong object would already have replaced the right one.
// Kept out of the coroutine: MinGW's GCC 12 fails to compile an optional
// made there from a call's result.
void checkPartsAddUp(const MultipartJob &job, const QList<OssPart> &parts)
{
    std::optional<quint64> combined = parts.first().crc64;
    for (qsizetype i = 1; i < parts.size() && combined; ++i) {
        if (parts.at(i).crc64)
            combined = Crc64Digest::combine(*combined, *parts.at(i).crc64, parts.at(i).size);
        else
            combined.reset();
    }
    if (job.crc64 && combined && *combined != *job.crc64)
        throw Abandon{QStringLiteral("内容校验失败: the parts add up to CRC-64 %1, the file has %2")
                          .arg(*combined)
                          .arg(*job.crc64),
                      true};
}

// Makes the object of the parts in done, once they are checked to add up to
// what the scan read, and forgets the upload. Throws Abandon when they do
// not or the file changed meanwhile.
QCoro::Task<OssUploaded> completeUpload(const MultipartJob &job, OssMultipart &multipart,
                                        const QString &uploadId, const std::map<int, OssPart> &done)
{
    OssUploaded uploaded;
    QList<OssPart> parts;
    for (const auto &[number, part] : done)
        parts.append(part);
    checkPartsAddUp(job, parts);
    {
        QString error;
        if (!openScanned(job, &error))
            throw Abandon{error};
    }
    bool exists = false;
    {
        co_await job.slots->acquire();
        const RequestSlots::Held slot(job.slots);
        throwIfCancelled(job.cancellation);
        // Completing is what replaces the object: the guard holds here.
        const UploadGuard atWrite = co_await job.oss->checkBeforeWrite(job.key, job.guard);
        try {
            uploaded = co_await multipart.complete(job.key, uploadId, parts,
                                                   atWrite.kind == UploadGuard::Kind::NewKey);
        } catch (const OssError &e) {
            exists = OssService::isAlreadyExists(e);
            if (!exists)
                throw;
        }
    }
    if (exists) {
        // A try whose answer was lost may have made the object itself:
        // then it holds just what the file holds.
        const OssObjectHead head = co_await job.oss->headObject(job.key);
        if (!job.crc64 || head.crc64 != job.crc64)
            throw OverwriteRefused(OssService::createdMeanwhileText());
        uploaded = {head.etag, head.crc64};
        // Another client's equal object: this upload is still open.
        co_await job.slots->acquire();
        const RequestSlots::Held slot(job.slots);
        co_await multipart.abort(job.key, uploadId);
    }
    if (!job.cacheFile.isEmpty())
        co_await QtConcurrent::run(job.pool, &recordDrop, job.cacheFile, job.taskFolder, uploadId);
    co_await QtConcurrent::run(job.pool, &forgetBegun, job.journal, uploadId);
    if (job.crc64 && uploaded.crc64 && *uploaded.crc64 != *job.crc64)
        throw ContentMismatch(QStringLiteral("内容校验失败: the service computed CRC-64 %1 for the object, "
                                             "the file has %2")
                                  .arg(*uploaded.crc64)
                                  .arg(*job.crc64));
    co_return uploaded;
}

// After a failure that leaves the upload of no use (abandonWhy) or that no
// record keeps (unkept): aborts it, forgets it once aborted, and throws
// what the failure was.
QCoro::Task<> abortAndThrow(const MultipartJob &job, OssMultipart &multipart, const QString &uploadId,
                            const std::optional<QString> &abandonWhy, bool mismatch,
                            std::exception_ptr unkept)
{
    if (abandonWhy)
        qCInfo(lcMultipart) << "aborting the upload of" << job.relativePath << ":" << *abandonWhy;
    bool aborted = false;
    try {
        co_await job.slots->acquire();
        const RequestSlots::Held slot(job.slots);
        co_await multipart.abort(job.key, uploadId);
        aborted = true;
    } catch (const std::exception &e) {
        // Still on record: a later run aborts it.
        qCWarning(lcMultipart) << "cannot abort the upload of" << job.relativePath << ":" << errorText(e);
    }
    if (aborted && !job.cacheFile.isEmpty())
        co_await QtConcurrent::run(job.pool, &recordDrop, job.cacheFile, job.taskFolder, uploadId);
    if (aborted)
        co_await QtConcurrent::run(job.pool, &forgetBegun, job.journal, uploadId);
    if (unkept)
        std::rethrow_exception(unkept);
    if (mismatch)
        throw ContentMismatch(*abandonWhy);
    throw KelvaneError(*abandonWhy);
}

} // namespace

QCoro::Task<OssUploaded> uploadInParts(MultipartJob job, std::optional<MultipartEntry> resume)
{
    OssMultipart multipart(job.oss);
    const QString localPath = job.root->pathOf(job.relativePath);
    const qint64 size = job.identity.size;
    const qint64 partSize = job.settings.partSizeFor(size);
    const int partCount = int(std::max<qint64>(1, (size + partSize - 1) / partSize));
    if (partCount > MultipartSettings::kMaxParts)
        throw KelvaneError(
            QStringLiteral("%1 is too large to upload").arg(QDir::toNativeSeparators(localPath)));
    const bool keepsRecord = !job.cacheFile.isEmpty();

    QString uploadId;
    std::map<int, OssPart> done;
    // Parts the service holds that no record vouches for: the file's bytes
    // there decide whether they are kept.
    std::map<int, OssPart> unconfirmed;
    const WantedUpload wanted{job.key, job.md5, job.identity};
    bool continued = false;
    if (resume &&
        canContinue(*resume, job.relativePath, wanted, job.settings, QDateTime::currentMSecsSinceEpoch()))
        continued = co_await continueEarlier(job, multipart, *resume, partSize, partCount, done, unconfirmed);
    if (continued)
        uploadId = resume->uploadId;
    else
        uploadId = co_await beginUpload(job, multipart, localPath, partSize);

    std::optional<QString> abandonWhy;
    bool mismatch = false;
    std::exception_ptr unkept;
    OssUploaded uploaded;
    try {
        co_await sendMissingParts(job, multipart, uploadId, localPath, partSize, partCount, done,
                                  unconfirmed);
        uploaded = co_await completeUpload(job, multipart, uploadId, done);
    } catch (const Abandon &abandoned) {
        abandonWhy = abandoned.why;
        mismatch = abandoned.mismatch;
    } catch (const std::exception &) {
        // Without a record nothing would ever continue or abort it.
        if (keepsRecord || isCancelled(job.cancellation))
            throw;
        unkept = std::current_exception();
    }
    if (abandonWhy || unkept)
        co_await abortAndThrow(job, multipart, uploadId, abandonWhy, mismatch, unkept);
    co_return uploaded;
}
