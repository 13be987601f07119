/*
 * Turns a log's level number and its duration into short display texts, with an empty text where
 * there is nothing to show.
 */
#include "loglabels.h"

#include "models/syncenums.h"

LogLabels::LogLabels(QObject *parent) : QObject(parent) {}

QString LogLabels::level(int level)
{
    switch (LogLevel(level)) {
    case LogLevel::Info:
        return QStringLiteral("信息");
    case LogLevel::Warning:
        return QStringLiteral("警告");
    case LogLevel::Error:
        return QStringLiteral("错误");
    case LogLevel::Success:
        return QStringLiteral("成功");
    }
    // Reached for a number that is none of the four levels.
    return {};
}

QString LogLabels::duration(const QVariant &milliseconds)
{
    if (milliseconds.isNull() || !milliseconds.isValid())
        return {};
    const qint64 s = milliseconds.toLongLong() / 1000;
    if (s < 60)
        return QStringLiteral("%1s").arg(s);
    const qint64 m = s / 60;
    if (m < 60)
        return QStringLiteral("%1m%2s").arg(m).arg(s % 60);
    // Seconds are dropped from an hour on, and hours do not roll over into days: 3725000 ms gives
    // "1h2m", 90000000 ms gives "25h0m".
    return QStringLiteral("%1h%2m").arg(m / 60).arg(m % 60);
}
