#pragma once

#include "services/sync/multipartrecord.h"
#include "services/sync/multipartupload.h"

#include <QFile>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcMultipart)

// The small steps that beginning, sending, completing and settling uploads
// in parts share. The record's steps run on a worker thread and never
// throw: a failure is logged and told by false.
namespace MultipartSteps {

QString changedText();

bool recordBegin(const QString &cacheFile, const QString &taskFolder, const QString &remote,
                 const MultipartEntry &entry);
bool recordPart(const QString &cacheFile, const QString &taskFolder, const QString &uploadId,
                const OssPart &part);
bool recordDrop(const QString &cacheFile, const QString &taskFolder, const QString &uploadId);
QList<MultipartEntry> loadRecord(const QString &cacheFile, const QString &taskFolder, const QString &remote);

bool noteBegun(const QString &journal, const QString &taskFolder, const QString &remote,
               const MultipartRecord::BegunUpload &upload);
// True, doing nothing, without a journal.
bool forgetBegun(const QString &journal, const QString &uploadId);
QList<MultipartRecord::BegunUpload> loadBegun(const QString &journal, const QString &taskFolder,
                                              const QString &remote);

QList<MultipartEntry> loadAbandoned(const QString &ledger, const QString &bucketRemote);
bool forgetAbandoned(const QString &ledger, const QString &uploadId);

// The version of the file the scan read, opened anew, or an error.
std::unique_ptr<QFile> openScanned(const MultipartJob &job, QString *error);

// A failure after which the upload is not worth keeping.
struct Abandon
{
    QString why;
    bool mismatch = false; // the content is not what the scan read
};

bool isCancelled(const Cancellation *cancellation);
void throwIfCancelled(const Cancellation *cancellation);

qint64 partLength(int number, qint64 partSize, qint64 size);

} // namespace MultipartSteps
