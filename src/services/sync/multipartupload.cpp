#include "services/sync/multipartupload.h"

#include "services/files/crc64digest.h"
#include "services/files/filehash.h"
#include "services/files/localfolder.h"
#include "services/oss/ossmultipart.h"
#include "services/sync/syncbaseline.h"
#include "utils/error.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <map>

Q_LOGGING_CATEGORY(lcMultipart, "kelvane.multipart", QtInfoMsg)

namespace {

QString changedText()
{
    return QStringLiteral("The file changed after the scan; the next run uploads it");
}

// What reading one part for its digest found. Runs on a worker thread,
// where an exception could not travel back through the future.
struct PartDigest
{
    QByteArray md5; // 16 raw bytes
    QString error;
};

PartDigest md5OfRange(QFile *file, qint64 offset, qint64 size, const Cancellation::Flag &cancelled)
{
    const FileHash::Result hash = FileHash::of(file, {offset, size}, FileHash::Digests::md5, cancelled);
    switch (hash.outcome) {
    case FileHash::Outcome::done:
        return {hash.md5, {}};
    case FileHash::Outcome::cancelled:
        return {};
    case FileHash::Outcome::failed:
        return {{},
                QStringLiteral("Cannot read %1: %2")
                    .arg(QDir::toNativeSeparators(file->fileName()), hash.error.text)};
    case FileHash::Outcome::endedEarly:
        return {{}, QStringLiteral("The file became shorter while it was being sent")};
    }
    return {};
}

bool recordBegin(const QString &cacheFile, const QString &taskFolder, const QString &remote,
                 const MultipartEntry &entry)
{
    QString why;
    if (!MultipartRecord::begin(cacheFile, taskFolder, remote, entry, &why)) {
        qCWarning(lcMultipart) << "cannot record the upload of" << entry.path << ":" << why;
        return false;
    }
    return true;
}

bool recordPart(const QString &cacheFile, const QString &taskFolder, const QString &uploadId,
                const OssPart &part)
{
    QString why;
    if (!MultipartRecord::addPart(cacheFile, taskFolder, uploadId, part, &why)) {
        qCWarning(lcMultipart) << "cannot record part" << part.number << "of" << uploadId << ":" << why;
        return false;
    }
    return true;
}

bool noteBegun(const QString &journal, const QString &taskFolder, const QString &remote,
               const MultipartRecord::BegunUpload &upload)
{
    QString why;
    if (!MultipartRecord::noteBegun(journal, taskFolder, remote, upload, &why)) {
        qCWarning(lcMultipart) << "cannot note the upload" << upload.uploadId << "in" << journal << ":"
                               << why;
        return false;
    }
    return true;
}

bool forgetBegun(const QString &journal, const QString &uploadId)
{
    if (journal.isEmpty())
        return true;
    QString why;
    if (!MultipartRecord::forgetBegun(journal, uploadId, &why)) {
        qCWarning(lcMultipart) << "cannot forget the upload" << uploadId << "in" << journal << ":" << why;
        return false;
    }
    return true;
}

QList<MultipartRecord::BegunUpload> loadBegun(const QString &journal, const QString &taskFolder,
                                              const QString &remote)
{
    return MultipartRecord::begunFor(journal, taskFolder, remote);
}

bool recordDrop(const QString &cacheFile, const QString &taskFolder, const QString &uploadId)
{
    QString why;
    if (!MultipartRecord::drop(cacheFile, taskFolder, uploadId, &why)) {
        qCWarning(lcMultipart) << "cannot forget the upload" << uploadId << ":" << why;
        return false;
    }
    return true;
}

// The version of the file the scan read, opened anew, or an error.
std::unique_ptr<QFile> openScanned(const MultipartJob &job, QString *error)
{
    try {
        LocalFile file = job.root->openFile(job.relativePath);
        if (file.identity != job.identity) {
            *error = changedText();
            return nullptr;
        }
        return file.intoQFile(job.root->pathOf(job.relativePath));
    } catch (const std::exception &e) {
        *error = errorText(e);
        return nullptr;
    }
}

// A failure after which the upload is not worth keeping.
struct Abandon
{
    QString why;
    bool mismatch = false; // the content is not what the scan read
};

bool isCancelled(const Cancellation *cancellation)
{
    return cancellation && cancellation->isCancelled();
}

void throwIfCancelled(const Cancellation *cancellation)
{
    if (isCancelled(cancellation))
        throw SyncCancelled();
}

qint64 partLength(int number, qint64 partSize, qint64 size)
{
    const qint64 offset = qint64(number - 1) * partSize;
    return std::min(partSize, size - offset);
}

// The parts of one upload that its workers share. They all run on the
// caller's thread, one step at a time, so plain fields do.
struct PartRun
{
    const MultipartJob *job;
    OssMultipart *multipart;
    QString uploadId;
    QString localPath;
    qint64 partSize = 0;
    qint64 size = 0;
    QList<int> toSend;
    std::map<int, OssPart> *done;
    // Parts the service holds that no record vouches for: the file's bytes
    // there decide whether they are kept.
    std::map<int, OssPart> *unconfirmed;
    // The file's own bound on parts in flight, within the run's.
    RequestSlots *sending = nullptr;
    qsizetype next = 0;
    std::optional<QString> failure;
    bool abandon = false;
    bool cancelled = false;
};

// One worker: takes the next part to send until none is left, one failed
// or the run was cancelled. Never throws: the caller awaits every worker
// before it lets run go.
QCoro::Task<> sendParts(PartRun *run)
{
    const MultipartJob &job = *run->job;
    // Named here, never a conditional expression among co_await's
    // arguments: GCC 12 destroys such a temporary twice, which corrupts
    // the heap.
    const Cancellation::Flag cancelled = job.cancellation ? job.cancellation->flag() : Cancellation::Flag();
    while (!run->failure && !run->cancelled && run->next < run->toSend.size()) {
        const int number = run->toSend.at(run->next++);
        const qint64 offset = qint64(number - 1) * run->partSize;
        const qint64 length = partLength(number, run->partSize, run->size);
        try {
            throwIfCancelled(job.cancellation);
            QString error;
            std::unique_ptr<QFile> file = openScanned(job, &error);
            if (!file) {
                run->abandon = error == changedText();
                throw KelvaneError(error);
            }
            QFile *reading = file.get();
            const PartDigest digest =
                co_await QtConcurrent::run(job.pool, &md5OfRange, reading, offset, length, cancelled);
            file.reset();
            throwIfCancelled(job.cancellation);
            if (!digest.error.isEmpty())
                throw KelvaneError(digest.error);
            const QString md5 = QString::fromLatin1(digest.md5.toHex());
            const auto held = run->unconfirmed->find(number);
            if (held != run->unconfirmed->end() && held->second.etag == md5) {
                const OssPart kept = held->second;
                run->done->insert({number, kept});
                if (!job.cacheFile.isEmpty())
                    co_await QtConcurrent::run(job.pool, &recordPart, job.cacheFile, job.taskFolder,
                                               run->uploadId, kept);
                continue;
            }
            OssPart part;
            {
                co_await run->sending->acquire();
                const RequestSlots::Held sending(run->sending);
                co_await job.slots->acquire();
                const RequestSlots::Held slot(job.slots);
                throwIfCancelled(job.cancellation);
                const MultipartJob *context = &job;
                OssMultipart::FileOpener opener = [context](QString *why) {
                    return openScanned(*context, why);
                };
                part = co_await run->multipart->uploadPart(job.key, run->uploadId, number, run->localPath,
                                                           std::move(opener), offset, length, digest.md5);
            }
            run->done->insert({number, part});
            if (!job.cacheFile.isEmpty())
                co_await QtConcurrent::run(job.pool, &recordPart, job.cacheFile, job.taskFolder,
                                           run->uploadId, part);
            if (job.onPart)
                job.onPart();
        } catch (const SyncCancelled &) {
            run->cancelled = true;
        } catch (const std::exception &e) {
            if (isCancelled(job.cancellation)) {
                run->cancelled = true;
                continue;
            }
            // A part refused for its digest, or a file that cannot be
            // opened as it was: it changed since the scan.
            const auto *oss = dynamic_cast<const OssError *>(&e);
            if (oss && oss->failure().code == QLatin1String("InvalidDigest"))
                run->abandon = true;
            QString why;
            if (!openScanned(job, &why) && why == changedText())
                run->abandon = true;
            if (!run->failure)
                run->failure = run->abandon ? changedText() : errorText(e);
        }
    }
}

QList<MultipartEntry> loadRecord(const QString &cacheFile, const QString &taskFolder, const QString &remote)
{
    return MultipartRecord::load(cacheFile, taskFolder, remote);
}

QList<MultipartEntry> loadAbandoned(const QString &ledger, const QString &bucketRemote)
{
    return MultipartRecord::abandonedOn(ledger, bucketRemote);
}

bool forgetAbandoned(const QString &ledger, const QString &uploadId)
{
    QString why;
    if (!MultipartRecord::forgetAbandoned(ledger, uploadId, &why)) {
        qCWarning(lcMultipart) << "cannot forget the abandoned upload" << uploadId << ":" << why;
        return false;
    }
    return true;
}

} // namespace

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
    bool unknownUpload = false;
    const WantedUpload wanted{job.key, job.md5, job.identity};
    if (resume &&
        canContinue(*resume, job.relativePath, wanted, job.settings, QDateTime::currentMSecsSinceEpoch())) {
        try {
            QList<OssPart> listed;
            {
                co_await job.slots->acquire();
                const RequestSlots::Held slot(job.slots);
                throwIfCancelled(job.cancellation);
                listed = co_await multipart.listParts(job.key, resume->uploadId);
            }
            uploadId = resume->uploadId;
            for (const OssPart &part : std::as_const(listed)) {
                if (part.number < 1 || part.number > partCount ||
                    part.size != partLength(part.number, partSize, size))
                    continue;
                const auto recorded = resume->parts.constFind(part.number);
                if (recorded != resume->parts.cend() && recorded->etag == part.etag &&
                    recorded->size == part.size)
                    done.insert({part.number, *recorded});
                else
                    unconfirmed.insert({part.number, part});
            }
            qCInfo(lcMultipart) << "continuing the upload of" << job.relativePath << "with" << done.size()
                                << "of" << partCount << "parts already sent";
        } catch (const std::exception &e) {
            throwIfCancelled(job.cancellation);
            if (!OssMultipart::isNoSuchUpload(e))
                throw;
            // Expired, or aborted by someone: nothing left to continue.
            qCInfo(lcMultipart) << "the service no longer knows the upload of" << job.relativePath
                                << "; starting it afresh";
            unknownUpload = true;
        }
    }
    if (unknownUpload && keepsRecord)
        co_await QtConcurrent::run(job.pool, &recordDrop, job.cacheFile, job.taskFolder, resume->uploadId);
    if (unknownUpload)
        co_await QtConcurrent::run(job.pool, &forgetBegun, job.journal, resume->uploadId);

    if (uploadId.isEmpty()) {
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
        if (keepsRecord) {
            MultipartEntry entry;
            entry.path = job.relativePath;
            entry.key = job.key;
            entry.uploadId = uploadId;
            entry.md5 = job.md5;
            entry.identity = job.identity;
            entry.partSize = partSize;
            entry.startedMs = QDateTime::currentMSecsSinceEpoch();
            co_await QtConcurrent::run(job.pool, &recordBegin, job.cacheFile, job.taskFolder, job.remote,
                                       entry);
        }
    }

    std::optional<QString> abandonWhy;
    bool mismatch = false;
    std::exception_ptr unkept;
    OssUploaded uploaded;
    try {
        PartRun run;
        run.job = &job;
        run.multipart = &multipart;
        run.uploadId = uploadId;
        run.localPath = localPath;
        run.partSize = partSize;
        run.size = size;
        for (int number = 1; number <= partCount; ++number) {
            if (done.find(number) == done.end())
                run.toSend.append(number);
        }
        run.done = &done;
        run.unconfirmed = &unconfirmed;
        const int inFlight = std::max(1, job.settings.partsInFlight);
        RequestSlots sending(inFlight);
        run.sending = &sending;
        // A worker or two more than parts in flight read and hash the next
        // parts while the others send, so that no connection waits for the
        // disk between two parts.
        std::vector<QCoro::Task<>> workers;
        const qsizetype width = std::min<qsizetype>(inFlight + 2, run.toSend.size());
        workers.reserve(size_t(width));
        for (qsizetype i = 0; i < width; ++i)
            workers.push_back(sendParts(&run));
        // Every worker ends before this frame lets run go.
        for (QCoro::Task<> &worker : workers)
            co_await worker;
        if (run.cancelled)
            throw SyncCancelled();
        if (run.failure) {
            if (run.abandon)
                throw Abandon{*run.failure};
            throw KelvaneError(*run.failure);
        }

        // What the parts add up to is checked before they become the object:
        // afterwards a wrong object would already have replaced the right one.
        QList<OssPart> parts;
        for (const auto &[number, part] : done)
            parts.append(part);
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
        if (keepsRecord)
            co_await QtConcurrent::run(job.pool, &recordDrop, job.cacheFile, job.taskFolder, uploadId);
        co_await QtConcurrent::run(job.pool, &forgetBegun, job.journal, uploadId);
        if (job.crc64 && uploaded.crc64 && *uploaded.crc64 != *job.crc64)
            throw ContentMismatch(
                QStringLiteral("内容校验失败: the service computed CRC-64 %1 for the object, "
                               "the file has %2")
                    .arg(*uploaded.crc64)
                    .arg(*job.crc64));
    } catch (const Abandon &abandoned) {
        abandonWhy = abandoned.why;
        mismatch = abandoned.mismatch;
    } catch (const std::exception &) {
        // Without a record nothing would ever continue or abort it.
        if (keepsRecord || isCancelled(job.cancellation))
            throw;
        unkept = std::current_exception();
    }
    if (abandonWhy || unkept) {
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
        if (aborted && keepsRecord)
            co_await QtConcurrent::run(job.pool, &recordDrop, job.cacheFile, job.taskFolder, uploadId);
        if (aborted)
            co_await QtConcurrent::run(job.pool, &forgetBegun, job.journal, uploadId);
        if (unkept)
            std::rethrow_exception(unkept);
        if (mismatch)
            throw ContentMismatch(*abandonWhy);
        throw KelvaneError(*abandonWhy);
    }
    co_return uploaded;
}

namespace {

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

} // namespace

QCoro::Task<QHash<QString, MultipartEntry>>
takeOverRecordedUploads(OssService *oss, QThreadPool *pool, const Cancellation *cancellation,
                        QString cacheFolder, QString cacheFile, QString taskFolder, QString remote,
                        QHash<QString, WantedUpload> wanted, MultipartSettings settings, QString journal,
                        QString prefix)
{
    QHash<QString, MultipartEntry> resumable;
    OssMultipart multipart(oss);
    QSet<QString> recordedIds;
    if (!cacheFile.isEmpty()) {
        const QList<MultipartEntry> recorded =
            co_await QtConcurrent::run(pool, &loadRecord, cacheFile, taskFolder, remote);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const MultipartEntry &entry : recorded)
            recordedIds.insert(entry.uploadId);
        for (const MultipartEntry &entry : recorded) {
            const auto want = wanted.constFind(entry.path);
            if (want != wanted.cend() && canContinue(entry, entry.path, *want, settings, now)) {
                resumable.insert(entry.path, entry);
                continue;
            }
            if (!co_await abortKept(&multipart, entry.key, entry.uploadId, entry.path, cancellation))
                continue;
            co_await QtConcurrent::run(pool, &recordDrop, cacheFile, taskFolder, entry.uploadId);
            co_await QtConcurrent::run(pool, &forgetBegun, journal, entry.uploadId);
            qCInfo(lcMultipart) << "aborted the upload in parts of" << entry.path
                                << "that is no longer wanted";
        }
    }

    // This task's uploads that its cache does not record (it was deleted,
    // or a run ended before it could write): found in the service's listing
    // under the prefix by the journal's upload ids, and aborted. Without a
    // record of their parts they are of no use to continue from.
    if (!journal.isEmpty()) {
        QList<MultipartRecord::BegunUpload> unrecorded =
            co_await QtConcurrent::run(pool, &loadBegun, journal, taskFolder, remote);
        unrecorded.removeIf([&recordedIds](const MultipartRecord::BegunUpload &begun) {
            return recordedIds.contains(begun.uploadId);
        });
        if (!unrecorded.isEmpty()) {
            QList<OssListedUpload> open;
            bool listed = false;
            try {
                throwIfCancelled(cancellation);
                open = co_await multipart.listUploads(prefix);
                listed = true;
            } catch (const std::exception &e) {
                throwIfCancelled(cancellation);
                // Left in the journal: the next run looks again.
                qCWarning(lcMultipart)
                    << "cannot list the uploads in parts under" << prefix << ":" << errorText(e);
            }
            if (!listed)
                unrecorded.clear();
            for (const MultipartRecord::BegunUpload &begun : std::as_const(unrecorded)) {
                const bool stillOpen =
                    std::any_of(open.cbegin(), open.cend(), [&](const OssListedUpload &upload) {
                        return upload.uploadId == begun.uploadId && upload.key == begun.key;
                    });
                // One not open any more was completed, aborted or expired:
                // only its row goes.
                if (stillOpen) {
                    const bool aborted =
                        co_await abortKept(&multipart, begun.key, begun.uploadId, begun.key, cancellation);
                    if (!aborted)
                        continue;
                    qCInfo(lcMultipart) << "aborted the upload in parts of" << begun.key
                                        << "that the task's cache no longer records";
                }
                co_await QtConcurrent::run(pool, &forgetBegun, journal, begun.uploadId);
            }
        }
    }

    // Those of deleted tasks on this bucket, set aside when their cache went.
    if (!cacheFolder.isEmpty()) {
        const QString ledger = MultipartRecord::ledgerFile(cacheFolder);
        const QString bucketRemote =
            SyncBaseline::remoteOf(oss->bucketConfig().endpoint, oss->bucketConfig().bucketName, QString());
        const QList<MultipartEntry> abandoned =
            co_await QtConcurrent::run(pool, &loadAbandoned, ledger, bucketRemote);
        for (const MultipartEntry &entry : abandoned) {
            if (!co_await abortKept(&multipart, entry.key, entry.uploadId, entry.key, cancellation))
                continue;
            co_await QtConcurrent::run(pool, &forgetAbandoned, ledger, entry.uploadId);
            co_await QtConcurrent::run(pool, &forgetBegun, journal, entry.uploadId);
            qCInfo(lcMultipart) << "aborted the upload in parts of" << entry.key << "left by a deleted task";
        }
    }
    co_return resumable;
}
