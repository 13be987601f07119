// bench_ui: how the window copes with a big run. The real program (window,
// holders, pages) uploads 20,000 small files to the local OSS-compatible
// server, started as a process of its own, once with the dashboard shown and
// once with the task list shown. Figures, each against a baseline measured
// in the same run:
//
//   stall          longest gap between ticks of a 10 ms timer on the
//                  window's event loop during the run, against the same
//                  timer on the idle window (aim: under 50 ms);
//   rows per step  rows of the task model changed per progress step (each
//                  file started is a step), against the one row a step is
//                  about; other rows changed and rows inserted, removed or
//                  reset are counted too;
//   preview        longest event-loop gap while the file preview lists a
//                  folder of 100,000 files, against the idle window, with
//                  the time the listing took.
//
// Usage: bench_ui [--files N] [--preview-files N]; run it under a display
// (xvfb-run) so that the pages are really drawn; without one it draws
// offscreen.

#include "approot.h"
#include "gapmonitor.h"
#include "loopbacknetwork.h"
#include "memoryvault.h"
#include "providers/accountprovider.h"
#include "providers/syncprovider.h"
#include "serverprocess.h"
#include "startup.h"
#include "taskwait.h"
#include "testhome.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(KelvanePlugin)

using namespace std::chrono_literals;

namespace {

const QString kBucket = QStringLiteral("bench-bucket");
const QString kKeyId = QStringLiteral("LTAIbenchkey");
const QString kSecret = QStringLiteral("bench-secret");

// Small files, each well under one request-body piece of Qt's client, so the
// run measures the window and not the loopback's delayed ACKs.
bool writeFiles(const QString &folder, int count)
{
    QRandomGenerator random(20261215);
    for (int i = 0; i < count; ++i) {
        const QString dir = folder + QStringLiteral("/d%1").arg(i / 100, 3, 10, QLatin1Char('0'));
        if (i % 100 == 0 && !QDir().mkpath(dir))
            return false;
        QFile file(dir + QStringLiteral("/f%1.bin").arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        QByteArray data(100 + int(random.bounded(4000)), Qt::Uninitialized);
        for (char &c : data)
            c = char(random.bounded(256));
        file.write(data);
    }
    return true;
}

struct RunFigures
{
    double seconds = 0;
    double longestGapMs = 0;
    double longestGapEndedAt = 0;
    double firstTransferAt = 0;
    int steps = 0;
    int progressRows = 0; // rows whose progress changed
    int otherRows = 0;    // rows changed in other ways during progress steps
    int structural = 0;   // inserts, removals, resets
    QString message;
};

RunFigures measureRun(SyncProvider *sync, const QString &taskId)
{
    TaskListModel *model = sync->taskModel();
    RunFigures f;
    const int row = model->indexOf(taskId);
    QElapsedTimer clock;
    QMetaObject::Connection onStep = QObject::connect(sync, &SyncProvider::progressChanged, [&] {
        const auto p = sync->progressOf(taskId);
        if (!p)
            return;
        ++f.steps;
        if (f.firstTransferAt == 0 && p->phase == SyncProgress::Phase::Uploading)
            f.firstTransferAt = clock.nsecsElapsed() / 1e9;
    });
    QMetaObject::Connection onData = QObject::connect(
        model, &QAbstractItemModel::dataChanged,
        [&](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
            const int rows = to.row() - from.row() + 1;
            if (roles.contains(TaskListModel::ProgressTextRole) && from.row() == row && rows == 1)
                ++f.progressRows;
            else if (roles.contains(TaskListModel::ProgressTextRole))
                f.otherRows += rows;
        });
    QList<QMetaObject::Connection> structure;
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        structure << QObject::connect(model, signal, [&] { ++f.structural; });
    structure << QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++f.structural; });

    GapMonitor gaps;
    gaps.start();
    clock.start();
    waitForTask(sync->runSync(taskId));
    f.seconds = clock.nsecsElapsed() / 1e9;
    f.longestGapMs = gaps.stopMs();
    f.longestGapEndedAt = gaps.longestEndedAt();
    QObject::disconnect(onStep);
    QObject::disconnect(onData);
    for (const auto &c : structure)
        QObject::disconnect(c);
    f.message = sync->logs().first().message.section(QLatin1Char('\n'), 0, 0);
    return f;
}

double idleGap(int ms)
{
    GapMonitor gaps;
    gaps.start();
    waitForTask([ms]() -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); }());
    return gaps.stopMs();
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption filesOption(QStringLiteral("files"), QStringLiteral("Files to upload."),
                                         QStringLiteral("N"), QStringLiteral("20000"));
    parser.addOption(filesOption);
    const QCommandLineOption previewOption(QStringLiteral("preview-files"),
                                           QStringLiteral("Files of the folder the preview lists."),
                                           QStringLiteral("N"), QStringLiteral("100000"));
    parser.addOption(previewOption);
    parser.process(app);
    const int files = std::max(1, parser.value(filesOption).toInt());
    const int previewFiles = std::max(1, parser.value(previewOption).toInt());

    TestHome home; // a private profile: the user's own is never touched
    QTemporaryDir work;
    ServerProcess server;
    QDir().mkpath(work.filePath(QStringLiteral("server")));
    if (!server.start(QStringLiteral(KELVANE_OSS_SERVER), work.filePath(QStringLiteral("server")), kBucket,
                      kKeyId, kSecret)) {
        std::fprintf(stderr, "bench_ui: the local server did not start\n");
        return 1;
    }
    const QString folder = work.filePath(QStringLiteral("files"));
    if (!writeFiles(folder, files)) {
        std::fprintf(stderr, "bench_ui: could not write the files\n");
        return 1;
    }

    LoopbackNetwork network(server.port());
    MemoryVault vault;
    Startup::prepareApplication();
    Startup startup(&vault, home.path() + QStringLiteral("/preferences.json"), &network);
    QQuickWindow *window = startup.start();
    AppRoot *root = startup.root();
    while (root->status() == AppRoot::Status::Loading)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!window || root->status() != AppRoot::Status::Ready) {
        std::fprintf(stderr, "bench_ui: the program did not start\n");
        return 1;
    }

    AccountProvider *accounts = root->accountProvider();
    const AccountModel account = accounts->createNewAccount(kKeyId, kSecret, QStringLiteral("bench"));
    waitForTask(accounts->addAccount(account));
    const BucketConfig bucket = accounts->createNewBucketConfig(
        account.id, QStringLiteral("bench"), kBucket, QStringLiteral("oss-cn-hangzhou.aliyuncs.com"),
        QStringLiteral("cn-hangzhou"));
    waitForTask(accounts->addBucketConfig(bucket));
    SyncProvider *sync = root->syncProvider();
    QStringList taskIds;
    for (const QString &prefix : {QStringLiteral("home"), QStringLiteral("list")}) {
        const SyncTask task =
            sync->createNewTask(account.id, bucket.id, 0, folder, prefix, prefix, SyncDirection::Upload);
        waitForTask(sync->addTask(task));
        taskIds << task.id;
    }
    // A few more cards, as a user would have.
    for (int i = 0; i < 8; ++i)
        waitForTask(sync->addTask(sync->createNewTask(account.id, bucket.id, 60, folder,
                                                      QStringLiteral("other %1").arg(i),
                                                      QStringLiteral("other"), SyncDirection::Upload)));

    const double idle = idleGap(1000);
    const RunFigures onHome = measureRun(sync, taskIds.at(0));
    // The task list: clicked in the side navigation as a user would.
    QQuickItem *navItem = findItem(window->contentItem(), QStringLiteral("navItem2"));
    if (navItem)
        QMetaObject::invokeMethod(navItem, "clicked");
    waitForTask([]() -> QCoro::Task<> { co_await QCoro::sleepFor(300ms); }());
    const RunFigures onList = measureRun(sync, taskIds.at(1));

    // The file preview lists a folder of many files.
    const QString wide = work.filePath(QStringLiteral("wide"));
    QDir().mkpath(wide);
    for (int i = 0; i < previewFiles; ++i) {
        QFile f(wide + QStringLiteral("/entry-%1.txt").arg(i, 6, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
    }
    const SyncTask wideTask = sync->createNewTask(account.id, bucket.id, 0, wide, QStringLiteral("wide"),
                                                  QStringLiteral("wide"), SyncDirection::Upload);
    waitForTask(sync->addTask(wideTask));
    if (QQuickItem *previewNav = findItem(window->contentItem(), QStringLiteral("navItem4")))
        QMetaObject::invokeMethod(previewNav, "clicked");
    waitForTask([]() -> QCoro::Task<> { co_await QCoro::sleepFor(500ms); }());
    QQuickItem *preview = findItem(window->contentItem(), QStringLiteral("filePreviewScreen"));
    QObject *listing = preview ? preview->findChild<QObject *>(QStringLiteral("folderListing")) : nullptr;
    if (!listing)
        std::fprintf(stderr, "bench_ui: the file preview page was not found\n");
    double previewGap = 0, previewSeconds = 0;
    int listed = 0;
    if (listing && preview) {
        GapMonitor gaps;
        QElapsedTimer clock;
        gaps.start();
        clock.start();
        QMetaObject::invokeMethod(preview, "_selectTask", Q_ARG(QVariant, wideTask.id),
                                  Q_ARG(QVariant, wide));
        do {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        } while (listing->property("loading").toBool() && clock.elapsed() < 120'000);
        previewSeconds = clock.nsecsElapsed() / 1e9;
        waitForTask([]() -> QCoro::Task<> { co_await QCoro::sleepFor(300ms); }()); // the list drawn
        previewGap = gaps.stopMs();
        listed = listing->property("count").toInt();
    }

    std::printf("bench_ui: %d files uploaded by the program with its window %s (%s)\n", files,
                qgetenv("QT_QPA_PLATFORM") == "offscreen" ? "drawn offscreen" : "on a display",
                qPrintable(QGuiApplication::platformName()));
    std::printf("  idle window, longest event-loop gap: %.1f ms\n", idle);
    for (const auto &[page, f] : {std::pair{"dashboard", onHome}, std::pair{"task list", onList}}) {
        std::printf("  %-9s shown: %.1f s, %s\n", page, f.seconds, qPrintable(f.message));
        std::printf(
            "    longest event-loop gap %.1f ms = %.2f x idle   aim < 50 ms (%s); it ended %.2f s into "
            "the run, the first upload began at %.2f s\n",
            f.longestGapMs, f.longestGapMs / idle, f.longestGapMs < 50 ? "met" : "not met",
            f.longestGapEndedAt, f.firstTransferAt);
        std::printf(
            "    rows changed per progress step %.2f (%d steps, %d rows of the running task, %d rows of "
            "others, %d inserts/removals/resets)   aim 1\n",
            f.steps ? double(f.progressRows + f.otherRows) / f.steps : 0.0, f.steps, f.progressRows,
            f.otherRows, f.structural);
    }
    std::printf(
        "  file preview of a folder of %d files: listed %d in %.2f s; longest event-loop gap %.1f ms = "
        "%.2f x idle   aim < 50 ms (%s)\n",
        previewFiles, listed, previewSeconds, previewGap, previewGap / idle,
        previewGap < 50 ? "met" : "not met");
    return 0;
}
