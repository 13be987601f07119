#pragma once

// Interface agreed for the local OSS-compatible test server. The
// implementation lives in localossserver.cpp.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// One request as it arrived, for tests that check what went over the wire.
struct RecordedRequest
{
    QByteArray method;
    QByteArray target;                            // request-line target exactly as sent, e.g. "/a%20b.txt"
    QList<QPair<QByteArray, QByteArray>> headers; // in arrival order, names as sent
    qint64 bodySize = 0;
    int status = 0;                                  // status answered
    QByteArray header(const QByteArray &name) const; // case-insensitive, empty when absent
};

// How a LocalOssServer is set up. Kept outside the class so that its member
// initialisers can serve as the constructor's default argument.
struct LocalOssServerOptions
{
    bool tls = false;
    QString accessKeyId = QStringLiteral("LTAItestkey");
    QString accessKeySecret = QStringLiteral("test-secret");
    QStringList buckets = {QStringLiteral("test-bucket")};
    QString dataDir;  // where object bodies are kept; empty: a private temporary folder
    quint16 port = 0; // 0: any free port
    // > 0: each connection receives and sends at most this many bytes a
    // second, as over a slow link (for benchmarks of transfers in parallel).
    qint64 connectionBytesPerSecond = 0;
    bool recordRequests = true; // false keeps requests() empty (a long benchmark run)
    // The region every bucket is in unless setBucketRegion says otherwise;
    // a version 4 signature must name it.
    QString region = QStringLiteral("cn-hangzhou");
    // Signature version 1 is accepted too unless this is false, as the
    // service refuses it for buckets made since September 2025.
    bool acceptV1 = true;
    // How far this server's clock is ahead of the machine's.
    qint64 clockSkewSeconds = 0;
};

// A local server that answers as Alibaba Cloud OSS does for the requests the
// program makes (virtual-host buckets, signatures version 4 and 1,
// PutObject, GetObject, ListObjects v1) on a free loopback port, over HTTP
// or HTTPS.
class LocalOssServer : public QObject
{
    Q_OBJECT
public:
    using Options = LocalOssServerOptions;

    explicit LocalOssServer(Options options = {}, QObject *parent = nullptr);
    ~LocalOssServer() override;

    bool start(); // false with errorString() when it cannot listen
    QString errorString() const;
    quint16 port() const;
    bool isTls() const;
    // The throwaway CA that signed the server certificate (for HTTPS); made
    // with the openssl command on first use, valid for *.aliyuncs.com,
    // *.test and localhost names.
    static QSslCertificate caCertificate();
    static QString caCertificatePath();

    // Seeding and inspection (bodies kept on disk, metadata in memory).
    void putObject(const QString &bucket, const QString &key, const QByteArray &data);
    // Gives an existing object a multipart-style ETag "<md5>-3" and Type Multipart.
    void makeMultipart(const QString &bucket, const QString &key, int parts = 3);
    // Makes an existing object one that was appended to: Type Appendable,
    // and an ETag of the MD5's form that is not the content's MD5.
    void makeAppendable(const QString &bucket, const QString &key);
    // Makes an existing object one from before the service kept CRC-64s:
    // GET and HEAD answer without x-oss-hash-crc64ecma.
    void dropCrc64(const QString &bucket, const QString &key);
    // Stores an existing object's Content-Encoding ("gzip"), which a GET
    // answers with, as the service does for what it keeps.
    void setContentEncoding(const QString &bucket, const QString &key, const QByteArray &encoding);
    void setBucketRegion(const QString &bucket, const QString &region);
    // The server's clock runs this far ahead of the machine's (negative: behind).
    void setClockSkew(qint64 seconds);
    // Sets the time an existing object was last changed, as listings and
    // answers give it (whole seconds, as the service keeps it).
    void setLastModified(const QString &bucket, const QString &key, const QDateTime &time);
    // Deletes an object, as another client of the bucket would.
    void removeObject(const QString &bucket, const QString &key);
    std::optional<QByteArray> objectData(const QString &bucket, const QString &key) const;
    QString objectEtag(const QString &bucket, const QString &key) const; // as listed, with quotes
    QStringList keys(const QString &bucket) const;                       // byte order

    // Fault injection; each applies to requests that arrive after the call.
    void setLatencyMs(int ms); // delay before every answer
    void failRequestNumber(
        int n, int status); // the n-th request from now (1-based) answers status (500 or 503, OSS error body)
    // The next count requests answer status, with this Retry-After when given.
    void failNextRequests(int count, int status, const QByteArray &retryAfter = {});
    // Every request on this key answers status, until clearFaults; with
    // times, only the next that many.
    void failKey(const QString &key, int status, int times = 0);
    void cutDownloadAfter(
        const QString &key,
        qint64 bytes); // GET of key sends headers and this many body bytes, then closes the connection
    void
    stallDownloadAfter(const QString &key,
                       qint64 bytes); // GET of key sends headers and this many body bytes, then goes silent
    // Every answer about this key comes ms later than the others.
    void delayKey(const QString &key, int ms);
    // GET of key sends its body at this pace, a piece every 100 ms.
    void paceDownload(const QString &key, qint64 bytesPerSecond);
    // Truncated listings carry no NextMarker, as S3-style servers send them.
    void setOmitNextMarker(bool omit);
    // Requests for this host go to the bucket, as a domain bound to it by CNAME does.
    void addCustomDomain(const QString &host, const QString &bucket);
    void clearFaults();

    // A GET of key answers with the byte at this offset of the object
    // flipped, under the headers of the true object.
    void damageDownloadAt(const QString &key, qint64 offset);
    // Request bodies on key (all requests together: every part of an
    // upload) stop arriving after this many bytes: the connection that
    // carries the next byte drops there, as does every later one with a
    // body for key, until clearFaults.
    void cutUploadAfter(const QString &key, qint64 bytes);
    // The multipart uploads begun on the bucket and neither completed nor
    // aborted, as (key, upload id) in the order the service lists them.
    QList<QPair<QString, QByteArray>> multipartUploads(const QString &bucket) const;

    // Hostile answers about content (until clearFaults). A GET of key
    // answers without ETag, Content-MD5 and x-oss-hash-crc64ecma, as a proxy
    // that drops headers would.
    void stripDigestHeaders(const QString &key);
    // Listings show key with this size instead of its own.
    void listSizeAs(const QString &key, qint64 size);
    // A GET of key answers under the headers of the true object, chunked
    // and announcing no length, with its body again and again, without end.
    void sendBodyWithoutEnd(const QString &key);
    // GETs of key answer as if they carried no If-Match (a range then comes
    // from whatever version is there), as a cache in front may answer.
    void ignoreConditionsOn(const QString &key);

    // Another client of the bucket, for tests of what a run does when the
    // bucket changes under it. Each applies once, then is gone (as it is
    // with clearFaults).
    enum class Moment {
        AfterListing, // right after the n-th listing from now has been answered
        BeforePut,    // just before the n-th PUT on an object (parts too) is answered
    };
    // Stores data at key as another client would, at that moment.
    void writeAsOtherClient(const QString &bucket, const QString &key, const QByteArray &data, Moment when,
                            int n = 1);
    // The next listing leaves key out, as one taken just before the key was
    // made would.
    void hideFromNextListing(const QString &key);
    // The next listing shows key with this ETag (as listed, with quotes), as
    // one taken before its last change would.
    void listEtagOnceAs(const QString &key, const QByteArray &etag);

    // What a host in front of the bucket may do instead of the service
    // (a CDN, a captive portal, another region's endpoint, an attacker with
    // a trusted certificate). Each holds until clearFaults.
    //
    // Requests answer status (301, 302, 307 or 308) with a Location of
    // locationBase followed by the request's own target, before anything
    // else is checked; only those of this method ("GET", "PUT", "POST",
    // "HEAD") when it is given, and only those on this key when it is given
    // (an empty key: the bucket itself, as listings and the connection test
    // ask it). The request's body is read, never kept.
    void redirectRequests(int status, const QByteArray &locationBase, const QByteArray &method = {},
                          const std::optional<QString> &key = std::nullopt);
    // Requests of this method ("PUT", …; every request when empty) answer
    // status with this body as an HTML page and no header of the service's,
    // and are never carried out: as a captive portal answers every request.
    void answerAsPortal(int status, const QByteArray &body, const QByteArray &method = {});
    // A listing request, as serveListing hands it to its callback.
    struct ListingRequest
    {
        QByteArray prefix; // decoded; empty when not sent
        QByteArray marker; // decoded; empty when not sent
        int number = 0;    // 0 for the first listing of the bucket since serveListing
    };
    // Listings of the bucket (once their signature is checked) answer 200
    // with the body the callback gives, sent exactly as it is, with
    // Content-Type application/xml; nothing: the bucket's own listing.
    using ListingBody = std::function<std::optional<QByteArray>(const ListingRequest &request)>;
    void serveListing(const QString &bucket, ListingBody body);
    // The n-th listing of the bucket from now on answers pages[n]; those
    // after the last answer the bucket's own listing.
    void serveListingPages(const QString &bucket, const QList<QByteArray> &pages);
    // One object of a page made by listingPage.
    struct ListingEntry
    {
        QByteArray keyXml; // as it goes into <Key>: "a&amp;b", "x&#0;y"
        QByteArray etag;   // as it goes into <ETag>; empty: that of no content
        qint64 size = 0;
    };
    // A ListBucketResult page as the service writes it, every text going in
    // exactly as given: truncated, with this NextMarker, when nextMarkerXml
    // is not empty.
    static QByteArray listingPage(const QString &bucket, const QList<ListingEntry> &entries,
                                  const QByteArray &nextMarkerXml = {}, const QByteArray &prefixXml = {});

    QList<RecordedRequest> requests() const;
    // Also starts a new count for peakRequestsInProgress.
    void clearRequests();
    // The most requests received and not answered yet at any one moment.
    int peakRequestsInProgress() const;

Q_SIGNALS:
    void requestHandled(const RecordedRequest &request);

private:
    class Private;
    std::unique_ptr<Private> d;
};

class QNetworkAccessManager;
// A network client for tests that sends each https://<bucket>.<endpoint>
// request to the local server while keeping the Host header and the TLS
// peer name, and trusts the test CA. With an HTTP server, it changes the
// scheme to http. The program's code path is unchanged.
QNetworkAccessManager *createRoutingNetwork(const LocalOssServer &server, QObject *parent = nullptr);
