/*
 * Answers HTTP requests as an object storage service would, keeping objects and unfinished uploads
 * in a folder on disk, so that a client can be tested over real sockets. A connection hands a
 * whole received request to receive(), which settles injected faults and delays on arrival; its
 * reply step then works out bucket and key, lets a redirect, portal or fault answer first, and
 * otherwise goes through answer() to the handlers. Setters and handlers share the fields of
 * Private without locks, so both must run on one thread. start() has to come before objects are
 * put in, since it opens the stores.
 */
#include "localossserver.h"

#include "ossmultipart.h"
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
#include <QSet>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>
#include <algorithm>

using namespace OssServerProtocol;

namespace {

// The LL suffix makes the product 64-bit; in int it would overflow. Five GiB is 5368709120 bytes,
// and a body of exactly that size is still taken, because putObject() refuses only what is larger.
// Parts have a limit of their own in uploadPart().
constexpr qint64 kMaxObjectSize = 5LL * 1024 * 1024 * 1024;
// Counted in bytes of the UTF-8 key, not in characters: 341 Chinese characters of three bytes each
// make 1023 and fit, while 342 make 1026 and are refused.
constexpr int kMaxObjectNameBytes = 1023;
const QByteArray kOwnerId = "1283641064516515";

// What one request is about, worked out before it is answered.
struct Exchange
{
    // A copy of its own, because the answer may be made by a timer long after the signal that
    // brought the request has returned. Its status is filled in just before it is recorded.
    RecordedRequest request;
    ReceivedBody body;
    // The Host header without its port. Error bodies, the region check of V4 signatures and the
    // Location of a completed upload use it.
    QByteArray hostId;
    QByteArray requestId = newRequestId();
    QByteArray bucketName;
    // The path without its first slash. Empty means that the request is about the bucket itself,
    // which is how listings are told from downloads.
    QByteArray key;
    Pairs query;

    // The first of several parameters with the same name wins, and names compare with case. A
    // parameter that is there with an empty value differs from one that is missing, which matters
    // for flags such as "uploads" that are asked about by presence alone.
    std::optional<QByteArray> queryValue(const QByteArray &name) const
    {
        for (const auto &[n, v] : query) {
            if (n == name)
                return v;
        }
        return std::nullopt;
    }
};

// Picks an error code for injected faults, where the test gives nothing but a status. Statuses
// without a case of their own, such as 500 or 502, become InternalError.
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

// Takes the first header of that name, whatever its case. A missing header and an empty one both
// give an empty array, so callers treat the two alike.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

// Holds the server's state and the handlers that read it. Faults are plain fields looked up when a
// request arrives or is answered, so a setter called between two requests affects the second
// without a restart.
class LocalOssServer::Private
{
public:
    explicit Private(LocalOssServer *owner, Options opts) : q(owner), options(std::move(opts)) {}
    ~Private() { delete server; } // its connections go before the folders they spool into

    void accept();
    void receive(QPointer<OssServerConnection> connection, const RecordedRequest &request,
                 const ReceivedBody &body);
    ServerResponse answer(const Exchange &x);
    // The checks that return an optional response share one convention: nothing means that the
    // request may go on, and a value is the finished answer to send in its place.
    std::optional<ServerResponse> authenticate(const Exchange &x);
    std::optional<ServerResponse> authenticateV1(const Exchange &x, const QByteArray &authorization);
    std::optional<ServerResponse> authenticateV4(const Exchange &x, const QByteArray &authorization);
    std::optional<ServerResponse> checkSkew(const Exchange &x, const QDateTime &requestTime);
    // The server's own clock, used for Date headers and the check of request times. With a skew of
    // 1000 seconds a request signed with the right time is 1000 seconds off and is refused, as
    // more than 900 are not allowed.
    QDateTime now() const { return QDateTime::currentDateTimeUtc().addSecs(options.clockSkewSeconds); }
    // A bucket without an entry of its own lies in the region from the options.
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
    // Owned here and null until start() has made it, and null again when listening fails. It is
    // the parent handed to each connection.
    QTcpServer *server = nullptr;
    QString errorText;
    // Set only when the options name no data folder; the folder then lives as long as this object.
    // A folder named in the options is left in place.
    std::unique_ptr<QTemporaryDir> tempDir;
    OssObjectStore store;
    bool opened = false;

    int latencyMs = 0;
    // Counts from the start of the server and is not set back by clearFaults() or clearRequests(),
    // because failAtRequest holds absolute numbers taken from it.
    quint64 requestCount = 0;
    int inProgress = 0; // received, not answered yet
    int peakInProgress = 0;
    QHash<quint64, int> failAtRequest; // request number -> status
    // Requests still to fail with failNextStatus. One that failAtRequest already hits does not use
    // up any of them.
    int failNextCount = 0;
    int failNextStatus = 0;
    QByteArray failNextRetryAfter;
    QHash<QByteArray, qint64> pacedKeys; // key -> bytes per second
    QHash<QString, QString> bucketRegions;
    QHash<QByteArray, int> failingKeys;
    QHash<QByteArray, int> failingKeyTimes; // key -> failures left; absent: until cleared
    // Key to the number of body bytes after which the download breaks off. An entry in stallKeys
    // for the same key takes precedence.
    QHash<QByteArray, qint64> cutKeys;
    QHash<QByteArray, qint64> stallKeys;
    QHash<QByteArray, int> slowKeys;             // key -> extra delay in ms
    QHash<QByteArray, QByteArray> customDomains; // host -> bucket
    // Leaves NextMarker out of a truncated page, so that a client has to work out by itself where
    // the next page begins.
    bool omitNextMarker = false;
    QList<RecordedRequest> recorded;

    // Multipart uploads, ranges and conditions.
    std::optional<ServerResponse> answerMultipart(const Exchange &x);
    ServerResponse initiateMultipart(const Exchange &x);
    ServerResponse uploadPart(const Exchange &x, MultipartUpload &upload);
    ServerResponse completeMultipart(const Exchange &x, MultipartUpload &upload);
    ServerResponse listParts(const Exchange &x, const MultipartUpload &upload);
    ServerResponse listMultipartUploads(const Exchange &x);
    std::optional<ServerResponse> checkConditions(const Exchange &x, const StoredObject &object);
    void applyRange(const Exchange &x, const StoredObject &object, ServerResponse &response);
    void applyDamage(const Exchange &x, const StoredObject &object, ServerResponse &response);
    // Unfinished uploads, kept apart from the store: their parts are no object, and no listing of
    // objects shows them, until completeMultipart() moves them over.
    OssMultipartUploads uploads;
    QHash<QByteArray, qint64> damagedKeys;                 // key -> offset of the flipped byte
    QHash<QString, QString> damagedCopies;                 // damaged body -> its file
    QHash<QByteArray, std::shared_ptr<qint64>> cutUploads; // key -> body bytes still let through

    // Hostile answers about content.
    QSet<QByteArray> strippedDigestKeys;
    QSet<QByteArray> endlessKeys;
    QSet<QByteArray> unconditionalKeys;
    QHash<QByteArray, qint64> listedSizes; // key -> size the listings show

    // Another client of the bucket.
    struct OtherWrite
    {
        QString bucket;
        QByteArray key;
        QByteArray data;
        LocalOssServer::Moment when;
        // Matching moments still to pass before the write happens, counting the one that triggers
        // it; 1 means the very next.
        int left = 1;
    };
    QList<OtherWrite> otherWrites;
    // Keys left out of the next listing. The set is emptied after that listing even when the key
    // was not on the page.
    QSet<QByteArray> hiddenOnce;
    QHash<QByteArray, QByteArray> staleEtagsOnce;
    void writeAsOtherClient(LocalOssServer::Moment when);
    // x-oss-forbid-overwrite on a write: nothing when the write may go ahead.
    std::optional<ServerResponse> refuseOverwrite(const Exchange &x);

    // A host in front of the bucket that answers in the service's place.
    struct Redirect
    {
        int status = 0;
        QByteArray locationBase;
        QByteArray method;
        // Nothing matches requests for any key, while an empty key matches requests about the
        // bucket itself, such as listings.
        std::optional<QByteArray> key;
    };
    std::optional<Redirect> redirect;
    std::optional<ServerResponse> redirected(const Exchange &x);
    struct Portal
    {
        int status = 0;
        QByteArray body;
        QByteArray method;
    };
    std::optional<Portal> portal;
    struct ServedListing
    {
        ListingBody body;
        int served = 0;
    };
    QHash<QString, ServedListing> servedListings; // bucket -> its listings' bodies
    std::optional<ServerResponse> servedListing(const Exchange &x);
};

// Buckets exist from here on, before start(), but their objects need the store's folder and so
// have to wait until start() has opened it.
LocalOssServer::LocalOssServer(Options options, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, std::move(options)))
{
    for (const QString &bucket : d->options.buckets)
        d->store.addBucket(bucket);
}

LocalOssServer::~LocalOssServer() = default;

// Opens the stores first and listens last, so no request can arrive before there is a place to
// spool its body. On failure errorText holds the reason and false is returned.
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
    // Uploads get a subfolder of the data folder. The second open is not tried when the first
    // fails, so errorText keeps the first reason.
    if (!d->store.open(dataDir, &d->errorText) ||
        !d->uploads.open(dataDir + QStringLiteral("/uploads"), &d->errorText))
        return false;
    d->opened = true;

    // The certificate must be in place before listening starts, since a client may begin its
    // handshake at once.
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
        // Concerns the client's side of the handshake: the server asks the client for no
        // certificate. The client still checks the server's certificate against the test CA by its
        // own rules.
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
    // Binds to the loopback address, so other machines cannot reach the server. With port 0 the
    // system picks a free one, which port() then reports; this lets several servers run side by
    // side.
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
// 0 until start() has succeeded, and after a failed attempt to listen.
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

// Drains the whole queue each time. Two signals lead here, and one socket may raise both; the
// second call then finds nothing pending and does nothing.
void LocalOssServer::Private::accept()
{
    while (server->hasPendingConnections()) {
        auto *connection = new OssServerConnection(server->nextPendingConnection(), store.spoolDir(), server);
        connection->setBandwidthCap(options.connectionBytesPerSecond);
        // Asked with the request's target, so the key is cut out here in the same way as in
        // receive(). Keys without a cut get a null pointer. The others get the counter stored for
        // the key, the same one for each request, so a repeated upload does not start with a fresh
        // budget.
        connection->setBodyBudget([this](const RecordedRequest &request) -> std::shared_ptr<qint64> {
            if (cutUploads.isEmpty())
                return nullptr;
            QByteArray path;
            Pairs query;
            splitTarget(request.target, &path, &query);
            return cutUploads.value(path.startsWith('/') ? path.mid(1) : path);
        });
        // The connection is alive while it emits, but may close before a delayed answer is due;
        // that is why receive() takes it as a QPointer, which turns null by itself.
        QObject::connect(connection, &OssServerConnection::requestReceived, q,
                         [this, connection](const RecordedRequest &request, const ReceivedBody &body) {
                             receive(connection, request, body);
                         });
    }
}

// Splits the work in two: what depends on the order of arrival happens now, and the rest waits in
// the reply lambda, run at once or after a delay. Redirects, portals and key faults are therefore
// looked up at answer time, while numbered faults are fixed on arrival.
void LocalOssServer::Private::receive(QPointer<OssServerConnection> connection,
                                      const RecordedRequest &request, const ReceivedBody &body)
{
    // Shared, because the lambda is copied into the timer and its captures are const, while the
    // reply still has to fill in the exchange.
    auto exchange = std::make_shared<Exchange>();
    exchange->request = request;
    exchange->body = body;
    // A fault aimed at the n-th request is decided on arrival, so a latency
    // that delays answers does not shift which request it hits.
    int injected = failAtRequest.take(++requestCount);
    QByteArray retryAfter;
    // Numbered faults come first and do not use up this count. With status 500 set for the next
    // request and two failures of 503 pending, the three following requests get 500, 503 and 503.
    if (!injected && failNextCount > 0) {
        --failNextCount;
        injected = failNextStatus;
        retryAfter = failNextRetryAfter;
    }
    // Counted before any delay, so requests waiting for a slow answer add to the peak. This is how
    // a test sees how many requests the client keeps open at once.
    peakInProgress = std::max(peakInProgress, ++inProgress);
    const auto reply = [this, connection, exchange, injected, retryAfter] {
        // Comes before the check of the connection; otherwise each client that hangs up early
        // would leave the count one too high. A request whose connection is gone is neither
        // carried out nor recorded.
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
        // One slash is taken off, no more: "/a/b.txt" becomes "a/b.txt", while "//a" becomes "/a",
        // a name that putObject() refuses.
        x.key = path.startsWith('/') ? path.mid(1) : path;
        // The order decides who answers: a redirect, then a portal, then an injected fault, then
        // the service itself. A fault chosen on arrival is used up even when a redirect or portal
        // answers in its place.
        if (auto moved = redirected(x)) {
            response = *moved;
        } else if (portal && (portal->method.isEmpty() || portal->method == x.request.method)) {
            // The headers of success() are replaced, not added to, so the service's Server and
            // request id headers are missing, as they would be from a stranger's web page.
            response = success(x, portal->status);
            response.headers = {{"Date", httpDate(now())}, {"Content-Type", "text/html; charset=utf-8"}};
            response.body = portal->body;
        } else if (injected) {
            // The request is not carried out: a PUT that fails here leaves the store as it was,
            // and no signature is checked.
            response = error(x, injected, codeForStatus(injected));
            if (!retryAfter.isEmpty())
                response.headers.append({"Retry-After", retryAfter});
        } else {
            // Before the answer, so that the x-oss-forbid-overwrite check already finds the other
            // client's object. Parts are sent with PUT as well and count like whole objects.
            if (x.request.method == "PUT" && !x.key.isEmpty())
                writeAsOtherClient(Moment::BeforePut);
            response = answer(x);
            // After the answer, so the page just built still shows the bucket as it was before the
            // write. Each page of a long listing counts as one moment; a listing of unfinished
            // uploads does not count.
            if (x.request.method == "GET" && x.key.isEmpty() && !x.queryValue("uploads"))
                writeAsOtherClient(Moment::AfterListing);
        }
        // HEAD goes through the same handlers as GET, so its headers agree; this flag keeps the
        // body back.
        if (x.request.method == "HEAD")
            response.headOnly = true;
        x.request.status = response.status;
        if (options.recordRequests)
            recorded.append(x.request);
        if (connection)
            connection->respond(response);
        // Emitted last, after recording and responding, so a slot can find the request in
        // requests() when recording is on.
        Q_EMIT q->requestHandled(x.request);
    };
    QByteArray path;
    Pairs query;
    splitTarget(request.target, &path, &query);
    // The two delays add up: a latency of 50 ms and a key delay of 200 ms hold the answer back for
    // 250 ms.
    const int delayMs = latencyMs + slowKeys.value(path.startsWith('/') ? path.mid(1) : path);
    // With q as context the timer's call is dropped once the server is destroyed. Without a delay
    // the answer is made right here, inside the connection's signal.
    if (delayMs > 0)
        QTimer::singleShot(delayMs, q, reply);
    else
        reply();
}

// The order of the checks shows in the answers: an unknown bucket gives 404 even to an unsigned
// request, and a fault set on a key is met, and counted, only by requests that passed
// authentication.
ServerResponse LocalOssServer::Private::answer(const Exchange &x)
{
    if (x.bucketName.isEmpty() || !store.hasBucket(QString::fromUtf8(x.bucketName)))
        return error(x, 404, "NoSuchBucket", {{"BucketName", x.bucketName}});
    if (auto refused = authenticate(x))
        return *refused;
    // A status of 0 means that the key has no fault. A fault set under the empty key has no
    // effect, so requests about the bucket itself are not failed here.
    if (const auto status = failingKeys.value(x.key); status && !x.key.isEmpty()) {
        // A key without a counter fails until the faults are cleared. With a count of 2 the first
        // failure leaves 1; the second reaches 0 and removes both entries, so the third request
        // goes through.
        if (const auto left = failingKeyTimes.find(x.key); left != failingKeyTimes.end() && --*left == 0) {
            failingKeys.remove(x.key);
            failingKeyTimes.erase(left);
        }
        return error(x, status, codeForStatus(status));
    }
    // Refused loudly with 501, because a request for such a sub-resource would otherwise fall
    // through to the handlers below and be answered as if it were about the object's content.
    for (const auto &[name, value] : x.query) {
        // ACLs and the like are not what the program asks for.
        if (isSignedSubResource(name) && !name.startsWith("response-") && name != "uploads" &&
            name != "uploadId" && name != "partNumber")
            return error(x, 501, "NotImplemented");
    }
    // Has to come before the plain object methods: a PUT with an upload id and a part number would
    // otherwise store the part as the whole object.
    if (auto multipart = answerMultipart(x))
        return *multipart;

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
    // Gives 204 whether or not the object was there, so repeating a DELETE is no error.
    if (method == "DELETE") {
        store.remove(QString::fromUtf8(x.bucketName), x.key);
        return success(x, 204);
    }
    return error(x, 405, "MethodNotAllowed");
}

// Tells the signature versions apart by the start of the header. V4 is checked first, so the
// switch for version 1 cannot affect it; a request without the header counts as anonymous and is
// refused.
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

// Allows 15 minutes in either direction, the limit included: 900 seconds pass and 901 do not. The
// error names both times and the limit in milliseconds, 900 times 1000. Both versions call this
// before comparing signatures, so a wrong clock is reported as such.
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
    // The service's own date header wins over Date, since some HTTP clients do not let a program
    // set Date itself.
    const QByteArray dateText = ossDate.isEmpty() ? x.request.header("date") : ossDate;
    const QDateTime requestTime = parseHttpDate(dateText);
    if (!requestTime.isValid())
        return error(x, 403, "AccessDenied", {}, "OSS authentication requires a valid Date.");

    if (!authorization.startsWith("OSS ") || !authorization.contains(':'))
        return error(x, 400, "InvalidArgument", {}, "Authorization header is invalid.");
    // Drops the four characters "OSS " and splits at the last colon. Base64 contains no colon, so
    // "OSS id:c2ln" gives the key id "id" and the signature "c2ln".
    const QByteArray credentials = authorization.mid(4);
    const qsizetype colon = credentials.lastIndexOf(':');
    const QByteArray keyId = credentials.left(colon);
    const QByteArray provided = credentials.mid(colon + 1);
    if (keyId != options.accessKeyId.toUtf8())
        return error(x, 403, "InvalidAccessKeyId", {{"OSSAccessKeyId", keyId}});
    if (auto skewed = checkSkew(x, requestTime))
        return skewed;

    // The resource names the bucket although the URL's path does not, as the bucket is in the
    // host: "/photos/a.txt" for an object and "/photos/" for the bucket itself.
    const QByteArray resource = '/' + x.bucketName + '/' + x.key;
    const QByteArray text = stringToSign(x.request, resource, x.query);
    const QByteArray expected =
        QMessageAuthenticationCode::hash(text, options.accessKeySecret.toUtf8(), QCryptographicHash::Sha1)
            .toBase64();
    // The error returns the text the server signed, also as hex bytes, so a difference in line
    // breaks or encoding can be found by comparing it with the client's own.
    if (expected != provided) {
        return error(x, 403, "SignatureDoesNotMatch",
                     {{"OSSAccessKeyId", keyId},
                      {"SignatureProvided", provided},
                      {"StringToSign", text},
                      {"StringToSignBytes", text.toHex(' ').toUpper()}});
    }
    return std::nullopt;
}

// Checks form, key id, date, clock, region and content header before the signature. A mistake in
// one of those gets its own error, where otherwise it could show up as a plain mismatch.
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
    // The day in the credential must be the first eight characters of the timestamp: "20240305"
    // for "20240305T080910Z". The signing key is derived from that day.
    if (auth->date != timestamp.left(8))
        return error(x, 400, "InvalidArgument", {}, "Invalid signing date in Authorization header.",
                     "0002-00000212");
    if (auto skewed = checkSkew(x, requestTime))
        return skewed;

    // The credential scope must name the bucket's region, and so must the
    // endpoint the request went to, when it is one of the service's.
    const QByteArray region = bucketRegion(x.bucketName);
    // The region part matches as little as possible; a greedy one would swallow "-internal" too.
    // From "photos.oss-cn-hangzhou-internal.aliyuncs.com" it takes "cn-hangzhou". Hosts of another
    // form, such as a bucket's own domain, do not match and skip the endpoint check.
    static const QRegularExpression endpoint(
        QStringLiteral("\\.oss-([a-z0-9-]+?)(-internal)?\\.aliyuncs\\.com$"));
    const auto host = endpoint.match(QString::fromUtf8(x.hostId));
    // Two mistakes are told apart by their EC code. Here the signature and the endpoint disagree;
    // in the next check they may agree, but the bucket lies in another region.
    if (host.hasMatch() && host.captured(1).toUtf8() != auth->region)
        return error(x, 400, "InvalidArgument", {}, "Invalid signing region in Authorization header.",
                     "0002-00000226");
    if (auth->region != region)
        return error(x, 400, "InvalidArgument", {}, "Invalid signing region in Authorization header.",
                     "0002-00000228");
    if (x.request.header("x-oss-content-sha256").isEmpty())
        return error(x, 400, "InvalidArgument", {}, "Missing required header x-oss-content-sha256.");

    // Everything is computed again from the request as received, with the client's own choice of
    // additional headers, so any signed part that changed on the way gives another signature.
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

// The body is already spooled to a file with its digests computed. Nothing reaches the store until
// every check has passed, so a refused PUT leaves an older object as it was.
ServerResponse LocalOssServer::Private::putObject(const Exchange &x)
{
    if (x.key.size() > kMaxObjectNameBytes || x.key.startsWith('/') || x.key.startsWith('\\'))
        return error(x, 400, "InvalidObjectName");
    // Asks whether the length was given, not whether it is zero: an empty file with Content-Length
    // 0 is stored like any other.
    if (!x.body.hasContentLength)
        return error(x, 411, "MissingContentLength");
    if (x.body.size > kMaxObjectSize)
        return error(x, 400, "EntityTooLarge");
    const QByteArray contentMd5 = x.request.header("content-md5");
    // Compares the decoded bytes, not the base64 text. A client that sends no digest skips the
    // check.
    if (!contentMd5.isEmpty() && QByteArray::fromBase64(contentMd5) != x.body.md5)
        return error(x, 400, "InvalidDigest", {{"Content-MD5", contentMd5}});
    if (auto refused = refuseOverwrite(x))
        return *refused;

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
    // The digests are those of the bytes that arrived, so the client can compare them with its own
    // and notice a damaged upload.
    response.headers.emplaceBack("ETag", meta.etag());
    response.headers.emplaceBack("x-oss-hash-crc64ecma", QByteArray::number(meta.crc64));
    response.headers.emplaceBack("Content-MD5", meta.md5.toBase64());
    return response;
}

// Builds the full answer first and then bends it: overriding headers, cuts and pacing, damage,
// range, stripped digests, endless body. The faults that concern content apply to GET alone, so
// HEAD keeps telling the truth about the object.
ServerResponse LocalOssServer::Private::getObject(const Exchange &x)
{
    const StoredObject *object = store.find(QString::fromUtf8(x.bucketName), x.key);
    if (!object)
        return error(x, 404, "NoSuchKey", {{"Key", x.key}});
    // Keys in unconditionalKeys get the object as if no condition had been sent, so a client that
    // relies on If-Match must notice a changed object by other means.
    if (auto refused = unconditionalKeys.contains(x.key) ? std::nullopt : checkConditions(x, *object))
        return *refused;

    ServerResponse response = success(x);
    response.bodyPieces = object->pieces;
    response.bodyFileSize = object->size;
    Pairs headers = {
        {"Content-Type", object->contentType},
        {"Accept-Ranges", "bytes"},
        {"ETag", object->etag()},
        {"Last-Modified", httpDate(object->lastModified)},
        {"x-oss-object-type", object->type()},
        {"x-oss-storage-class", "Standard"},
    };
    if (!object->withoutCrc64)
        headers.emplaceBack("x-oss-hash-crc64ecma", QByteArray::number(object->crc64));
    // Left out for objects made of parts or by appending, as their content has no single MD5 to
    // give. A client must be able to do without it.
    if (object->parts == 0 && !object->appendable)
        headers.emplaceBack("Content-MD5", object->md5.toBase64());
    if (!object->contentEncoding.isEmpty())
        headers.emplaceBack("Content-Encoding", object->contentEncoding);
    // A signed response-* parameter overrides the header of that name.
    for (const auto &[name, value] : x.query) {
        if (!name.startsWith("response-"))
            continue;
        // "response-content-type" becomes "content-type" and replaces the object's own value. A
        // header that the object does not have, such as content-disposition, is added instead.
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
    // Comes after the cut and writes the same cutAfter, so when both are set for a key the
    // download stalls and is not cut.
    if (const auto stall = stallKeys.constFind(x.key);
        stall != stallKeys.cend() && x.request.method == "GET") {
        response.cutAfter = *stall;
        response.stallAtCut = true;
    }
    // Damage goes before the range. The range picks its bytes from whatever pieces stand there, so
    // a flip at offset 150 is byte 50 of a range that starts at 100. A 416 also replaces the whole
    // response, which pieces put in later would spoil.
    applyDamage(x, *object, response);
    applyRange(x, *object, response);
    // Without ETag, MD5 and CRC-64 the client has no digest to check the download by. HEAD and the
    // listings still show what they did.
    if (strippedDigestKeys.contains(x.key) && x.request.method == "GET") {
        response.headers.removeIf([](const QPair<QByteArray, QByteArray> &header) {
            return header.first.compare("ETag", Qt::CaseInsensitive) == 0 ||
                   header.first.compare("Content-MD5", Qt::CaseInsensitive) == 0 ||
                   header.first.compare("x-oss-hash-crc64ecma", Qt::CaseInsensitive) == 0;
        });
    }
    // Loads the whole object into memory and drops the pieces, leaving one source for the body. An
    // empty object is left alone, having no bytes to send.
    if (endlessKeys.contains(x.key) && x.request.method == "GET" && object->size > 0) {
        response.endless = true;
        response.body = OssObjectStore::readBody(*object).value_or(QByteArray());
        response.bodyPieces.clear();
    }
    return response;
}

ServerResponse LocalOssServer::Private::listObjects(const Exchange &x)
{
    // Asked after authentication but before the query is checked, so a body served by a test is
    // sent whatever the parameters are.
    if (auto served = servedListing(x))
        return *served;
    const QByteArray prefix = x.queryValue("prefix").value_or(QByteArray());
    const QByteArray marker = x.queryValue("marker").value_or(QByteArray());
    const QByteArray delimiter = x.queryValue("delimiter").value_or(QByteArray());
    const QByteArray encodingType = x.queryValue("encoding-type").value_or(QByteArray());
    // 100 unless the client asks otherwise. 5000 is lowered to 1000 without an error, 0 is
    // accepted, and -1 or "abc" gives 400. Parsing 64 bits before the cast keeps large numbers
    // from wrapping around.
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
    // URL encoding goes first and XML escaping second, the reverse of what a client undoes.
    // Without encoding-type=url the key is only escaped, so the reader must cope with it as XML
    // text.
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
        // The entry is dropped after the page was cut, so truncation and next marker stay as they
        // were, and a page may hold fewer keys than asked for.
        if (hiddenOnce.contains(key))
            continue;
        xml += "  <Contents>\n";
        xml += "    <Key>" + encode(key) + "</Key>\n";
        xml += "    <LastModified>" + isoTime(object.lastModified) + "</LastModified>\n";
        xml += "    <ETag>" + xmlEscape(staleEtagsOnce.value(key, object.etag())) + "</ETag>\n";
        xml += "    <Type>" + object.type() + "</Type>\n";
        // A size set by listSizeAs() shows here alone; downloads still carry the object's real
        // length.
        xml += "    <Size>" + QByteArray::number(listedSizes.value(key, object.size)) + "</Size>\n";
        xml += "    <StorageClass>Standard</StorageClass>\n";
        xml += "    <Owner>\n      <ID>" + kOwnerId + "</ID>\n      <DisplayName>" + kOwnerId +
               "</DisplayName>\n    </Owner>\n";
        xml += "  </Contents>\n";
    }
    for (const QByteArray &common : page.commonPrefixes)
        xml += "  <CommonPrefixes>\n    <Prefix>" + encode(common) + "</Prefix>\n  </CommonPrefixes>\n";
    xml += "</ListBucketResult>\n";
    // Both last for one listing, used or not. A body from servedListing() returns earlier and
    // leaves them waiting for the next real one.
    hiddenOnce.clear();
    staleEtagsOnce.clear();

    ServerResponse response = success(x);
    response.headers.emplaceBack("Content-Type", "application/xml");
    response.body = xml;
    return response;
}

// Sorts requests by method and query. Nothing means that the request has no part in multipart
// uploads and goes on to the plain handlers; once an upload id is given, an answer is certain, if
// need be 404 or 405.
std::optional<ServerResponse> LocalOssServer::Private::answerMultipart(const Exchange &x)
{
    const QByteArray &method = x.request.method;
    const std::optional<QByteArray> uploadId = x.queryValue("uploadId");
    const bool uploadsAsked = x.queryValue("uploads").has_value();
    if (x.key.isEmpty()) {
        if (method == "GET" && uploadsAsked)
            return listMultipartUploads(x);
        return std::nullopt;
    }
    if (method == "POST" && uploadsAsked && !uploadId)
        return initiateMultipart(x);
    if (!uploadId)
        return std::nullopt;

    const QString bucket = QString::fromUtf8(x.bucketName);
    // Bucket, key and id are all handed to the lookup, so an id alone is not enough. After
    // completion or abort the upload is gone, and repeating either gives 404.
    MultipartUpload *upload = uploads.find(bucket, x.key, *uploadId);
    if (!upload) {
        return error(x, 404, "NoSuchUpload", {{"UploadId", *uploadId}},
                     "The specified upload does not exist. The upload ID may be invalid, or the upload may "
                     "have been aborted or completed.");
    }
    if (method == "PUT" && x.queryValue("partNumber"))
        return uploadPart(x, *upload);
    if (method == "POST")
        return completeMultipart(x, *upload);
    if (method == "GET")
        return listParts(x, *upload);
    if (method == "DELETE") {
        // Uses the id from the query, because the upload itself, and any text in it, is gone once
        // removed.
        uploads.remove(*uploadId);
        return success(x, 204);
    }
    return error(x, 405, "MethodNotAllowed");
}

ServerResponse LocalOssServer::Private::initiateMultipart(const Exchange &x)
{
    if (x.key.size() > kMaxObjectNameBytes || x.key.startsWith('/') || x.key.startsWith('\\'))
        return error(x, 400, "InvalidObjectName");
    // Refuses before any part is sent. The check is made again on completion, since an object may
    // appear in between.
    if (auto refused = refuseOverwrite(x))
        return *refused;
    // The content type is fixed when the upload begins and kept with it; completeMultipart() takes
    // it from there and not from its own request.
    QByteArray contentType = x.request.header("content-type");
    if (contentType.isEmpty())
        contentType = "application/octet-stream";
    const MultipartUpload &upload = uploads.initiate(QString::fromUtf8(x.bucketName), x.key, contentType);
    const bool urlEncoded = x.queryValue("encoding-type") == QByteArray("url");
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<InitiateMultipartUploadResult xmlns=\"http://doc.oss-cn-hangzhou.aliyuncs.com\">\n";
    if (urlEncoded)
        xml += "  <EncodingType>url</EncodingType>\n";
    xml += "  <Bucket>" + xmlEscape(x.bucketName) + "</Bucket>\n";
    xml += "  <Key>" + xmlEscape(urlEncoded ? urlEncode(x.key) : x.key) + "</Key>\n";
    xml += "  <UploadId>" + upload.id + "</UploadId>\n";
    xml += "</InitiateMultipartUploadResult>\n";
    ServerResponse response = success(x);
    response.headers.emplaceBack("Content-Type", "application/xml");
    response.body = xml;
    return response;
}

// Checks a part as putObject() checks an object, except for the lower size limit: which part is
// the last, and so may be small, is known only when the upload is completed.
ServerResponse LocalOssServer::Private::uploadPart(const Exchange &x, MultipartUpload &upload)
{
    const QByteArray numberText = x.queryValue("partNumber").value_or(QByteArray());
    bool ok = false;
    const int number = numberText.toInt(&ok);
    if (!ok || number < 1 || number > OssMultipartUploads::kMaxPartNumber) {
        return error(x, 400, "InvalidArgument",
                     {{"ArgumentName", "partNumber"}, {"ArgumentValue", numberText}},
                     "Part number must be an integer between 1 and 10000, inclusive.");
    }
    if (!x.body.hasContentLength)
        return error(x, 411, "MissingContentLength");
    if (x.body.size > OssMultipartUploads::kMaxPartSize)
        return error(x, 400, "EntityTooLarge");
    const QByteArray contentMd5 = x.request.header("content-md5");
    if (!contentMd5.isEmpty() && QByteArray::fromBase64(contentMd5) != x.body.md5)
        return error(x, 400, "InvalidDigest", {{"Content-MD5", contentMd5}});

    const UploadedPart &part =
        uploads.storePart(upload, number, x.body.path, x.body.size, x.body.md5, x.body.crc64);
    ServerResponse response = success(x);
    response.headers.emplaceBack("ETag", part.etag());
    response.headers.emplaceBack("x-oss-hash-crc64ecma", QByteArray::number(part.crc64));
    response.headers.emplaceBack("Content-MD5", part.md5.toBase64());
    return response;
}

// Works in stages: read the list, check its order and tags, check sizes, check for an existing
// object, and only then take the upload apart. A refusal at any stage leaves the upload in place,
// so the client can try again or abort it.
ServerResponse LocalOssServer::Private::completeMultipart(const Exchange &x, MultipartUpload &upload)
{
    // The part list comes in the body; "x-oss-complete-all: yes" asks for
    // every part uploaded instead.
    QList<int> numbers;
    QList<QByteArray> etags;
    const auto malformed = [&] {
        return error(x, 400, "MalformedXML", {},
                     "The XML you provided was not well-formed or did not validate against our published "
                     "schema.");
    };
    if (x.request.header("x-oss-complete-all").toLower() == "yes") {
        if (x.body.size > 0)
            return error(x, 400, "InvalidArgument", {},
                         "Should not speficy both complete all header and body.");
        // Numbers and tags come from the same map in the same order, so they belong together by
        // index, as the checks below expect.
        numbers = upload.parts.keys();
        for (const UploadedPart &part : std::as_const(upload.parts))
            etags.append(part.etag());
    } else {
        QFile bodyFile(x.body.path);
        if (x.body.path.isEmpty() || !bodyFile.open(QIODevice::ReadOnly))
            return malformed();
        QXmlStreamReader xml(&bodyFile);
        if (!xml.readNextStartElement() || xml.name() != QLatin1String("CompleteMultipartUpload"))
            return malformed();
        while (xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("Part")) {
                // Moves past the whole unknown element. Without it the next read would step into
                // its children and take them for parts.
                xml.skipCurrentElement();
                continue;
            }
            // Optional, so that a missing or unreadable number is told from a real one and makes
            // the list malformed. A missing ETag stays empty and is caught later as InvalidPart.
            std::optional<int> number;
            QByteArray etag;
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("PartNumber")) {
                    bool ok = false;
                    const int value = xml.readElementText().trimmed().toInt(&ok);
                    if (ok)
                        number = value;
                } else if (xml.name() == QLatin1String("ETag")) {
                    etag = xml.readElementText().trimmed().toUtf8();
                } else {
                    xml.skipCurrentElement();
                }
            }
            if (!number)
                return malformed();
            numbers.append(*number);
            etags.append(etag);
        }
        // The reading loop ends in the same way at the closing tag and at broken XML, so the error
        // has to be asked for afterwards; otherwise a body cut short would complete with the parts
        // read so far.
        if (xml.hasError() || numbers.isEmpty())
            return malformed();
    }

    // Lets a tag match with or without quotes and in either case, so "abc" in quotes equals a bare
    // ABC.
    const auto unquoted = [](QByteArray tag) {
        if (tag.size() >= 2 && tag.startsWith('"') && tag.endsWith('"'))
            tag = tag.mid(1, tag.size() - 2);
        return tag.toUpper();
    };
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        // Strictly ascending, so duplicates are refused as well: 1, 3, 2 fails at the third entry
        // and 1, 1 at the second. Gaps such as 1, 3 are fine.
        if (i > 0 && numbers.at(i) <= numbers.at(i - 1)) {
            return error(
                x, 400, "InvalidPartOrder", {},
                "The list of parts was not in ascending order. Parts list must specified in order by "
                "part number.");
        }
        const auto part = upload.parts.constFind(numbers.at(i));
        if (part == upload.parts.cend() || unquoted(part->etag()) != unquoted(etags.at(i))) {
            return error(x, 400, "InvalidPart",
                         {{"PartNumber", QByteArray::number(numbers.at(i))}, {"ETag", etags.at(i)}},
                         "One or more of the specified parts could not be found or the specified entity tag "
                         "might not have matched the part's entity tag.");
        }
    }
    // Sizes only once the list itself holds.
    for (qsizetype i = 0; i + 1 < numbers.size(); ++i) {
        const auto part = upload.parts.constFind(numbers.at(i));
        if (part->size < OssMultipartUploads::kMinPartSize) {
            return error(x, 400, "EntityTooSmall",
                         {{"PartNumber", QByteArray::number(numbers.at(i))},
                          {"MinSizeAllowed", QByteArray::number(OssMultipartUploads::kMinPartSize)},
                          {"ProposedSize", QByteArray::number(part->size)}},
                         "Your proposed upload smaller than the minimum allowed size.");
        }
    }

    if (auto refused = refuseOverwrite(x))
        return *refused;
    const QByteArray contentType = upload.contentType;
    const QByteArray uploadId = upload.id; // the upload goes with detach
    // Nothing may read upload after this call, which is why its content type and id were copied
    // first.
    const OssMultipartUploads::Assembled assembled = uploads.detach(uploadId, numbers);
    StoredObject meta;
    meta.size = assembled.size;
    meta.md5 = assembled.md5;
    meta.crc64 = assembled.crc64;
    // A count above zero marks the object as made of parts, and getObject() then sends no
    // Content-MD5 for it.
    meta.parts = int(numbers.size());
    meta.contentType = contentType;
    const QString bucket = QString::fromUtf8(x.bucketName);
    const QByteArray key = x.key;
    const bool urlEncoded = x.queryValue("encoding-type") == QByteArray("url");
    const QByteArray scheme = options.tls ? "https://" : "http://";
    const QByteArray location = scheme + x.hostId + '/' + urlEncode(x.key);
    const QByteArray bucketName = x.bucketName;
    store.storePieces(bucket, key, assembled.pieces, meta);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<CompleteMultipartUploadResult xmlns=\"http://doc.oss-cn-hangzhou.aliyuncs.com\">\n";
    if (urlEncoded)
        xml += "  <EncodingType>url</EncodingType>\n";
    xml += "  <Location>" + xmlEscape(location) + "</Location>\n";
    xml += "  <Bucket>" + xmlEscape(bucketName) + "</Bucket>\n";
    xml += "  <Key>" + xmlEscape(urlEncoded ? urlEncode(key) : key) + "</Key>\n";
    xml += "  <ETag>" + xmlEscape(meta.etag()) + "</ETag>\n";
    xml += "</CompleteMultipartUploadResult>\n";
    ServerResponse done = success(x);
    done.headers.emplaceBack("Content-Type", "application/xml");
    done.headers.emplaceBack("ETag", meta.etag());
    done.headers.emplaceBack("x-oss-hash-crc64ecma", QByteArray::number(meta.crc64));
    done.body = xml;
    return done;
}

// Pages through the parts by number. With parts 1, 2 and 5 and max-parts=2, the first page holds 1
// and 2, is truncated and names 2 as the next marker; asking again with that marker gives 5 and
// ends.
ServerResponse LocalOssServer::Private::listParts(const Exchange &x, const MultipartUpload &upload)
{
    int maxParts = 1000;
    if (const auto text = x.queryValue("max-parts")) {
        bool ok = false;
        maxParts = text->toInt(&ok);
        if (!ok || maxParts < 1 || maxParts > 1000)
            return error(x, 400, "InvalidArgument",
                         {{"ArgumentName", "max-parts"}, {"ArgumentValue", *text}});
    }
    int marker = 0;
    if (const auto text = x.queryValue("part-number-marker")) {
        bool ok = false;
        marker = text->toInt(&ok);
        if (!ok || marker < 0)
            return error(x, 400, "InvalidArgument",
                         {{"ArgumentName", "part-number-marker"}, {"ArgumentValue", *text}});
    }
    QByteArray parts;
    int listed = 0;
    // Starts at the marker, so an empty page returns the marker it was given and does not send the
    // client back to the beginning.
    int last = marker;
    bool truncated = false;
    // Begins after the marker, not at it, so the last part of one page is not repeated on the
    // next. Marker 0 starts with part 1.
    for (auto it = upload.parts.upperBound(marker); it != upload.parts.cend(); ++it) {
        // Tested before a part is added, so truncated means that at least one more exists. Exactly
        // max-parts parts fill a page that is not truncated.
        if (listed == maxParts) {
            truncated = true;
            break;
        }
        parts += "  <Part>\n";
        parts += "    <PartNumber>" + QByteArray::number(it.key()) + "</PartNumber>\n";
        parts += "    <LastModified>" + isoTime(it->lastModified) + "</LastModified>\n";
        parts += "    <ETag>" + xmlEscape(it->etag()) + "</ETag>\n";
        parts += "    <HashCrc64ecma>" + QByteArray::number(it->crc64) + "</HashCrc64ecma>\n";
        parts += "    <Size>" + QByteArray::number(it->size) + "</Size>\n";
        parts += "  </Part>\n";
        last = it.key();
        ++listed;
    }
    const bool urlEncoded = x.queryValue("encoding-type") == QByteArray("url");
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<ListPartsResult xmlns=\"http://doc.oss-cn-hangzhou.aliyuncs.com\">\n";
    if (urlEncoded)
        xml += "  <EncodingType>url</EncodingType>\n";
    xml += "  <Bucket>" + xmlEscape(x.bucketName) + "</Bucket>\n";
    xml += "  <Key>" + xmlEscape(urlEncoded ? urlEncode(x.key) : x.key) + "</Key>\n";
    xml += "  <UploadId>" + upload.id + "</UploadId>\n";
    xml += "  <PartNumberMarker>" + QByteArray::number(marker) + "</PartNumberMarker>\n";
    xml += "  <NextPartNumberMarker>" + QByteArray::number(last) + "</NextPartNumberMarker>\n";
    xml += "  <MaxParts>" + QByteArray::number(maxParts) + "</MaxParts>\n";
    xml += QByteArray("  <IsTruncated>") + (truncated ? "true" : "false") + "</IsTruncated>\n";
    xml += parts;
    xml += "</ListPartsResult>\n";
    ServerResponse response = success(x);
    response.headers.emplaceBack("Content-Type", "application/xml");
    response.body = xml;
    return response;
}

// Walks all uploads of the bucket from the marker on and counts single uploads and common prefixes
// against the same limit. It relies on uploadsOf() giving them by key and, within a key, in the
// order they began.
ServerResponse LocalOssServer::Private::listMultipartUploads(const Exchange &x)
{
    const QByteArray prefix = x.queryValue("prefix").value_or(QByteArray());
    const QByteArray delimiter = x.queryValue("delimiter").value_or(QByteArray());
    const QByteArray keyMarker = x.queryValue("key-marker").value_or(QByteArray());
    const QByteArray idMarker = x.queryValue("upload-id-marker").value_or(QByteArray());
    const QByteArray encodingType = x.queryValue("encoding-type").value_or(QByteArray());
    int maxUploads = 1000;
    if (const auto text = x.queryValue("max-uploads")) {
        bool ok = false;
        maxUploads = text->toInt(&ok);
        if (!ok || maxUploads < 1 || maxUploads > 1000)
            return error(x, 400, "InvalidArgument",
                         {{"ArgumentName", "max-uploads"}, {"ArgumentValue", *text}});
    }
    if (!encodingType.isEmpty() && encodingType != "url")
        return error(x, 400, "InvalidArgument",
                     {{"ArgumentName", "encoding-type"}, {"ArgumentValue", encodingType}});
    const auto encode = [&encodingType](const QByteArray &text) {
        return xmlEscape(encodingType == "url" ? urlEncode(text) : text);
    };

    // After the marker: later keys, and with an upload id marker, the
    // marker key's uploads that began after that one.
    const QList<const MultipartUpload *> all = uploads.uploadsOf(QString::fromUtf8(x.bucketName));
    qsizetype start = 0;
    if (!keyMarker.isEmpty()) {
        // Take uploads a/1, a/2 and b/3, written as key/id. Marker a alone starts at b/3, and
        // marker a with id 1 starts at a/2. An id that is no longer there leaves the start at a/1,
        // so all of that key's uploads are listed.
        while (start < all.size() && all.at(start)->key < keyMarker)
            ++start;
        if (idMarker.isEmpty()) {
            while (start < all.size() && all.at(start)->key == keyMarker)
                ++start;
        } else {
            qsizetype at = start;
            while (at < all.size() && all.at(at)->key == keyMarker && all.at(at)->id != idMarker)
                ++at;
            if (at < all.size() && all.at(at)->key == keyMarker)
                start = at + 1;
        }
    }
    QByteArray entries;
    QList<QByteArray> commonPrefixes;
    int count = 0;
    bool truncated = false;
    QByteArray nextKey;
    QByteArray nextId;
    for (qsizetype i = start; i < all.size(); ++i) {
        const MultipartUpload &upload = *all.at(i);
        if (!upload.key.startsWith(prefix))
            continue;
        if (!delimiter.isEmpty()) {
            // The search starts behind the prefix, so a delimiter inside it does not count. With
            // prefix "p/" and delimiter "/", the key "p/x/y.txt" has its delimiter at 3 and is
            // listed as "p/x/".
            if (const qsizetype at = upload.key.indexOf(delimiter, prefix.size()); at >= 0) {
                const QByteArray common = upload.key.left(at + delimiter.size());
                // Comparing with the last prefix is enough, since keys that share one stand next
                // to each other. Further keys of the group take no room on the page.
                if (!commonPrefixes.isEmpty() && commonPrefixes.last() == common)
                    continue;
                if (count == maxUploads) {
                    truncated = true;
                    break;
                }
                commonPrefixes.append(common);
                nextKey = upload.key;
                nextId = upload.id;
                ++count;
                continue;
            }
        }
        if (count == maxUploads) {
            truncated = true;
            break;
        }
        entries += "  <Upload>\n";
        entries += "    <Key>" + encode(upload.key) + "</Key>\n";
        entries += "    <UploadId>" + upload.id + "</UploadId>\n";
        entries += "    <StorageClass>Standard</StorageClass>\n";
        entries += "    <Initiated>" + isoTime(upload.initiated) + "</Initiated>\n";
        entries += "  </Upload>\n";
        nextKey = upload.key;
        nextId = upload.id;
        ++count;
    }
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<ListMultipartUploadsResult xmlns=\"http://doc.oss-cn-hangzhou.aliyuncs.com\">\n";
    if (!encodingType.isEmpty())
        xml += "  <EncodingType>url</EncodingType>\n";
    xml += "  <Bucket>" + xmlEscape(x.bucketName) + "</Bucket>\n";
    xml += "  <KeyMarker>" + encode(keyMarker) + "</KeyMarker>\n";
    xml += "  <UploadIdMarker>" + xmlEscape(idMarker) + "</UploadIdMarker>\n";
    // The next markers are left empty on the last page, though nextKey and nextId hold the last
    // entry listed.
    xml += "  <NextKeyMarker>" + encode(truncated ? nextKey : QByteArray()) + "</NextKeyMarker>\n";
    xml += "  <NextUploadIdMarker>" + (truncated ? nextId : QByteArray()) + "</NextUploadIdMarker>\n";
    xml += "  <Delimiter>" + encode(delimiter) + "</Delimiter>\n";
    xml += "  <Prefix>" + encode(prefix) + "</Prefix>\n";
    xml += "  <MaxUploads>" + QByteArray::number(maxUploads) + "</MaxUploads>\n";
    xml += QByteArray("  <IsTruncated>") + (truncated ? "true" : "false") + "</IsTruncated>\n";
    xml += entries;
    for (const QByteArray &common : commonPrefixes)
        xml += "  <CommonPrefixes>\n    <Prefix>" + encode(common) + "</Prefix>\n  </CommonPrefixes>\n";
    xml += "</ListMultipartUploadsResult>\n";
    ServerResponse response = success(x);
    response.headers.emplaceBack("Content-Type", "application/xml");
    response.body = xml;
    return response;
}

// If-Match is tested first and fails with 412 when no tag fits; If-None-Match gives 304 when one
// does. Each header may list several tags, parted by commas, of which one match is enough.
std::optional<ServerResponse> LocalOssServer::Private::checkConditions(const Exchange &x,
                                                                       const StoredObject &object)
{
    // Entity tags compare without their quotes; "*" matches any object.
    const auto matches = [&object](const QByteArray &header) {
        const QByteArray etag = object.etag();
        for (QByteArray tag : header.split(',')) {
            tag = tag.trimmed();
            if (tag == "*" || tag == etag || '"' + tag + '"' == etag)
                return true;
        }
        return false;
    };
    const QByteArray ifMatch = x.request.header("if-match");
    if (!ifMatch.isEmpty() && !matches(ifMatch)) {
        return error(x, 412, "PreconditionFailed", {{"Condition", "If-Match"}},
                     "At least one of the pre-conditions you specified did not hold.");
    }
    const QByteArray ifNoneMatch = x.request.header("if-none-match");
    if (!ifNoneMatch.isEmpty() && matches(ifNoneMatch)) {
        ServerResponse response = success(x, 304);
        response.headers.emplaceBack("ETag", object.etag());
        return response;
    }
    return std::nullopt;
}

void LocalOssServer::Private::applyRange(const Exchange &x, const StoredObject &object,
                                         ServerResponse &response)
{
    // One range of bytes=first-last, first- or -suffix. Any other form, or
    // a range that misses the object, gets the whole object as the service
    // gives it, unless the client asked for the standard behaviour (416).
    const QByteArray range = x.request.header("range").trimmed();
    // A 304 or an error never gets this far as 200 content, and only a complete answer may be
    // narrowed to a part.
    if (range.isEmpty() || response.status != 200)
        return;
    const qint64 size = object.size;
    // -1 stands for no usable range. For 1000 bytes, "bytes=0-99" gives 0 to 99, "bytes=900-" and
    // "bytes=-100" both give 900 to 999, and "bytes=1000-" misses the object and stays at -1.
    qint64 first = -1;
    qint64 last = -1;
    if (range.startsWith("bytes=") && !range.contains(',')) {
        const QByteArray byteRange = range.mid(6).trimmed();
        const qsizetype dash = byteRange.indexOf('-');
        bool okFirst = false;
        bool okLast = false;
        const QByteArray firstText = byteRange.left(dash);
        const QByteArray lastText = byteRange.mid(dash + 1);
        if (dash < 0) {
            // not a range
        } else if (firstText.isEmpty()) {
            const qint64 suffix = lastText.toLongLong(&okLast);
            if (okLast && suffix > 0 && size > 0) {
                // A suffix longer than the object starts at 0 and so covers all of it, still as
                // 206. A suffix of 0, or an empty object, leaves no range.
                first = qMax<qint64>(0, size - suffix);
                last = size - 1;
            }
        } else {
            first = firstText.toLongLong(&okFirst);
            last = lastText.isEmpty() ? size - 1 : lastText.toLongLong(&okLast);
            // A start outside the object or an end before the start spoils the range, while an end
            // too far out is only shortened: 990-2000 of 1000 bytes becomes 990 to 999.
            if (!okFirst || (!lastText.isEmpty() && !okLast) || first < 0 || first >= size || last < first)
                first = last = -1;
            else
                last = qMin(last, size - 1);
        }
    }
    if (first < 0) {
        if (x.request.header("x-oss-range-behavior").toLower() == "standard") {
            response = error(x, 416, "InvalidRange",
                             {{"RangeRequested", range}, {"ActualObjectSize", QByteArray::number(size)}},
                             "The requested range cannot be satisfied");
        }
        return;
    }
    response.status = 206;
    response.bodyFileOffset = first;
    // Both ends belong to the range, hence the one added: 900 to 999 is 100 bytes. Content-Range
    // then reads "bytes 900-999/1000".
    response.bodyFileSize = last - first + 1;
    // The object's CRC-64 still describes the whole object; its MD5 is no
    // digest of what this answer carries.
    response.headers.removeIf([](const QPair<QByteArray, QByteArray> &header) {
        return header.first.compare("Content-MD5", Qt::CaseInsensitive) == 0;
    });
    response.headers.emplaceBack("Content-Range", "bytes " + QByteArray::number(first) + '-' +
                                                      QByteArray::number(last) + '/' +
                                                      QByteArray::number(size));
}

void LocalOssServer::Private::applyDamage(const Exchange &x, const StoredObject &object,
                                          ServerResponse &response)
{
    const auto damage = damagedKeys.constFind(x.key);
    // An offset outside the object changes nothing. The test also makes sure that there is
    // content, and with it a first piece to name the copy after.
    if (damage == damagedKeys.cend() || *damage < 0 || *damage >= object.size || x.request.method != "GET")
        return;
    // A copy with one byte flipped, made once per body and served in its place.
    const QString name =
        object.pieces.constFirst().path + QStringLiteral(".damaged-") + QString::number(*damage);
    // A reference into the hash, so filling in copy also remembers the file. The offset is part of
    // the name, so another offset gets a copy of its own.
    QString &copy = damagedCopies[name];
    if (copy.isEmpty()) {
        copy = name;
        // Flipping by XOR with a value other than zero changes whatever byte stands there: 0x41
        // becomes 0x1B. Length and digest headers stay as they were, so a client can notice the
        // damage only by computing a digest.
        std::optional<QByteArray> body = OssObjectStore::readBody(object);
        QFile file(copy);
        if (!body || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qWarning("LocalOssServer: cannot damage %s", qPrintable(copy));
            // Forgets the entry so that the next download tries again. It comes after the warning,
            // because copy refers to the entry being removed.
            damagedCopies.remove(name);
            return;
        }
        (*body)[*damage] = char(body->at(*damage) ^ 0x5A);
        file.write(*body);
    }
    response.bodyPieces = {{copy, object.size}};
}

// A missing header and "false" allow the write, "true" allows it only while the key is free, and
// any other value is an error instead of a guess. Nothing is reserved, so each step of an upload
// that could overwrite has to ask again.
std::optional<ServerResponse> LocalOssServer::Private::refuseOverwrite(const Exchange &x)
{
    const QByteArray value = x.request.header("x-oss-forbid-overwrite").trimmed();
    if (value.isEmpty() || value.compare("false", Qt::CaseInsensitive) == 0)
        return std::nullopt;
    if (value.compare("true", Qt::CaseInsensitive) != 0)
        return error(x, 400, "InvalidArgument",
                     {{"ArgumentName", "x-oss-forbid-overwrite"}, {"ArgumentValue", value}},
                     "The value of x-oss-forbid-overwrite is invalid.", "0017-00000279");
    if (!store.find(QString::fromUtf8(x.bucketName), x.key))
        return std::nullopt;
    return error(x, 409, "FileAlreadyExists", {},
                 "The object you specified already exists and can not be overwritten.", "0026-00000201");
}

void LocalOssServer::Private::writeAsOtherClient(LocalOssServer::Moment when)
{
    for (qsizetype i = 0; i < otherWrites.size();) {
        OtherWrite &write = otherWrites[i];
        // The count goes down only for entries waiting for this moment, as the first test stops
        // the second. With n = 3 the first two matching moments leave 2 and 1, and the third
        // writes.
        if (write.when != when || --write.left > 0) {
            ++i;
            continue;
        }
        store.seed(write.bucket, write.key, write.data);
        // The index stays where it is, because the next entry has moved into this place. The write
        // goes straight to the store and so is not counted or recorded as a request.
        otherWrites.removeAt(i);
    }
}

// The base of every answer, errors included: error() starts from it with its own status, so the
// common headers are set in one place.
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
    // Repeats the EC code of the body in a header: it skips the four characters of the tag and
    // takes 13, the length of codes such as "0002-00000213". A code of another length would be cut
    // or run into the closing tag.
    response.headers.append({"x-oss-ec", body.mid(body.indexOf("<EC>") + 4, 13)});
    response.body = body;
    return response;
}

void LocalOssServer::putObject(const QString &bucket, const QString &key, const QByteArray &data)
{
    // Ends the program at once, since a test that goes on without its objects would fail later in
    // a place that is harder to understand.
    if (!d->opened)
        qFatal("LocalOssServer::putObject: start() the server first");
    d->store.seed(bucket, key.toUtf8(), data);
}

// Changes what the object says about itself, not its bytes: with a part count above zero
// getObject() leaves out Content-MD5. Like the setters below that look an object up, it does
// nothing when there is none.
void LocalOssServer::makeMultipart(const QString &bucket, const QString &key, int parts)
{
    if (StoredObject *object = d->store.find(bucket, key.toUtf8()))
        object->parts = parts;
}

void LocalOssServer::makeAppendable(const QString &bucket, const QString &key)
{
    if (StoredObject *object = d->store.find(bucket, key.toUtf8()))
        object->appendable = true;
}

void LocalOssServer::dropCrc64(const QString &bucket, const QString &key)
{
    if (StoredObject *object = d->store.find(bucket, key.toUtf8()))
        object->withoutCrc64 = true;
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
    // Cuts the time to whole seconds in UTC, as HTTP dates carry no fraction: 12:00:00.750 becomes
    // 12:00:00, and headers and listings then agree.
    if (StoredObject *object = d->store.find(bucket, key.toUtf8()))
        object->lastModified = QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), Qt::UTC);
}

void LocalOssServer::removeObject(const QString &bucket, const QString &key)
{
    d->store.remove(bucket, key.toUtf8());
}

// Nothing when there is no such object, and otherwise what reading its body gives. An empty object
// gives an empty array, which is not the same.
std::optional<QByteArray> LocalOssServer::objectData(const QString &bucket, const QString &key) const
{
    const StoredObject *object = d->store.find(bucket, key.toUtf8());
    if (!object)
        return std::nullopt;
    return OssObjectStore::readBody(*object);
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

// n counts from now, with 1 for the next request to arrive. After 7 requests, n = 2 is stored as
// number 9, because receive() raises the counter before it looks.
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

// A count of 0 or less means until clearFaults(). The else branch matters when a key is set again:
// a counter left from an earlier call would otherwise end the lasting fault.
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

// Stored in lower case, matching the lookup in receive(), as host names do not depend on case.
void LocalOssServer::addCustomDomain(const QString &host, const QString &bucket)
{
    d->customDomains.insert(host.toLower().toUtf8(), bucket.toUtf8());
}

void LocalOssServer::setOmitNextMarker(bool omit)
{
    d->omitNextMarker = omit;
}

// Takes back faults and staged answers but keeps what describes the bucket: objects, unfinished
// uploads, regions, custom domains and the clock skew. Recorded requests and the request counter
// stay too. A new kind of fault needs its line here, or it would leak into the next test.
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
    d->damagedKeys.clear();
    // The files go before their names are forgotten; afterwards nothing would know of them. The
    // next damaged download makes a new copy.
    for (const QString &copy : std::as_const(d->damagedCopies))
        QFile::remove(copy);
    d->damagedCopies.clear();
    d->cutUploads.clear();
    d->strippedDigestKeys.clear();
    d->endlessKeys.clear();
    d->unconditionalKeys.clear();
    d->listedSizes.clear();
    d->otherWrites.clear();
    d->hiddenOnce.clear();
    d->staleEtagsOnce.clear();
    d->redirect.reset();
    d->portal.reset();
    d->servedListings.clear();
}

QList<RecordedRequest> LocalOssServer::requests() const
{
    return d->recorded;
}

void LocalOssServer::clearRequests()
{
    d->recorded.clear();
    // The peak starts again from the requests still waiting for an answer, not from 0, because
    // those are open already.
    d->peakInProgress = d->inProgress;
}

int LocalOssServer::peakRequestsInProgress() const
{
    return d->peakInProgress;
}

void LocalOssServer::damageDownloadAt(const QString &key, qint64 offset)
{
    d->damagedKeys.insert(key.toUtf8(), offset);
}

void LocalOssServer::cutUploadAfter(const QString &key, qint64 bytes)
{
    // A new counter each time. A request already handed the old one keeps it alive through the
    // shared pointer and is not affected.
    d->cutUploads.insert(key.toUtf8(), std::make_shared<qint64>(bytes));
}

QList<QPair<QString, QByteArray>> LocalOssServer::multipartUploads(const QString &bucket) const
{
    QList<QPair<QString, QByteArray>> result;
    for (const MultipartUpload *upload : d->uploads.uploadsOf(bucket))
        result.append({QString::fromUtf8(upload->key), upload->id});
    return result;
}

void LocalOssServer::stripDigestHeaders(const QString &key)
{
    d->strippedDigestKeys.insert(key.toUtf8());
}

void LocalOssServer::ignoreConditionsOn(const QString &key)
{
    d->unconditionalKeys.insert(key.toUtf8());
}

void LocalOssServer::sendBodyWithoutEnd(const QString &key)
{
    d->endlessKeys.insert(key.toUtf8());
}

void LocalOssServer::listSizeAs(const QString &key, qint64 size)
{
    d->listedSizes.insert(key.toUtf8(), size);
}

void LocalOssServer::writeAsOtherClient(const QString &bucket, const QString &key, const QByteArray &data,
                                        Moment when, int n)
{
    // Counts below 1 are raised to 1, so the write happens at the next matching moment. Several
    // writes may wait at once, each with its own count.
    d->otherWrites.append({bucket, key.toUtf8(), data, when, std::max(1, n)});
}

void LocalOssServer::hideFromNextListing(const QString &key)
{
    d->hiddenOnce.insert(key.toUtf8());
}

void LocalOssServer::listEtagOnceAs(const QString &key, const QByteArray &etag)
{
    d->staleEtagsOnce.insert(key.toUtf8(), etag);
}

std::optional<ServerResponse> LocalOssServer::Private::redirected(const Exchange &x)
{
    if (!redirect || (!redirect->method.isEmpty() && redirect->method != x.request.method) ||
        (redirect->key && *redirect->key != x.key))
        return std::nullopt;
    ServerResponse response = success(x, redirect->status);
    const QByteArray location = redirect->locationBase + x.request.target;
    // Replaces the service's headers, so nothing in the answer but the status and the new place is
    // of use to the client.
    response.headers = {{"Date", httpDate(now())}, {"Location", location}, {"Content-Type", "text/html"}};
    response.body =
        "<html><body>Moved to <a href=\"" + xmlEscape(location) + "\">another host</a></body></html>\n";
    return response;
}

void LocalOssServer::answerAsPortal(int status, const QByteArray &body, const QByteArray &method)
{
    d->portal = Private::Portal{status, body, method};
}

void LocalOssServer::redirectRequests(int status, const QByteArray &locationBase, const QByteArray &method,
                                      const std::optional<QString> &key)
{
    d->redirect = Private::Redirect{status, locationBase, method,
                                    key ? std::optional<QByteArray>(key->toUtf8()) : std::nullopt};
}

std::optional<ServerResponse> LocalOssServer::Private::servedListing(const Exchange &x)
{
    const auto served = servedListings.find(QString::fromUtf8(x.bucketName));
    if (served == servedListings.end())
        return std::nullopt;
    // The number passed on is 0 for the first listing and rises with each call, even when the
    // function then gives nothing and the real listing is sent.
    const ListingRequest request{x.queryValue("prefix").value_or(QByteArray()),
                                 x.queryValue("marker").value_or(QByteArray()), served->served++};
    std::optional<QByteArray> body = served->body(request);
    if (!body)
        return std::nullopt;
    ServerResponse response = success(x);
    response.headers.emplaceBack("Content-Type", "application/xml");
    response.body = std::move(*body);
    return response;
}

void LocalOssServer::serveListing(const QString &bucket, ListingBody body)
{
    // Replaces an earlier function for the bucket and starts counting from 0 again.
    d->servedListings.insert(bucket, Private::ServedListing{std::move(body), 0});
}

void LocalOssServer::serveListingPages(const QString &bucket, const QList<QByteArray> &pages)
{
    // The pages are copied into the function, as it is called long after this returns. Pages go
    // out by order of the requests and not by marker; once they are used up the real listing
    // answers.
    serveListing(bucket, [pages](const ListingRequest &request) -> std::optional<QByteArray> {
        if (request.number >= pages.size())
            return std::nullopt;
        return pages.at(request.number);
    });
}

// Builds one page for serveListing() and its kin. Keys, tags, prefix and marker are inserted as
// they come, without escaping, so that a test controls the exact XML the client has to read; only
// the bucket's name is escaped.
QByteArray LocalOssServer::listingPage(const QString &bucket, const QList<ListingEntry> &entries,
                                       const QByteArray &nextMarkerXml, const QByteArray &prefixXml)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListBucketResult>\n";
    xml += "  <Name>" + xmlEscape(bucket.toUtf8()) + "</Name>\n";
    xml += "  <Prefix>" + prefixXml + "</Prefix>\n";
    xml += "  <Marker></Marker>\n";
    xml += "  <MaxKeys>1000</MaxKeys>\n";
    xml += "  <Delimiter></Delimiter>\n";
    // A next marker is what makes a page truncated: without one it is the last, so the two cannot
    // contradict each other.
    xml += QByteArray("  <IsTruncated>") + (nextMarkerXml.isEmpty() ? "false" : "true") + "</IsTruncated>\n";
    if (!nextMarkerXml.isEmpty())
        xml += "  <NextMarker>" + nextMarkerXml + "</NextMarker>\n";
    for (const ListingEntry &entry : entries) {
        xml += "  <Contents>\n";
        xml += "    <Key>" + entry.keyXml + "</Key>\n";
        xml += "    <LastModified>2024-03-05T08:09:10.000Z</LastModified>\n";
        xml +=
            "    <ETag>" +
            (entry.etag.isEmpty() ? QByteArray("&quot;D41D8CD98F00B204E9800998ECF8427E&quot;") : entry.etag) +
            "</ETag>\n";
        xml += "    <Type>Normal</Type>\n";
        xml += "    <Size>" + QByteArray::number(entry.size) + "</Size>\n";
        xml += "    <StorageClass>Standard</StorageClass>\n";
        xml += "    <Owner>\n      <ID>" + kOwnerId + "</ID>\n      <DisplayName>" + kOwnerId +
               "</DisplayName>\n    </Owner>\n";
        xml += "  </Contents>\n";
    }
    xml += "</ListBucketResult>\n";
    return xml;
}
