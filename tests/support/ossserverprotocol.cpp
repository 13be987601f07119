/*
 * Turns requests into the exact bytes that signatures cover, and writes the dates, ids and error
 * XML that go into answers. For version 4 the data passes through a chain: the additional headers
 * found by parseV4Authorization shape the output of v4CanonicalRequest, v4StringToSign hashes that
 * text, and v4Signature signs the result. For version 1, decoded query pairs such as splitTarget
 * yields go into stringToSign, and the work stops at the text to be signed. The functions share no
 * mutable state of their own, only constant tables and patterns built on first use.
 */
#include "ossserverprotocol.h"

#include "localossserver.h"

#include <QCryptographicHash>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>

namespace OssServerProtocol {

QByteArray httpDate(const QDateTime &time)
{
    // The C locale keeps day and month names English on every machine, as HTTP requires; the
    // quoted GMT is literal text, so the conversion to UTC has to come first for it to be true.
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

QByteArray isoTime(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toLatin1();
}

QDateTime parseHttpDate(const QByteArray &text)
{
    // The pattern checks the shape strictly, fixing the digit counts and the GMT suffix; the parse
    // below then turns down impossible values that still fit it, such as day 31 of February.
    static const QRegularExpression form(QStringLiteral(
        "^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT$"));
    const QString value = QString::fromLatin1(text);
    if (!form.match(value).hasMatch())
        return {};
    QDateTime time = QLocale::c().toDateTime(value.chopped(4), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!time.isValid())
        return {};
    // The text was parsed without a zone, so this relabels the clock reading instead of converting
    // it: 08:09:10 stays 08:09:10, now in UTC. Using toUTC here would shift it by the machine's
    // offset.
    time.setTimeSpec(Qt::UTC);
    return time;
}

QByteArray newRequestId()
{
    // May start uninitialized because three 32-bit values overwrite all 12 bytes; the size and the
    // count must change together. Twelve bytes give 24 hexadecimal digits.
    QByteArray raw(12, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(raw.data()), 3);
    return raw.toHex().toUpper();
}

QByteArray xmlEscape(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    // Each source byte is looked at once, so the ampersand that begins an inserted entity is not
    // escaped a second time, as it could be with successive replacements over the whole text.
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray urlEncode(const QByteArray &text)
{
    // The slash stays literal so that keys keep their folder look; a space becomes %20 and a plus
    // %2B, so "a b/c+d" turns into "a%20b/c%2Bd".
    return text.toPercentEncoding("/");
}

// Splits before decoding, so an encoded %26 or %3D inside a value cannot act as a separator. For
// "/b/k?x=a%2Bb+c&uploads" the path is "/b/k" and the items are x with "a+b c" and uploads with an
// empty value. Order and duplicates are kept, and both output pointers must be valid.
void splitTarget(const QByteArray &target, QByteArray *path, Pairs *query)
{
    const qsizetype mark = target.indexOf('?');
    *path = QByteArray::fromPercentEncoding(mark < 0 ? target : target.left(mark));
    query->clear();
    if (mark < 0)
        return;
    for (const QByteArray &item : target.mid(mark + 1).split('&')) {
        // Doubled or trailing ampersands leave empty pieces, which are not query items.
        if (item.isEmpty())
            continue;
        const qsizetype eq = item.indexOf('=');
        QByteArray name = eq < 0 ? item : item.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
        // Plus signs must become spaces before percent-decoding; afterwards a real plus sent as
        // %2B would be lost too.
        name.replace('+', ' ');
        value.replace('+', ' ');
        query->append({QByteArray::fromPercentEncoding(name), QByteArray::fromPercentEncoding(value)});
    }
}

// Tells which query items enter the version 1 text. The match is exact and case-sensitive; an
// ordinary listing parameter such as prefix is not in the table and so stays unsigned. Adding or
// dropping a name changes the signature expected for requests that carry it.
bool isSignedSubResource(const QByteArray &name)
{
    static const QList<QByteArray> names = {"acl",
                                            "append",
                                            "bucketInfo",
                                            "callback",
                                            "callback-var",
                                            "cname",
                                            "comp",
                                            "cors",
                                            "delete",
                                            "encryption",
                                            "endTime",
                                            "img",
                                            "inventory",
                                            "lifecycle",
                                            "live",
                                            "location",
                                            "logging",
                                            "objectMeta",
                                            "partNumber",
                                            "policy",
                                            "position",
                                            "qos",
                                            "referer",
                                            "replication",
                                            "replicationLocation",
                                            "replicationProgress",
                                            "requestPayment",
                                            "restore",
                                            "security-token",
                                            "sequential",
                                            "startTime",
                                            "stat",
                                            "status",
                                            "style",
                                            "styleName",
                                            "symlink",
                                            "tagging",
                                            "uploadId",
                                            "uploads",
                                            "versionId",
                                            "versioning",
                                            "versions",
                                            "vod",
                                            "website",
                                            "worm",
                                            "wormExtend",
                                            "wormId",
                                            "x-oss-process",
                                            "x-oss-traffic-limit",
                                            "response-cache-control",
                                            "response-content-disposition",
                                            "response-content-encoding",
                                            "response-content-language",
                                            "response-content-type",
                                            "response-expires"};
    return names.contains(name);
}

// The query must already be decoded, since values are written into the text as given. When
// x-oss-date is present it appears twice: on the date line and again among the x-oss- headers.
QByteArray stringToSign(const RecordedRequest &request, const QByteArray &resource, const Pairs &query)
{
    const QByteArray ossDate = request.header("x-oss-date");
    QByteArray text = request.method + '\n' + request.header("content-md5") + '\n' +
                      request.header("content-type") + '\n' +
                      (ossDate.isEmpty() ? request.header("date") : ossDate) + '\n';

    // The map sorts by lower-case name, so the order of arrival does not matter. Repeated headers
    // merge in the order they came: X-Oss-Meta-A with 1 and x-oss-meta-a with 2 give the line
    // "x-oss-meta-a:1,2".
    QMap<QByteArray, QByteArray> ossHeaders;
    for (const auto &[name, value] : request.headers) {
        const QByteArray lower = name.toLower();
        if (!lower.startsWith("x-oss-"))
            continue;
        QByteArray &joined = ossHeaders[lower];
        joined = joined.isEmpty() ? value.trimmed() : joined + ',' + value.trimmed();
    }
    for (auto it = ossHeaders.cbegin(); it != ossHeaders.cend(); ++it)
        text += it.key() + ':' + it.value() + '\n';

    // Sorted by name, with the last value winning when a name repeats. The items uploadId=X,
    // prefix=a and partNumber=2 add "?partNumber=2&uploadId=X" to the resource; an item without a
    // value adds its bare name.
    QMap<QByteArray, QByteArray> signedItems;
    for (const auto &[name, value] : query) {
        if (isSignedSubResource(name))
            signedItems.insert(name, value);
    }
    text += resource;
    char separator = '?';
    for (auto it = signedItems.cbegin(); it != signedItems.cend(); ++it) {
        text += separator + it.key();
        if (!it.value().isEmpty())
            text += '=' + it.value();
        separator = '&';
    }
    return text;
}

// Fields may come in any order and unknown names are skipped, but each piece between commas needs
// a name and an equals sign, so a trailing comma makes the whole header invalid. The scope parts
// are returned as found, not compared with expected values.
std::optional<V4Authorization> parseV4Authorization(const QByteArray &header)
{
    static const QByteArray algorithm = "OSS4-HMAC-SHA256 ";
    if (!header.startsWith(algorithm))
        return std::nullopt;
    V4Authorization parsed;
    bool hasCredential = false;
    for (const QByteArray &field : header.mid(algorithm.size()).split(',')) {
        const QByteArray item = field.trimmed();
        const qsizetype eq = item.indexOf('=');
        if (eq <= 0)
            return std::nullopt;
        const QByteArray name = item.left(eq);
        const QByteArray value = item.mid(eq + 1);
        if (name == "Credential") {
            const QList<QByteArray> parts = value.split('/');
            if (parts.size() < 5)
                return std::nullopt;
            // Counted from the end because the key id may itself contain slashes:
            // "a/b/20240305/r/oss/aliyun_v4_request" has six parts, of which the first two rejoin
            // as the id "a/b".
            const qsizetype n = parts.size();
            parsed.keyId = parts.mid(0, n - 4).join('/');
            parsed.date = parts.at(n - 4);
            parsed.region = parts.at(n - 3);
            parsed.service = parts.at(n - 2);
            parsed.terminator = parts.at(n - 1);
            hasCredential = true;
        } else if (name == "AdditionalHeaders") {
            // The listed order is kept because v4CanonicalRequest joins these names as they stand;
            // lower case is needed for its comparison with header names.
            for (const QByteArray &h : value.split(';')) {
                if (!h.isEmpty())
                    parsed.additionalHeaders.append(h.toLower());
            }
        } else if (name == "Signature") {
            parsed.signature = value;
        }
    }
    if (!hasCredential || parsed.signature.isEmpty())
        return std::nullopt;
    return parsed;
}

QDateTime parseV4Timestamp(const QByteArray &text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{8}T\\d{6}Z$"));
    const QString value = QString::fromLatin1(text);
    if (!form.match(value).hasMatch())
        return {};
    // The Z is cut off first and the T quoted as a literal; a month 13 passes the pattern but
    // fails here.
    QDateTime time = QDateTime::fromString(value.chopped(1), QStringLiteral("yyyyMMdd'T'HHmmss"));
    if (!time.isValid())
        return {};
    time.setTimeSpec(Qt::UTC);
    return time;
}

// Expects bucket and key in decoded form, as they are encoded here: a key still holding %20 would
// come out as %2520. The URI is built from them rather than from the target's path, so it does not
// depend on whether the bucket was named in the host or in the path. An empty bucket gives "/",
// whatever the key.
QByteArray v4CanonicalRequest(const RecordedRequest &request, const QByteArray &bucket, const QByteArray &key,
                              const QList<QByteArray> &additionalHeaders)
{
    QByteArray path;
    Pairs query;
    splitTarget(request.target, &path, &query);
    const QByteArray uri =
        (bucket.isEmpty() ? QByteArray("/") : '/' + bucket + '/' + key).toPercentEncoding("/");

    QList<QPair<QByteArray, QByteArray>> encoded;
    for (const auto &[name, value] : query)
        encoded.append({name.toPercentEncoding(), value.toPercentEncoding()});
    // Sorting follows encoding because the two orders differ: a raw brace sorts after "a", but its
    // form %7B sorts before. Unlike in version 1, repeated names all stay, ordered by value, so
    // "b=2&a=&b=1" becomes "a&b=1&b=2".
    std::sort(encoded.begin(), encoded.end());
    QByteArray canonicalQuery;
    for (const auto &[name, value] : encoded) {
        if (!canonicalQuery.isEmpty())
            canonicalQuery += '&';
        canonicalQuery += value.isEmpty() ? name : name + '=' + value;
    }

    QMap<QByteArray, QByteArray> signedHeaders;
    for (const auto &[name, value] : request.headers) {
        const QByteArray lower = name.toLower();
        // These headers are signed whenever they are present, even if the client does not list
        // them; others count only when named in additionalHeaders.
        const bool always = lower == "content-type" || lower == "content-md5" || lower.startsWith("x-oss-");
        if (!always && !additionalHeaders.contains(lower))
            continue;
        QByteArray &joined = signedHeaders[lower];
        joined = joined.isEmpty() ? value.trimmed() : joined + ',' + value.trimmed();
    }
    QByteArray canonicalHeaders;
    for (auto it = signedHeaders.cbegin(); it != signedHeaders.cend(); ++it)
        canonicalHeaders += it.key() + ':' + it.value() + '\n';

    // The header block already ends in a newline, so the one added after it leaves an empty line
    // before the list of additional names. The last line is the hash the client declared; the body
    // itself is not hashed here.
    return request.method + '\n' + uri + '\n' + canonicalQuery + '\n' + canonicalHeaders + '\n' +
           additionalHeaders.join(';') + '\n' + request.header("x-oss-content-sha256");
}

QByteArray v4StringToSign(const QByteArray &timestamp, const QByteArray &region,
                          const QByteArray &canonicalRequest)
{
    // The scope's day is cut from the timestamp, so "20240305T080910Z" gives "20240305", whatever
    // date the credential named.
    return "OSS4-HMAC-SHA256\n" + timestamp + '\n' + timestamp.left(8) + '/' + region +
           "/oss/aliyun_v4_request\n" +
           QCryptographicHash::hash(canonicalRequest, QCryptographicHash::Sha256).toHex();
}

QByteArray v4Signature(const QByteArray &secret, const QByteArray &date, const QByteArray &region,
                       const QByteArray &stringToSign)
{
    // Puts the key first so that the nested calls read in order; the Qt function takes the message
    // first.
    const auto hmac = [](const QByteArray &key, const QByteArray &message) {
        return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
    };
    // Each raw 32-byte digest is the key of the next step, going from date to region, service and
    // terminator. Only the final signature is turned into hexadecimal, 64 lower-case digits.
    const QByteArray key =
        hmac(hmac(hmac(hmac("aliyun_v4" + secret, date), region), "oss"), "aliyun_v4_request");
    return hmac(key, stringToSign).toHex();
}

QByteArray defaultMessage(const QByteArray &code)
{
    static const QHash<QByteArray, QByteArray> messages = {
        {"AccessDenied", "You have no right to access this object."},
        {"InvalidAccessKeyId", "The OSS Access Key Id you provided does not exist in our records."},
        {"SignatureDoesNotMatch", "The request signature we calculated does not match the signature you "
                                  "provided. Check your key and signing method."},
        {"RequestTimeTooSkewed",
         "The difference between the request time and the current time is too large."},
        {"InvalidDigest", "The Content-MD5 you specified was invalid."},
        {"NoSuchBucket", "The specified bucket does not exist."},
        {"NoSuchKey", "The specified key does not exist."},
        {"InvalidObjectName", "The specified object is not valid."},
        {"InternalError", "We encountered an internal error. Please try again."},
        {"ServiceUnavailable", "Please reduce your request rate."},
        {"MissingContentLength", "You must provide the Content-Length HTTP header."},
        {"EntityTooLarge", "Your proposed upload exceeds the maximum allowed size."},
        {"InvalidArgument", "The argument you supplied is not valid."},
        {"MethodNotAllowed", "The specified method is not allowed against this resource."},
        {"NotImplemented", "This operation is not implemented by the local test server."},
    };
    // A code without an entry serves as its own message.
    return messages.value(code, code);
}

QByteArray errorBody(const QByteArray &code, const QByteArray &message, const QByteArray &requestId,
                     const QByteArray &hostId, const Pairs &extras, const QByteArray &ecOverride)
{
    // Error detail codes of the real service have this form; the numbers
    // here only need to look alike.
    static const QHash<QByteArray, QByteArray> ec = {
        {"AccessDenied", "0002-00000201"},
        {"InvalidAccessKeyId", "0002-00000902"},
        {"SignatureDoesNotMatch", "0002-00000040"},
        {"RequestTimeTooSkewed", "0002-00000504"},
        {"InvalidDigest", "0006-00000101"},
        {"NoSuchBucket", "0015-00000101"},
        {"NoSuchKey", "0026-00000001"},
        {"InvalidObjectName", "0016-00000005"},
        {"InternalError", "0000-00000001"},
        {"ServiceUnavailable", "0000-00000002"},
    };
    QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n";
    // Only values are escaped, so the names passed in extras must already be valid XML element
    // names.
    const auto element = [&body](const QByteArray &name, const QByteArray &value) {
        body += "  <" + name + '>' + xmlEscape(value) + "</" + name + ">\n";
    };
    element("Code", code);
    element("Message", message);
    element("RequestId", requestId);
    element("HostId", hostId);
    for (const auto &[name, value] : extras)
        element(name, value);
    // An override wins; otherwise a code missing from the table, such as InvalidArgument, gets the
    // all-zero detail code.
    element("EC", ecOverride.isEmpty() ? ec.value(code, "0000-00000000") : ecOverride);
    body += "</Error>\n";
    return body;
}

} // namespace OssServerProtocol
