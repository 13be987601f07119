#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// A local wall-clock time with microsecond precision. QDateTime stops at
// milliseconds, but stored times carry microseconds when they are not zero
// and must read back unchanged.
class LocalDateTime
{
    Q_GADGET
    Q_PROPERTY(QDateTime dateTime READ dateTime CONSTANT)
    Q_PROPERTY(bool valid READ isValid CONSTANT)

public:
    LocalDateTime() = default;
    explicit LocalDateTime(const QDateTime &dt, int extraMicroseconds = 0);

    static LocalDateTime now();
    // Reads ISO 8601 text; throws KelvaneError when it cannot.
    static LocalDateTime fromIsoText(const QString &text);

    // YYYY-MM-DDTHH:MM:SS.mmm, plus three digits of microseconds when not zero.
    QString toIsoText() const;
    Q_INVOKABLE QString format(const QString &pattern) const;

    QDateTime dateTime() const { return m_dateTime; }
    bool isValid() const { return m_dateTime.isValid(); }
    qint64 microsecondsSinceEpoch() const;
    int extraMicroseconds() const { return m_micro; }

    friend bool operator==(const LocalDateTime &a, const LocalDateTime &b)
    {
        return a.m_dateTime == b.m_dateTime && a.m_micro == b.m_micro;
    }
    friend bool operator!=(const LocalDateTime &a, const LocalDateTime &b) { return !(a == b); }

private:
    QDateTime m_dateTime; // local time, millisecond precision
    int m_micro = 0;      // 0..999 microseconds beyond m_dateTime
};

Q_DECLARE_METATYPE(LocalDateTime)
