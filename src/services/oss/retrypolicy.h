#pragma once

#include "ossfailure.h"
#include "osstimings.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>

class Cancellation;

// Decides, one failed try after the other, whether a request is tried
// again and after how long. One policy serves one request.
//
// Tried again: 500, 502, 503 and 504 answers, a refused, reset or broken
// connection, a time-out; up to OssTimings::retries more times, after
// 0.5 s, 1 s, 2 s (with jitter) or what the service's Retry-After asks. A
// service that says the request's time is too far off gets it once more at
// once, signed with its own time. Nothing else is tried again: other 4xx
// answers, an unknown host, a TLS failure, a proxy that refuses or is not
// found, a local file, a stop.
class RetryPolicy
{
public:
    struct Decision
    {
        bool retry = false;
        bool correctClock = false; // take the failure's serverTime as the time first
        std::chrono::milliseconds delay{0};
    };

    // retryTimeouts: false where someone watches and waits (the connection
    // test): a silent server then costs one time-out, not four.
    explicit RetryPolicy(const OssTimings &timings, bool retryTimeouts = true);

    Decision next(const OssFailure &failure);
    // Tries made after the first one, clock corrections not counted.
    int retries() const { return m_retries; }

    // Whether a failure of this kind may pass by itself.
    static bool mayPass(const OssFailure &failure);
    // The n-th wait (0 for the first) before jitter.
    std::chrono::milliseconds backoff(int n) const;

    // For tests: a factor in [0.8, 1.2] by default.
    void setJitter(std::function<double()> jitter) { m_jitter = std::move(jitter); }

private:
    OssTimings m_timings;
    bool m_retryTimeouts;
    int m_retries = 0;
    bool m_clockCorrected = false;
    std::function<double()> m_jitter;
};

// Waits, or ends at once, from inside the cancellation's signal, when the
// cancellation comes (then false).
QCoro::Task<bool> waitUnlessCancelled(std::chrono::milliseconds delay, const Cancellation *cancellation);
