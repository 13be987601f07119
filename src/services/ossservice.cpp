/*
 * Signs, sends and checks requests to an object storage bucket: paged listing, upload, download
 * and a connection test. A coroutine builds the signed request, sends it through the network
 * manager, puts a RequestTimeouts on the reply with watch() and awaits its end. The connect and
 * send limits and a cancellation abort the reply, and the text they leave in the watcher takes
 * precedence when the failure is worded. A failed request surfaces as a KelvaneError, except in
 * checkConnection(), which returns the reason as text. The date, digest and type that are signed
 * must equal the headers sent.
 */
#include "ossservice.h"

#include "services/files/downloadtarget.h"
#include "services/files/localfolder.h"
#include "services/files/md5digest.h"
#include "systemnetwork.h"
#include "uploadbody.h"
#include "utils/error.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

Q_LOGGING_CATEGORY(lcOss, "kelvane.oss")

namespace {

// Unescapes the five predefined XML entities and numeric character references.
QString xmlUnescape(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const QRegularExpression entity(QStringLiteral("&(#x[0-9A-Fa-f]+|#[0-9]+|amp|lt|gt|quot|apos);"));
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    // One pass over the original text, so a result is not unescaped again: "&amp;lt;" becomes
    // "&lt;", not "<".
    auto it = entity.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const QString name = m.captured(1);
        if (name == QLatin1String("amp"))
            out += QLatin1Char('&');
        else if (name == QLatin1String("lt"))
            out += QLatin1Char('<');
        else if (name == QLatin1String("gt"))
            out += QLatin1Char('>');
        else if (name == QLatin1String("quot"))
            out += QLatin1Char('"');
        else if (name == QLatin1String("apos"))
            out += QLatin1Char('\'');
        else {
            // For "&#x4E2D;" the name is "#x4E2D", so the digits start at index 2 and are read as
            // base 16; "&#65;" starts at 1, is read as base 10 and gives "A". A number that
            // overflows or lies beyond 0x10FFFF is kept as it was written.
            bool ok = false;
            const uint code = name.startsWith(QLatin1String("#x")) ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            if (ok && code <= 0x10FFFF) {
                const char32_t c = code;
                out += QString::fromUcs4(&c, 1);
            } else {
                out += m.captured(0);
            }
        }
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// What a failed request tells a user: the HTTP status with the service's own
// error code and message when it sent an XML error body, or the client's
// description of a transport failure.
QString describeFailure(QNetworkReply *reply, const QByteArray &body, const QString &timeoutReason)
{
    // An abort by RequestTimeouts shows on the reply as a mere cancellation, so the recorded
    // reason has to be looked at first.
    if (!timeoutReason.isEmpty())
        return timeoutReason;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A transfer that broke after a good status line is a transport failure.
    if (!status.isValid() || (status.toInt() >= 200 && status.toInt() <= 299))
        return SystemNetwork::describeTransportFailure(reply);
    static const QRegularExpression codeRe(QStringLiteral("<Code>(.*?)</Code>"));
    static const QRegularExpression messageRe(QStringLiteral("<Message>(.*?)</Message>"));
    const QString text = QString::fromUtf8(body);
    const auto code = codeRe.match(text);
    // A 404 whose body holds the code NoSuchKey reads "HTTP 404 NoSuchKey", followed by the
    // message if there is one; without a code the reason phrase follows the status. uploadFile()
    // compares the start of this text, so its form is more than display.
    QString out = QStringLiteral("HTTP %1").arg(status.toInt());
    if (code.hasMatch()) {
        out += QLatin1Char(' ') + xmlUnescape(code.captured(1));
        const auto message = messageRe.match(text);
        if (message.hasMatch())
            out += QStringLiteral(": ") + xmlUnescape(message.captured(1));
    } else {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        if (!reason.isEmpty())
            out += QLatin1Char(' ') + reason;
    }
    return out;
}

const QString kStopped = QStringLiteral("Stopped: Kelvane is quitting");

} // namespace

// Enforces the connection and send time-outs on one reply; the receive
// time-out (silence while receiving) is the request's transfer time-out.
class RequestTimeouts : public QObject
{
public:
    // The reply is the parent, so this watcher and its timers go when the reply is deleted. Both
    // limits run from construction: the send limit therefore also covers the time taken to
    // connect.
    explicit RequestTimeouts(QNetworkReply *reply) : QObject(reply), m_reply(reply)
    {
        m_connect.setSingleShot(true);
        m_send.setSingleShot(true);
        m_connect.start(OssService::kConnectTimeoutMs);
        m_send.start(OssService::kSendTimeoutMs);
        connect(&m_connect, &QTimer::timeout, this, [this] {
            abortWith(QStringLiteral("Connection timed out: no connection within %1 s")
                          .arg(OssService::kConnectTimeoutMs / 1000));
        });
        connect(&m_send, &QTimer::timeout, this, [this] {
            abortWith(QStringLiteral("Send timed out: the request was not sent within %1 s")
                          .arg(OssService::kSendTimeoutMs / 1000));
        });
        const auto connected = [this] { m_connect.stop(); };
        const auto sent = [this] {
            m_connect.stop();
            m_send.stop();
        };
        connect(reply, &QNetworkReply::encrypted, this, connected);
        connect(reply, &QNetworkReply::requestSent, this, sent);
        connect(reply, &QNetworkReply::metaDataChanged, this, sent);
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 done, qint64 total) {
            if (done > 0)
                m_connect.stop();
            // A negative total means the body's size is unknown; the send limit then waits for one
            // of the other signals. With 500 of 500 bytes sent it stops here.
            if (total >= 0 && done >= total)
                m_send.stop();
        });
        connect(reply, &QNetworkReply::finished, this, sent);
    }

    QString reason() const { return m_reason; }

    void abortWith(const QString &reason)
    {
        // The first reason stays: a cancellation after a time-out does not reword it. It is stored
        // before abort() because abort() makes the reply emit finished(), and whoever handles that
        // may already ask for reason().
        if (m_reason.isEmpty())
            m_reason = reason;
        if (m_reply)
            m_reply->abort();
    }

private:
    QPointer<QNetworkReply> m_reply;
    QTimer m_connect;
    QTimer m_send;
    QString m_reason;
};

namespace {

// Deletes the reply from the event loop: the code that awaited it may be running inside the
// reply's own finished(), where a direct delete would destroy the object still emitting.
struct ReplyDeleter
{
    void operator()(QNetworkReply *r) const { r->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

bool isSuccess(QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
}

// Runs on a worker thread, where an exception could not travel back through
// the future: a failure comes back as text instead.
struct FileDigest
{
    QByteArray md5;
    // Empty after a success, but also after a cancellation, where md5 is empty too; the caller
    // tells the two apart by testing for cancellation first.
    QString error;
};

// Reads the open file from its start to its end; nothing else uses it
// meanwhile.
FileDigest md5OfFile(QFile *file, const QString &localPath, const Cancellation::Flag &cancelled)
{
    const QString path = QDir::toNativeSeparators(localPath);
    if (!file->seek(0))
        return {{}, QStringLiteral("Cannot read %1: %2").arg(path, file->errorString())};
    Md5Digest hash;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (Cancellation::isSet(cancelled))
            return {};
        const qint64 n = file->read(buffer.data(), buffer.size());
        if (n < 0)
            return {{}, QStringLiteral("Cannot read %1: %2").arg(path, file->errorString())};
        if (n == 0)
            break;
        hash.addData(buffer.constData(), n);
    }
    return {QByteArray::fromHex(hash.hexResult().toLatin1()), {}};
}

// 4 MiB: once this much of an answer lies unread, the network stack stops taking more from the
// connection, which keeps a fast download to a slow disk from filling memory.
constexpr qint64 kReadBufferSize = 4 << 20;
} // namespace

OssService::OssService(AccountModel account, BucketConfig bucketConfig, QNetworkAccessManager *network,
                       const Cancellation *cancellation)
    : m_account(std::move(account)), m_bucket(std::move(bucketConfig)), m_network(network),
      m_cancellation(cancellation)
{
    // A manager passed in stays the caller's and must outlive the requests made here; without one
    // the service makes and owns its own.
    if (!m_network) {
        m_ownNetwork = std::make_unique<QNetworkAccessManager>();
        m_network = m_ownNetwork.get();
    }
}

OssService::~OssService() = default;

QString OssService::_baseUrl() const
{
    // A bucket's own domain takes the place of its public endpoint; requests
    // are still signed for the bucket itself.
    if (!m_bucket.customDomain.isEmpty())
        return QStringLiteral("https://") + m_bucket.customDomain;
    return QStringLiteral("https://") + m_bucket.bucketName + QLatin1Char('.') + m_bucket.endpoint;
}

QString OssService::_formatDate(const QDateTime &time)
{
    // The C locale gives the English day and month names the header needs, whatever the user's
    // language. 16:09:10 at UTC+8 is written as 08:09:10 GMT.
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) + QStringLiteral(" GMT");
}

QString OssService::_sign(const QString &verb, const QString &contentMd5, const QString &contentType,
                          const QString &date, const QString &canonicalResource) const
{
    // An empty digest or type still keeps its line, because the service rebuilds the same five
    // lines from the request: a bucket listing signs GET, two empty lines, the date and the
    // resource. The HMAC-SHA1 of that text, keyed with the account's secret, is returned in
    // base64.
    const QString stringToSign = verb + QLatin1Char('\n') + contentMd5 + QLatin1Char('\n') + contentType +
                                 QLatin1Char('\n') + date + QLatin1Char('\n') + canonicalResource;
    return QString::fromLatin1(QMessageAuthenticationCode::hash(stringToSign.toUtf8(),
                                                                m_account.accessKeySecret.toUtf8(),
                                                                QCryptographicHash::Sha1)
                                   .toBase64());
}

OssHeaders OssService::_buildHeaders(const QString &verb, const QString &key, const QString &contentMd5,
                                     const QString &contentType) const
{
    const QString date = _formatDate(QDateTime::currentDateTimeUtc());
    // The resource holds the key as it is, not percent-encoded: "a b.txt" is signed with its space
    // although the URL carries "a%20b.txt".
    const QString signature =
        _sign(verb, contentMd5, contentType, date, QLatin1Char('/') + m_bucket.bucketName + QLatin1Char('/') + key);
    OssHeaders headers;
    headers.append({"Date", date.toLatin1()});
    headers.append({"Authorization", (QStringLiteral("OSS ") + m_account.accessKeyId + QLatin1Char(':') + signature).toUtf8()});
    if (!contentType.isEmpty())
        headers.append({"Content-Type", contentType.toUtf8()});
    if (!contentMd5.isEmpty())
        headers.append({"Content-MD5", contentMd5.toLatin1()});
    return headers;
}

QByteArray OssService::md5Hash(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

QString OssService::_guessContentType(const QString &localPath)
{
    static const QHash<QString, QString> types = {
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("html"), QStringLiteral("text/html")},
        {QStringLiteral("css"), QStringLiteral("text/css")},
        {QStringLiteral("js"), QStringLiteral("application/javascript")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("xml"), QStringLiteral("application/xml")},
        {QStringLiteral("zip"), QStringLiteral("application/zip")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
    };
    // The last dot of the whole path counts, even one in a folder's name.
    const QString extension = localPath.section(QLatin1Char('.'), -1).toLower();
    return types.value(extension, QStringLiteral("application/octet-stream"));
}

QByteArray OssService::encodeKeyForPath(const QString &key)
{
    // Slashes stay as separators, while reserved characters and non-ASCII bytes are escaped: "a
    // b/c+d" becomes "a%20b/c%2Bd".
    return QUrl::toPercentEncoding(key, "/");
}

Cancellation::Flag OssService::cancelFlag() const
{
    return m_cancellation ? m_cancellation->flag() : Cancellation::Flag();
}

void OssService::throwIfCancelled() const
{
    if (m_cancellation && m_cancellation->isCancelled())
        throw KelvaneError(kStopped);
}

RequestTimeouts *OssService::watch(QNetworkReply *reply) const
{
    auto *timeouts = new RequestTimeouts(reply);
    if (m_cancellation) {
        // A cancellation signalled before this point would be missed, so the state is tested
        // first. The connection has the watcher as its context and ends with it, so a later
        // cancellation does not reach a deleted reply.
        if (m_cancellation->isCancelled())
            timeouts->abortWith(kStopped);
        else
            QObject::connect(m_cancellation, &Cancellation::cancelled, timeouts,
                             [timeouts] { timeouts->abortWith(kStopped); });
    }
    return timeouts;
}

QUrl OssService::objectUrl(const QString &key) const
{
    // Also called for its check alone. For the key "a/../b" the normalised path is "/b" while the
    // path as built is "/a/../b", so the comparison below throws.
    const QUrl url = QUrl::fromEncoded(_baseUrl().toUtf8() + '/' + encodeKeyForPath(key), QUrl::StrictMode);
    // The network stack removes "." and ".." segments from a path, encoded
    // or not, so such a key would be sent as another one: the signature no
    // longer matches, or worse, another object answers. Never send it.
    if (url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded) != url.path(QUrl::FullyEncoded))
        throw KelvaneError(QStringLiteral("Refused: the key has a \".\" or \"..\" segment, which a request "
                                          "cannot address exactly"));
    return url;
}

// The query must arrive percent-encoded, since it is parsed as part of an encoded URL in strict
// mode. The date is taken at each call, so a request is best sent soon after it is built.
QNetworkRequest OssService::bucketRequest(const QByteArray &query) const
{
    // Requests on the bucket sign the bucket itself; the query is never signed.
    QNetworkRequest request(QUrl::fromEncoded(_baseUrl().toUtf8() + "/?" + query, QUrl::StrictMode));
    const QString date = _formatDate(QDateTime::currentDateTimeUtc());
    const QString signature =
        _sign(QStringLiteral("GET"), {}, {}, date, QLatin1Char('/') + m_bucket.bucketName + QLatin1Char('/'));
    request.setRawHeader("Date", date.toLatin1());
    request.setRawHeader("Authorization",
                         (QStringLiteral("OSS ") + m_account.accessKeyId + QLatin1Char(':') + signature).toUtf8());
    request.setTransferTimeout(kReceiveTimeoutMs);
    return request;
}

// Collects the pages into one list and returns it when the last one has arrived; a failing page
// throws and discards what came before. With 2500 objects and full pages, three requests fetch
// 1000, 1000 and 500. The prefix is taken by value because the coroutine reads it again after
// suspending, when a caller's string might be gone.
QCoro::Task<QList<OssObject>> OssService::listObjects(QString prefix)
{
    QList<OssObject> result;
    std::optional<QString> marker;
    for (;;) {
        QByteArray query = "prefix=" + QUrl::toPercentEncoding(prefix) + "&max-keys=1000";
        if (marker)
            query += "&marker=" + QUrl::toPercentEncoding(*marker);
        const QNetworkRequest request = bucketRequest(query);

        throwIfCancelled();
        ReplyPtr reply(m_network->get(request));
        auto *timeouts = watch(reply.get());
        co_await reply.get();
        const QByteArray body = reply->readAll();
        if (reply->error() != QNetworkReply::NoError || !isSuccess(reply.get()))
            throw KelvaneError(describeFailure(reply.get(), body, timeouts->reason()));

        const OssListPage page = _parseListObjectsXml(QString::fromUtf8(body));
        result += page.objects;
        if (!page.isTruncated)
            break;
        // The service names where the next page starts; servers that speak
        // its protocol without NextMarker (as S3's version 1 listing does
        // without a delimiter) mean the page's last key. Stopping there
        // instead would pass a short listing off as a whole one.
        QString next;
        // Listing resumes after the marker, not at it, so taking a page's last key as the marker
        // does not return that object twice.
        if (page.nextMarker && !page.nextMarker->isEmpty())
            next = *page.nextMarker;
        else if (!page.objects.isEmpty())
            next = page.objects.last().key;
        else
            throw KelvaneError(
                QStringLiteral("The listing is incomplete: the service said more objects follow "
                               "but named neither a next marker nor any object"));
        // A page that hands back the marker it was given would loop forever.
        if (marker && next == *marker)
            throw KelvaneError(QStringLiteral("The listing does not advance: the service repeated the marker \"%1\"")
                                   .arg(*marker));
        marker = next;
    }
    co_return result;
}

OssListPage OssService::_parseListObjectsXml(const QString &body)
{
    // The patterns are lazy, so each match ends at the nearest closing tag; a greedy one could run
    // from the first Contents block to the end of the last and lose objects. Dots match line
    // breaks for Contents since a block may span several lines, while the values inside are
    // expected on one.
    static const QRegularExpression truncatedRe(QStringLiteral("<IsTruncated>(.*?)</IsTruncated>"));
    static const QRegularExpression nextMarkerRe(QStringLiteral("<NextMarker>(.*?)</NextMarker>"));
    static const QRegularExpression contentsRe(QStringLiteral("<Contents>(.*?)</Contents>"),
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression keyRe(QStringLiteral("<Key>(.*?)</Key>"));
    static const QRegularExpression etagRe(QStringLiteral("<ETag>(.*?)</ETag>"));
    static const QRegularExpression lastModifiedRe(QStringLiteral("<LastModified>(.*?)</LastModified>"));

    OssListPage page;
    const auto truncated = truncatedRe.match(body);
    page.isTruncated = truncated.hasMatch() && xmlUnescape(truncated.captured(1)).toLower() == QLatin1String("true");
    const auto next = nextMarkerRe.match(body);
    if (next.hasMatch())
        page.nextMarker = xmlUnescape(next.captured(1));

    auto blocks = contentsRe.globalMatch(body);
    while (blocks.hasNext()) {
        const QString block = blocks.next().captured(1);
        const auto key = keyRe.match(block);
        const QString keyText = key.hasMatch() ? xmlUnescape(key.captured(1)) : QString();
        if (keyText.isEmpty())
            continue;
        const auto etag = etagRe.match(block);
        QString etagText = etag.hasMatch() ? xmlUnescape(etag.captured(1)) : QString();
        // The tag comes quoted, possibly with entities: &quot;9A0F&quot; is unescaped, loses its
        // quotes and is stored as 9a0f, so letter case cannot make equal tags differ.
        etagText.remove(QLatin1Char('"'));
        const auto lastModified = lastModifiedRe.match(block);
        const QDateTime modified = lastModified.hasMatch()
                                       ? QDateTime::fromString(lastModified.captured(1), Qt::ISODateWithMs)
                                       : QDateTime();
        page.objects.append({keyText, etagText.toLower(), modified.toUTC()});
    }
    return page;
}

QCoro::Task<> OssService::uploadFile(QString localPath, QString key, QString knownMd5)
{
    objectUrl(key); // a key no request can address is refused before the file is opened
    auto file = std::make_unique<QFile>(localPath);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw KelvaneError(QStringLiteral("Cannot read %1: %2")
                               .arg(QDir::toNativeSeparators(localPath), file->errorString()));
    co_await uploadFile(localPath, std::move(file), key, knownMd5);
}

// knownMd5 is the digest in hex, or empty to have the file hashed here. The service checks the
// body against Content-MD5, so content that changes between hashing and sending is refused rather
// than stored.
QCoro::Task<> OssService::uploadFile(QString localPath, std::unique_ptr<QFile> openFile, QString key,
                                     QString knownMd5)
{
    const QUrl url = objectUrl(key);
    throwIfCancelled();
    // Without a digest: hash in one streamed read off the user-interface
    // thread, then send the body in a second streamed read. A big file is
    // never held in memory.
    FileDigest digest;
    if (knownMd5.isEmpty()) {
        // The worker uses the file through a bare pointer while openFile stays in this coroutine;
        // nothing here may touch the file until the await returns.
        digest = co_await QtConcurrent::run(md5OfFile, openFile.get(), localPath, cancelFlag());
        // Before the error check, because a cancelled hash returns neither digest nor error and
        // the upload would otherwise go on with an empty digest.
        throwIfCancelled();
        if (!digest.error.isEmpty())
            throw KelvaneError(digest.error);
    } else {
        // 32 hex digits make 16 bytes. fromHex() skips characters that are not hex instead of
        // failing, so the length is what exposes a bad digest.
        digest.md5 = QByteArray::fromHex(knownMd5.toLatin1());
        if (digest.md5.size() != 16)
            throw KelvaneError(QStringLiteral("%1 is not an MD5 digest").arg(knownMd5));
    }
    // Hashing left the file at its end; UploadBody seeks back to the start when it fills its first
    // block.
    auto file = std::make_unique<UploadBody>(std::move(openFile));
    if (!file->open(QIODevice::ReadOnly))
        throw KelvaneError(
            QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(localPath), file->errorString()));
    const QString contentMd5 = QString::fromLatin1(digest.md5.toBase64());
    const QString contentType = _guessContentType(localPath);

    QNetworkRequest request(url);
    for (const auto &[name, value] : _buildHeaders(QStringLiteral("PUT"), key, contentMd5, contentType))
        request.setRawHeader(name, value);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
    request.setTransferTimeout(kReceiveTimeoutMs);

    // put() does not take ownership of the body, so file has to live until the reply has finished;
    // this frame holds it across the await.
    ReplyPtr reply(m_network->put(request, file.get()));
    auto *timeouts = watch(reply.get());
    co_await reply.get();
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    if (reply->error() != QNetworkReply::NoError || !isSuccess(reply.get())) {
        // The network stack tells a body that ended early only as an
        // unknown error; the file's own reason is the one a user can act on.
        if (file->readFailed())
            throw KelvaneError(QStringLiteral("Cannot read %1: %2")
                                   .arg(QDir::toNativeSeparators(localPath), file->errorString()));
        // The test below relies on the wording of describeFailure(): status, space, code. It is
        // limited to digests that were passed in; for one made here the plain failure is reported.
        const QString failure = describeFailure(reply.get(), body, timeouts->reason());
        // The digest came from a read before this one: what was sent is not
        // what was hashed, so the file changed in between.
        if (!knownMd5.isEmpty() && failure.startsWith(QLatin1String("HTTP 400 InvalidDigest")))
            throw KelvaneError(
                QStringLiteral("The file changed after the scan and the service refused it (%1); the next run "
                               "uploads it")
                    .arg(failure));
        throw KelvaneError(failure);
    }
}

QCoro::Task<> OssService::downloadFile(QString key, QString localPath)
{
    objectUrl(key); // a key no request can address is refused before anything is made
    throwIfCancelled();
    const QFileInfo info(localPath);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        throw KelvaneError(QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(folder)));
    // The body goes to a partial file beside the target, which replaces the
    // target only once the whole body has arrived: a broken transfer leaves
    // the user's file as it was and no partial file behind.
    DownloadTarget target(LocalFolder::open(folder), info.fileName(), TargetExpectation::unknown(),
                          PartialRecord(QString(), QString()));
    QIODevice *body = target.open();
    co_await downloadFile(key, body, localPath);
    target.commit();
}

// Writes to a device the caller opened and leaves it open; after a failure it may hold part of the
// body, which the caller must not take for the object. localPath serves the error messages alone.
QCoro::Task<> OssService::downloadFile(QString key, QIODevice *body, QString localPath)
{
    const QUrl url = objectUrl(key);
    throwIfCancelled();
    const OssHeaders headers = _buildHeaders(QStringLiteral("GET"), key);

    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    request.setTransferTimeout(kReceiveTimeoutMs);

    ReplyPtr reply(m_network->get(request));
    reply->setReadBufferSize(kReadBufferSize);
    auto *timeouts = watch(reply.get());

    QString writeError;
    qint64 received = 0;
    QByteArray errorBody;
    // Streams the body while it arrives. The handler works on this coroutine's locals by
    // reference, which is valid while the frame is suspended at the await below.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        if (!isSuccess(reply.get())) {
            errorBody += reply->readAll(); // an error body is small; it names the failure
            return;
        }
        if (!writeError.isEmpty()) {
            reply->readAll();
            return;
        }
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        if (body->write(chunk) != chunk.size()) {
            // Stored before abort(), because the abort ends the await and the code after it goes
            // by writeError.
            writeError = body->errorString();
            reply->abort();
        }
    });
    co_await reply.get();
    // The reply outlives this frame through deleteLater(), so a later readyRead would run the
    // handler on locals that are gone.
    QObject::disconnect(reply.get(), &QNetworkReply::readyRead, nullptr, nullptr);

    const auto cannotWrite = [&localPath](const QString &why) {
        return KelvaneError(
            QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(localPath), why));
    };
    // Comes first: the handler's own abort() also sets a network error, which would hide the
    // device's message.
    if (!writeError.isEmpty())
        throw cannotWrite(writeError);
    if (reply->error() != QNetworkReply::NoError || !isSuccess(reply.get())) {
        if (reply->isOpen())
            errorBody += reply->readAll();
        throw KelvaneError(describeFailure(reply.get(), errorBody, timeouts->reason()));
    }
    // Bytes not yet taken by the handler are still in the reply; they count towards the length and
    // are written last.
    const QByteArray rest = reply->readAll();
    received += rest.size();
    // Qt may take a connection closed by the server as the end of a body it
    // announced as longer; such a body is cut, never a whole file.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    // With 100 bytes announced and 60 received this throws before the remainder is written.
    // Without a Content-Length, as with chunked answers, there is nothing to compare.
    if (announced.isValid() && announced.toLongLong() != received)
        throw KelvaneError(QStringLiteral("Connection closed after %1 of %2 bytes")
                               .arg(received)
                               .arg(announced.toLongLong()));
    if (!rest.isEmpty() && body->write(rest) != rest.size())
        throw cannotWrite(body->errorString());
}

QCoro::Task<bool> OssService::testConnection()
{
    const std::optional<QString> failure = co_await checkConnection();
    co_return !failure.has_value();
}

// Returns nullopt for success and otherwise the reason as text, including that of a caught
// exception. It asks for a listing of at most one object, signed like a real one, so a 200 shows
// that the service accepted both the address and the account's key.
QCoro::Task<std::optional<QString>> OssService::checkConnection()
{
    try {
        const QNetworkRequest request = bucketRequest("max-keys=1");
        if (!request.url().isValid() || request.url().host().isEmpty())
            co_return QStringLiteral("The address %1 is not a valid host name").arg(_baseUrl());
        ReplyPtr reply(m_network->get(request));
        auto *timeouts = watch(reply.get());
        co_await reply.get();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() == 200)
            co_return std::nullopt;
        // No status means no answer came: a reason left by a time-out or a cancellation is
        // preferred to the transport's description.
        if (!status.isValid())
            co_return timeouts->reason().isEmpty() ? SystemNetwork::describeTransportFailure(reply.get())
                                                   : timeouts->reason();
        // The status and the service's own code say why; its message adds
        // nothing a user can act on.
        QString why = QStringLiteral("HTTP %1").arg(status.toInt());
        static const QRegularExpression codeRe(QStringLiteral("<Code>(.*?)</Code>"));
        const auto code = codeRe.match(QString::fromUtf8(reply->readAll()));
        if (code.hasMatch())
            why += QLatin1Char(' ') + xmlUnescape(code.captured(1));
        co_return why;
    } catch (const std::exception &e) {
        qCDebug(lcOss) << "connection test failed:" << e.what();
        co_return errorText(e);
    }
}
