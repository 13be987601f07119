#pragma once

#include "cancellation.h"
#include "models/accountmodel.h"
#include "models/bucketconfig.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

class QFile;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class RequestTimeouts;
class QNetworkRequest;
class QUrl;

// One listed remote object: its full key and its ETag without quotes, in
// lower case (the content MD5 for an object stored by a single PUT).
struct OssObject
{
    QString key;
    QString etag;
    QDateTime lastModified; // UTC; invalid when the listing did not say
};

// One page of a bucket listing.
struct OssListPage
{
    QList<OssObject> objects;
    bool isTruncated = false;
    std::optional<QString> nextMarker;
};

using OssHeaders = QList<QPair<QByteArray, QByteArray>>;

// The client of the OSS REST interface for one account and one bucket. Made
// for one sync run or one connection test and dropped afterwards. Requests
// are signed with signature version 1 and go to https://<bucket>.<endpoint>.
class OssService
{
public:
    static constexpr int kConnectTimeoutMs = 30'000;
    static constexpr int kSendTimeoutMs = 600'000;
    static constexpr int kReceiveTimeoutMs = 600'000;

    // network: when given (tests route requests to a local server through
    // it), it is used instead of a client of our own; it is not owned.
    // cancellation: when given, cancelling it aborts every request of this
    // client and fails the ones not sent yet (not owned).
    OssService(AccountModel account, BucketConfig bucketConfig, QNetworkAccessManager *network = nullptr,
               const Cancellation *cancellation = nullptr);
    ~OssService();
    OssService(const OssService &) = delete;
    OssService &operator=(const OssService &) = delete;

    QString _baseUrl() const;
    static QString _formatDate(const QDateTime &time);
    QString _sign(const QString &verb, const QString &contentMd5, const QString &contentType, const QString &date,
                  const QString &canonicalResource) const;
    OssHeaders _buildHeaders(const QString &verb, const QString &key, const QString &contentMd5 = {},
                             const QString &contentType = {}) const;
    static QByteArray md5Hash(const QByteArray &bytes);
    static QString _guessContentType(const QString &localPath);
    // The key as it travels in the URL path: UTF-8, every byte but the
    // unreserved characters percent-encoded, '/' kept.
    static QByteArray encodeKeyForPath(const QString &key);

    // Every object whose key starts with the prefix, in listing order.
    QCoro::Task<QList<OssObject>> listObjects(QString prefix);
    static OssListPage _parseListObjectsXml(const QString &body);
    // With the content's MD5 (lower-case hexadecimal, as a scan found it)
    // the file is read once, to send it; without it, once more before, to
    // hash it. Either way the service checks what arrives against that
    // digest and refuses anything else.
    QCoro::Task<> uploadFile(QString localPath, QString key, QString knownMd5 = {});
    // The same for a file the caller has opened for reading at its start (a
    // sync run opens exactly the file its scan read); localPath names it in
    // messages and gives the content type.
    QCoro::Task<> uploadFile(QString localPath, std::unique_ptr<QFile> openFile, QString key,
                             QString knownMd5 = {});
    // Into a partial file beside localPath that replaces it once whole.
    QCoro::Task<> downloadFile(QString key, QString localPath);
    // Writes the body of a good answer into body (open for writing) piece by
    // piece and checks that it arrived whole; putting it in place is the
    // caller's. A refused request writes nothing. localPath names the file
    // in messages.
    QCoro::Task<> downloadFile(QString key, QIODevice *body, QString localPath);
    // True exactly when the bucket answers a one-key listing with 200; never throws.
    QCoro::Task<bool> testConnection();
    // The same test, saying why it failed: nothing when the bucket answered
    // 200, else the HTTP status with the service's error code
    // ("HTTP 403 SignatureDoesNotMatch") or the transport's failure (a host
    // that does not resolve, a time-out). Never throws.
    QCoro::Task<std::optional<QString>> checkConnection();

private:
    // Where the object of this key is; throws when no request could
    // address exactly this key.
    QUrl objectUrl(const QString &key) const;
    QNetworkRequest bucketRequest(const QByteArray &query) const;
    Cancellation::Flag cancelFlag() const;
    void throwIfCancelled() const;
    // Time-outs and cancellation for one reply.
    RequestTimeouts *watch(QNetworkReply *reply) const;

    AccountModel m_account;
    BucketConfig m_bucket;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    QNetworkAccessManager *m_network;
    const Cancellation *m_cancellation;
};
