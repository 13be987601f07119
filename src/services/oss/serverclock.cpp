/*
 * Keeps one offset between system clock and service, which now() adds to each reading.
 */
#include "serverclock.h"

#include <QLocale>
#include <atomic>

namespace ServerClock {

namespace {
// Relaxed order suffices: the number stands alone and guards no other data.
std::atomic<qint64> g_offsetMs{0};
} // namespace

QDateTime now()
{
    return QDateTime::currentDateTimeUtc().addMSecs(g_offsetMs.load(std::memory_order_relaxed));
}

std::chrono::milliseconds offset()
{
    return std::chrono::milliseconds(g_offsetMs.load(std::memory_order_relaxed));
}

std::chrono::milliseconds correctTo(const QDateTime &serverTime)
{
    // Positive when the service is ahead: 12:00:00 here and 12:05:00 there give 300000.
    const qint64 ms = QDateTime::currentDateTimeUtc().msecsTo(serverTime);
    g_offsetMs.store(ms, std::memory_order_relaxed);
    return std::chrono::milliseconds(ms);
}

void setOffset(std::chrono::milliseconds offset)
{
    g_offsetMs.store(offset.count(), std::memory_order_relaxed);
}

QDateTime parseHttpDate(const QByteArray &text)
{
    const QString value = QString::fromLatin1(text).trimmed();
    if (!value.endsWith(QLatin1String(" GMT")))
        return {};
    // The C locale keeps English day and month names readable on any system.
    QDateTime time = QLocale::c().toDateTime(value.chopped(4), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!time.isValid())
        return {};
    // Relabels the parsed time as UTC without shifting its digits.
    time.setTimeSpec(Qt::UTC);
    return time;
}

} // namespace ServerClock
