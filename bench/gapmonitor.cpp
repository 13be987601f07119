/*
 * Measures event loop stalls as the time between successive ticks of a repeating timer, keeping
 * the longest with its end and the thread's CPU time. An idle loop therefore reports about one
 * interval, not zero. Call start() first, on the thread that runs the loop.
 */
#include "gapmonitor.h"

#include <ctime>

namespace {

// The CPU time the calling thread has used; 0 where the platform does not
// tell.
qint64 threadCpuNs()
{
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0)
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
#endif
    return 0;
}

} // namespace

GapMonitor::GapMonitor(int intervalMs)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(intervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
}

void GapMonitor::start()
{
    m_longestNs = 0;
    m_longestEndNs = 0;
    m_longestBusyNs = 0;
    m_lastNs = 0;
    m_lastCpuNs = threadCpuNs();
    m_clock.start();
    m_timer.start();
}

double GapMonitor::stopMs()
{
    // Counts the stretch since the last timeout, which may itself be the longest gap.
    tick();
    m_timer.stop();
    return m_longestNs / 1e6;
}

void GapMonitor::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 cpu = threadCpuNs();
    // Ticks at 10, 20 and 95 ms leave a gap of 75 ms ending at 95.
    if (now - m_lastNs > m_longestNs) {
        m_longestNs = now - m_lastNs;
        m_longestEndNs = now;
        m_longestBusyNs = cpu - m_lastCpuNs;
    }
    m_lastNs = now;
    m_lastCpuNs = cpu;
}
