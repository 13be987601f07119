/*
 * Turns object keys into local paths and back, and words the reasons for refusing a key or a local
 * name. The conversions check nothing: toLocalRelativePath passes a ".." segment through as it is,
 * so a caller about to write a file has to ask downloadRefusal about the key first. Both refusal
 * methods rest on problemOf for the faults a single segment can have, and downloadRefusal adds
 * those that depend on the whole key or lead upwards. The only state is the platform flag, so the
 * same argument gives the same answer on any machine.
 */
#include "services/sync/pathrules.h"

#include <QDir>
#include <QStringList>

#include <algorithm>

namespace {

// Windows drops trailing dots and spaces from a path segment, so ".. " and
// "..." may lead upwards there as ".." does: a segment of nothing but dots
// and spaces, with two dots or more, is treated as "..".
bool climbsUp(const QString &segment, bool windows)
{
    if (segment == QLatin1String(".."))
        return true;
    if (!windows)
        return false;
    const qsizetype dots = segment.count(QLatin1Char('.'));
    // ". ." has 2 dots and 1 space, which makes up its size of 3, so it climbs; "..a" has 2 of 3
    // and is an ordinary name.
    return dots >= 2 && dots + segment.count(QLatin1Char(' ')) == segment.size();
}

// Names that Windows opens as devices in any folder, with or without an
// extension and in any case: a "file" CON or nul.txt is not a file inside
// the folder. Windows counts the superscript digits one to three as digits
// of COM and LPT ports.
bool isWindowsDeviceName(const QString &segment)
{
    // Only the part before the first dot counts, less the spaces around it: "com1 .log" gives
    // "COM1".
    const QString base = segment.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList fixed = {QStringLiteral("CON"),    QStringLiteral("PRN"),
                                      QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                      QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (fixed.contains(base))
        return true;
    // The size test also makes at(3) below valid, and lets "COM10" through as an ordinary name.
    if (base.size() != 4 || !(base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))))
        return false;
    const char16_t digit = base.at(3).unicode();
    return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

QString codePointOf(QChar c)
{
    // At least four hex digits, padded with zeros: a line feed gives "U+000A".
    return QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
}

// What keeps one segment of a key, or one local name, from naming the file
// it spells, other than leading out of the folder: the same for both
// directions, worded by each.
struct SegmentProblem
{
    // control can turn up on either platform, the others only under the Windows rules. spacesOnly
    // and trailing carry no detail.
    enum class Kind { control, stream, reserved, spacesOnly, trailing, device };
    Kind kind;
    QString detail; // the character, or the device's name
};

// Returns the first problem found, so the order of the tests decides which reason the user reads.
// Expects one segment, already split at separators, and leaves "." and ".." to climbsUp and
// staysPut.
std::optional<SegmentProblem> problemOf(const QString &segment, bool windows)
{
    using Kind = SegmentProblem::Kind;
    // A line break in a name breaks every list of names; a NUL ends the
    // name where the system reads it, whatever follows.
    for (const QChar c : segment) {
        if (isControl(c))
            return SegmentProblem{Kind::control, codePointOf(c)};
    }
    // An empty segment has to leave here: the count of spaces below would match its size of 0, and
    // back() needs a character.
    if (!windows || segment.isEmpty())
        return std::nullopt;
    for (const QChar c : segment) {
        if (c == QLatin1Char(':'))
            return SegmentProblem{Kind::stream, QString(c)};
        if (QStringView(u"*?\"<>|").contains(c))
            return SegmentProblem{Kind::reserved, QString(c)};
    }
    // Tested before the trailing check, which a segment of spaces would also meet.
    if (segment.count(QLatin1Char(' ')) == segment.size())
        return SegmentProblem{Kind::spacesOnly, {}};
    if (segment.back() == QLatin1Char('.') || segment.back() == QLatin1Char(' '))
        return SegmentProblem{Kind::trailing, {}};
    // The detail is the segment as spelled, so the message shows "nul.txt" and not "NUL".
    if (isWindowsDeviceName(segment))
        return SegmentProblem{Kind::device, segment};
    return std::nullopt;
}

// A segment of one dot names the folder it stands in: such a key's target is
// another key's file. Windows also drops trailing dots and spaces there.
bool staysPut(const QString &segment, bool windows)
{
    if (segment == QLatin1String("."))
        return true;
    if (!windows)
        return false;
    // ". " has one dot and one space in a size of 2 and stays put; ".a" has no space and does not.
    return segment.count(QLatin1Char('.')) == 1 && segment.count(QLatin1Char(' ')) == segment.size() - 1;
}

} // namespace

PathRules PathRules::native()
{
    return PathRules(QDir::separator() == QLatin1Char('\\'));
}

PathRules PathRules::posix()
{
    return PathRules(false);
}

PathRules PathRules::windows()
{
    return PathRules(true);
}

bool PathRules::isSeparator(QChar c) const
{
    // Under POSIX rules a backslash is an ordinary character, so "a\b" is one segment there.
    return c == QLatin1Char('/') || (m_windows && c == QLatin1Char('\\'));
}

QString PathRules::toLocalRelativePath(const QString &relativeKey) const
{
    QStringList segments;
    QString segment;
    // Ends the current segment and drops it if empty, so leading, doubled and trailing separators
    // leave no trace: "/a//b/" becomes a and b.
    const auto flush = [&] {
        if (!segment.isEmpty())
            segments.append(segment);
        segment.clear();
    };
    for (const QChar c : relativeKey) {
        if (isSeparator(c))
            flush();
        else
            segment.append(c);
    }
    // The last segment has no separator after it to end it; without this call "a/b" would lose its
    // b.
    flush();
    return segments.join(separator());
}

QString PathRules::localFileKey(const QString &relativeKey, bool ignoresCase) const
{
    const QString path = toLocalRelativePath(relativeKey);
    // For comparing only: where case is ignored, "A//b.TXT" and "a/B.txt" give the same text,
    // which need not be how the file is spelled on disk.
    return ignoresCase ? path.toCaseFolded() : path;
}

QString PathRules::toRelativeKey(const QString &localRelativePath) const
{
    // A backslash in a POSIX name is part of the name and must reach the key unchanged.
    if (!m_windows)
        return localRelativePath;
    QString key = localRelativePath;
    return key.replace(separator(), QLatin1Char('/'));
}

QString PathRules::joinLocal(const QString &folder, const QString &localRelativePath) const
{
    // Adding a separator to an empty folder would turn the relative path into one that starts at
    // the root.
    if (folder.isEmpty())
        return localRelativePath;
    // A root such as "/" or "C:\" already ends in a separator and must not get a second.
    if (isSeparator(folder.back()))
        return folder + localRelativePath;
    return folder + separator() + localRelativePath;
}

bool PathRules::isFolderMarker(const QString &relativeKey) const
{
    return !relativeKey.isEmpty() && isSeparator(relativeKey.back());
}

std::optional<QString> PathRules::downloadRefusal(const QString &relativeKey) const
{
    const QString outside = QStringLiteral("its local target would lie outside the local folder");
    // isLetter accepts letters of any script, and only the ASCII ones name drives. Another letter
    // before the colon is still refused below, as a stream.
    if (m_windows && relativeKey.size() >= 2 && relativeKey.at(1) == QLatin1Char(':') &&
        relativeKey.at(0).isLetter() && relativeKey.at(0).unicode() < 128)
        return QStringLiteral("Refused: the key begins with a drive letter, so ") + outside;
    // Has to be tested on the whole key: once split, "/a" merely starts with an empty segment, and
    // those pass every check below.
    if (!relativeKey.isEmpty() && isSeparator(relativeKey.front()))
        return QStringLiteral("Refused: the key begins with a path separator, so ") + outside;

    // Starts with one empty segment so that last() is valid from the first character on. Unlike
    // toLocalRelativePath this keeps empty segments; "a/" ends in one and is not refused, so
    // folder markers need isFolderMarker.
    QStringList segments{QString()};
    for (const QChar c : relativeKey) {
        if (isSeparator(c))
            segments.append(QString());
        else
            segments.last().append(c);
    }
    for (const QString &segment : std::as_const(segments)) {
        // Asked before problemOf, which finds nothing wrong with ".." under POSIX rules and would
        // call it a trailing dot under those of Windows.
        if (climbsUp(segment, m_windows))
            return QStringLiteral("Refused: the key has a \"..\" segment, so ") + outside;
        if (staysPut(segment, m_windows))
            return QStringLiteral("Refused: the key has a \".\" segment, so its local target would be the "
                                  "file of another key");
        const std::optional<SegmentProblem> problem = problemOf(segment, m_windows);
        if (!problem)
            continue;
        switch (problem->kind) {
        case SegmentProblem::Kind::control:
            return QStringLiteral("Refused: the key holds the control character %1, which no local file "
                                  "name may hold")
                .arg(problem->detail);
        case SegmentProblem::Kind::stream:
            return QStringLiteral("Refused: the key holds \":\", which Windows reads as the name of an NTFS "
                                  "stream, not of a file");
        case SegmentProblem::Kind::reserved:
            return QStringLiteral("Refused: the key holds \"%1\", which a Windows file name cannot hold")
                .arg(problem->detail);
        case SegmentProblem::Kind::spacesOnly:
            return QStringLiteral("Refused: the key has a segment of spaces only, which Windows cannot "
                                  "name a file");
        case SegmentProblem::Kind::trailing:
            return QStringLiteral("Refused: the key has a segment that ends in a dot or a space, which "
                                  "Windows drops, so its local target would be the file of another key");
        case SegmentProblem::Kind::device:
            return QStringLiteral(
                       "Refused: the key names the Windows device %1, which lies outside the local folder")
                .arg(problem->detail);
        }
    }
    return std::nullopt;
}

std::optional<QString> PathRules::localNameRefusal(const QString &name) const
{
    // The same test as for keys, so a name refused here would also be refused as a segment of a
    // download.
    const std::optional<SegmentProblem> problem = problemOf(name, m_windows);
    if (!problem)
        return std::nullopt;
    QString what;
    switch (problem->kind) {
    case SegmentProblem::Kind::control:
        what = QStringLiteral("holds the control character %1").arg(problem->detail);
        break;
    case SegmentProblem::Kind::stream:
    case SegmentProblem::Kind::reserved:
        what = QStringLiteral("holds \"%1\"").arg(problem->detail);
        break;
    case SegmentProblem::Kind::spacesOnly:
        what = QStringLiteral("is of spaces only");
        break;
    case SegmentProblem::Kind::trailing:
        what = QStringLiteral("ends in a dot or a space");
        break;
    case SegmentProblem::Kind::device:
        what = QStringLiteral("names the Windows device %1").arg(problem->detail);
        break;
    }
    return QStringLiteral("The name %1, so no object key can name it; rename it to sync it").arg(what);
}

QString PathRules::oneLine(const QString &text)
{
    const auto needsEscape = [](QChar c) {
        // Beyond the control characters, U+0085, U+2028 and U+2029 also break a line in Unicode
        // text.
        return isControl(c) || c.unicode() == 0x85 || c.unicode() == 0x2028 || c.unicode() == 0x2029;
    };
    // Text with nothing to escape is returned as it is, without building a second string.
    if (std::none_of(text.cbegin(), text.cend(), needsEscape))
        return text;
    QString shown;
    // Room for an escape or two; append grows the string if there are more.
    shown.reserve(text.size() + 8);
    for (const QChar c : text) {
        // A backslash already in the text is not doubled, so the result is for showing and cannot
        // be turned back into the key.
        if (!needsEscape(c))
            shown.append(c);
        else if (c == QLatin1Char('\n'))
            shown.append(QLatin1String("\\n"));
        else if (c == QLatin1Char('\r'))
            shown.append(QLatin1String("\\r"));
        else if (c == QLatin1Char('\t'))
            shown.append(QLatin1String("\\t"));
        else
            shown.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
    }
    return shown;
}
