#include "ossservice.h"

#include "directputreply.h"
#include "ossnetwork.h"
#include "retrypolicy.h"
#include "serverclock.h"
#include "services/files/crc64digest.h"
#include "services/files/filehash.h"
#include "services/files/localfolder.h"
#include "services/oss/uploadbody.h"
#include "services/sync/pathrules.h"
#include "transfertuning.h"
#include "transferwatch.h"
#include "utils/error.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

Q_LOGGING_CATEGORY(lcOss, "kelvane.oss")

namespace {

// What the listing's loop needs of a page once its objects have gone to
// their taker.
struct PageEnd
{
    bool isTruncated = false;
    std::optional<QString> nextMarker;
    std::optional<QString> lastKey;
    // Why the page is no listing the service would write; its objects
    // then went nowhere.
    QString fault;
};

// A function rather than a lambda for QtConcurrent::run inside co_await:
// GCC 12 destroys a temporary with captures there twice.
PageEnd takeListing(const QByteArray &body, const QString &prefix, const OssService::ListedPage *take)
{
    // Bytes that are no UTF-8 would come back as other characters, and a
    // key holding them as another key.
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(body);
    if (decode.hasError())
        return PageEnd{false, std::nullopt, std::nullopt, QStringLiteral("it is not UTF-8")};
    if (QString fault = OssXml::listPageFault(text); !fault.isEmpty())
        return PageEnd{false, std::nullopt, std::nullopt, std::move(fault)};
    OssListPage page = OssXml::parseListPage(text);
    // The service lists only keys that begin with the prefix asked for; any
    // other would be taken for the object of another key under it.
    for (const OssObject &object : std::as_const(page.objects)) {
        if (!object.key.startsWith(prefix))
            return PageEnd{false, std::nullopt, std::nullopt,
                           QStringLiteral("the key %1 does not begin with the prefix %2")
                               .arg(PathRules::oneLine(object.key), PathRules::oneLine(prefix))};
    }
    PageEnd end{page.isTruncated, std::move(page.nextMarker), std::nullopt, {}};
    if (!page.objects.isEmpty())
        end.lastKey = page.objects.constLast().key;
    (*take)(std::move(page.objects));
    return end;
}

void gather(QList<OssObject> *into, QList<OssObject> page)
{
    if (into->isEmpty())
        *into = std::move(page);
    else
        into->append(std::move(page));
}

// Owns an object that is dropped from the event loop, where the signals
// that told of its end are no longer on the stack; and knows when its
// parent (a reply's network client) dropped it first.
template <typename T> class Later
{
public:
    explicit Later(T *object) : m_object(object) {}
    ~Later()
    {
        if (m_object)
            m_object->deleteLater();
    }
    Later(const Later &) = delete;
    Later &operator=(const Later &) = delete;
    T *get() const { return m_object.data(); }
    T *operator->() const { return m_object.data(); }
    explicit operator bool() const { return !m_object.isNull(); }

private:
    QPointer<T> m_object;
};

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// Runs on a worker thread, where an exception could not travel back through
// the future: a failure comes back as text instead.
struct FileDigest
{
    QByteArray md5;
    QString error;
};

// Reads the open file from its start to its end; nothing else uses it
// meanwhile.
FileDigest md5OfFile(QFile *file, const QString &localPath, const Cancellation::Flag &cancelled)
{
    const FileHash::Result hash = FileHash::of(file, {}, FileHash::Digests::md5, cancelled);
    if (hash.outcome == FileHash::Outcome::failed)
        return {
            {},
            QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(localPath), hash.error.text)};
    return {hash.md5, {}};
}

// The largest answer kept in memory: a listing page of a thousand keys of
// 1,023 bytes, each written as character references, stays well below it.
constexpr qint64 kLargestHeldAnswer = 64 << 20;

QByteArray headerOf(const OssHeaders &headers, const char *name)
{
    for (const auto &[n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v.trimmed();
    }
    return {};
}

// What the answer's headers say of its object.
ReceivedBody receivedBody(const OssHeaders &headers)
{
    ReceivedBody received;
    QByteArray etag = headerOf(headers, "ETag");
    if (etag.startsWith("W/"))
        etag.remove(0, 2);
    received.etag = QString::fromLatin1(etag).remove(QLatin1Char('"')).toLower();
    received.objectType = QString::fromLatin1(headerOf(headers, "x-oss-object-type"));
    const QByteArray crc = headerOf(headers, "x-oss-hash-crc64ecma");
    if (!crc.isEmpty())
        received.crc64 = Crc64Digest::fromText(QString::fromLatin1(crc));
    return received;
}

// The range from resume.offset to the end, only while the object is still
// the version the kept bytes are of. The ETag goes back in the service's
// own form: quoted upper-case hexadecimal.
void addResumeHeaders(QNetworkRequest *request, const ResumePoint &resume)
{
    request->setRawHeader("Range", "bytes=" + QByteArray::number(resume.offset) + '-');
    request->setRawHeader("If-Match", '"' + resume.etag.toUpper().toLatin1() + '"');
}

// Checks that the body about to arrive continues the kept bytes, or has the
// sink start over when it is the whole object; the reason when it is
// neither. otherVersion learns that the range is of another version than
// the kept bytes: those are dropped, and the next try asks for the whole.
QString beginBody(QNetworkReply *reply, BodySink *sink, const std::optional<ResumePoint> &resume,
                  bool *otherVersion)
{
    if (!resume)
        return {};
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 200) {
        try {
            sink->startOver();
        } catch (const std::exception &e) {
            return errorText(e);
        }
        return {};
    }
    // "bytes first-last/size"
    const QByteArray range = reply->rawHeader("Content-Range").trimmed();
    const qsizetype dash = range.indexOf('-');
    bool ok = false;
    const qint64 first = range.startsWith("bytes ") && dash > 6 ? range.mid(6, dash - 6).toLongLong(&ok) : -1;
    if (status != 206 || !ok || first != resume->offset)
        return QStringLiteral("The answer to a range from byte %1 carried another range (%2 %3)")
            .arg(resume->offset)
            .arg(status)
            .arg(QString::fromLatin1(range));
    // The If-Match should have kept another version from answering; a cache
    // in front of the service may answer from what it holds regardless.
    // Where the body has no digest of its own, its size alone would let the
    // two halves of two versions pass for the object.
    const QString etag = receivedBody(reply->rawHeaderPairs()).etag;
    if (!etag.isEmpty() && etag != resume->etag.toLower()) {
        try {
            sink->startOver();
        } catch (const std::exception &e) {
            return errorText(e);
        }
        *otherVersion = true;
        return QStringLiteral("The answer to a range of the version %1 is of the version %2")
            .arg(resume->etag, etag);
    }
    return {};
}

} // namespace

OssService::OssService(AccountModel account, BucketConfig bucketConfig, QNetworkAccessManager *network,
                       const Cancellation *cancellation)
    : m_account(std::move(account)), m_bucket(std::move(bucketConfig)),
      m_signer(m_account.accessKeyId, m_account.accessKeySecret, signingRegion()),
      m_timings(OssTimings::defaults()), m_network(network), m_cancellation(cancellation)
{
    if (!m_network) {
        m_ownNetwork = std::make_unique<OssNetwork>();
        m_network = m_ownNetwork.get();
    }
}

OssService::~OssService() = default;

void OssService::renewNetwork()
{
    // Qt leaves a connection whose TLS handshake never ended open after its
    // request is aborted, and queues the next request to that host behind it
    // rather than open another: every later try would wait on the same dead
    // handshake. A network client of our own is replaced instead; one given
    // to us is its owner's to manage.
    if (!m_ownNetwork)
        return;
    dropIdleRetiredNetworks();
    m_retiredNetworks.push_back(std::exchange(m_ownNetwork, std::make_unique<OssNetwork>()));
    m_network = m_ownNetwork.get();
}

void OssService::dropIdleRetiredNetworks()
{
    // A reply is its network's child until it is deleted: none left, and
    // nothing runs on that network any more.
    std::erase_if(m_retiredNetworks, [](const std::unique_ptr<QNetworkAccessManager> &network) {
        return network->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly).isEmpty();
    });
}

QString OssService::_baseUrl() const
{
    // A bucket's own domain takes the place of its public endpoint; requests
    // are still signed for the bucket itself.
    if (!m_bucket.customDomain.isEmpty())
        return QStringLiteral("https://") + m_bucket.customDomain;
    return QStringLiteral("https://") + m_bucket.bucketName + QLatin1Char('.') + m_bucket.endpoint;
}

QString OssService::signingRegion() const
{
    QString region = m_bucket.region.trimmed();
    if (region.isEmpty()) {
        // oss-cn-hangzhou.aliyuncs.com, oss-cn-hangzhou-internal.aliyuncs.com
        region = m_bucket.endpoint.section(QLatin1Char('.'), 0, 0);
        if (region.endsWith(QLatin1String("-internal")))
            region.chop(int(qstrlen("-internal")));
    }
    // The scope names the region id alone, never the endpoint's "oss-" form.
    if (region.startsWith(QLatin1String("oss-")))
        region.remove(0, 4);
    return region;
}

OssHeaders OssService::_buildHeaders(const QString &verb, const QString &key, const QString &contentMd5,
                                     const QString &contentType, const OssQuery &query) const
{
    OssSignedRequest request;
    request.verb = verb.toLatin1();
    request.bucket = m_bucket.bucketName;
    request.key = key;
    request.query = query;
    if (!contentType.isEmpty())
        request.headers.append({"Content-Type", contentType.toUtf8()});
    if (!contentMd5.isEmpty())
        request.headers.append({"Content-MD5", contentMd5.toLatin1()});
    return m_signer.sign(request, ServerClock::now()) + request.headers;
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
    return OssSigner::uriEncode(key, true);
}

Cancellation::Flag OssService::cancelFlag() const
{
    return m_cancellation ? m_cancellation->flag() : Cancellation::Flag();
}

void OssService::throwIfCancelled() const
{
    if (m_cancellation && m_cancellation->isCancelled())
        throw OssError(OssFailure::of(OssFailure::Kind::Stopped, TransferWatch::stoppedText()));
}

QUrl OssService::objectUrl(const QString &key) const
{
    const QUrl url = QUrl::fromEncoded(_baseUrl().toUtf8() + '/' + encodeKeyForPath(key), QUrl::StrictMode);
    // The network stack removes "." and ".." segments from a path, encoded
    // or not, so such a key would be sent as another one: the signature no
    // longer matches, or worse, another object answers. Never send it.
    if (url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded) != url.path(QUrl::FullyEncoded))
        throw KelvaneError(QStringLiteral("Refused: the key has a \".\" or \"..\" segment, which a request "
                                          "cannot address exactly"));
    return url;
}

QNetworkReply *OssService::sendDirect(const QNetworkRequest &request, QIODevice *body,
                                      const TransferTuning &tuning)
{
    if (tuning.directUploadFrom < 0 || body->size() < tuning.directUploadFrom)
        return nullptr;
    // Only where the requests' way is known: a manager given to us that is
    // no OssNetwork may send them anywhere.
    auto *network = qobject_cast<OssNetwork *>(m_network);
    if (!network)
        return nullptr;
    const QNetworkRequest routed = network->route(QNetworkAccessManager::PutOperation, request);
    const std::optional<QNetworkProxy> proxy = DirectPutReply::proxyFor(m_network, routed);
    if (!proxy)
        return nullptr;
    return new DirectPutReply(routed, body, *proxy, tuning.uploadBlock, network);
}

QNetworkRequest OssService::buildRequest(const Call &call) const
{
    // The query goes over the wire encoded exactly as it is signed.
    QByteArray query;
    for (const auto &[name, value] : call.query) {
        query += query.isEmpty() ? '?' : '&';
        query += OssSigner::uriEncode(name, false) + '=' + OssSigner::uriEncode(value, false);
    }
    QUrl url = call.key.isEmpty() ? QUrl::fromEncoded(_baseUrl().toUtf8() + '/', QUrl::StrictMode)
                                  : objectUrl(call.key);
    url.setQuery(query.isEmpty() ? QString() : QString::fromLatin1(query.mid(1)), QUrl::StrictMode);

    QNetworkRequest request(url);
    OssSignedRequest signing;
    signing.verb = call.verb;
    signing.bucket = m_bucket.bucketName;
    signing.key = call.key;
    signing.query = call.query;
    signing.headers = call.headers;
    for (const auto &[name, value] : m_signer.sign(signing, ServerClock::now()) + call.headers)
        request.setRawHeader(name, value);
    if (call.identityEncoding)
        request.setRawHeader("Accept-Encoding", "identity");
    // The service answers its requests itself: a redirect comes from
    // something in between (a CDN, a portal, another region's endpoint).
    // Following it would hand the signed request and an upload's body to
    // another host, and take that host's body for the object's.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The time-outs are TransferWatch's; Qt's own would end a slow but
    // steady transfer.
    request.setTransferTimeout(0);
    return request;
}

QCoro::Task<OssService::Attempt> OssService::attempt(const Call &call)
{
    Attempt result;
    std::unique_ptr<UploadBody> body;
    if (call.body) {
        QString error;
        body = call.body(&error);
        if (!body) {
            result.failure = OssFailure::of(OssFailure::Kind::Local, error);
            co_return result;
        }
    }
    // Before anything is sent: a download that may not land fails as it is.
    std::unique_ptr<BodySink> sink = call.sink ? call.sink() : nullptr;
    if (sink) {
        if (const QString error = co_await sink->prepare(); !error.isEmpty()) {
            result.failure = OssFailure::of(OssFailure::Kind::Local, error);
            co_return result;
        }
    }
    const std::optional<ResumePoint> resume = sink ? sink->resumePoint() : std::nullopt;
    QNetworkRequest request = buildRequest(call);
    if (body)
        request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    else if (call.data)
        request.setHeader(QNetworkRequest::ContentLengthHeader, call.data->size());
    if (resume)
        addResumeHeaders(&request, *resume);
    const TransferTuning tuning = TransferTuning::defaults();
    QNetworkReply *direct = call.verb == "PUT" && body ? sendDirect(request, body.get(), tuning) : nullptr;
    const Later<QNetworkReply> reply(
        direct                ? direct
        : call.data           ? m_network->sendCustomRequest(request, call.verb, *call.data)
        : call.verb == "PUT"  ? m_network->put(request, body.get())
        : call.verb == "GET"  ? m_network->get(request)
        : call.verb == "HEAD" ? m_network->head(request)
                              : m_network->sendCustomRequest(request, call.verb, body.get()));
    // The reply reads the body to its end and drops it with itself.
    const QPointer<UploadBody> sent = body.get();
    if (body)
        body.release()->setParent(reply.get());
    // Bounded for every answer: the network stack reads on its own thread,
    // and would otherwise hold all a sender sends before any of it is
    // looked at here.
    reply->setReadBufferSize(tuning.readBuffer);
    const Later<TransferWatch> watch(new TransferWatch(reply.get(), m_timings, m_cancellation));

    // The handlers live as long as this context, which goes with this frame.
    QObject context;
    QString sinkError;
    qint64 received = 0;
    bool begun = false;
    bool tooLarge = false;
    bool otherVersion = false;   // the range answered is of another version
    qint64 unannouncedRoom = -1; // what a body without a length may still bring
    const auto take = [&] {
        const QByteArray piece = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!sink || !isSuccess(status)) {
            // An error body is small; it names the failure. A body held
            // here that goes past any the service writes comes from
            // something in between, and may never end.
            if (result.body.size() + piece.size() > kLargestHeldAnswer) {
                if (!tooLarge) {
                    tooLarge = true;
                    watch->cut(TransferWatch::Cut::ByOwner,
                               QStringLiteral("The answer is larger than any answer of the service (more "
                                              "than %1 bytes); something between it and this computer "
                                              "answered instead")
                                   .arg(kLargestHeldAnswer));
                }
                return;
            }
            result.body += piece;
            return;
        }
        if (!begun && sinkError.isEmpty()) {
            begun = true;
            sinkError = beginBody(reply.get(), sink.get(), resume, &otherVersion);
            if (!sinkError.isEmpty())
                watch->cut(TransferWatch::Cut::ByOwner, sinkError);
            // The service announces every body's length, and the network
            // stack ends the body there. One that announces none (chunked,
            // or up to the connection's end) may never end: it is held to
            // the size the listing gave, counting the bytes it continues.
            if (!reply->header(QNetworkRequest::ContentLengthHeader).isValid() && sink->listedSize() >= 0)
                unannouncedRoom = sink->listedSize() - (resume && status == 206 ? resume->offset : 0);
        }
        if (!sinkError.isEmpty() || piece.isEmpty())
            return;
        if (unannouncedRoom >= 0 && received + piece.size() > unannouncedRoom) {
            sinkError = QStringLiteral("The answer announced no length and carried more than the %1 bytes "
                                       "the listing gave the object")
                            .arg(sink->listedSize());
            watch->cut(TransferWatch::Cut::ByOwner, sinkError);
            return;
        }
        received += piece.size();
        sinkError = sink->write(piece);
        if (!sinkError.isEmpty())
            watch->cut(TransferWatch::Cut::ByOwner, sinkError);
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &context, take);
    co_await watch->ended();
    if (reply)
        QObject::disconnect(reply.get(), nullptr, &context, nullptr);

    switch (watch->cutBy()) {
    case TransferWatch::Cut::Cancelled:
        result.failure = OssFailure::of(OssFailure::Kind::Stopped, watch->reason());
        co_return result;
    case TransferWatch::Cut::ByOwner:
        result.failure = OssFailure::of(OssFailure::Kind::Local, watch->reason());
        result.startOver = otherVersion;
        co_return result;
    case TransferWatch::Cut::ConnectTimeout:
        renewNetwork();
        [[fallthrough]];
    case TransferWatch::Cut::StallTimeout:
        result.failure = OssFailure::of(OssFailure::Kind::TimedOut, watch->reason());
        co_return result;
    case TransferWatch::Cut::None:
        break;
    }
    if (!reply) {
        result.failure = OssFailure::of(OssFailure::Kind::Transport, watch->reason());
        co_return result;
    }
    if (reply->isOpen())
        take();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.headers = reply->rawHeaderPairs();
    // The version the kept bytes are of is gone: they are of no use.
    if (resume && result.status == 412) {
        try {
            sink->startOver();
            result.startOver = true;
        } catch (const std::exception &e) {
            qCWarning(lcOss) << "cannot drop the partial download of" << call.key << ":" << errorText(e);
        }
        result.failure = OssFailure::ofReply(reply.get(), result.body);
        co_return result;
    }
    // An empty body (every byte of it was kept) brings no readyRead.
    if (sink && isSuccess(result.status) && !begun && sinkError.isEmpty()) {
        begun = true;
        sinkError = beginBody(reply.get(), sink.get(), resume, &otherVersion);
    }
    // The network stack tells a body that ended early only as an unknown
    // error; the file's own reason is the one a user can act on.
    if (sent && sent->readFailed()) {
        result.failure = OssFailure::of(
            OssFailure::Kind::Local, QStringLiteral("Cannot read %1: %2")
                                         .arg(QDir::toNativeSeparators(call.bodyPath), sent->errorString()));
        co_return result;
    }
    if (reply->error() != QNetworkReply::NoError || !isSuccess(result.status)) {
        result.failure = OssFailure::ofReply(reply.get(), result.body);
        co_return result;
    }
    if (sink && sinkError.isEmpty())
        sinkError = sink->endOfBody();
    if (!sinkError.isEmpty()) {
        result.failure = OssFailure::of(OssFailure::Kind::Local, sinkError);
        result.startOver = otherVersion;
        co_return result;
    }
    // Qt may take a connection closed by the server as the end of a body it
    // announced as longer; such a body is cut, never whole.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 got = sink ? received : result.body.size();
    if (call.identityEncoding && call.verb != "HEAD" && announced.isValid() &&
        announced.toLongLong() != got) {
        OssFailure cut = OssFailure::of(
            OssFailure::Kind::Transport,
            QStringLiteral("连接在收到 %2 字节中的 %1 字节后被关闭").arg(got).arg(announced.toLongLong()));
        cut.networkError = QNetworkReply::RemoteHostClosedError;
        result.failure = cut;
        co_return result;
    }
    if (call.checkWhole) {
        if (const QString why = call.checkWhole(result.body); !why.isEmpty()) {
            OssFailure cut = OssFailure::of(OssFailure::Kind::Transport, why);
            cut.networkError = QNetworkReply::RemoteHostClosedError;
            result.failure = cut;
            co_return result;
        }
    }
    if (sink)
        sink->finish(receivedBody(result.headers));
    co_return result;
}

QCoro::Task<OssService::Answer> OssService::send(Call call)
{
    RetryPolicy policy(m_timings, call.retryTimeouts);
    Answer answer;
    bool startedOver = false;
    for (;;) {
        throwIfCancelled();
        Attempt attempted = co_await attempt(call);
        if (!attempted.failure) {
            answer.status = attempted.status;
            answer.body = std::move(attempted.body);
            answer.headers = std::move(attempted.headers);
            co_return answer;
        }
        // Once at most: the next try has nothing kept to continue.
        if (attempted.startOver && !startedOver) {
            startedOver = true;
            qCDebug(lcOss) << call.key << "changed since its partial download: starting over";
            continue;
        }
        OssFailure &failure = *attempted.failure;
        const RetryPolicy::Decision next = policy.next(failure);
        if (!next.retry) {
            failure.retries = policy.retries();
            throw OssError(failure);
        }
        if (next.correctClock) {
            const auto before = ServerClock::offset();
            const auto after = ServerClock::correctTo(failure.serverTime);
            answer.clockCorrection += after - before;
            qCInfo(lcOss) << "the service's clock is" << after.count()
                          << "ms from this machine's; requests follow it";
        }
        qCDebug(lcOss) << call.verb << call.key << "failed:" << failure.text() << "- trying again in"
                       << next.delay.count() << "ms";
        if (next.delay.count() > 0 && !co_await waitUnlessCancelled(next.delay, m_cancellation))
            throwIfCancelled();
    }
}

QCoro::Task<QList<OssObject>> OssService::listObjects(QString prefix)
{
    QList<OssObject> result;
    const ListedPage take = std::bind_front(&gather, &result);
    co_await listObjects(std::move(prefix), take);
    co_return result;
}

QString OssService::malformedListingText()
{
    return QStringLiteral("OSS 返回的文件列表格式不正确");
}

QCoro::Task<> OssService::listObjects(QString prefix, ListedPage take, QThreadPool *pool)
{
    std::optional<QString> marker;
    // The service's markers only move forward; one that comes again, next
    // or pages later, would page round the same keys for ever.
    QSet<QString> markersSeen;
    int pageNumber = 0;
    for (;;) {
        ++pageNumber;
        Call call;
        call.query = {{QStringLiteral("prefix"), prefix},
                      {QStringLiteral("max-keys"), QStringLiteral("1000")}};
        if (marker)
            call.query.append({QStringLiteral("marker"), *marker});
        // Only an answer that began as a listing can have been cut; anything
        // else is no listing at all, and trying again would not make it one.
        call.checkWhole = [](const QByteArray &body) {
            return OssXml::isWholeListing(body) || !OssXml::beginsAsListing(body)
                       ? QString()
                       : QStringLiteral("The listing's answer ended before its end");
        };
        const Answer answer = co_await send(call);

        // A page of a thousand objects takes tens of milliseconds to read:
        // not on the user-interface thread, which would stand still that long
        // for every page.
        const PageEnd page = co_await QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(),
                                                        &takeListing, answer.body, prefix, &take);
        if (!page.fault.isEmpty()) {
            qCWarning(lcOss) << "page" << pageNumber << "of the listing is malformed:" << page.fault;
            throw KelvaneError(malformedListingText());
        }
        if (!page.isTruncated)
            break;
        // The service names where the next page starts; servers that speak
        // its protocol without NextMarker (as S3's version 1 listing does
        // without a delimiter) mean the page's last key. Stopping there
        // instead would pass a short listing off as a whole one.
        QString next;
        if (page.nextMarker && !page.nextMarker->isEmpty())
            next = *page.nextMarker;
        else if (page.lastKey)
            next = *page.lastKey;
        else
            throw KelvaneError(
                QStringLiteral("The listing is incomplete: the service said more objects follow "
                               "but named neither a next marker nor any object"));
        if (markersSeen.contains(next)) {
            qCWarning(lcOss) << "page" << pageNumber << "of the listing names the marker" << next
                             << "a second time";
            throw KelvaneError(malformedListingText());
        }
        markersSeen.insert(next);
        marker = next;
    }
}

QByteArray OssService::Answer::header(const QByteArray &name) const
{
    for (const auto &[headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

OssUploaded OssService::uploadedFrom(const Answer &answer)
{
    OssUploaded uploaded;
    QByteArray etag = answer.header("ETag").trimmed();
    if (etag.size() >= 2 && etag.startsWith('"') && etag.endsWith('"'))
        etag = etag.mid(1, etag.size() - 2);
    uploaded.etag = QString::fromLatin1(etag).toLower();
    const QByteArray crc = answer.header("x-oss-hash-crc64ecma").trimmed();
    bool ok = false;
    const quint64 value = crc.toULongLong(&ok);
    if (ok)
        uploaded.crc64 = value;
    return uploaded;
}

QCoro::Task<OssUploaded> OssService::uploadFile(QString localPath, QString key, QString knownMd5,
                                                UploadGuard guard)
{
    objectUrl(key); // a key no request can address is refused before the file is opened
    auto file = std::make_unique<QFile>(localPath);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw KelvaneError(QStringLiteral("Cannot read %1: %2")
                               .arg(QDir::toNativeSeparators(localPath), file->errorString()));
    co_return co_await uploadFile(localPath, std::move(file), key, knownMd5, guard);
}

bool OssService::isAlreadyExists(const std::exception &error)
{
    const auto *oss = dynamic_cast<const OssError *>(&error);
    return oss && oss->failure().code == QLatin1String("FileAlreadyExists");
}

QCoro::Task<UploadGuard> OssService::checkBeforeWrite(QString key, UploadGuard guard)
{
    if (guard.kind != UploadGuard::Kind::ListedVersion)
        co_return guard;
    try {
        const OssObjectHead head = co_await headObject(key);
        if (head.etag != guard.etag)
            throw OverwriteRefused(changedMeanwhileText());
    } catch (const OssError &e) {
        // Deleted meanwhile: the write may make it again, but not over
        // another client's new one.
        if (e.failure().status != 404)
            throw;
        co_return UploadGuard::newKey();
    }
    co_return guard;
}

QCoro::Task<OssUploaded> OssService::uploadFile(QString localPath, std::unique_ptr<QFile> openFile,
                                                QString key, QString knownMd5, UploadGuard guard)
{
    objectUrl(key);
    throwIfCancelled();
    // Without a digest: hash in one streamed read off the user-interface
    // thread, then send the body in a second streamed read. A big file is
    // never held in memory.
    FileDigest digest;
    if (knownMd5.isEmpty()) {
        digest = co_await QtConcurrent::run(md5OfFile, openFile.get(), localPath, cancelFlag());
        throwIfCancelled();
        if (!digest.error.isEmpty())
            throw KelvaneError(digest.error);
    } else {
        digest.md5 = QByteArray::fromHex(knownMd5.toLatin1());
        if (digest.md5.size() != 16)
            throw KelvaneError(QStringLiteral("%1 is not an MD5 digest").arg(knownMd5));
    }
    const QString contentType = _guessContentType(localPath);
    // As late as can be: the window it leaves is the HEAD's answer to the
    // PUT's arrival.
    guard = co_await checkBeforeWrite(key, guard);

    Call call;
    call.verb = "PUT";
    call.key = key;
    call.headers = {{"Content-Type", contentType.toUtf8()}, {"Content-MD5", digest.md5.toBase64()}};
    if (guard.kind == UploadGuard::Kind::NewKey)
        call.headers.append(forbidOverwriteHeader());
    call.identityEncoding = true;
    call.bodyPath = localPath;
    // The file stays with this frame; each try reads it from its start.
    QFile *file = openFile.get();
    call.body = [file, localPath](QString *error) -> std::unique_ptr<UploadBody> {
        auto body = std::make_unique<UploadBody>(file);
        if (!body->open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot read %1: %2")
                         .arg(QDir::toNativeSeparators(localPath), body->errorString());
            return nullptr;
        }
        return body;
    };
    try {
        const Answer answer = co_await send(call);
        // The service checked the body against Content-MD5, and the ETag of
        // an object one PutObject made is that MD5. An answer without it
        // came from something in between (a portal answers any request
        // with 200 and a page): the object may never have been stored.
        const OssUploaded uploaded = uploadedFrom(answer);
        if (uploaded.etag != QString::fromLatin1(digest.md5.toHex()))
            throw KelvaneError(
                QStringLiteral("The answer to the upload (HTTP %1) %2, not the MD5 %3 of what was sent: it "
                               "is no answer of the service's, and the object may not be stored")
                    .arg(answer.status)
                    .arg(uploaded.etag.isEmpty() ? QStringLiteral("names no ETag")
                                                 : QStringLiteral("names the ETag ") + uploaded.etag)
                    .arg(QString::fromLatin1(digest.md5.toHex())));
        co_return uploaded;
    } catch (const OssError &e) {
        if (!isAlreadyExists(e)) {
            // The digest came from a read before this one: what was sent is
            // not what was hashed, so the file changed in between.
            if (!knownMd5.isEmpty() && e.failure().code == QLatin1String("InvalidDigest"))
                throw OssError(e.failure(),
                               QStringLiteral("The file changed after the scan and the service refused it "
                                              "(%1); the next run uploads it")
                                   .arg(e.text()));
            throw;
        }
    }
    // A try whose answer was lost may have made the object itself: then it
    // holds just this file.
    const OssObjectHead head = co_await headObject(key);
    if (head.etag != QString::fromLatin1(digest.md5.toHex()))
        throw OverwriteRefused(createdMeanwhileText());
    co_return OssUploaded{head.etag, head.crc64};
}

QCoro::Task<> OssService::downloadFile(QString key, QString localPath)
{
    objectUrl(key); // a key no request can address is refused before anything is made
    throwIfCancelled();
    const QFileInfo info(localPath);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        throw KelvaneError(
            QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(folder)));
    // The body goes to a partial file beside the target, which replaces the
    // target only once the whole body has arrived: a broken transfer leaves
    // the user's file as it was and no partial file behind.
    const std::shared_ptr<const LocalFolder> root = LocalFolder::open(folder);
    const QString name = info.fileName();
    // Named, not a temporary inside co_await: GCC 12 destroys such a
    // temporary twice.
    std::function<std::unique_ptr<BodySink>()> sinkForTry = [root, name]() -> std::unique_ptr<BodySink> {
        return std::make_unique<DownloadTargetSink>(root, name, TargetExpectation::unknown(),
                                                    PartialRecord(QString(), QString()));
    };
    co_await downloadFile(key, std::move(sinkForTry));
}

QCoro::Task<> OssService::downloadFile(QString key, std::function<std::unique_ptr<BodySink>()> sinkForTry)
{
    objectUrl(key);
    throwIfCancelled();
    Call call;
    call.key = key;
    call.identityEncoding = true;
    call.sink = std::move(sinkForTry);
    co_await send(call);
}

QCoro::Task<OssObjectHead> OssService::headObject(QString key)
{
    objectUrl(key);
    throwIfCancelled();
    Call call;
    call.verb = "HEAD";
    call.key = key;
    call.identityEncoding = true;
    const Answer answer = co_await send(call);
    const ReceivedBody facts = receivedBody(answer.headers);
    OssObjectHead head;
    head.etag = facts.etag;
    head.type = facts.objectType;
    head.crc64 = facts.crc64;
    for (const auto &[name, value] : answer.headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 size = value.trimmed().toLongLong(&ok);
            if (ok && size >= 0)
                head.size = size;
        }
    }
    co_return head;
}

QCoro::Task<bool> OssService::testConnection()
{
    const OssConnectionCheck check = co_await checkConnection();
    co_return !check.failure.has_value();
}

QCoro::Task<OssConnectionCheck> OssService::checkConnection()
{
    OssConnectionCheck check;
    const QUrl base = QUrl::fromEncoded(_baseUrl().toUtf8() + '/', QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty()) {
        check.failure =
            OssFailure::of(OssFailure::Kind::Local,
                           QStringLiteral("The address %1 is not a valid host name").arg(_baseUrl()));
        co_return check;
    }
    Call call;
    call.query = {{QStringLiteral("max-keys"), QStringLiteral("1")}};
    call.retryTimeouts = false;
    try {
        const Answer answer = co_await send(call);
        check.clockCorrection = answer.clockCorrection;
        // Any other success would still not be the listing asked for.
        if (answer.status != 200) {
            OssFailure odd = OssFailure::of(OssFailure::Kind::Service, {});
            odd.status = answer.status;
            check.failure = odd;
        }
    } catch (const OssError &e) {
        check.failure = e.failure();
    } catch (const std::exception &e) {
        check.failure = OssFailure::of(OssFailure::Kind::Local, errorText(e));
    }
    if (check.failure)
        qCDebug(lcOss) << "connection test failed:" << check.failure->text();
    co_return check;
}
