/*
 * Signs a request by reducing it to one canonical text, hashing that into a string to sign, and
 * keying an HMAC-SHA256 chain with the secret, date and region. sign() drives the rest, which are
 * steps without state that pass byte arrays along. One timestamp, taken once, runs through the
 * date header, the scope, the string to sign and the key, since all four have to agree. The body
 * is no input to the signature; a fixed payload marker stands in its place.
 */
#include "osssigner.h"

#include <QCryptographicHash>
#include <QMap>
#include <QMessageAuthenticationCode>
#include <algorithm>

namespace {

// Qt takes the message first and the key second, the reverse of this helper. The result is the raw
// 32 bytes, which the key chain feeds on as they are.
QByteArray hmac(const QByteArray &key, const QByteArray &message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

// Always under the signature, whatever the request names as additional.
bool isAlwaysSigned(const QByteArray &lowerName)
{
    // The comparison is case-sensitive, so callers lower the name first.
    return lowerName == "content-type" || lowerName == "content-md5" || lowerName.startsWith("x-oss-");
}

} // namespace

OssSigner::OssSigner(QString accessKeyId, QString accessKeySecret, QString region)
    : m_accessKeyId(std::move(accessKeyId)), m_accessKeySecret(std::move(accessKeySecret)),
      m_region(std::move(region))
{
}

OssHeaders OssSigner::sign(const OssSignedRequest &request, const QDateTime &time) const
{
    const QByteArray stamp = timestamp(time);
    OssHeaders added = {{"x-oss-date", stamp}, {"x-oss-content-sha256", kUnsignedPayload}};
    // The date and payload headers join the request's own before signing, so the signature covers
    // them too; Authorization is appended only afterwards, as it cannot sign itself.
    const OssHeaders all = request.headers + added;
    const QList<QByteArray> additional = signedAdditionalHeaders(all, request.additionalHeaders);
    const QByteArray canonical = canonicalRequest(request.verb, canonicalUri(request.bucket, request.key),
                                                  canonicalQuery(request.query), all, additional);
    const QByteArray signed_ =
        signature(m_accessKeySecret, stamp, m_region, stringToSign(stamp, m_region, canonical));

    QByteArray authorization =
        QByteArray(kAlgorithm) + " Credential=" + m_accessKeyId.toUtf8() + '/' + scope(stamp, m_region);
    // This has to be the same list, in the same order, that went into the canonical request.
    if (!additional.isEmpty())
        authorization += ",AdditionalHeaders=" + additional.join(';');
    authorization += ",Signature=" + signed_;
    added.append({"Authorization", authorization});
    // Only the new headers are returned; the request's own must be sent beside them unchanged, or
    // the signature no longer matches.
    return added;
}

QByteArray OssSigner::timestamp(const QDateTime &time)
{
    // The quotes keep T and Z literal. 10:30 on 5 March 2024 at UTC+8 becomes 20240305T023000Z.
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

QByteArray OssSigner::uriEncode(const QString &text, bool keepSlash)
{
    // With keepSlash "a b/c" becomes "a%20b/c", without it "a%20b%2Fc".
    return text.toUtf8().toPercentEncoding(keepSlash ? QByteArray("/") : QByteArray());
}

QByteArray OssSigner::canonicalUri(const QString &bucket, const QString &key)
{
    if (bucket.isEmpty())
        return uriEncode(QLatin1Char('/') + key, true);
    // An empty key leaves the closing slash: "/bucket/".
    return uriEncode(QLatin1Char('/') + bucket + QLatin1Char('/') + key, true);
}

QByteArray OssSigner::canonicalQuery(const OssQuery &query)
{
    QList<QPair<QByteArray, QByteArray>> encoded;
    encoded.reserve(query.size());
    for (const auto &[name, value] : query)
        encoded.append({uriEncode(name, false), uriEncode(value, false)});
    // Sorted after encoding, by name and then value, because the order has to be that of the
    // encoded bytes.
    std::sort(encoded.begin(), encoded.end());
    QByteArray out;
    for (const auto &[name, value] : encoded) {
        if (!out.isEmpty())
            out += '&';
        out += name;
        // A parameter without a value stands as its bare name: prefix=a/b and an empty acl give
        // "acl&prefix=a%2Fb".
        if (!value.isEmpty())
            out += '=' + value;
    }
    return out;
}

QList<QByteArray> OssSigner::signedAdditionalHeaders(const OssHeaders &headers,
                                                     const QList<QByteArray> &additional)
{
    QList<QByteArray> names;
    for (const QByteArray &name : additional) {
        const QByteArray lower = name.toLower();
        if (isAlwaysSigned(lower) || names.contains(lower))
            continue;
        const bool present = std::any_of(headers.cbegin(), headers.cend(), [&lower](const auto &header) {
            return header.first.toLower() == lower;
        });
        // A name whose header is not in the request is dropped, so the list never promises a
        // header that was not signed.
        if (present)
            names.append(lower);
    }
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray OssSigner::canonicalRequest(const QByteArray &verb, const QByteArray &canonicalUri,
                                       const QByteArray &canonicalQuery, const OssHeaders &headers,
                                       const QList<QByteArray> &additional)
{
    // QMap keeps the names in byte order; a header sent twice signs its
    // values joined by commas, in the order sent.
    QMap<QByteArray, QByteArray> signedHeaders;
    QByteArray payload = kUnsignedPayload;
    for (const auto &[name, value] : headers) {
        const QByteArray lower = name.toLower();
        if (lower == "x-oss-content-sha256")
            payload = value.trimmed();
        if (!isAlwaysSigned(lower) && !additional.contains(lower))
            continue;
        QByteArray &joined = signedHeaders[lower];
        joined = joined.isEmpty() ? value.trimmed() : joined + ',' + value.trimmed();
    }
    QByteArray canonicalHeaders;
    for (auto it = signedHeaders.cbegin(); it != signedHeaders.cend(); ++it)
        canonicalHeaders += it.key() + ':' + it.value() + '\n';

    // Each header line already ends in a newline, so the one added here leaves a blank line after
    // them. The line for additional names stays even when it is empty.
    return verb + '\n' + canonicalUri + '\n' + canonicalQuery + '\n' + canonicalHeaders + '\n' +
           additional.join(';') + '\n' + payload;
}

QByteArray OssSigner::scope(const QByteArray &timestamp, const QString &region)
{
    // The first eight characters of the timestamp are the UTC date, as in 20240305.
    return timestamp.left(8) + '/' + region.toUtf8() + "/oss/aliyun_v4_request";
}

QByteArray OssSigner::stringToSign(const QByteArray &timestamp, const QString &region,
                                   const QByteArray &canonicalRequest)
{
    return QByteArray(kAlgorithm) + '\n' + timestamp + '\n' + scope(timestamp, region) + '\n' +
           QCryptographicHash::hash(canonicalRequest, QCryptographicHash::Sha256).toHex();
}

QByteArray OssSigner::signingKey(const QString &accessKeySecret, const QByteArray &timestamp,
                                 const QString &region)
{
    // Each result keys the next step, so the order is fixed, and the final key holds for one date
    // and one region only.
    const QByteArray dateKey = hmac("aliyun_v4" + accessKeySecret.toUtf8(), timestamp.left(8));
    const QByteArray regionKey = hmac(dateKey, region.toUtf8());
    const QByteArray serviceKey = hmac(regionKey, "oss");
    return hmac(serviceKey, "aliyun_v4_request");
}

QByteArray OssSigner::signature(const QString &accessKeySecret, const QByteArray &timestamp,
                                const QString &region, const QByteArray &stringToSign)
{
    return hmac(signingKey(accessKeySecret, timestamp, region), stringToSign).toHex();
}
