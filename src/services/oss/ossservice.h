#pragma once

#include "bodysink.h"
#include "models/accountmodel.h"
#include "models/bucketconfig.h"
#include "ossfailure.h"
#include "osssigner.h"
#include "osstimings.h"
#include "ossxml.h"
#include "utils/cancellation.h"
#include "utils/error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFile;
class QNetworkAccessManager;
class QThreadPool;
class UploadBody;
class QNetworkRequest;
class QUrl;
struct TransferTuning;

// What the connection test found.
struct OssConnectionCheck
{
    // Nothing: the bucket answered the one-key listing with 200.
    std::optional<OssFailure> failure;
    // Not zero: the service found this machine's clock off and the test set
    // it right by this much (it then answered).
    std::chrono::milliseconds clockCorrection{0};
};

// What a HEAD of an object tells of it.
struct OssObjectHead
{
    QString etag; // lower case, no quotes
    qint64 size = -1;
    QString type;                 // "Normal", "Multipart", "Appendable"; empty when not given
    std::optional<quint64> crc64; // nothing for objects older than the service's CRC-64
};

// What the service answered to a finished upload: the object's ETag as a
// listing gives it (no quotes, lower case) and its CRC-64 when it said.
struct OssUploaded
{
    QString etag;
    std::optional<quint64> crc64;
};

// What an upload may replace. OSS has no conditional overwrite (PutObject
// takes no If-Match): a version the listing showed is looked at once more
// with a HEAD just before the write, which narrows the window in which
// another client's version is replaced but cannot close it. A key the
// listing did not show is written with x-oss-forbid-overwrite, which the
// service itself enforces.
struct UploadGuard
{
    enum class Kind {
        None,          // replaces whatever is there
        NewKey,        // only where no object is
        ListedVersion, // only over the version of etag
    };
    Kind kind = Kind::None;
    QString etag; // of the listed version: lower case, no quotes

    static UploadGuard newKey() { return {Kind::NewKey, {}}; }
    static UploadGuard listedVersion(const QString &etag) { return {Kind::ListedVersion, etag}; }
};

// Another client wrote the object since the listing: the upload was not
// made, and what that client wrote stays.
class OverwriteRefused : public KelvaneError
{
public:
    using KelvaneError::KelvaneError;
};

// The client of the OSS REST interface for one account and one bucket. Made
// for one sync run or one connection test and dropped afterwards. Requests
// go to https://<bucket>.<endpoint> (or the bucket's own domain) and are
// signed with signature version 4; each one is timed (connection, stall),
// tried again when its failure may pass, and corrected once when the
// service finds the clock off.
class OssService
{
public:
    // network: when given (tests route requests to a local server through
    // it), it is used instead of a client of our own; it is not owned.
    // cancellation: when given, cancelling it aborts every request of this
    // client, ends the waits between tries and fails the requests not sent
    // yet (not owned).
    OssService(AccountModel account, BucketConfig bucketConfig, QNetworkAccessManager *network = nullptr,
               const Cancellation *cancellation = nullptr);
    ~OssService();
    OssService(const OssService &) = delete;
    OssService &operator=(const OssService &) = delete;

    void setTimings(const OssTimings &timings) { m_timings = timings; }
    const BucketConfig &bucketConfig() const { return m_bucket; }
    const OssTimings &timings() const { return m_timings; }

    QString _baseUrl() const;
    // The region the requests are signed for: the configuration's, or, for
    // one stored without it, the region its endpoint names.
    QString signingRegion() const;
    // The headers that sign a request on the key (empty: the bucket) at this
    // moment, with Content-Type and Content-MD5 when given, in the order
    // x-oss-date, x-oss-content-sha256, Authorization, Content-Type,
    // Content-MD5.
    OssHeaders _buildHeaders(const QString &verb, const QString &key, const QString &contentMd5 = {},
                             const QString &contentType = {}, const OssQuery &query = {}) const;
    static QByteArray md5Hash(const QByteArray &bytes);
    static QString _guessContentType(const QString &localPath);
    // The key as it travels in the URL path: UTF-8, every byte but the
    // unreserved characters percent-encoded, '/' kept.
    static QByteArray encodeKeyForPath(const QString &key);

    // Every object whose key starts with the prefix, in listing order.
    QCoro::Task<QList<OssObject>> listObjects(QString prefix);
    // The same page by page: take gets each page's objects, in listing
    // order, on a worker thread as soon as the page is read, one page after
    // the other, never two at once. A listing of many thousand objects so
    // never passes through the calling thread, and the caller keeps of it
    // only what it needs. take must outlive the listing. The pages are read
    // in pool (Qt's own when none), so that what take keeps is made by the
    // same threads as the rest of the caller's work.
    using ListedPage = std::function<void(QList<OssObject> objects)>;
    QCoro::Task<> listObjects(QString prefix, ListedPage take, QThreadPool *pool = nullptr);
    static OssListPage _parseListObjectsXml(const QString &body) { return OssXml::parseListPage(body); }
    // Why a listing failed whose pages are no listing the service writes,
    // or whose markers come round again.
    static QString malformedListingText();
    // With the content's MD5 (lower-case hexadecimal, as a scan found it)
    // the file is read once per try, to send it; without it, once more
    // before, to hash it. Either way the service checks what arrives against
    // that digest and refuses anything else.
    QCoro::Task<OssUploaded> uploadFile(QString localPath, QString key, QString knownMd5 = {},
                                        UploadGuard guard = {});
    // The same for a file the caller has opened for reading (a sync run
    // opens exactly the file its scan read); every try reads it from its
    // start. localPath names it in messages and gives the content type.
    // Throws OverwriteRefused when guard does not hold.
    QCoro::Task<OssUploaded> uploadFile(QString localPath, std::unique_ptr<QFile> openFile, QString key,
                                        QString knownMd5 = {}, UploadGuard guard = {});
    // Just before a write under guard: throws OverwriteRefused when the
    // object is no longer the listed version (one HEAD). Returns the guard
    // the write itself carries: NewKey where the listed object is gone.
    QCoro::Task<UploadGuard> checkBeforeWrite(QString key, UploadGuard guard);
    // The header that makes the service refuse to replace an object.
    static OssHeaders::value_type forbidOverwriteHeader() { return {"x-oss-forbid-overwrite", "true"}; }
    // The service refused a write with x-oss-forbid-overwrite: the object exists.
    static bool isAlreadyExists(const std::exception &error);
    static QString createdMeanwhileText()
    {
        return QStringLiteral("OSS 上的对象在同步期间被其他客户端创建，本文件未上传");
    }
    static QString changedMeanwhileText()
    {
        return QStringLiteral("OSS 上的对象在同步期间被其他客户端修改，本文件未上传");
    }
    // Into a partial file beside localPath that replaces it once whole.
    QCoro::Task<> downloadFile(QString key, QString localPath);
    // Each try writes into a sink of its own, made just before it is sent
    // (a sink that cannot be made fails the download at once); the sink of
    // the try that got the whole body puts it in place.
    QCoro::Task<> downloadFile(QString key, std::function<std::unique_ptr<BodySink>()> sinkForTry);
    // The object's metadata, without its body. Throws OssError as every
    // request does (NoSuchKey with 404 for an object gone).
    QCoro::Task<OssObjectHead> headObject(QString key);
    // True exactly when the bucket answers a one-key listing with 200; never throws.
    QCoro::Task<bool> testConnection();
    // The same test, saying why it failed and whether it set the clock
    // right. Never throws. A time-out is not tried again here: someone is
    // waiting at the form.
    QCoro::Task<OssConnectionCheck> checkConnection();

private:
    // The operations on uploads in parts send their requests through this
    // client's tries, timings and cancellation.
    friend class OssMultipart;

    // One request, as every try of it sends it.
    struct Call
    {
        QByteArray verb = "GET";
        QString key; // empty: the bucket itself
        OssQuery query;
        OssHeaders headers;
        // Ask for the stored bytes as they are: Qt would otherwise ask for
        // compression and silently unpack an object stored compressed.
        bool identityEncoding = false;
        bool retryTimeouts = true;
        // The upload's body for one try, opened; nullptr with the reason set.
        std::function<std::unique_ptr<UploadBody>(QString *error)> body;
        QString bodyPath; // the local file of the body, for messages
        // A small body made in memory (the part list of an upload in parts).
        std::optional<QByteArray> data;
        std::function<std::unique_ptr<BodySink>()> sink;
        // For an answer kept in memory: why it is not whole, or nothing.
        std::function<QString(const QByteArray &body)> checkWhole;
    };
    struct Answer
    {
        int status = 0;
        QByteArray body; // unless a sink took it
        OssHeaders headers;
        QByteArray header(const QByteArray &name) const;
        std::chrono::milliseconds clockCorrection{0};
    };
    struct Attempt
    {
        int status = 0;
        QByteArray body;
        OssHeaders headers;
        std::optional<OssFailure> failure;
        // The kept bytes the try continued are of another version: the
        // next try starts over, and this one counts as no failure.
        bool startOver = false;
    };

    // Sends the call, tries again as RetryPolicy says; throws OssError (or
    // KelvaneError for a stop before anything was sent) when it failed.
    QCoro::Task<Answer> send(Call call);
    QCoro::Task<Attempt> attempt(const Call &call);
    // The ETag and CRC-64 headers of an answer to an upload.
    static OssUploaded uploadedFrom(const Answer &answer);
    // Where the object of this key is; throws when no request could
    // address exactly this key.
    QUrl objectUrl(const QString &key) const;
    QNetworkRequest buildRequest(const Call &call) const;
    // A big object body's PUT on a connection of its own, or nullptr where
    // it goes through the network access manager.
    QNetworkReply *sendDirect(const QNetworkRequest &request, QIODevice *body, const TransferTuning &tuning);
    Cancellation::Flag cancelFlag() const;
    void throwIfCancelled() const;

    AccountModel m_account;
    BucketConfig m_bucket;
    OssSigner m_signer;
    OssTimings m_timings;
    // After a connection that never came, later tries go through a network
    // client of their own (see renewNetwork).
    void renewNetwork();
    void dropIdleRetiredNetworks();

    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    // Replaced ones, kept while requests of other lanes still run on them.
    std::vector<std::unique_ptr<QNetworkAccessManager>> m_retiredNetworks;
    QNetworkAccessManager *m_network;
    const Cancellation *m_cancellation;
};
