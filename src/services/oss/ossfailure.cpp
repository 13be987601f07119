/*
 * Builds the failure record from a finished reply and puts it into words. ofReply() first decides
 * whether the service answered with an error or the transfer broke, and fills only the fields that
 * belong to that kind; text() and summary() later branch on the same kind.
 */
#include "ossfailure.h"

#include "ossxml.h"
#include "serverclock.h"
#include "services/oss/systemnetwork.h"

namespace {

// Retry-After: a number of seconds or an HTTP date.
std::optional<std::chrono::milliseconds> retryAfterOf(const QByteArray &value)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qlonglong seconds = text.toLongLong(&ok);
    // "120" gives 120000 ms. A negative number gives nothing and is not tried as a date.
    if (ok)
        return seconds >= 0 ? std::optional(std::chrono::milliseconds(seconds * 1000)) : std::nullopt;
    const QDateTime at = ServerClock::parseHttpDate(text);
    if (!at.isValid())
        return std::nullopt;
    // A date already past gives a wait of zero, not a negative one. The present is taken from
    // ServerClock, not straight from the system clock.
    return std::chrono::milliseconds(std::max<qint64>(0, ServerClock::now().msecsTo(at)));
}

} // namespace

QString OssFailure::text() const
{
    if (kind != Kind::Service)
        return detail;
    QString out = QStringLiteral("HTTP %1").arg(status);
    // Without a code, ofReply() leaves the reason phrase in detail, so this reads "HTTP 502 Bad
    // Gateway", or just "HTTP 502" when the phrase is empty.
    if (code.isEmpty())
        return detail.isEmpty() ? out : out + QLatin1Char(' ') + detail;
    out += QLatin1Char(' ') + code;
    if (!message.isEmpty())
        out += QStringLiteral(": ") + message;
    return out;
}

QString OssFailure::summary() const
{
    if (kind != Kind::Service)
        return detail;
    // text() has no service message to add when the code is empty, so it is already short enough.
    if (code.isEmpty())
        return text();
    return QStringLiteral("HTTP %1 %2").arg(status).arg(code);
}

OssFailure OssFailure::of(Kind kind, const QString &detail)
{
    OssFailure failure;
    failure.kind = kind;
    failure.detail = detail;
    return failure;
}

OssFailure OssFailure::ofReply(QNetworkReply *reply, const QByteArray &body)
{
    OssFailure failure;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A transfer that broke after a good status line is a transport failure.
    if (!status.isValid() || (status.toInt() >= 200 && status.toInt() <= 299)) {
        failure.kind = Kind::Transport;
        failure.networkError = SystemNetwork::transportErrorOf(reply);
        failure.detail = SystemNetwork::describeTransportFailure(reply);
        failure.technical = reply->errorString();
        failure.atProxy = SystemNetwork::failedAtProxy(reply);
        return failure;
    }
    failure.kind = Kind::Service;
    failure.status = status.toInt();
    failure.networkError = reply->error();
    const OssErrorBody error = OssXml::parseError(body);
    failure.code = error.code;
    failure.message = error.message;
    failure.ec = error.ec;
    failure.serverTime = error.serverTime;
    // The time in the error body comes first; the Date header only fills in for it.
    if (!failure.serverTime.isValid())
        failure.serverTime = ServerClock::parseHttpDate(reply->rawHeader("Date"));
    failure.retryAfter = retryAfterOf(reply->rawHeader("Retry-After"));
    if (failure.code.isEmpty())
        failure.detail = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    return failure;
}
