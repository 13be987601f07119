#pragma once

#include <QElapsedTimer>
#include <QTimer>

// The longest time the event loop went without serving a timer (10 ms unless
// told otherwise): how long the user-interface thread would have kept a
// window from repainting.
class GapMonitor
{
public:
    explicit GapMonitor(int intervalMs = 10);

    void start();
    // The longest gap since start(), in milliseconds.
    double stopMs();
    // When the longest gap ended, in seconds from start().
    double longestEndedAt() const { return m_longestEndNs / 1e9; }
    // How much of the longest gap this thread spent running, in
    // milliseconds: near the gap, work of its own; near nothing, the
    // thread waited for a core (a loaded machine) or for a lock.
    double longestBusyMs() const { return m_longestBusyNs / 1e6; }

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
    qint64 m_longestEndNs = 0;
    qint64 m_lastCpuNs = 0;
    qint64 m_longestBusyNs = 0;
};
