#pragma once

#include <QString>
#include <stdexcept>

// The one error type of the program: failures travel as exceptions carrying a
// text a user can read, and are caught only where a caller decides what to do.
class KelvaneError : public std::runtime_error
{
public:
    explicit KelvaneError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

// Text of any exception, for messages and logs.
QString errorText(const std::exception &e);
