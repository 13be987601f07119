/*
 * Splits a time into a QDateTime in local time and the 0 to 999 microseconds that it cannot hold.
 * Written text carries no zone, and text without a zone is read as local time, so the wall-clock
 * reading survives a round trip. Text with a zone is converted to local time on reading.
 */
#include "localdatetime.h"

#include "utils/error.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <chrono>

LocalDateTime::LocalDateTime(const QDateTime &dt, int extraMicroseconds)
    : m_dateTime(dt.toLocalTime()), m_micro(extraMicroseconds)
{
}

LocalDateTime LocalDateTime::now()
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // For example, 1234567 microseconds become 1234 ms and 567 extra microseconds.
    return LocalDateTime(QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::LocalTime), int(us % 1000));
}

qint64 LocalDateTime::microsecondsSinceEpoch() const
{
    return m_dateTime.toMSecsSinceEpoch() * 1000 + m_micro;
}

QString LocalDateTime::toIsoText() const
{
    QString text = m_dateTime.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    // Padding to three digits keeps the place value: 7 microseconds after .123 give .123007, not
    // .1237.
    if (m_micro != 0)
        text += QStringLiteral("%1").arg(m_micro, 3, 10, QLatin1Char('0'));
    return text;
}

QString LocalDateTime::format(const QString &pattern) const
{
    return m_dateTime.toString(pattern);
}

LocalDateTime LocalDateTime::fromIsoText(const QString &text)
{
    // Everything after the date is optional. Groups 1 to 3 are the date, 4 to 6 the time, 7 the
    // fraction and 8 the zone; the code below relies on these numbers.
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-(\d{2})-(\d{2})(?:[T ](\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d+))?)?)?)?)"
        R"(\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = re.match(text);
    const auto fail = [&]() -> LocalDateTime {
        throw KelvaneError(QStringLiteral("Invalid date format: %1").arg(text));
    };
    if (!m.hasMatch())
        return fail();
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The fraction is cut or filled to six digits to count microseconds: "5" becomes 500000, and
    // "1234567" becomes 123456, that is 123 ms and 456 extra.
    QString fraction = m.captured(7).left(6);
    fraction = fraction.leftJustified(6, QLatin1Char('0'));
    const int us = fraction.toInt();
    // Groups that did not match are empty and read as 0, so a date alone means midnight.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), us / 1000);
    // The pattern checks only digits; a 13th month or a 25th hour is caught here.
    if (!date.isValid() || !time.isValid())
        return fail();

    const QString zone = m.captured(8);
    QDateTime dt;
    if (zone.isEmpty()) {
        dt = QDateTime(date, time, Qt::LocalTime);
    } else if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0) {
        dt = QDateTime(date, time, Qt::UTC).toLocalTime();
    } else {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        // "+05:30" gives 19800 seconds and "-08" gives -28800, its missing minutes counting as 0.
        const int offset = sign * (digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60);
        dt = QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
    }
    if (!dt.isValid())
        return fail();
    return LocalDateTime(dt, us % 1000);
}
