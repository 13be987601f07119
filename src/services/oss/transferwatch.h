#pragma once

#include "osstimings.h"
#include "wakeup.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class Cancellation;
class QNetworkReply;

// Watches one request under way and ends it exactly once: when the reply
// finishes by itself, when no connection came or nothing moved for too long,
// when its run is cancelled, or when its owner cuts it (a write that failed).
//
// Its end (co_await watch->ended()) never comes from inside one of the
// reply's signals, so whoever waits for it may drop the reply, its network
// client and this watch (later: deleteLater) as soon as it hears of it. (Aborting a reply
// emits its finished() before abort() returns; code that resumed right
// there and dropped the reply's network client pulled the reply from under
// its own abort.) A reply that finished by itself, or a cut from inside its
// signals, is announced from the event loop. A time-out or a cancellation
// first aborts the reply, no longer listening to it, then announces at once:
// a holder that cancels its runs as it goes sees them end before it is gone.
class TransferWatch : public QObject
{
public:
    enum class Cut { None, ConnectTimeout, StallTimeout, Cancelled, ByOwner };

    // cancellation: may be nullptr; not owned, and may go before this watch.
    TransferWatch(QNetworkReply *reply, const OssTimings &timings, const Cancellation *cancellation);
    ~TransferWatch() override;

    // Aborts the request (once; later cuts and time-outs change nothing).
    // ByOwner is for cuts from inside the reply's own signals.
    void cut(Cut why, const QString &reason);
    // Why the request was cut short, and in words; None when it finished by itself.
    Cut cutBy() const { return m_cut; }
    QString reason() const { return m_reason; }
    bool hasEnded() const { return m_ended; }
    // What the request's owner waits for: the end, announced once.
    Wakeup &ended() { return m_end; }

    static QString connectTimeoutText(std::chrono::milliseconds limit);
    static QString stallText(std::chrono::milliseconds limit);
    static QString stoppedText();

private:
    void moved();
    void checkStall();
    void end();
    void announce();

    QPointer<QNetworkReply> m_reply;
    OssTimings m_timings;
    QTimer m_connect;
    QTimer m_stall;
    QElapsedTimer m_lastMove; // since bytes last moved
    Cut m_cut = Cut::None;
    QString m_reason;
    bool m_connected = false;
    bool m_ended = false; // the request is over
    Wakeup m_end;         // and its owner was told
};
