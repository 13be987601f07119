#include "gapmonitor.h"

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
    m_lastNs = 0;
    m_clock.start();
    m_timer.start();
}

double GapMonitor::stopMs()
{
    tick();
    m_timer.stop();
    return m_longestNs / 1e6;
}

void GapMonitor::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    if (now - m_lastNs > m_longestNs) {
        m_longestNs = now - m_lastNs;
        m_longestEndNs = now;
    }
    m_lastNs = now;
}
