#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

using OssHeaders = QList<QPair<QByteArray, QByteArray>>;
// Query parameters, names and values decoded, in the order they are sent.
using OssQuery = QList<QPair<QString, QString>>;

// What one request puts under its signature.
struct OssSignedRequest
{
    QByteArray verb;
    // The bucket is named in what is signed whatever host the request goes
    // to, a custom domain included; empty for a request on the service.
    QString bucket;
    QString key; // empty: the bucket itself
    OssQuery query;
    // The headers the request sends, besides the three the signature adds.
    OssHeaders headers;
    // Further headers (by name, any case) to put under the signature besides
    // those always signed (Content-Type, Content-MD5 and every x-oss-*).
    QList<QByteArray> additionalHeaders;
};

// Signs requests to OSS with signature version 4 (OSS4-HMAC-SHA256 in the
// Authorization header) for one AccessKey and one region. Every account
// and bucket accepts it, old ones included, where version 1 is refused to
// those who started with the service from 2025 on.
class OssSigner
{
public:
    static constexpr const char *kAlgorithm = "OSS4-HMAC-SHA256";
    static constexpr const char *kUnsignedPayload = "UNSIGNED-PAYLOAD";

    // region: the bucket's region id ("cn-hangzhou"), as the credential
    // scope names it.
    OssSigner(QString accessKeyId, QString accessKeySecret, QString region);

    // The headers that sign the request made at this time: x-oss-date,
    // x-oss-content-sha256 and Authorization, in this order.
    OssHeaders sign(const OssSignedRequest &request, const QDateTime &time) const;

    // The request time as x-oss-date carries it: 20231216T162057Z (UTC).
    static QByteArray timestamp(const QDateTime &time);
    // UTF-8 bytes, each byte but A-Z a-z 0-9 - _ . ~ (and '/' when kept)
    // written as % and two upper-case hexadecimal digits.
    static QByteArray uriEncode(const QString &text, bool keepSlash);
    // "/" + bucket + "/" + key, encoded with '/' kept; "/" + bucket + "/"
    // for the bucket itself.
    static QByteArray canonicalUri(const QString &bucket, const QString &key);
    // Encoded names and values sorted by name, "name=value" joined by '&';
    // a parameter without a value is its name alone.
    static QByteArray canonicalQuery(const OssQuery &query);
    // The lower-case names of the additional headers that are signed: each
    // once, sorted, those always signed and those the request lacks left out.
    static QList<QByteArray> signedAdditionalHeaders(const OssHeaders &headers,
                                                     const QList<QByteArray> &additional);
    // headers: all the request's headers, x-oss-date and
    // x-oss-content-sha256 among them.
    static QByteArray canonicalRequest(const QByteArray &verb, const QByteArray &canonicalUri,
                                       const QByteArray &canonicalQuery, const OssHeaders &headers,
                                       const QList<QByteArray> &additional);
    // "<yyyymmdd>/<region>/oss/aliyun_v4_request"
    static QByteArray scope(const QByteArray &timestamp, const QString &region);
    static QByteArray stringToSign(const QByteArray &timestamp, const QString &region,
                                   const QByteArray &canonicalRequest);
    static QByteArray signingKey(const QString &accessKeySecret, const QByteArray &timestamp,
                                 const QString &region);
    // Hexadecimal HMAC-SHA256 of the string to sign under the signing key.
    static QByteArray signature(const QString &accessKeySecret, const QByteArray &timestamp,
                                const QString &region, const QByteArray &stringToSign);

private:
    QString m_accessKeyId;
    QString m_accessKeySecret;
    QString m_region;
};
