/*
 * Writes a command line as an Exec value and reads an entry's off switches. Writing goes through
 * two layers whose order matters: quoteArgument() protects each argument for the launcher's
 * splitting, then escapeValue() protects the joined line for the file's own string format. A
 * reader undoes them in reverse.
 */
#include "desktopentry.h"

#include <QList>

namespace DesktopEntry {

namespace {
// Characters that make an Exec argument need quotes.
bool needsQuotes(const QString &argument)
{
    // Without quotes an empty argument would vanish between the joining spaces.
    if (argument.isEmpty())
        return true;
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    for (const QChar c : argument) {
        if (reserved.contains(c))
            return true;
    }
    return false;
}

QString quoteArgument(const QString &argument)
{
    // A literal percent sign would read as a field code.
    QString out = argument;
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (!needsQuotes(argument))
        return out;
    QString quoted;
    quoted.reserve(out.size() + 8);
    quoted += QLatin1Char('"');
    for (const QChar c : std::as_const(out)) {
        // These four keep a meaning inside double quotes, so each gets a backslash; the other
        // reserved characters are covered by the quotes alone.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

// The escapes of every string value of the file, over the quoting of Exec.
QString escapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}
} // namespace

QString execValue(const QStringList &commandLine)
{
    QStringList quoted;
    quoted.reserve(commandLine.size());
    for (const QString &argument : commandLine)
        quoted << quoteArgument(argument);
    // Escaping the joined line doubles the backslashes that quoting added: the argument a\b
    // becomes "a\\b" and is written as "a\\\\b".
    return escapeValue(quoted.join(QLatin1Char(' ')));
}

bool isSwitchedOff(const QByteArray &content)
{
    bool inMainGroup = false;
    for (const QByteArray &rawLine : content.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // Any other group header turns this off again, so a Hidden key in a later action group
            // does not count.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // Both the key and the value are compared exactly, case included, after the spaces around
        // the equals sign are trimmed.
        if (key == "Hidden" && value == "true")
            return true;
        if (key == "X-GNOME-Autostart-enabled" && value == "false")
            return true;
    }
    return false;
}

} // namespace DesktopEntry
