#include "localossserver.h"

#include "ossobjectstore.h"
#include "ossserverconnection.h"
#include "ossserverprotocol.h"
#include "testca.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

using namespace OssServerProtocol;

namespace {

constexpr qint64 kMaxObjectSize = 5LL * 1024 * 1024 * 1024;
constexpr int kMaxObjectNameBytes = 1023;
const QByteArray kOwnerId = "1283641064516515";

// What one request is about, worked out before it is answered.
struct Exchange
{
    RecordedRequest request;
    ReceivedBody body;
    QByteArray hostId;
    QByteArray requestId = newRequestId();
    QByteArray bucketName;
    QByteArray key;
    Pairs query;

    std::optional<QByteArray> queryValue(const QByteArray &name) const
    {
        for (const auto &[n, v] : query) {
            if (n == name)
                return v;
        }
        return std::nullopt;
    }
};

QByteArray codeForStatus(int status)
{
    switch (status) {
    case 400:
        return "InvalidArgument";
    case 403:
        return "AccessDenied";
    case 404:
        return "NoSuchKey";
    case 503:
        return "ServiceUnavailable";
    default:
        return "InternalError";
    }
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

class LocalOssServer::Private
{
public:
    explicit Private(LocalOssServer *owner, Options opts) : q(owner), options(std::move(opts)) {}
    ~Private() { delete server; } // its connections go before the folders they spool into

    void accept();
    void receive(QPointer<OssServerConnection> connection, const RecordedRequest &request,
                 const ReceivedBody &body);
    ServerResponse answer(const Exchange &x);
    std::optional<ServerResponse> authenticate(const Exchange &x);
    std::optional<ServerResponse> authenticateV1(const Exchange &x, const QByteArray &authorization);
    std::optional<ServerResponse> authenticateV4(const Exchange &x, const QByteArray &authorization);
    std::optional<ServerResponse> checkSkew(const Exchange &x, const QDateTime &requestTime);
    QDateTime now() const { return QDateTime::currentDateTimeUtc().addSecs(options.clockSkewSeconds); }
    QByteArray bucketRegion(const QByteArray &bucket) const
    {
        return bucketRegions.value(QString::fromUtf8(bucket), options.region).toUtf8();
    }
    ServerResponse putObject(const Exchange &x);
    ServerResponse getObject(const Exchange &x);
    ServerResponse listObjects(const Exchange &x);
    ServerResponse error(const Exchange &x, int status, const QByteArray &code, const Pairs &extras = {},
                         const QByteArray &message = {}, const QByteArray &ec = {});
    ServerResponse success(const Exchange &x, int status = 200);

    LocalOssServer *q;
    Options options;
    QTcpServer *server = nullptr;
    QString errorText;
    std::unique_ptr<QTemporaryDir> tempDir;
    OssObjectStore store;
    bool opened = false;

    int latencyMs = 0;
    quint64 requestCount = 0;
    int inProgress = 0; // received, not answered yet
    int peakInProgress = 0;
    QHash<quint64, int> failAtRequest; // request number -> status
    int failNextCount = 0;
    int failNextStatus = 0;
    QByteArray failNextRetryAfter;
    QHash<QByteArray, qint64> pacedKeys; // key -> bytes per second
    QHash<QString, QString> bucketRegions;
    QHash<QByteArray, int> failingKeys;
    QHash<QByteArray, int> failingKeyTimes; // key -> failures left; absent: until cleared
    QHash<QByteArray, qint64> cutKeys;
    QHash<QByteArray, qint64> stallKeys;
    QHash<QByteArray, int> slowKeys; // key -> extra delay in ms
    QHash<QByteArray, QByteArray> customDomains; // host -> bucket
    bool omitNextMarker = false;
    QList<RecordedRequest> recorded;
};

LocalOssServer::LocalOssServer(Options options, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, std::move(options)))
{
    for (const QString &bucket : d->options.buckets)
        d->store.addBucket(bucket);
}

LocalOssServer::~LocalOssServer() = default;

bool LocalOssServer::start()
{
    QString dataDir = d->options.dataDir;
    if (dataDir.isEmpty()) {
        d->tempDir =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kelvane-oss-XXXXXX"));
        if (!d->tempDir->isValid()) {
            d->errorText =
                QStringLiteral("cannot make a temporary folder: %1").arg(d->tempDir->errorString());
            return false;
        }
        dataDir = d->tempDir->path();
    }
    if (!d->store.open(dataDir, &d->errorText))
        return false;
    d->opened = true;

    if (d->options.tls) {
        const TestCa &ca = TestCa::instance();
        if (!ca.isValid()) {
            d->errorText = ca.errorString();
            return false;
        }
        auto *sslServer = new QSslServer;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(ca.serverCertificate());
        config.setPrivateKey(ca.serverKey());
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        sslServer->setSslConfiguration(config);
        d->server = sslServer;
    } else {
        d->server = new QTcpServer;
    }
    // QSslServer queues a socket only once its handshake is done, after
    // newConnection() has already fired for it: listen to both.
    QObject::connect(d->server, &QTcpServer::newConnection, this, [this] { d->accept(); });
    QObject::connect(d->server, &QTcpServer::pendingConnectionAvailable, this, [this] { d->accept(); });
    if (!d->server->listen(QHostAddress::LocalHost, d->options.port)) {
        d->errorText = d->server->errorString();
        delete d->server;
        d->server = nullptr;
        return false;
    }
    return true;
}

QString LocalOssServer::errorString() const
{
    return d->errorText;
}
quint16 LocalOssServer::port() const
{
    return d->server ? d->server->serverPort() : 0;
}
bool LocalOssServer::isTls() const
{
    return d->options.tls;
}
QSslCertificate LocalOssServer::caCertificate()
{
    return TestCa::instance().caCertificate();
}
QString LocalOssServer::caCertificatePath()
{
    return TestCa::instance().caCertificatePath();
}

void LocalOssServer::Private::accept()
{
    while (server->hasPendingConnections()) {
        auto *connection = new OssServerConnection(server->nextPendingConnection(), store.spoolDir(), server);
        QObject::connect(connection, &OssServerConnection::requestReceived, q,
                         [this, connection](const RecordedRequest &request, const ReceivedBody &body) {
                             receive(connection, request, body);
                         });
    }
}

void LocalOssServer::Private::receive(QPointer<OssServerConnection> connection,
                                      const RecordedRequest &request, const ReceivedBody &body)
{
    auto exchange = std::make_shared<Exchange>();
    exchange->request = request;
    exchange->body = body;
    // A fault aimed at the n-th request is decided on arrival, so a latency
    // that delays answers does not shift which request it hits.
    int injected = failAtRequest.take(++requestCount);
    QByteArray retryAfter;
    if (!injected && failNextCount > 0) {
        --failNextCount;
        injected = failNextStatus;
        retryAfter = failNextRetryAfter;
    }
    peakInProgress = std::max(peakInProgress, ++inProgress);
    const auto reply = [this, connection, exchange, injected, retryAfter] {
        --inProgress;
        if (!connection)
            return;
        Exchange &x = *exchange;
        ServerResponse response;
        QByteArray path;
        splitTarget(x.request.target, &path, &x.query);
        QByteArray host = x.request.header("host");
        if (const qsizetype colon = host.lastIndexOf(':'); colon > host.lastIndexOf(']'))
            host.truncate(colon);
        x.hostId = host;
        // A bucket's own domain (CNAME) names it; else the first label does.
        x.bucketName = customDomains.value(host.toLower(), host.left(host.indexOf('.')));
        x.key = path.startsWith('/') ? path.mid(1) : path;
        if (injected) {
            response = error(x, injected, codeForStatus(injected));
            if (!retryAfter.isEmpty())
                response.headers.append({"Retry-After", retryAfter});
        } else
            response = answer(x);
        if (x.request.method == "HEAD")
            response.headOnly = true;
        x.request.status = response.status;
        if (options.recordRequests)
            recorded.append(x.request);
        connection->respond(response);
        Q_EMIT q->requestHandled(x.request);
    };
    QByteArray path;
    Pairs query;
    splitTarget(request.target, &path, &query);
    const int delayMs = latencyMs + slowKeys.value(path.startsWith('/') ? path.mid(1) : path);
    if (delayMs > 0)
        QTimer::singleShot(delayMs, q, reply);
    else
        reply();
}

ServerResponse LocalOssServer::Private::answer(const Exchange &x)
{
    if (x.bucketName.isEmpty() || !store.hasBucket(QString::fromUtf8(x.bucketName)))
        return error(x, 404, "NoSuchBucket", {{"BucketName", x.bucketName}});
    if (auto refused = authenticate(x))
        return *refused;
    if (const auto status = failingKeys.value(x.key); status && !x.key.isEmpty()) {
        if (const auto left = failingKeyTimes.find(x.key); left != failingKeyTimes.end() && --*left == 0) {
            failingKeys.remove(x.key);
            failingKeyTimes.erase(left);
        }
        return error(x, status, codeForStatus(status));
    }
    for (const auto &[name, value] : x.query) {
        // ACLs, multipart uploads and the like are not what the program asks for.
        if (isSignedSubResource(name) && !name.startsWith("response-"))
            return error(x, 501, "NotImplemented");
    }

    const QByteArray &method = x.request.method;
    if (x.key.isEmpty()) {
        if (method == "GET")
            return listObjects(x);
        if (method == "HEAD")
            return success(x);
        return error(x, 405, "MethodNotAllowed");
    }
    if (method == "PUT")
        return putObject(x);
    if (method == "GET" || method == "HEAD")
        return getObject(x);
    if (method == "DELETE") {
        store.remove(QString::fromUtf8(x.bucketName), x.key);
        return success(x, 204);
    }
    return error(x, 405, "MethodNotAllowed");
}

std::optional<ServerResponse> LocalOssServer::Private::authenticate(const Exchange &x)
{
    const QByteArray authorization = x.request.header("authorization");
    if (authorization.isEmpty())
        return error(x, 403, "AccessDenied", {},
                     "You have no right to access this object because of bucket acl.");
    if (authorization.startsWith("OSS4-HMAC-SHA256"))
        return authenticateV4(x, authorization);
    if (!options.acceptV1)
        return error(x, 403, "AccessDenied", {},
                     "This bucket does not accept signature version 1; sign the request with version 4.");
    return authenticateV1(x, authorization);
}

std::optional<ServerResponse> LocalOssServer::Private::checkSkew(const Exchange &x,
                                                                 const QDateTime &requestTime)
{
    const QDateTime serverTime = now();
    if (qAbs(serverTime.secsTo(requestTime)) <= 15 * 60)
        return std::nullopt;
    return error(x, 403, "RequestTimeTooSkewed",
                 {{"RequestTime", isoTime(requestTime)},
                  {"ServerTime", isoTime(serverTime)},
                  {"MaxAllowedSkewMilliseconds", "900000"}});
}

std::optional<ServerResponse> LocalOssServer::Private::authenticateV1(const Exchange &x,
                                                                      const QByteArray &authorization)
{
    const QByteArray ossDate = x.request.header("x-oss-date");
    const QByteArray dateText = ossDate.isEmpty() ? x.request.header("date") : ossDate;
    const QDateTime requestTime = parseHttpDate(dateText);
    if (!requestTime.isValid())
        return error(x, 403, "AccessDenied", {}, "OSS authentication requires a valid Date.");

    if (!authorization.startsWith("OSS ") || !authorization.contains(':'))
        return error(x, 400, "InvalidArgument", {}, "Authorization header is invalid.");
    const QByteArray credentials = authorization.mid(4);
    const qsizetype colon = credentials.lastIndexOf(':');
    const QByteArray keyId = credentials.left(colon);
    const QByteArray provided = credentials.mid(colon + 1);
    if (keyId != options.accessKeyId.toUtf8())
        return error(x, 403, "InvalidAccessKeyId", {{"OSSAccessKeyId", keyId}});
    if (auto skewed = checkSkew(x, requestTime))
        return skewed;

    const QByteArray resource = '/' + x.bucketName + '/' + x.key;
    const QByteArray text = stringToSign(x.request, resource, x.query);
    const QByteArray expected =
        QMessageAuthenticationCode::hash(text, options.accessKeySecret.toUtf8(), QCryptographicHash::Sha1)
            .toBase64();
    if (expected != provided) {
        return error(x, 403, "SignatureDoesNotMatch",
                     {{"OSSAccessKeyId", keyId},
                      {"SignatureProvided", provided},
                      {"StringToSign", text},
                      {"StringToSignBytes", text.toHex(' ').toUpper()}});
    }
    return std::nullopt;
}

std::optional<ServerResponse> LocalOssServer::Private::authenticateV4(const Exchange &x,
                                                                      const QByteArray &authorization)
{
    const std::optional<V4Authorization> auth = parseV4Authorization(authorization);
    if (!auth || auth->service != "oss" || auth->terminator != "aliyun_v4_request")
        return error(x, 400, "InvalidArgument", {}, "Invalid credential in Authorization header.",
                     "0002-00000213");
    if (auth->keyId != options.accessKeyId.toUtf8())
        return error(x, 403, "InvalidAccessKeyId", {{"OSSAccessKeyId", auth->keyId}});

    const QByteArray timestamp = x.request.header("x-oss-date");
    const QDateTime requestTime = parseV4Timestamp(timestamp);
    if (!requestTime.isValid())
        return error(x, 403, "AccessDenied", {}, "OSS authentication requires a valid Date.");
    if (auth->date != timestamp.left(8))
        return error(x, 400, "InvalidArgument", {}, "Invalid signing date in Authorization header.",
                     "0002-00000212");
    if (auto skewed = checkSkew(x, requestTime))
        return skewed;

    // The credential scope must name the bucket's region, and so must the
    // endpoint the request went to, when it is one of the service's.
    const QByteArray region = bucketRegion(x.bucketName);
    static const QRegularExpression endpoint(
        QStringLiteral("\\.oss-([a-z0-9-]+?)(-internal)?\\.aliyuncs\\.com$"));
    const auto host = endpoint.match(QString::fromUtf8(x.hostId));
    if (host.hasMatch() && host.captured(1).toUtf8() != auth->region)
        return error(x, 400, "InvalidArgument", {}, "Invalid signing region in Authorization header.",
                     "0002-00000226");
    if (auth->region != region)
        return error(x, 400, "InvalidArgument", {}, "Invalid signing region in Authorization header.",
                     "0002-00000228");
    if (x.request.header("x-oss-content-sha256").isEmpty())
        return error(x, 400, "InvalidArgument", {}, "Missing required header x-oss-content-sha256.");

    const QByteArray canonical = v4CanonicalRequest(x.request, x.bucketName, x.key, auth->additionalHeaders);
    const QByteArray text = v4StringToSign(timestamp, auth->region, canonical);
    const QByteArray expected = v4Signature(options.accessKeySecret.toUtf8(), auth->date, auth->region, text);
    if (expected != auth->signature) {
        return error(x, 403, "SignatureDoesNotMatch",
                     {{"OSSAccessKeyId", auth->keyId},
                      {"SignatureProvided", auth->signature},
                      {"StringToSign", text},
                      {"StringToSignBytes", text.toHex(' ').toUpper()},
                      {"CanonicalRequest", canonical}});
    }
    return std::nullopt;
}

ServerResponse LocalOssServer::Private::putObject(const Exchange &x)
{
    if (x.key.size() > kMaxObjectNameBytes || x.key.startsWith('/') || x.key.startsWith('\\'))
        return error(x, 400, "InvalidObjectName");
    if (!x.body.hasContentLength)
        return error(x, 411, "MissingContentLength");
    if (x.body.size > kMaxObjectSize)
        return error(x, 400, "EntityTooLarge");
    const QByteArray contentMd5 = x.request.header("content-md5");
    if (!contentMd5.isEmpty() && QByteArray::fromBase64(contentMd5) != x.body.md5)
        return error(x, 400, "InvalidDigest", {{"Content-MD5", contentMd5}});

    StoredObject meta;
    meta.size = x.body.size;
    meta.md5 = x.body.md5;
    meta.crc64 = x.body.crc64;
    meta.contentEncoding = x.request.header("content-encoding");
    meta.contentType = x.request.header("content-type");
    if (meta.contentType.isEmpty())
        meta.contentType = "application/octet-stream";
    store.store(QString::fromUtf8(x.bucketName), x.key, x.body.path, meta);

    ServerResponse response = success(x);
    response.headers.emplaceBack("ETag", meta.etag());
    response.headers.emplaceBack("x-oss-hash-crc64ecma", QByteArray::number(meta.crc64));
    response.headers.emplaceBack("Content-MD5", meta.md5.toBase64());
    return response;
}

ServerResponse LocalOssServer::Private::getObject(const Exchange &x)
{
    const StoredObject *object = store.find(QString::fromUtf8(x.bucketName), x.key);
    if (!object)
        return error(x, 404, "NoSuchKey", {{"Key", x.key}});

    ServerResponse response = success(x);
    response.bodyFile = object->path;
    response.bodyFileSize = object->size;
    Pairs headers = {
        {"Content-Type", object->contentType},
        {"Accept-Ranges", "bytes"},
        {"ETag", object->etag()},
        {"Last-Modified", httpDate(object->lastModified)},
        {"x-oss-object-type", object->parts > 0 ? "Multipart" : "Normal"},
        {"x-oss-hash-crc64ecma", QByteArray::number(object->crc64)},
        {"x-oss-storage-class", "Standard"},
    };
    if (object->parts == 0)
        headers.emplaceBack("Content-MD5", object->md5.toBase64());
    if (!object->contentEncoding.isEmpty())
        headers.emplaceBack("Content-Encoding", object->contentEncoding);
    // A signed response-* parameter overrides the header of that name.
    for (const auto &[name, value] : x.query) {
        if (!name.startsWith("response-"))
            continue;
        const QByteArray header = name.mid(int(qstrlen("response-")));
        bool replaced = false;
        for (auto &[n, v] : headers) {
            if (n.compare(header, Qt::CaseInsensitive) == 0) {
                v = value;
                replaced = true;
            }
        }
        if (!replaced)
            headers.emplaceBack(header, value);
    }
    response.headers += headers;
    if (const auto cut = cutKeys.constFind(x.key); cut != cutKeys.cend() && x.request.method == "GET")
        response.cutAfter = *cut;
    if (const auto pace = pacedKeys.constFind(x.key); pace != pacedKeys.cend() && x.request.method == "GET")
        response.bytesPerSecond = *pace;
    if (const auto stall = stallKeys.constFind(x.key);
        stall != stallKeys.cend() && x.request.method == "GET") {
        response.cutAfter = *stall;
        response.stallAtCut = true;
    }
    return response;
}

ServerResponse LocalOssServer::Private::listObjects(const Exchange &x)
{
    const QByteArray prefix = x.queryValue("prefix").value_or(QByteArray());
    const QByteArray marker = x.queryValue("marker").value_or(QByteArray());
    const QByteArray delimiter = x.queryValue("delimiter").value_or(QByteArray());
    const QByteArray encodingType = x.queryValue("encoding-type").value_or(QByteArray());
    int maxKeys = 100;
    if (const auto text = x.queryValue("max-keys")) {
        bool ok = false;
        const qlonglong value = text->toLongLong(&ok);
        if (!ok || value < 0)
            return error(x, 400, "InvalidArgument", {{"ArgumentName", "max-keys"}, {"ArgumentValue", *text}});
        maxKeys = int(qMin<qlonglong>(value, 1000));
    }
    if (!encodingType.isEmpty() && encodingType != "url")
        return error(x, 400, "InvalidArgument",
                     {{"ArgumentName", "encoding-type"}, {"ArgumentValue", encodingType}});
    const auto encode = [&encodingType](const QByteArray &text) {
        return xmlEscape(encodingType == "url" ? urlEncode(text) : text);
    };

    const OssObjectStore::Page page =
        store.list(QString::fromUtf8(x.bucketName), prefix, marker, delimiter, maxKeys);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListBucketResult>\n";
    xml += "  <Name>" + xmlEscape(x.bucketName) + "</Name>\n";
    xml += "  <Prefix>" + encode(prefix) + "</Prefix>\n";
    xml += "  <Marker>" + encode(marker) + "</Marker>\n";
    xml += "  <MaxKeys>" + QByteArray::number(maxKeys) + "</MaxKeys>\n";
    xml += "  <Delimiter>" + encode(delimiter) + "</Delimiter>\n";
    if (!encodingType.isEmpty())
        xml += "  <EncodingType>url</EncodingType>\n";
    xml += QByteArray("  <IsTruncated>") + (page.truncated ? "true" : "false") + "</IsTruncated>\n";
    if (page.truncated && !omitNextMarker)
        xml += "  <NextMarker>" + encode(page.nextMarker) + "</NextMarker>\n";
    for (const auto &[key, object] : page.contents) {
        xml += "  <Contents>\n";
        xml += "    <Key>" + encode(key) + "</Key>\n";
        xml += "    <LastModified>" + isoTime(object.lastModified) + "</LastModified>\n";
        xml += "    <ETag>" + xmlEscape(object.etag()) + "</ETag>\n";
        xml += QByteArray("    <Type>") + (object.parts > 0 ? "Multipart" : "Normal") + "</Type>\n";
        xml += "    <Size>" + QByteArray::number(object.size) + "</Size>\n";
        xml += "    <StorageClass>Standard</StorageClass>\n";
        xml += "    <Owner>\n      <ID>" + kOwnerId + "</ID>\n      <DisplayName>" + kOwnerId +
               "</DisplayName>\n    </Owner>\n";
        xml += "  </Contents>\n";
    }
    for (const QByteArray &common : page.commonPrefixes)
        xml += "  <CommonPrefixes>\n    <Prefix>" + encode(common) + "</Prefix>\n  </CommonPrefixes>\n";
    xml += "</ListBucketResult>\n";

    ServerResponse response = success(x);
    response.headers.emplaceBack("Content-Type", "application/xml");
    response.body = xml;
    return response;
}

ServerResponse LocalOssServer::Private::success(const Exchange &x, int status)
{
    ServerResponse response;
    response.status = status;
    response.headers = {
        {"Server", "AliyunOSS"}, {"Date", httpDate(now())}, {"x-oss-request-id", x.requestId}};
    return response;
}

ServerResponse LocalOssServer::Private::error(const Exchange &x, int status, const QByteArray &code,
                                              const Pairs &extras, const QByteArray &message,
                                              const QByteArray &ec)
{
    ServerResponse response = success(x, status);
    response.headers.emplaceBack("Content-Type", "application/xml");
    const QByteArray body = errorBody(code, message.isEmpty() ? defaultMessage(code) : message, x.requestId,
                                      x.hostId, extras, ec);
    response.headers.append({"x-oss-ec", body.mid(body.indexOf("<EC>") + 4, 13)});
    response.body = body;
    return response;
}

void LocalOssServer::putObject(const QString &bucket, const QString &key, const QByteArray &data)
{
    if (!d->opened)
        qFatal("LocalOssServer::putObject: start() the server first");
    d->store.seed(bucket, key.toUtf8(), data);
}

void LocalOssServer::makeMultipart(const QString &bucket, const QString &key, int parts)
{
    if (StoredObject *object = d->store.find(bucket, key.toUtf8()))
        object->parts = parts;
}

void LocalOssServer::setContentEncoding(const QString &bucket, const QString &key, const QByteArray &encoding)
{
    if (StoredObject *object = d->store.find(bucket, key.toUtf8()))
        object->contentEncoding = encoding;
}

void LocalOssServer::setBucketRegion(const QString &bucket, const QString &region)
{
    d->bucketRegions.insert(bucket, region);
}

void LocalOssServer::setClockSkew(qint64 seconds)
{
    d->options.clockSkewSeconds = seconds;
}

void LocalOssServer::setLastModified(const QString &bucket, const QString &key, const QDateTime &time)
{
    if (StoredObject *object = d->store.find(bucket, key.toUtf8()))
        object->lastModified = QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), Qt::UTC);
}

void LocalOssServer::removeObject(const QString &bucket, const QString &key)
{
    d->store.remove(bucket, key.toUtf8());
}

std::optional<QByteArray> LocalOssServer::objectData(const QString &bucket, const QString &key) const
{
    const StoredObject *object = d->store.find(bucket, key.toUtf8());
    if (!object)
        return std::nullopt;
    QFile file(object->path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QString LocalOssServer::objectEtag(const QString &bucket, const QString &key) const
{
    const StoredObject *object = d->store.find(bucket, key.toUtf8());
    return object ? QString::fromLatin1(object->etag()) : QString();
}

QStringList LocalOssServer::keys(const QString &bucket) const
{
    return d->store.keys(bucket);
}

void LocalOssServer::setLatencyMs(int ms)
{
    d->latencyMs = ms;
}

void LocalOssServer::failRequestNumber(int n, int status)
{
    d->failAtRequest.insert(d->requestCount + n, status);
}

void LocalOssServer::failNextRequests(int count, int status, const QByteArray &retryAfter)
{
    d->failNextCount = count;
    d->failNextStatus = status;
    d->failNextRetryAfter = retryAfter;
}

void LocalOssServer::failKey(const QString &key, int status, int times)
{
    d->failingKeys.insert(key.toUtf8(), status);
    if (times > 0)
        d->failingKeyTimes.insert(key.toUtf8(), times);
    else
        d->failingKeyTimes.remove(key.toUtf8());
}

void LocalOssServer::cutDownloadAfter(const QString &key, qint64 bytes)
{
    d->cutKeys.insert(key.toUtf8(), bytes);
}

void LocalOssServer::stallDownloadAfter(const QString &key, qint64 bytes)
{
    d->stallKeys.insert(key.toUtf8(), bytes);
}

void LocalOssServer::delayKey(const QString &key, int ms)
{
    d->slowKeys.insert(key.toUtf8(), ms);
}

void LocalOssServer::paceDownload(const QString &key, qint64 bytesPerSecond)
{
    d->pacedKeys.insert(key.toUtf8(), bytesPerSecond);
}

void LocalOssServer::addCustomDomain(const QString &host, const QString &bucket)
{
    d->customDomains.insert(host.toLower().toUtf8(), bucket.toUtf8());
}

void LocalOssServer::setOmitNextMarker(bool omit)
{
    d->omitNextMarker = omit;
}

void LocalOssServer::clearFaults()
{
    d->latencyMs = 0;
    d->failAtRequest.clear();
    d->failNextCount = 0;
    d->pacedKeys.clear();
    d->failingKeys.clear();
    d->failingKeyTimes.clear();
    d->cutKeys.clear();
    d->stallKeys.clear();
    d->slowKeys.clear();
    d->omitNextMarker = false;
}

QList<RecordedRequest> LocalOssServer::requests() const
{
    return d->recorded;
}

void LocalOssServer::clearRequests()
{
    d->recorded.clear();
    d->peakInProgress = d->inProgress;
}

int LocalOssServer::peakRequestsInProgress() const
{
    return d->peakInProgress;
}
