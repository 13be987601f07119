#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>

// A task's exclude patterns, compiled once, and the decision for one path
// relative to the task's folder (or one key relative to its prefix), with
// '/' between segments on every system.
//
// One pattern a line, in the glob style rclone, Syncthing and gitignore
// share: '*' is any run of characters within a name, '**' any run across
// folders ("a/**/b" also matches "a/b"), '?' one character, "[...]" one of
// a set (ranges like a-z, '!' or '^' first for "none of these"), and '\'
// takes the next character as it is. A leading '/' anchors the pattern at
// the task's folder; without it the pattern matches whole trailing
// segments at any depth (so "b.txt" matches "a/b.txt", and "a/*.txt"
// matches "x/a/b.txt"). A trailing '/' matches folders only. A leading '!'
// takes back what an earlier pattern excluded: of all the patterns that
// match an entry, the last decides. Blank lines and lines beginning with
// '#' say nothing. Whatever lies below an excluded folder is excluded with
// it and is not looked at: no '!' can take it back.
class ExcludePatterns
{
public:
    enum class Case { sensitive, insensitive };
    // Case-sensitive where the platform's names are (Linux), not on Windows.
    static Case platformCase();

    // Excludes nothing.
    ExcludePatterns() = default;
    explicit ExcludePatterns(const QStringList &lines, Case letterCase = platformCase());

    // What a new task starts with: the lock and temporary files that office
    // programs, browsers, editors and file managers leave beside the user's.
    static QStringList defaults();
    // The patterns of a text typed one a line: each line trimmed, blank lines
    // left out.
    static QStringList linesOf(const QString &text);

    bool isEmpty() const;

    // The pattern, as written, that excludes the entry at path (a file, or a
    // folder when isFolder; a trailing '/' also makes it one), or nothing
    // when it is synced. An entry below an excluded folder is excluded by
    // the folder's pattern.
    std::optional<QString> exclusion(QStringView path, bool isFolder) const;
    bool excludes(QStringView path, bool isFolder) const { return exclusion(path, isFolder).has_value(); }

    // The same for an entry whose folders have been looked at already and
    // are not excluded, as in a walk that does not enter excluded folders:
    // only the entry's own patterns are asked.
    std::optional<QString> ownExclusion(QStringView path, bool isFolder) const;

private:
    struct Compiled;

    // Shared, never changed once made: copies are cheap and may be asked on
    // any thread at once.
    std::shared_ptr<const Compiled> m_compiled;
};
