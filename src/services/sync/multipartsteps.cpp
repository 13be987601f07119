/*
 * Wraps the blocking calls on the upload record, journal and ledger so that coroutines can hand
 * them to a thread pool, and adds the file, cancellation and size helpers the upload steps share.
 * Each writing wrapper turns the reason for a failure into a warning and a plain false, so a
 * caller can carry on without the note. Opening a file reports through a null pointer and a text
 * instead, and cancellation is the one outcome thrown from here.
 */
#include "services/sync/multipartsteps.h"

#include "services/files/localfolder.h"
#include "utils/error.h"

#include <algorithm>

Q_LOGGING_CATEGORY(lcMultipart, "kelvane.multipart", QtInfoMsg)

namespace MultipartSteps {

QString changedText()
{
    // This text also serves as a signal: sendPart and noteFailure compare the error of openScanned
    // with it to choose abandoning over a plain failure, so both sides must take it from here.
    return QStringLiteral("The file changed after the scan; the next run uploads it");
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

// sendPart ignores the result: the part still counts as done in the current run, and only a later
// run would lack it.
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

std::unique_ptr<QFile> openScanned(const MultipartJob &job, QString *error)
{
    // Exceptions end here because noteFailure calls this while handling another one, and sendParts
    // must not throw. The error pointer is written unchecked, so it must not be null.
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

bool isCancelled(const Cancellation *cancellation)
{
    // A null pointer means the run cannot be cancelled.
    return cancellation && cancellation->isCancelled();
}

void throwIfCancelled(const Cancellation *cancellation)
{
    if (isCancelled(cancellation))
        throw SyncCancelled();
}

qint64 partLength(int number, qint64 partSize, qint64 size)
{
    // Part numbers start at 1. Widening before the multiplication keeps offsets beyond 2 GiB from
    // overflowing int.
    const qint64 offset = qint64(number - 1) * partSize;
    // The last part takes what is left: with size 12 and partSize 5, part 3 starts at 10 and has
    // length 2. A number past the last part would give zero or less.
    return std::min(partSize, size - offset);
}

} // namespace MultipartSteps
