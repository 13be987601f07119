// bench_exclude: what a task's exclude patterns cost per path. Decides
// every path of a 20,004-file tree (and the folders on its way) with the
// default list and a few patterns of the other kinds, and as a baseline in
// the same run matches the same names against the default list made into
// regular expressions once (QRegularExpression's wildcard conversion), the
// way a first implementation would. Prints nanoseconds per path and the
// ratio of the two; the best of several rounds counts.
//
//   bench_exclude [--files N] [--rounds N]

#include "services/sync/excludepatterns.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// Folders three deep, a few files a folder, some of them the lock and
// temporary files the defaults take out.
QStringList makePaths(int files)
{
    static const char *const kNames[] = {"report.docx",     "notes.txt", "photo.jpg",   "~$report.docx",
                                         "a.tmp",           "data.csv",  "slides.pptx", "Thumbs.db",
                                         ".report.txt.swp", "readme.md"};
    QStringList paths;
    paths.reserve(files);
    for (int i = 0; i < files; ++i) {
        const QString folder = QStringLiteral("项目%1/子目录%2/第%3层").arg(i % 40).arg(i % 13).arg(i % 5);
        paths << folder + QStringLiteral("/%1-").arg(i) + QString::fromUtf8(kNames[i % std::size(kNames)]);
    }
    return paths;
}

template <typename Decide> qint64 bestOf(int rounds, const QStringList &paths, Decide decide, int *excluded)
{
    qint64 best = std::numeric_limits<qint64>::max();
    for (int r = 0; r < rounds; ++r) {
        int count = 0;
        QElapsedTimer timer;
        timer.start();
        for (const QString &path : paths)
            count += decide(path) ? 1 : 0;
        best = std::min(best, timer.nsecsElapsed());
        *excluded = count;
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int files = 20004;
    int rounds = 7;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--files"))
            files = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = args.at(i + 1).toInt();
    }
    const QStringList paths = makePaths(files);

    const QStringList defaults = ExcludePatterns::defaults();
    const ExcludePatterns patterns(
        defaults + QStringList{QStringLiteral("/项目7/"), QStringLiteral("**/cache/"),
                               QStringLiteral("项目*/子目录1?/**/*.csv"), QStringLiteral("!keep.tmp")},
        ExcludePatterns::Case::sensitive);
    int excluded = 0;
    const qint64 ours = bestOf(
        rounds, paths, [&](const QString &path) { return patterns.excludes(path, false); }, &excluded);

    QList<QRegularExpression> expressions;
    for (const QString &pattern : defaults) {
        expressions << QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern));
        expressions.last().optimize();
    }
    int baselineExcluded = 0;
    const qint64 baseline = bestOf(
        rounds, paths,
        [&](const QString &path) {
            const QStringView name = QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            return std::any_of(expressions.cbegin(), expressions.cend(),
                               [&](const QRegularExpression &e) { return e.match(name).hasMatch(); });
        },
        &baselineExcluded);

    std::printf("bench_exclude: %d paths, best of %d rounds\n", files, rounds);
    std::printf(
        "  exclude patterns (%d lines, folders on the way asked too): %.1f ms, %.0f ns a path, %d excluded\n",
        int(defaults.size()) + 4, ours / 1e6, double(ours) / files, excluded);
    std::printf(
        "  baseline, the defaults as regular expressions on the name: %.1f ms, %.0f ns a path, %d excluded\n",
        baseline / 1e6, double(baseline) / files, baselineExcluded);
    std::printf("  ratio: %.2f of the baseline\n", double(ours) / double(baseline));
    return 0;
}
