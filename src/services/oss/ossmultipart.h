#pragma once

#include "ossservice.h"
#include "ossxml.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QFile;

// The operations of an upload in parts, on one OssService (its account,
// bucket, tries, timings and cancellation): begin, send a part, list the
// parts the service holds, complete with the part list, abort. Each throws
// OssError as the client's other operations do.
class OssMultipart
{
public:
    explicit OssMultipart(OssService *oss) : m_oss(oss) {}

    // The upload id. With forbidOverwrite the service refuses to begin one
    // for a key that holds an object (see OssService::isAlreadyExists).
    QCoro::Task<QString> initiate(QString key, QString contentType, bool forbidOverwrite = false);
    // Opens the file for one try of a part; nullptr with the reason set.
    using FileOpener = std::function<std::unique_ptr<QFile>(QString *error)>;
    // Sends size bytes of the file from offset on as part number, with md5
    // (16 raw bytes) for Content-MD5: the service refuses anything else.
    // localPath names the file in messages.
    QCoro::Task<OssPart> uploadPart(QString key, QString uploadId, int number, QString localPath,
                                    FileOpener openFile, qint64 offset, qint64 size, QByteArray md5);
    // Every part the service holds for the upload, by number.
    QCoro::Task<QList<OssPart>> listParts(QString key, QString uploadId);
    // parts in ascending order of their numbers. With forbidOverwrite the
    // service refuses to complete over an object that exists by then.
    QCoro::Task<OssUploaded> complete(QString key, QString uploadId, QList<OssPart> parts,
                                      bool forbidOverwrite = false);
    // Every upload in parts begun on a key under prefix and neither
    // completed nor aborted, whoever began it, in the service's order.
    QCoro::Task<QList<OssListedUpload>> listUploads(QString prefix);
    // An upload the service no longer knows counts as aborted.
    QCoro::Task<> abort(QString key, QString uploadId);

    // The service does not know the upload (completed, aborted, expired).
    static bool isNoSuchUpload(const std::exception &error);
    // The XML body of CompleteMultipartUpload.
    static QByteArray completeBody(const QList<OssPart> &parts);

private:
    OssService *m_oss;
};
