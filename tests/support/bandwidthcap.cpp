#include "bandwidthcap.h"

#include <algorithm>
#include <cmath>

BandwidthCap::BandwidthCap(qint64 bytesPerSecond)
    : m_rate(std::max<qint64>(0, bytesPerSecond)), m_burst(std::max<qint64>(1, m_rate / 10))
{
    m_clock.start();
    m_tokens = double(m_burst);
}

void BandwidthCap::refill()
{
    const qint64 now = m_clock.nsecsElapsed();
    m_tokens = std::min(double(m_burst), m_tokens + double(now - m_lastNs) * double(m_rate) / 1e9);
    m_lastNs = now;
}

qint64 BandwidthCap::take(qint64 wanted)
{
    if (!isSet())
        return wanted;
    refill();
    // Nothing until a sizeable piece may go: a trickle of tiny writes
    // (each a TLS record of its own) would cost more than the cap saves.
    if (m_tokens < double(std::min(wanted, quantum())))
        return 0;
    const qint64 given = std::min(wanted, qint64(m_tokens));
    m_tokens -= double(given);
    return given;
}

int BandwidthCap::waitMs() const
{
    if (!isSet())
        return 0;
    const double wanted = double(quantum()) - m_tokens;
    if (wanted <= 0)
        return 0;
    return std::max(1, int(std::ceil(wanted * 1000.0 / double(m_rate))));
}
