#include "excludepatterns.h"

#include "services/files/nativefs.h"
#include "services/sync/excludeglob.h"

#include <utility>

namespace {

// The path without the '/' at either end; a trailing one makes it a folder.
QStringView bare(QStringView path, bool &isFolder)
{
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
        isFolder = true;
    }
    while (path.startsWith(QLatin1Char('/')))
        path = path.mid(1);
    return path;
}

} // namespace

struct ExcludePatterns::Compiled
{
    std::vector<ExcludeGlob::Rule> rules;
    bool ignoreCase = false;
};

ExcludePatterns::Case ExcludePatterns::platformCase()
{
    return NativeFs::namesIgnoreCase() ? Case::insensitive : Case::sensitive;
}

ExcludePatterns::ExcludePatterns(const QStringList &lines, Case letterCase)
{
    auto compiled = std::make_shared<Compiled>();
    compiled->ignoreCase = letterCase == Case::insensitive;
    for (const QString &line : lines)
        if (std::optional<ExcludeGlob::Rule> rule = ExcludeGlob::compile(line, compiled->ignoreCase))
            compiled->rules.push_back(std::move(*rule));
    if (!compiled->rules.empty())
        m_compiled = std::move(compiled);
}

QStringList ExcludePatterns::defaults()
{
    return {
        QStringLiteral("~$*"),          // Microsoft Office's lock files
        QStringLiteral(".~lock.*#"),    // LibreOffice's lock files
        QStringLiteral("*.tmp"),        // temporary files of many programs
        QStringLiteral("*.part"),       // downloads under way (Firefox, others)
        QStringLiteral("*.crdownload"), // downloads under way (Chrome, Edge)
        QStringLiteral(".*.sw?"),       // Vim's swap files
        QStringLiteral("Thumbs.db"),    // Windows Explorer's thumbnails
        QStringLiteral("desktop.ini"),  // Windows Explorer's folder settings
        QStringLiteral(".DS_Store"),    // macOS Finder's folder settings
    };
}

QStringList ExcludePatterns::linesOf(const QString &text)
{
    QStringList lines;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const QStringView trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed.toString();
    }
    return lines;
}

bool ExcludePatterns::isEmpty() const
{
    return !m_compiled;
}

std::optional<QString> ExcludePatterns::ownExclusion(QStringView path, bool isFolder) const
{
    if (!m_compiled)
        return std::nullopt;
    path = bare(path, isFolder);
    if (path.isEmpty())
        return std::nullopt;
    // The last pattern that matches decides.
    const ExcludeGlob::Rule *rule =
        ExcludeGlob::lastMatching(m_compiled->rules, path, isFolder, m_compiled->ignoreCase);
    if (!rule || rule->negated)
        return std::nullopt;
    return rule->text;
}

std::optional<QString> ExcludePatterns::exclusion(QStringView path, bool isFolder) const
{
    if (!m_compiled)
        return std::nullopt;
    path = bare(path, isFolder);
    // Each folder on the way, from the top: one that is excluded takes
    // everything in it along.
    for (qsizetype i = path.indexOf(QLatin1Char('/')); i >= 0; i = path.indexOf(QLatin1Char('/'), i + 1)) {
        if (std::optional<QString> pattern = ownExclusion(path.left(i), true))
            return pattern;
    }
    return ownExclusion(path, isFolder);
}
