/*
 * Decides whether and when a failed request is tried again, and provides the wait between two
 * tries. The policy keeps count across calls, so it is asked once per failure and not reused for
 * another request. It does not wait itself: the caller passes the delay it returns to the
 * coroutine, which ends early on a cancellation.
 */
#include "retrypolicy.h"

#include "utils/cancellation.h"
#include "wakeup.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

namespace {

// Ends once, on its timer or at once on the cancellation: a holder that
// cancels its runs as it goes sees them end before it is gone. The waiter
// drops it later (deleteLater): it is resumed from inside this object.
class Pause : public QObject
{
public:
    // Hears only a cancellation that comes from now on; one that came before has to be checked by
    // the caller. cancellation may be null.
    Pause(std::chrono::milliseconds delay, const Cancellation *cancellation)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { finish(false); });
        if (cancellation)
            connect(cancellation, &Cancellation::cancelled, this, [this] { finish(true); });
        m_timer.start(delay);
    }
    bool cancelled() const { return m_cancelled; }
    Wakeup &done() { return m_done; }

private:
    void finish(bool cancelled)
    {
        // The timer and the cancellation can both arrive; the first one decides the result.
        if (m_finished)
            return;
        m_finished = true;
        // Set before the wake, because the waiter reads it as soon as it is resumed.
        m_cancelled = cancelled;
        m_timer.stop();
        m_done.wake();
    }

    QTimer m_timer;
    Wakeup m_done;
    bool m_finished = false;
    bool m_cancelled = false;
};

} // namespace

// The factor runs from 0.8 to just under 1.2, so a first wait of 500 ms becomes 400 to 600 ms and
// clients that failed together do not all return together.
RetryPolicy::RetryPolicy(const OssTimings &timings, bool retryTimeouts)
    : m_timings(timings), m_retryTimeouts(retryTimeouts),
      m_jitter([] { return 0.8 + 0.4 * QRandomGenerator::global()->generateDouble(); })
{
}

bool RetryPolicy::mayPass(const OssFailure &failure)
{
    switch (failure.kind) {
    case OssFailure::Kind::Service:
        return failure.status == 500 || failure.status == 502 || failure.status == 503 ||
               failure.status == 504;
    case OssFailure::Kind::TimedOut:
        return true;
    case OssFailure::Kind::Transport:
        // A proxy that is not there, or that turns the tunnel down, does the
        // same the next time.
        if (failure.atProxy && failure.networkError != QNetworkReply::ProxyConnectionClosedError &&
            failure.networkError != QNetworkReply::ProxyTimeoutError)
            return false;
        switch (failure.networkError) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::UnknownNetworkError:
            return true;
        default:
            return false;
        }
    case OssFailure::Kind::Stopped:
    case OssFailure::Kind::Local:
        return false;
    }
    return false;
}

std::chrono::milliseconds RetryPolicy::backoff(int n) const
{
    // Doubles with each step: from 500 ms, n = 2 gives 2000 ms. The cap at 20 keeps the shift
    // within an int. n must not be negative.
    return m_timings.firstRetryDelay * (1 << std::min(n, 20));
}

RetryPolicy::Decision RetryPolicy::next(const OssFailure &failure)
{
    // Handled first and apart: it is granted once, without delay, and leaves m_retries as it was.
    // A second skew, or one without a server time to correct by, ends the tries.
    if (failure.isClockSkew()) {
        if (m_clockCorrected || !failure.serverTime.isValid())
            return {};
        m_clockCorrected = true;
        return {true, true, std::chrono::milliseconds(0)};
    }
    // With 3 retries the first three failures that may pass get a new try, and the fourth ends the
    // request.
    if (!mayPass(failure) || m_retries >= m_timings.retries)
        return {};
    if (failure.kind == OssFailure::Kind::TimedOut && !m_retryTimeouts)
        return {};
    std::chrono::milliseconds delay;
    if (failure.retryAfter) {
        // A pause of exactly the limit is still waited for. The service's own figure is used
        // without jitter.
        if (*failure.retryAfter > m_timings.longestRetryAfter)
            return {};
        delay = *failure.retryAfter;
    } else {
        // Computed before m_retries goes up, so the first retry uses backoff(0). The second, with
        // a factor of 1.1, waits 1100 ms.
        delay = std::chrono::milliseconds(qRound64(backoff(m_retries).count() * m_jitter()));
    }
    ++m_retries;
    return {true, false, delay};
}

QCoro::Task<bool> waitUnlessCancelled(std::chrono::milliseconds delay, const Cancellation *cancellation)
{
    // Pause would miss a cancellation that has already come and would sit out the whole delay.
    if (cancellation && cancellation->isCancelled())
        co_return false;
    // A plain delete would destroy the timer and the Wakeup while finish is still running on them.
    std::unique_ptr<Pause, void (*)(Pause *)> pause(new Pause(delay, cancellation),
                                                    [](Pause *p) { p->deleteLater(); });
    co_await pause->done();
    co_return !pause->cancelled();
}
