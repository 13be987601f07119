#include "services/sync/multipartsend.h"

#include "services/files/filehash.h"
#include "services/sync/multipartsteps.h"
#include "utils/error.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <vector>

using namespace MultipartSteps;

namespace {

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

// One part: read and hashed, kept when the service already holds just that,
// otherwise sent. Throws what went wrong.
QCoro::Task<> sendPart(PartRun *run, int number, const Cancellation::Flag &cancelled)
{
    const MultipartJob &job = *run->job;
    const qint64 offset = qint64(number - 1) * run->partSize;
    const qint64 length = partLength(number, run->partSize, run->size);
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
            co_await QtConcurrent::run(job.pool, &recordPart, job.cacheFile, job.taskFolder, run->uploadId,
                                       kept);
        co_return;
    }
    OssPart part;
    {
        co_await run->sending->acquire();
        const RequestSlots::Held sending(run->sending);
        co_await job.slots->acquire();
        const RequestSlots::Held slot(job.slots);
        throwIfCancelled(job.cancellation);
        const MultipartJob *context = &job;
        OssMultipart::FileOpener opener = [context](QString *why) { return openScanned(*context, why); };
        part = co_await run->multipart->uploadPart(job.key, run->uploadId, number, run->localPath,
                                                   std::move(opener), offset, length, digest.md5);
    }
    run->done->insert({number, part});
    if (!job.cacheFile.isEmpty())
        co_await QtConcurrent::run(job.pool, &recordPart, job.cacheFile, job.taskFolder, run->uploadId, part);
    if (job.onPart)
        job.onPart();
}

// What a failed part means for the upload: cancelled, abandoned (the file
// changed) or failed, the first failure telling why.
void noteFailure(PartRun *run, const std::exception &e)
{
    const MultipartJob &job = *run->job;
    if (isCancelled(job.cancellation)) {
        run->cancelled = true;
        return;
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
        try {
            co_await sendPart(run, number, cancelled);
        } catch (const SyncCancelled &) {
            run->cancelled = true;
        } catch (const std::exception &e) {
            noteFailure(run, e);
        }
    }
}

} // namespace

QCoro::Task<> sendMissingParts(const MultipartJob &job, OssMultipart &multipart, const QString &uploadId,
                               const QString &localPath, qint64 partSize, int partCount,
                               std::map<int, OssPart> &done, std::map<int, OssPart> &unconfirmed)
{
    PartRun run;
    run.job = &job;
    run.multipart = &multipart;
    run.uploadId = uploadId;
    run.localPath = localPath;
    run.partSize = partSize;
    run.size = job.identity.size;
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
}
