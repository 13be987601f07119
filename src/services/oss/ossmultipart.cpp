/*
 * Carries out an upload in parts as separate requests, each described in an OssService::Call and
 * sent through m_oss. initiate() yields the upload id that the later steps need, uploadPart()
 * sends one range of the file and returns its record, and complete() joins the collected records
 * into the object. abort() gives an upload up, while listParts() and listUploads() page through
 * what the service still holds. Failures leave these coroutines as exceptions.
 */
#include "ossmultipart.h"

#include "services/oss/uploadbody.h"
#include "utils/error.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace {

// The service numbers an upload's parts from 1 to this.
constexpr int kLastPartNumber = 10'000;

const QString kUploadId = QStringLiteral("uploadId");

// The quotes are part of the ETag: ab12 becomes "AB12", and completeBody() then escapes the quotes
// for XML.
QString quotedEtag(const QString &etag)
{
    return QLatin1Char('"') + etag.toUpper() + QLatin1Char('"');
}

} // namespace

bool OssMultipart::isNoSuchUpload(const std::exception &error)
{
    // An exception that is not an OssError gives null here and so counts as false.
    const auto *oss = dynamic_cast<const OssError *>(&error);
    return oss && oss->failure().code == QLatin1String("NoSuchUpload");
}

QByteArray OssMultipart::completeBody(const QList<OssPart> &parts)
{
    // Parts are written in the order given, without sorting or checking, so the caller decides the
    // order. An empty list gives an element without parts.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CompleteMultipartUpload>\n";
    for (const OssPart &part : parts) {
        xml += "  <Part><PartNumber>" + QByteArray::number(part.number) + "</PartNumber><ETag>" +
               quotedEtag(part.etag).toLatin1().replace("\"", "&quot;") + "</ETag></Part>\n";
    }
    xml += "</CompleteMultipartUpload>\n";
    return xml;
}

QCoro::Task<QString> OssMultipart::initiate(QString key, QString contentType, bool forbidOverwrite)
{
    m_oss->objectUrl(key);
    OssService::Call call;
    call.verb = "POST";
    call.key = key;
    call.query = {{QStringLiteral("uploads"), QString()}};
    call.headers = {{"Content-Type", contentType.toUtf8()}};
    if (forbidOverwrite)
        call.headers.append(OssService::forbidOverwriteHeader());
    call.data = QByteArray();
    // An empty string means the answer is whole; any other text is the complaint. The closing tag
    // comes last, so its presence shows that the body was not cut short.
    call.checkWhole = [](const QByteArray &body) {
        return body.contains("</InitiateMultipartUploadResult>")
                   ? QString()
                   : QStringLiteral("The answer to beginning an upload in parts ended before its end");
    };
    const OssService::Answer answer = co_await m_oss->send(call);
    const QString uploadId = OssXml::parseUploadId(QString::fromUtf8(answer.body));
    // Without the id no part could be sent, and the upload could be neither completed nor aborted.
    if (uploadId.isEmpty())
        throw KelvaneError(QStringLiteral("The service began an upload in parts without naming it"));
    co_return uploadId;
}

QCoro::Task<OssPart> OssMultipart::uploadPart(QString key, QString uploadId, int number, QString localPath,
                                              FileOpener openFile, qint64 offset, qint64 size, QByteArray md5)
{
    OssService::Call call;
    call.verb = "PUT";
    call.key = key;
    call.query = {{QStringLiteral("partNumber"), QString::number(number)}, {kUploadId, uploadId}};
    // md5 is the raw 16-byte digest: the header takes it in base64, the ETag check below in hex.
    call.headers = {{"Content-MD5", md5.toBase64()}};
    call.identityEncoding = true;
    call.bodyPath = localPath;
    // A recipe for the body rather than the body itself: every call opens the file anew and starts
    // again at offset, so no read position carries over from an earlier one. The captures are
    // copies, which keeps the lambda independent of this coroutine's parameters. A null result
    // means failure, with the reason in *error.
    call.body = [openFile, localPath, offset, size](QString *error) -> std::unique_ptr<UploadBody> {
        std::unique_ptr<QFile> file = openFile(error);
        if (!file)
            return nullptr;
        auto body = std::make_unique<UploadBody>(std::move(file), offset, size);
        if (!body->open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot read %1: %2")
                         .arg(QDir::toNativeSeparators(localPath), body->errorString());
            return nullptr;
        }
        return body;
    };
    const OssService::Answer answer = co_await m_oss->send(call);
    const OssUploaded uploaded = OssService::uploadedFrom(answer);
    // The size is the one asked for; the ETag and the CRC-64 are what the service reported.
    OssPart part;
    part.number = number;
    part.etag = uploaded.etag;
    part.size = size;
    part.crc64 = uploaded.crc64;
    // The service checked the body against Content-MD5; a part's ETag is
    // that MD5. Anything else would not complete.
    if (part.etag != QString::fromLatin1(md5.toHex()))
        throw KelvaneError(QStringLiteral("The service answered part %1 with the ETag %2, not its MD5")
                               .arg(number)
                               .arg(part.etag));
    co_return part;
}

QCoro::Task<QList<OssPart>> OssMultipart::listParts(QString key, QString uploadId)
{
    QList<OssPart> parts;
    // The last part number already listed; 0 means the first page, which is requested without a
    // marker. With parts 1 to 2500 in full pages of 1000, the markers sent are none, 1000 and
    // 2000, and the third page ends the loop.
    int marker = 0;
    for (;;) {
        OssService::Call call;
        call.key = key;
        call.query = {{kUploadId, uploadId}, {QStringLiteral("max-parts"), QStringLiteral("1000")}};
        if (marker > 0)
            call.query.append({QStringLiteral("part-number-marker"), QString::number(marker)});
        call.checkWhole = [](const QByteArray &body) {
            return OssXml::isWholeListParts(body) ? QString()
                                                  : QStringLiteral("The part listing ended before its end");
        };
        const OssService::Answer answer = co_await m_oss->send(call);
        const OssPartsPage page = OssXml::parseListParts(QString::fromUtf8(answer.body));
        parts += page.parts;
        // Parts are numbered 1 to 10000: a listing that holds more, or goes
        // on past the last, is no listing of one upload, and would page on
        // without end.
        if (parts.size() > kLastPartNumber)
            throw KelvaneError(
                QStringLiteral("The part listing names more than %1 parts").arg(kLastPartNumber));
        if (!page.isTruncated)
            break;
        // The marker has to rise on each round, which is what guarantees that the loop ends. An
        // equal one would fetch the same page again and add its parts twice.
        if (page.nextPartNumberMarker <= marker)
            throw KelvaneError(QStringLiteral("The part listing does not advance past part %1").arg(marker));
        // Reached only when the page claims that more follows, and no part number can come after
        // the last.
        if (page.nextPartNumberMarker >= kLastPartNumber)
            throw KelvaneError(QStringLiteral("The part listing goes on past part %1").arg(kLastPartNumber));
        marker = page.nextPartNumberMarker;
    }
    co_return parts;
}

QCoro::Task<OssUploaded> OssMultipart::complete(QString key, QString uploadId, QList<OssPart> parts,
                                                bool forbidOverwrite)
{
    OssService::Call call;
    call.verb = "POST";
    call.key = key;
    call.query = {{kUploadId, uploadId}};
    // Built once and kept, because Content-MD5 has to be computed over exactly the bytes that are
    // sent.
    const QByteArray body = completeBody(parts);
    call.headers = {{"Content-Type", "application/xml"},
                    {"Content-MD5", OssService::md5Hash(body).toBase64()}};
    if (forbidOverwrite)
        call.headers.append(OssService::forbidOverwriteHeader());
    call.data = body;
    // A success status is not enough here: an answer without its closing tag is reported as cut
    // short instead of being taken for a finished object.
    call.checkWhole = [](const QByteArray &answer) {
        return answer.contains("</CompleteMultipartUploadResult>")
                   ? QString()
                   : QStringLiteral("The answer to completing an upload in parts ended before its end");
    };
    const OssService::Answer answer = co_await m_oss->send(call);
    OssUploaded uploaded = OssService::uploadedFrom(answer);
    // The ETag from uploadedFrom() is preferred; the one in the XML answer is used only when that
    // is empty.
    if (uploaded.etag.isEmpty())
        uploaded.etag = OssXml::parseCompleteEtag(QString::fromUtf8(answer.body));
    co_return uploaded;
}

QCoro::Task<QList<OssListedUpload>> OssMultipart::listUploads(QString prefix)
{
    QList<OssListedUpload> uploads;
    QString keyMarker;
    QString idMarker;
    // The markers are names without a number to compare, so progress is judged by remembering each
    // pair. Key and id count together because one key can have several open uploads: the same key
    // with a new id is still an advance.
    QSet<std::pair<QString, QString>> seen;
    for (;;) {
        OssService::Call call;
        call.query = {{QStringLiteral("uploads"), QString()},
                      {QStringLiteral("prefix"), prefix},
                      {QStringLiteral("max-uploads"), QStringLiteral("1000")}};
        if (!keyMarker.isEmpty())
            call.query.append({QStringLiteral("key-marker"), keyMarker});
        if (!idMarker.isEmpty())
            call.query.append({QStringLiteral("upload-id-marker"), idMarker});
        call.checkWhole = [](const QByteArray &body) {
            return OssXml::isWholeListUploads(body)
                       ? QString()
                       : QStringLiteral("The listing of uploads in parts ended before its end");
        };
        const OssService::Answer answer = co_await m_oss->send(call);
        const OssUploadsPage page = OssXml::parseListUploads(QString::fromUtf8(answer.body));
        uploads += page.uploads;
        if (!page.isTruncated)
            break;
        // Markers seen before would go round for ever.
        const std::pair<QString, QString> next{page.nextKeyMarker, page.nextUploadIdMarker};
        // An empty key marker would be left out of the next request, which would then start again
        // at the first page.
        if (page.nextKeyMarker.isEmpty() || seen.contains(next))
            throw KelvaneError(QStringLiteral("The listing of uploads in parts does not advance"));
        seen.insert(next);
        keyMarker = page.nextKeyMarker;
        idMarker = page.nextUploadIdMarker;
    }
    co_return uploads;
}

QCoro::Task<> OssMultipart::abort(QString key, QString uploadId)
{
    OssService::Call call;
    call.verb = "DELETE";
    call.key = key;
    call.query = {{kUploadId, uploadId}};
    // Declared outside the try block because the answer itself does not outlive it.
    int status = 0;
    try {
        // Named, not a temporary inside co_await: GCC 12 destroys such a
        // temporary twice.
        const OssService::Answer answer = co_await m_oss->send(call);
        status = answer.status;
    } catch (const OssError &e) {
        // An upload that is already gone is the result wanted, so aborting twice ends quietly;
        // other failures go on to the caller.
        if (!isNoSuchUpload(e))
            throw;
        co_return;
    }
    // The service answers 204. Anything else came from something in between
    // (a portal's 200 page): the upload may still be open, and billed.
    if (status != 204)
        throw KelvaneError(
            QStringLiteral("The answer to aborting an upload in parts (HTTP %1) is not the service's")
                .arg(status));
}
