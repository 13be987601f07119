#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <optional>

struct RecordedRequest;

// The wire forms the local OSS server shares with the real service: dates,
// request ids, XML escaping, query decoding, the string that signature
// version 1 signs and what signature version 4 signs, worked out from the
// request as it arrived.
namespace OssServerProtocol {

using Pairs = QList<QPair<QByteArray, QByteArray>>;

QByteArray httpDate(const QDateTime &time);      // Tue, 05 Mar 2024 08:09:10 GMT
QByteArray isoTime(const QDateTime &time);       // 2024-03-05T08:09:10.000Z
QDateTime parseHttpDate(const QByteArray &text); // invalid unless RFC 1123 in GMT with a two-digit day
QByteArray newRequestId();                       // 24 upper-case hexadecimal characters
QByteArray xmlEscape(const QByteArray &text);
QByteArray urlEncode(const QByteArray &text); // for listings asked with encoding-type=url

// Splits a request target into its percent-decoded path and query items
// ('+' in the query stands for a space, as in a form).
void splitTarget(const QByteArray &target, QByteArray *path, Pairs *query);

bool isSignedSubResource(const QByteArray &name);

// Signature version 1: verb, Content-MD5, Content-Type, date (x-oss-date
// when present, else Date), the x-oss-* headers, then the resource with
// its signed sub-resources.
QByteArray stringToSign(const RecordedRequest &request, const QByteArray &resource, const Pairs &query);

// Signature version 4: the Authorization header's parts.
struct V4Authorization
{
    QByteArray keyId;
    QByteArray date; // yyyymmdd of the credential scope
    QByteArray region;
    QByteArray service;
    QByteArray terminator;
    QList<QByteArray> additionalHeaders; // lower case, as listed
    QByteArray signature;
};
// Nothing when the header is not of the form
// "OSS4-HMAC-SHA256 Credential=<id>/<date>/<region>/oss/aliyun_v4_request,
// [AdditionalHeaders=<a;b>,]Signature=<hex>" (spaces after commas allowed).
std::optional<V4Authorization> parseV4Authorization(const QByteArray &header);
// x-oss-date: 20231216T162057Z; invalid otherwise.
QDateTime parseV4Timestamp(const QByteArray &text);
// Decodes the names and values of the target's query and encodes them again
// the one strict way, so any client's encoding signs alike.
QByteArray v4CanonicalRequest(const RecordedRequest &request, const QByteArray &bucket, const QByteArray &key,
                              const QList<QByteArray> &additionalHeaders);
QByteArray v4StringToSign(const QByteArray &timestamp, const QByteArray &region,
                          const QByteArray &canonicalRequest);
QByteArray v4Signature(const QByteArray &secret, const QByteArray &date, const QByteArray &region,
                       const QByteArray &stringToSign);

// The Message the service gives with an error code.
QByteArray defaultMessage(const QByteArray &code);

// ec: the detail code; empty for the code's usual one.
QByteArray errorBody(const QByteArray &code, const QByteArray &message, const QByteArray &requestId,
                     const QByteArray &hostId, const Pairs &extras, const QByteArray &ec = {});

} // namespace OssServerProtocol
