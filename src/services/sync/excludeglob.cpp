#include "services/sync/excludeglob.h"

#include <QChar>
#include <QVarLengthArray>
#include <algorithm>

namespace ExcludeGlob {
namespace {

constexpr char32_t kSlash = U'/';

// A code point of text at i, moving i past it: a pair of surrogates is one.
char32_t nextCodePoint(QStringView text, qsizetype &i)
{
    const QChar high = text.at(i++);
    if (high.isHighSurrogate() && i < text.size() && text.at(i).isLowSurrogate())
        return QChar::surrogateToUcs4(high, text.at(i++));
    return high.unicode();
}

char32_t folded(char32_t c)
{
    return QChar::toCaseFolded(c);
}

// "[...]" from just after the '[': the set and the position after its ']',
// or nothing when no ']' closes it (the '[' is then taken as it is).
std::optional<std::pair<CharSet, qsizetype>> parseSet(QStringView p, qsizetype i)
{
    CharSet set;
    if (i < p.size() && (p.at(i) == QLatin1Char('!') || p.at(i) == QLatin1Char('^'))) {
        set.negated = true;
        ++i;
    }
    bool first = true;
    while (i < p.size()) {
        // A ']' first in the set is one of its characters.
        if (p.at(i) == QLatin1Char(']') && !first)
            return std::pair(std::move(set), i + 1);
        first = false;
        if (p.at(i) == QLatin1Char('\\') && i + 1 < p.size())
            ++i;
        const char32_t lo = nextCodePoint(p, i);
        char32_t hi = lo;
        // "a-z"; a '-' last in the set is one of its characters.
        if (i + 1 < p.size() && p.at(i) == QLatin1Char('-') && p.at(i + 1) != QLatin1Char(']')) {
            ++i;
            if (p.at(i) == QLatin1Char('\\') && i + 1 < p.size())
                ++i;
            hi = nextCodePoint(p, i);
        }
        if (lo <= hi)
            set.ranges.emplace_back(lo, hi);
    }
    return std::nullopt;
}

// The marks around the pattern: '!' in front, '/' at either end, "**/" in
// front. False when nothing is left to match.
bool readMarks(Rule &rule, QStringView &p)
{
    if (p.startsWith(QLatin1Char('!'))) {
        rule.negated = true;
        p = p.mid(1);
    }
    while (p.endsWith(QLatin1Char('/')) && !p.endsWith(QLatin1String("\\/"))) {
        rule.folderOnly = true;
        p.chop(1);
    }
    while (p.startsWith(QLatin1Char('/'))) {
        rule.anchored = true;
        p = p.mid(1);
    }
    // "**/" in front says "at any depth", which is what a pattern without a
    // leading '/' means anyway; so "**/cache" is "cache", a name alone.
    while (p.startsWith(QLatin1String("**/"))) {
        rule.anchored = false;
        p = p.mid(3);
    }
    return !p.isEmpty();
}

// The pattern's steps into rule, its characters as written into literal.
// True when a match may cross folders.
bool readSteps(QStringView p, bool ignoreCase, Rule &rule, QString &literal)
{
    bool crossesFolders = false;
    qsizetype i = 0;
    while (i < p.size()) {
        const QChar ch = p.at(i);
        if (ch == QLatin1Char('*')) {
            const bool segmentStart = i == 0 || p.at(i - 1) == QLatin1Char('/');
            qsizetype run = 0;
            while (i < p.size() && p.at(i) == QLatin1Char('*')) {
                ++run;
                ++i;
            }
            if (run == 1) {
                rule.steps.push_back({Op::star});
            } else if (segmentStart && i < p.size() && p.at(i) == QLatin1Char('/')) {
                rule.steps.push_back({Op::anyFolders});
                rule.steps.push_back({Op::withinFolder});
                crossesFolders = true;
                ++i;
            } else {
                rule.steps.push_back({Op::globStar});
                crossesFolders = true;
            }
            continue;
        }
        if (ch == QLatin1Char('?')) {
            rule.steps.push_back({Op::anyOne});
            ++i;
            continue;
        }
        if (ch == QLatin1Char('[')) {
            if (auto parsed = parseSet(p, i + 1)) {
                rule.steps.push_back({Op::set, 0, qsizetype(rule.sets.size())});
                rule.sets.push_back(std::move(parsed->first));
                i = parsed->second;
                continue;
            }
        }
        if (ch == QLatin1Char('\\') && i + 1 < p.size())
            ++i;
        const qsizetype from = i;
        const char32_t c = nextCodePoint(p, i);
        literal += p.mid(from, i - from);
        if (c == kSlash)
            crossesFolders = true;
        rule.steps.push_back({Op::character, ignoreCase ? folded(c) : c});
    }
    return crossesFolders;
}

// What the matcher may skip, test first, or compare as plain text.
void settle(Rule &rule, const QString &literal, bool crossesFolders)
{
    for (qsizetype s = 0; s < qsizetype(rule.steps.size()); ++s) {
        const Op op = rule.steps[size_t(s)].op;
        if (op == Op::star || op == Op::globStar)
            rule.skips.emplace_back(s, s + 1);
        else if (op == Op::anyFolders)
            rule.skips.emplace_back(s, s + 2);
    }
    const auto bmpCharacter = [](const Step &step) -> std::optional<char32_t> {
        if (step.op == Op::character && step.c <= 0xFFFF && !QChar::isSurrogate(step.c))
            return step.c;
        return std::nullopt;
    };
    rule.first = bmpCharacter(rule.steps.front());
    rule.last = bmpCharacter(rule.steps.back());

    rule.nameOnly = !rule.anchored && !crossesFolders;
    if (rule.nameOnly) {
        const auto isCharacter = [](const Step &s) { return s.op == Op::character; };
        const auto allCharacters = [&](auto from, auto to) { return std::all_of(from, to, isCharacter); };
        const auto &steps = rule.steps;
        if (allCharacters(steps.begin(), steps.end())) {
            rule.shape = Rule::Shape::exact;
        } else if (steps.front().op == Op::star && allCharacters(steps.begin() + 1, steps.end())) {
            rule.shape = Rule::Shape::ending;
        } else if (steps.back().op == Op::star && allCharacters(steps.begin(), steps.end() - 1)) {
            rule.shape = Rule::Shape::beginning;
        }
        if (rule.shape != Rule::Shape::steps)
            rule.fixed = literal;
    }
}

bool inSet(const CharSet &set, char32_t c, bool ignoreCase)
{
    const auto has = [&](char32_t x) {
        for (const auto &[lo, hi] : set.ranges)
            if (x >= lo && x <= hi)
                return true;
        return false;
    };
    bool found = has(c);
    if (!found && ignoreCase)
        found = has(QChar::toLower(c)) || has(QChar::toUpper(c)) || has(folded(c));
    return found != set.negated;
}

// Which steps of a rule a match has reached: one bit a step, and one for
// the end. Patterns of up to 63 steps keep it in one word, without memory
// of its own.
class StepSet
{
public:
    explicit StepSet(qsizetype bits) : m_words((bits + 64) / 64) { clear(); }
    void clear() { std::fill(m_words.begin(), m_words.end(), quint64(0)); }
    void set(qsizetype bit) { m_words[bit / 64] |= quint64(1) << (bit % 64); }
    bool has(qsizetype bit) const { return (m_words[bit / 64] >> (bit % 64)) & 1; }
    bool isEmpty() const
    {
        return std::all_of(m_words.begin(), m_words.end(), [](quint64 w) { return w == 0; });
    }
    template <typename Each> void forEach(Each each) const
    {
        for (qsizetype w = 0; w < m_words.size(); ++w)
            for (quint64 bits = m_words[w]; bits != 0; bits &= bits - 1)
                each(w * 64 + qCountTrailingZeroBits(bits));
    }

private:
    QVarLengthArray<quint64, 1> m_words;
};

// The steps against the whole of text, as a set of the steps reached so far
// (the pattern read as an automaton): time in the length of text times the
// number of steps, whatever the stars, with no going back.
bool matchSteps(const Rule &rule, QStringView text, bool ignoreCase)
{
    const qsizetype n = qsizetype(rule.steps.size());
    // A first or last character the pattern demands rules out most texts
    // before any stepping.
    if (rule.first && (text.isEmpty() ||
                       (ignoreCase ? folded(text.front().unicode()) : text.front().unicode()) != *rule.first))
        return false;
    if (rule.last && (text.isEmpty() ||
                      (ignoreCase ? folded(text.back().unicode()) : text.back().unicode()) != *rule.last))
        return false;

    StepSet now(n + 1);
    StepSet next(n + 1);
    // What a set of reached steps reaches without reading: past the stars,
    // and from the start of a name past "**/". Each leads forward and they
    // are in order, so one pass is enough.
    const auto close = [&](StepSet &reached) {
        for (const auto &[from, to] : rule.skips)
            if (reached.has(from))
                reached.set(to);
    };
    now.set(0);
    close(now);
    qsizetype i = 0;
    while (i < text.size()) {
        const char32_t raw = nextCodePoint(text, i);
        const char32_t c = ignoreCase ? folded(raw) : raw;
        next.clear();
        now.forEach([&](qsizetype s) {
            if (s == n)
                return;
            const Step &step = rule.steps[size_t(s)];
            switch (step.op) {
            case Op::character:
                if (c == step.c)
                    next.set(s + 1);
                break;
            case Op::anyOne:
                if (c != kSlash)
                    next.set(s + 1);
                break;
            case Op::set:
                if (c != kSlash && inSet(rule.sets[size_t(step.set)], raw, ignoreCase))
                    next.set(s + 1);
                break;
            case Op::star:
                if (c != kSlash)
                    next.set(s);
                break;
            case Op::globStar:
                next.set(s);
                break;
            case Op::anyFolders:
                // A name begins (an empty one, "a//b", is passed over).
                next.set(c == kSlash ? s : s + 1);
                break;
            case Op::withinFolder:
                // A '/' ends the folder's name: another name begins.
                next.set(c == kSlash ? s - 1 : s);
                break;
            }
        });
        close(next);
        if (next.isEmpty())
            return false;
        std::swap(now, next);
    }
    return now.has(n);
}

bool matchesText(const Rule &rule, QStringView text, bool ignoreCase)
{
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    switch (rule.shape) {
    case Rule::Shape::exact:
        return text.compare(rule.fixed, cs) == 0;
    case Rule::Shape::ending:
        return text.endsWith(rule.fixed, cs);
    case Rule::Shape::beginning:
        return text.startsWith(rule.fixed, cs);
    case Rule::Shape::steps:
        break;
    }
    return matchSteps(rule, text, ignoreCase);
}

bool matchesEntry(const Rule &rule, QStringView path, bool isFolder, bool ignoreCase)
{
    if (rule.folderOnly && !isFolder)
        return false;
    if (rule.anchored)
        return matchesText(rule, path, ignoreCase);
    const qsizetype lastSlash = path.lastIndexOf(QLatin1Char('/'));
    if (rule.nameOnly)
        return matchesText(rule, path.mid(lastSlash + 1), ignoreCase);
    // Whole trailing segments at any depth: from the start, and from after
    // each '/'.
    if (matchesText(rule, path, ignoreCase))
        return true;
    for (qsizetype i = path.indexOf(QLatin1Char('/')); i >= 0; i = path.indexOf(QLatin1Char('/'), i + 1))
        if (matchesText(rule, path.mid(i + 1), ignoreCase))
            return true;
    return false;
}

} // namespace

std::optional<Rule> compile(const QString &line, bool ignoreCase)
{
    Rule rule;
    rule.text = line.trimmed();
    QStringView p(rule.text);
    if (p.isEmpty() || p.startsWith(QLatin1Char('#')))
        return std::nullopt;
    if (!readMarks(rule, p))
        return std::nullopt;
    QString literal; // the pattern's characters as written, for the text shapes
    const bool crossesFolders = readSteps(p, ignoreCase, rule, literal);
    settle(rule, literal, crossesFolders);
    return rule;
}

const Rule *lastMatching(const std::vector<Rule> &rules, QStringView path, bool isFolder, bool ignoreCase)
{
    for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
        if (matchesEntry(*rule, path, isFolder, ignoreCase))
            return &*rule;
    }
    return nullptr;
}

} // namespace ExcludeGlob
