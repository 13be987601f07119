// bench_scale: how the cost of a sync run grows with the folder. The same
// measurements on a folder of --base files and on one of --files files (20,000
// and 200,000 unless told), each with one 64 MiB file beside them, in one
// invocation; every figure of the big folder is printed as a ratio to the
// small one's:
//
//   no-op run      time per file of a run with everything equal and a warm
//                  digest cache, split into the scan (up to the listing) and
//                  the listing with the comparison after it; best of three;
//   first upload   time per file of the run that uploads the whole folder;
//   memory         growth of the process's peak resident memory (VmHWM)
//                  over its size before the run, per file, for the first
//                  upload and for the no-op runs;
//   event loop     longest gap between ticks of a 10 ms timer during the
//                  runs.
//
// The runs go through the sync holder, as the program makes them: its
// engine with its digest cache, its task list model attached and following
// every progress step. One holder, one engine and one server at a time; the
// previous size's are gone (and the allocator trimmed) before the next
// begins. The local server runs as a process of its own.
//
// Usage: bench_scale [--files N] [--base N] [--work DIR]

#include "benchsupport.h"
#include "benchtree.h"
#include "gapmonitor.h"
#include "loopbacknetwork.h"
#include "memoryvault.h"
#include "providers/syncprovider.h"
#include "providers/tasklistmodel.h"
#include "serverprocess.h"
#include "services/storage/storageservice.h"
#include "taskwait.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr int kSmallFileKib = 4; // small files of 1 to 4 KiB: the count matters here, not the bytes

// Starts a new peak: VmHWM falls back to the present resident size. What
// earlier work freed goes back to the system first, so that it neither
// hides the next run's growth nor counts as its own.
qint64 startPeak()
{
    malloc_trim(0);
    resetPeakMemory();
    return statusKib("VmRSS");
}

struct Run
{
    SyncLog log;
    double seconds = 0;
    double scanSeconds = 0;   // until the listing began
    qint64 scanGrowthKib = 0; // the peak's growth until then
    double gapMs = 0;
    double gapEndedAt = 0; // when the longest gap ended, in seconds from the start
    double gapBusyMs = 0;  // how much of it the event loop's thread ran
    qint64 growthKib = 0;  // peak resident memory over what it was before
};

// One run of the task through the holder, as a click on its run button
// makes it.
Run measuredRun(SyncProvider &sync, const QString &taskId)
{
    Run run;
    QElapsedTimer clock;
    qint64 baseKib = 0;
    const QMetaObject::Connection steps =
        QObject::connect(&sync, &SyncProvider::progressChanged, [&](const QString &id) {
            const std::optional<SyncProgress> progress = sync.progressOf(id);
            if (run.scanSeconds == 0 && progress && progress->phase != SyncProgress::Phase::Scanning) {
                run.scanSeconds = clock.nsecsElapsed() / 1e9;
                run.scanGrowthKib = statusKib("VmHWM") - baseKib;
            }
        });
    const QMetaObject::Connection ended =
        QObject::connect(&sync, &SyncProvider::runEnded, [&](const SyncLog &log) { run.log = log; });
    baseKib = startPeak();
    GapMonitor gaps;
    gaps.start();
    clock.start();
    waitForTask(sync.runSync(taskId));
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.gapMs = gaps.stopMs();
    run.gapEndedAt = gaps.longestEndedAt();
    run.gapBusyMs = gaps.longestBusyMs();
    run.growthKib = statusKib("VmHWM") - baseKib;
    QObject::disconnect(steps);
    QObject::disconnect(ended);
    return run;
}

struct SizeFigures
{
    int files = 0; // the small files and the big one
    Run firstUpload;
    Run noop;                 // the fastest warm no-op run
    qint64 noopGrowthKib = 0; // the largest growth of the warm no-op runs
    double noopGapMs = 0;
};

std::optional<SizeFigures> measureSize(const QString &work, int smallFiles)
{
    const std::optional<BenchTree> tree = makeBenchTree(work, smallFiles, 64, 1, kSmallFileKib);
    if (!tree) {
        std::fprintf(stderr, "bench_scale: cannot write the tree under %s\n", qPrintable(work));
        return std::nullopt;
    }
    SizeFigures figures;
    figures.files = int(tree->allFiles.size());

    ServerProcess server;
    if (!QDir().mkpath(work + QStringLiteral("/server")) ||
        !server.start(QStringLiteral(KELVANE_OSS_SERVER), work + QStringLiteral("/server"), kBenchBucket,
                      kBenchKeyId, kBenchSecret)) {
        std::fprintf(stderr, "bench_scale: cannot start %s\n", KELVANE_OSS_SERVER);
        return std::nullopt;
    }
    // The engine keeps its digest caches where the program would, here
    // under the benchmark's folder.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(work + QStringLiteral("/cache")));
    LoopbackNetwork network(server.port());
    MemoryVault vault;
    StorageService storage(&vault, work + QStringLiteral("/preferences.json"));
    waitForTask(storage.init());

    const AccountModel account = benchAccount();
    const BucketConfig bucket = benchBucket();

    {
        SyncProvider sync(&storage, &network);
        lookUpBenchRecords(sync);
        waitForTask(sync.init());
        const SyncTask task =
            sync.createNewTask(account.id, bucket.id, 0, tree->root, QStringLiteral("scale"),
                               QStringLiteral("scale/"), SyncDirection::Upload);
        waitForTask(sync.addTask(task));
        // The dashboard's list follows the run: every step asks the model
        // for the row's data, as a view bound to it would.
        TaskListModel *model = sync.taskModel();
        QObject::connect(model, &QAbstractItemModel::dataChanged, [model](const QModelIndex &from) {
            (void)model->data(from, TaskListModel::ProgressTextRole);
        });

        figures.firstUpload = measuredRun(sync, task.id);
        const QString uploaded = QStringLiteral("同步成功: 上传 %1, 下载 0, 跳过 0").arg(figures.files);
        if (figures.firstUpload.log.message != uploaded) {
            std::fprintf(stderr, "bench_scale: first upload: %s\n",
                         qPrintable(figures.firstUpload.log.message));
            return std::nullopt;
        }
        const QString equal = QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 %1").arg(figures.files);
        for (int attempt = 0; attempt < 3; ++attempt) {
            const Run run = measuredRun(sync, task.id);
            if (run.log.message != equal) {
                std::fprintf(stderr, "bench_scale: no-op run: %s\n", qPrintable(run.log.message));
                return std::nullopt;
            }
            std::printf("details: %d files, no-op run %d: %.2f s (scan %.2f s), growth %.1f MiB (%.1f MiB "
                        "by the scan's end), gap %.1f ms (%.1f ms busy) ending at %.2f s\n",
                        figures.files, attempt + 1, run.seconds, run.scanSeconds, run.growthKib / 1024.0,
                        run.scanGrowthKib / 1024.0, run.gapMs, run.gapBusyMs, run.gapEndedAt);
            if (attempt == 0 || run.seconds < figures.noop.seconds)
                figures.noop = run;
            figures.noopGrowthKib = std::max(figures.noopGrowthKib, run.growthKib);
            figures.noopGapMs = std::max(figures.noopGapMs, run.gapMs);
        }
        const Run &first = figures.firstUpload;
        std::printf("details: %d files, first upload: %.2f s (scan %.2f s), growth %.1f MiB (%.1f MiB by the "
                    "scan's end), gap %.1f ms (%.1f ms busy) ending at %.2f s\n",
                    figures.files, first.seconds, first.scanSeconds, first.growthKib / 1024.0,
                    first.scanGrowthKib / 1024.0, first.gapMs, first.gapBusyMs, first.gapEndedAt);
        waitForTask(sync.shutdown(std::chrono::seconds(5)));
    }
    waitForTask(storage.flush());
    return figures;
}

void printRow(const char *figure, double base, double big, const char *unit, const char *aim)
{
    std::printf("%-36s %12.2f %12.2f %-6s %8.2f  %s\n", figure, base, big, unit, big / base, aim);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kelvane scale benchmark"));
    parser.addHelpOption();
    const QCommandLineOption filesOption(QStringLiteral("files"),
                                         QStringLiteral("Small files of the big folder."),
                                         QStringLiteral("n"), QStringLiteral("200000"));
    const QCommandLineOption baseOption(QStringLiteral("base"),
                                        QStringLiteral("Small files of the baseline folder."),
                                        QStringLiteral("n"), QStringLiteral("20000"));
    const QCommandLineOption workOption(
        QStringLiteral("work"),
        QStringLiteral("Folder for the trees and the server's data (default: a temporary folder, removed "
                       "afterwards)."),
        QStringLiteral("dir"));
    parser.addOptions({filesOption, baseOption, workOption});
    parser.process(app);
    const int files = parser.value(filesOption).toInt();
    const int base = parser.value(baseOption).toInt();
    if (files <= 0 || base <= 0) {
        std::fprintf(stderr, "bench_scale: --files and --base must be positive\n");
        return 2;
    }

    std::unique_ptr<QTemporaryDir> ownWork;
    QString work = parser.value(workOption);
    if (work.isEmpty()) {
        ownWork = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kelvane-scale-XXXXXX"));
        work = ownWork->path();
    }
    double load = -1;
    if (QFile loadavg(QStringLiteral("/proc/loadavg")); loadavg.open(QIODevice::ReadOnly))
        load = loadavg.readAll().split(' ').first().toDouble();
    std::printf(
        "Kelvane scale benchmark: %d and %d files of 1 to %d KiB + one of 64 MiB, %d cores, load average "
        "%.2f\n",
        base, files, kSmallFileKib, QThread::idealThreadCount(), load);

    const std::optional<SizeFigures> small = measureSize(work + QStringLiteral("/base"), base);
    if (!small)
        return 1;
    QDir(work + QStringLiteral("/base")).removeRecursively();
    const std::optional<SizeFigures> big = measureSize(work + QStringLiteral("/big"), files);
    if (!big)
        return 1;

    const auto perFileUs = [](double seconds, int count) { return seconds * 1e6 / count; };
    const auto perFileBytes = [](qint64 kib, int count) { return kib * 1024.0 / count; };
    std::printf("\n%-36s %12s %12s %-6s %8s  %s\n", "figure", qPrintable(QString::number(small->files)),
                qPrintable(QString::number(big->files)), "unit", "ratio", "aim");
    printRow("no-op run, warm cache, per file", perFileUs(small->noop.seconds, small->files),
             perFileUs(big->noop.seconds, big->files), "us", "ratio <= 1.2");
    printRow("  scan, per file", perFileUs(small->noop.scanSeconds, small->files),
             perFileUs(big->noop.scanSeconds, big->files), "us", "ratio <= 1.2");
    printRow("  listing and comparison, per file",
             perFileUs(small->noop.seconds - small->noop.scanSeconds, small->files),
             perFileUs(big->noop.seconds - big->noop.scanSeconds, big->files), "us", "ratio <= 1.2");
    printRow("first upload, per file", perFileUs(small->firstUpload.seconds, small->files),
             perFileUs(big->firstUpload.seconds, big->files), "us", "");
    printRow("peak memory growth, no-op, per file", perFileBytes(small->noopGrowthKib, small->files),
             perFileBytes(big->noopGrowthKib, big->files), "B", "<= 1024 B");
    printRow("peak memory growth, first upload", perFileBytes(small->firstUpload.growthKib, small->files),
             perFileBytes(big->firstUpload.growthKib, big->files), "B", "<= 1024 B");
    printRow("longest event-loop gap, no-op runs", small->noopGapMs, big->noopGapMs, "ms", "<= 50 ms");
    printRow("longest event-loop gap, first upload", small->firstUpload.gapMs, big->firstUpload.gapMs, "ms",
             "<= 50 ms");
    return 0;
}
