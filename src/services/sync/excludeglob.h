#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <utility>
#include <vector>

// One exclude pattern compiled to the steps of a glob, and the matcher that
// walks them. ExcludePatterns keeps a list of these and decides with it.
namespace ExcludeGlob {

// One step of a compiled pattern. Literal runs are single characters here:
// patterns are short, and the matcher walks them one character of the
// path at a time.
enum class Op : quint8 {
    character, // this character
    anyOne,    // '?': one character, not '/'
    set,       // "[...]": one character of the set (or not of it), not '/'
    star,      // '*': any run of characters, none of them '/'
    globStar,  // '**': any run of characters, '/' included
    // "**/": nothing, or whole folders ("x/", "x/y/"). Two steps: one at
    // the start of a name, from where the rest of the pattern may go on at
    // once, and one within a folder's name, which only its '/' ends.
    anyFolders,
    withinFolder,
};

struct Step
{
    Op op = Op::character;
    char32_t c = 0;    // for character: folded when case is ignored
    qsizetype set = 0; // for set: its index among the rule's sets
};

struct CharSet
{
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
};

// One line, compiled.
struct Rule
{
    QString text; // the line as written (trimmed)
    bool negated = false;
    bool folderOnly = false;
    bool anchored = false;
    // No '/' and no "**": the pattern speaks of the last name alone.
    bool nameOnly = false;

    // Most patterns are a plain name, "*" and an ending, or a beginning and
    // "*": those are compared as text, without the stepwise matcher.
    enum class Shape { steps, exact, ending, beginning };
    Shape shape = Shape::steps;
    QString fixed;

    std::vector<Step> steps;
    std::vector<CharSet> sets;
    // The steps passed without reading (from, to), in order.
    std::vector<std::pair<qsizetype, qsizetype>> skips;
    // A character every match begins or ends with (folded where case is
    // ignored), when the pattern names one there; only of the BMP.
    std::optional<char32_t> first;
    std::optional<char32_t> last;
};

// The line compiled, or nothing when it says nothing (blank, a comment, or
// only marks such as a lone '/').
std::optional<Rule> compile(const QString &line, bool ignoreCase);

// The last of rules that matches the entry at path (no '/' at either end; a
// folder when isFolder), or null. One call for the whole list: a path is
// asked of every rule, often many times over a walk.
const Rule *lastMatching(const std::vector<Rule> &rules, QStringView path, bool isFolder, bool ignoreCase);

} // namespace ExcludeGlob
