/*
 * Turns object keys into local paths and back under the rules of one platform, selected by the
 * single flag m_windows, and decides which keys must not be downloaded. The conversions work on
 * text alone and refuse nothing: a ".." passes through toLocalRelativePath on POSIX and vanishes
 * on Windows. A caller therefore has to ask downloadRefusal, which judges the raw key, before it
 * writes to a path built with toLocalRelativePath and joinLocal.
 */
#include "pathrules.h"

#include <QDir>
#include <QStringList>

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
    // Each character has to be a dot or a space: ".. ." has 3 dots and 1 space in 4 characters and
    // climbs, while "..a" has 2 dots in 3 characters and is an ordinary name.
    return dots >= 2 && dots + segment.count(QLatin1Char(' ')) == segment.size();
}

// Names that Windows opens as devices in any folder, with or without an
// extension: a "file" CON or nul.txt is not a file inside the folder.
bool isWindowsDeviceName(const QString &segment)
{
    // Just the part before the first dot counts, without outer spaces and in upper case, so "nul
    // .tar.gz" gives NUL.
    QString base = segment.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL")};
    if (fixed.contains(base))
        return true;
    // "com1.log" gives COM1 and matches; COM0 and the five-character COM10 do not.
    if (base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))))
        return base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9');
    return false;
}

// A segment of one dot names the folder it stands in: such a key's target is
// another key's file. Windows also drops trailing dots and spaces there.
bool staysPut(const QString &segment, bool windows)
{
    if (segment == QLatin1String("."))
        return true;
    if (!windows)
        return false;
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
    return c == QLatin1Char('/') || (m_windows && c == QLatin1Char('\\'));
}

QString PathRules::toLocalRelativePath(const QString &relativeKey) const
{
    QStringList segments;
    QString segment;
    // Ends the current segment. On Windows one of nothing but dots and spaces is chopped to
    // nothing and then left out like an empty one: "a//b. /c" becomes a\b\c there.
    const auto flush = [&] {
        if (m_windows) {
            while (!segment.isEmpty() &&
                   (segment.back() == QLatin1Char('.') || segment.back() == QLatin1Char(' ')))
                segment.chop(1);
        }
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
    // The last segment has no separator after it, so the loop has not flushed it.
    flush();
    return segments.join(separator());
}

// With ignoresCase, "Docs/A.txt" and "docs//a.txt" give the same result and so count as one file.
QString PathRules::localFileKey(const QString &relativeKey, bool ignoresCase) const
{
    const QString path = toLocalRelativePath(relativeKey);
    return ignoresCase ? path.toCaseFolded() : path;
}

QString PathRules::toRelativeKey(const QString &localRelativePath) const
{
    // Elsewhere a backslash is an ordinary character of a file name and has to survive in the key.
    if (!m_windows)
        return localRelativePath;
    QString key = localRelativePath;
    return key.replace(separator(), QLatin1Char('/'));
}

QString PathRules::joinLocal(const QString &folder, const QString &localRelativePath) const
{
    if (folder.isEmpty())
        return localRelativePath;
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
    if (m_windows && relativeKey.size() >= 2 && relativeKey.at(1) == QLatin1Char(':') &&
        relativeKey.at(0).isLetter() && relativeKey.at(0).unicode() < 128)
        return QStringLiteral("Refused: the key begins with a drive letter, so ") + outside;
    if (!relativeKey.isEmpty() && isSeparator(relativeKey.front()))
        return QStringLiteral("Refused: the key begins with a path separator, so ") + outside;

    QStringList segments{QString()};
    for (const QChar c : relativeKey) {
        if (isSeparator(c))
            segments.append(QString());
        else
            segments.last().append(c);
    }
    // The segments are tested untrimmed, since trimming as toLocalRelativePath does on Windows
    // would hide the dots. Empty ones, as in a//b or after a final separator, pass all the tests.
    for (const QString &segment : std::as_const(segments)) {
        if (climbsUp(segment, m_windows))
            return QStringLiteral("Refused: the key has a \"..\" segment, so ") + outside;
        if (staysPut(segment, m_windows))
            return QStringLiteral("Refused: the key has a \".\" segment, so its local target would be the "
                                  "file of another key");
        if (m_windows && isWindowsDeviceName(segment))
            return QStringLiteral(
                       "Refused: the key names the Windows device %1, which lies outside the local folder")
                .arg(segment);
    }
    return std::nullopt;
}
