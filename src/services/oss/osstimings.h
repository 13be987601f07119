#pragma once

#include <chrono>

// How long the client waits, and how often it tries again. The defaults
// suit a real link; tests shorten them.
struct OssTimings
{
    // To establish the connection (TCP and, for HTTPS, the TLS handshake).
    std::chrono::milliseconds connect{30'000};
    // Once connected: a request fails when no byte moved either way for this
    // long. A slow but steady transfer never fails for its length.
    std::chrono::milliseconds stall{60'000};
    // The first wait before a new try; each further one is twice as long.
    std::chrono::milliseconds firstRetryDelay{500};
    // Tries after the first one for a failure that may pass.
    int retries = 3;
    // A service that asks (Retry-After) for a longer pause is not waited for.
    std::chrono::milliseconds longestRetryAfter{60'000};

    // What each new client takes. Settable so that tests need not wait a
    // minute for a stall.
    static OssTimings defaults();
    static void setDefaults(const OssTimings &timings);
};
