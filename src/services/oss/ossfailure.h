#pragma once

#include "utils/error.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QString>
#include <chrono>
#include <optional>

// Why one request to the service failed: what the retries, the hints and
// the messages need to know of it.
struct OssFailure
{
    enum class Kind {
        Service,   // the service answered with an error status
        Transport, // no usable answer: refused, reset, cut short, no such host, TLS
        TimedOut,  // no connection, or nothing moved, for too long
        Stopped,   // cancelled: the program is quitting
        Local,     // the local file could not be read or written
    };

    Kind kind = Kind::Transport;
    int status = 0;  // the HTTP status, for Service failures
    QString code;    // the service's error code ("SignatureDoesNotMatch")
    QString message; // the service's own sentence
    QString ec;      // the service's detail code ("0002-00000228")
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    // It failed at the proxy the system names; the detail then says which
    // proxy and what it did.
    bool atProxy = false;
    QString detail;       // for the other kinds: what went wrong, in the program's words
    QString technical;    // the network stack's own words, for the log only
    QDateTime serverTime; // the service's clock when the answer says it
    std::optional<std::chrono::milliseconds> retryAfter;
    int retries = 0; // how many more times the request was tried before it failed

    // "HTTP 403 SignatureDoesNotMatch: <message>", or the detail; never the
    // technical words.
    QString text() const;
    // "HTTP 403 SignatureDoesNotMatch", or the detail: all a user can act on.
    QString summary() const;

    bool isClockSkew() const { return status == 403 && code == QLatin1String("RequestTimeTooSkewed"); }

    // A failure of the client's own making, such as a time-out or a stop.
    static OssFailure of(Kind kind, const QString &detail);
    // What a finished reply with an unusable answer says. body: what it
    // sent before it ended.
    static OssFailure ofReply(QNetworkReply *reply, const QByteArray &body);
};

// The error that carries a failed request to whoever asked for it. Its text
// is the failure's text unless the operation said better.
class OssError : public KelvaneError
{
public:
    explicit OssError(OssFailure failure) : OssError(failure, failure.text()) {}
    OssError(OssFailure failure, const QString &text) : KelvaneError(text), m_failure(std::move(failure)) {}
    const OssFailure &failure() const { return m_failure; }

private:
    OssFailure m_failure;
};
