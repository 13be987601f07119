#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

#include <algorithm>

// A connection's bytes per second held to a cap, as a slow link would: a
// bucket that fills at the cap's rate and holds a tenth of a second's
// worth, so bytes go in small bursts that average out to the cap.
class BandwidthCap
{
public:
    explicit BandwidthCap(qint64 bytesPerSecond = 0);

    bool isSet() const { return m_rate > 0; }
    // How many of wanted bytes may go now (all of them without a cap);
    // those are counted as gone.
    qint64 take(qint64 wanted);
    // Milliseconds until the next burst may go.
    int waitMs() const;

private:
    void refill();
    qint64 quantum() const { return std::max<qint64>(1, m_burst / 4); }

    qint64 m_rate = 0;
    qint64 m_burst = 0;
    double m_tokens = 0;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
};
