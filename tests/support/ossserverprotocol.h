#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>

struct RecordedRequest;

// The wire forms the local OSS server shares with the real service: dates,
// request ids, XML escaping, query decoding and the string that signature
// version 1 signs.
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

// The Message the service gives with an error code.
QByteArray defaultMessage(const QByteArray &code);

QByteArray errorBody(const QByteArray &code, const QByteArray &message, const QByteArray &requestId,
                     const QByteArray &hostId, const Pairs &extras);

} // namespace OssServerProtocol
