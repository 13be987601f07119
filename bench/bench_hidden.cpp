// bench_hidden: what the program holds with its window shown and hidden in
// the tray. The real window (holders, pages, tray host) with ten tasks of
// 1,000 small files each on 1-minute timers against the local OSS-compatible
// server, started as a process of its own: first shown for a while, then
// closed to the tray through the window host as the close button would,
// then shown again from the tray. Figures:
//
//   resident      VmRSS of the process at the end of the shown and of the
//                 hidden phase, with the highest sample of each (every 5 s);
//   show          time from the tray's "show" to the first frame the window
//                 swaps with its content, over several hide/show cycles
//                 (aim: under 0.5 s).
//
// --keep-graphics keeps the graphics and the scene graph of the hidden
// window as Qt does by default, so that what letting them go returns shows
// against the heap trim alone.
//
// Usage: bench_hidden [--tasks N] [--files N] [--shown-minutes M]
// [--hidden-minutes M] [--keep-graphics]; run it under a display (xvfb-run) so that the
// pages are really drawn; without one it draws offscreen.

#include "approot.h"
#include "benchsupport.h"
#include "hiddenwindow.h"
#include "loopbacknetwork.h"
#include "memoryvault.h"
#include "providers/accountprovider.h"
#include "providers/syncprovider.h"
#include "serverprocess.h"
#include "startup.h"
#include "taskwait.h"
#include "testhome.h"
#include "windowhost.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(KelvanePlugin)

using namespace std::chrono_literals;

namespace {

bool writeFiles(const QString &folder, int count, quint32 seed)
{
    QRandomGenerator random(seed);
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QStringLiteral("/f%1.bin").arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        QByteArray data(100 + int(random.bounded(4000)), Qt::Uninitialized);
        for (char &c : data)
            c = char(random.bounded(256));
        file.write(data);
    }
    return true;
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

double mib(qint64 kib)
{
    return kib / 1024.0;
}

struct Phase
{
    qint64 endKib = 0;
    qint64 highestKib = 0;
};

// Lets the program run for the given time, sampling its resident size.
Phase live(std::chrono::milliseconds span)
{
    Phase phase;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < span.count()) {
        waitForTask([]() -> QCoro::Task<> { co_await QCoro::sleepFor(5s); }());
        phase.highestKib = std::max(phase.highestKib, statusKib("VmRSS"));
    }
    phase.endKib = statusKib("VmRSS");
    phase.highestKib = std::max(phase.highestKib, phase.endKib);
    return phase;
}

// From the tray's "show" to the first frame swapped: the items are all
// there, so that frame is the window with its content.
double showToFirstFrameMs(WindowHost *host, QQuickWindow *window)
{
    QElapsedTimer clock;
    bool swapped = false;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    clock.start();
    host->onTrayMenuItemClick(QStringLiteral("show"));
    while (!swapped && clock.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QObject::disconnect(connection);
    return swapped ? clock.nsecsElapsed() / 1e6 : -1;
}

void hideToTray(WindowHost *host, HiddenWindow *hidden)
{
    const int before = hidden->releases();
    // The close dialog's answer "minimize" with a tray: hidden, as the close
    // button would do once the choice is stored.
    host->onCloseActionChosen(QStringLiteral("minimize"));
    QElapsedTimer clock;
    clock.start();
    while (hidden->releases() == before && clock.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption tasksOption(QStringLiteral("tasks"), QStringLiteral("Tasks on timers."),
                                         QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption filesOption(QStringLiteral("files"), QStringLiteral("Files of each task."),
                                         QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption shownOption(QStringLiteral("shown-minutes"),
                                         QStringLiteral("Minutes with the window shown."),
                                         QStringLiteral("M"), QStringLiteral("3"));
    const QCommandLineOption hiddenOption(QStringLiteral("hidden-minutes"),
                                          QStringLiteral("Minutes with the window hidden."),
                                          QStringLiteral("M"), QStringLiteral("10"));
    const QCommandLineOption keepOption(QStringLiteral("keep-graphics"),
                                        QStringLiteral("Keep the hidden window's graphics and scene graph."));
    parser.addOptions({tasksOption, filesOption, shownOption, hiddenOption, keepOption});
    parser.process(app);
    const int taskCount = std::max(1, parser.value(tasksOption).toInt());
    const int files = std::max(1, parser.value(filesOption).toInt());
    const double shownMinutes = std::max(0.1, parser.value(shownOption).toDouble());
    const double hiddenMinutes = std::max(0.1, parser.value(hiddenOption).toDouble());

    TestHome home; // a private profile: the user's own is never touched
    QTemporaryDir work;
    ServerProcess server;
    QDir().mkpath(work.filePath(QStringLiteral("server")));
    if (!server.start(QStringLiteral(KELVANE_OSS_SERVER), work.filePath(QStringLiteral("server")),
                      kBenchBucket, kBenchKeyId, kBenchSecret)) {
        std::fprintf(stderr, "bench_hidden: the local server did not start\n");
        return 1;
    }
    QStringList folders;
    for (int i = 0; i < taskCount; ++i) {
        folders << work.filePath(QStringLiteral("files/t%1").arg(i));
        if (!writeFiles(folders.last(), files, 20270103 + i)) {
            std::fprintf(stderr, "bench_hidden: could not write the files\n");
            return 1;
        }
    }

    LoopbackNetwork network(server.port());
    MemoryVault vault;
    Startup::prepareApplication();
    Startup startup(&vault, home.path() + QStringLiteral("/preferences.json"), &network);
    startup.setTrayAvailable(true);
    QQuickWindow *window = startup.start();
    AppRoot *root = startup.root();
    while (root->status() == AppRoot::Status::Loading)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QQuickItem *withTray = window ? findItem(window->contentItem(), QStringLiteral("appWithTray")) : nullptr;
    auto *host =
        withTray ? qobject_cast<WindowHost *>(withTray->property("host").value<QObject *>()) : nullptr;
    if (!host || root->status() != AppRoot::Status::Ready) {
        std::fprintf(stderr, "bench_hidden: the program did not start\n");
        return 1;
    }
    host->setTrayAvailable(true);
    if (parser.isSet(keepOption)) {
        window->setPersistentGraphics(true);
        window->setPersistentSceneGraph(true);
    }
    const qint64 startKib = statusKib("VmRSS");

    AccountProvider *accounts = root->accountProvider();
    const AccountModel account =
        accounts->createNewAccount(kBenchKeyId, kBenchSecret, QStringLiteral("bench"));
    waitForTask(accounts->addAccount(account));
    const BucketConfig bucket = accounts->createNewBucketConfig(
        account.id, QStringLiteral("bench"), kBenchBucket, QStringLiteral("oss-cn-hangzhou.aliyuncs.com"),
        QStringLiteral("cn-hangzhou"));
    waitForTask(accounts->addBucketConfig(bucket));
    SyncProvider *sync = root->syncProvider();
    for (int i = 0; i < taskCount; ++i)
        waitForTask(sync->addTask(sync->createNewTask(account.id, bucket.id, 1, folders.at(i),
                                                      QStringLiteral("定时 %1").arg(i + 1),
                                                      QStringLiteral("t%1").arg(i), SyncDirection::Upload)));

    const Phase shown = live(std::chrono::milliseconds(qint64(shownMinutes * 60'000)));
    hideToTray(host, startup.hiddenWindow());
    const qint64 justHiddenKib = statusKib("VmRSS");
    const qint64 justHiddenFileKib = statusKib("RssFile");
    const Phase hidden = live(std::chrono::milliseconds(qint64(hiddenMinutes * 60'000)));

    QList<double> shows{showToFirstFrameMs(host, window)};
    const qint64 shownAgainKib = statusKib("VmRSS");
    for (int i = 0; i < 4; ++i) {
        waitForTask([]() -> QCoro::Task<> { co_await QCoro::sleepFor(1s); }());
        hideToTray(host, startup.hiddenWindow());
        waitForTask([]() -> QCoro::Task<> { co_await QCoro::sleepFor(1s); }());
        shows << showToFirstFrameMs(host, window);
    }
    const double slowest = *std::max_element(shows.begin(), shows.end());
    const bool missed = std::find(shows.begin(), shows.end(), -1.0) != shows.end();

    std::printf("bench_hidden: %d tasks of %d files on 1-minute timers, window %s (%s), %d cores, %s\n",
                taskCount, files,
                qgetenv("QT_QPA_PLATFORM") == "offscreen" ? "drawn offscreen" : "on a display",
                qPrintable(QGuiApplication::platformName()), QThread::idealThreadCount(),
                parser.isSet(keepOption) ? "hidden window keeps its graphics" : "hidden window lets go");
    std::printf("  resident after loading, window shown: %.1f MiB\n", mib(startKib));
    std::printf("  shown for %.1f min with the tasks: %.1f MiB at the end, highest %.1f MiB\n", shownMinutes,
                mib(shown.endKib), mib(shown.highestKib));
    std::printf(
        "  hidden in the tray: %.1f MiB at once; after %.1f min %.1f MiB, highest %.1f MiB   aim <= 100 MiB "
        "(%s)\n",
        mib(justHiddenKib), hiddenMinutes, mib(hidden.endKib), mib(hidden.highestKib),
        hidden.highestKib <= 100 * 1024 ? "met" : "not met");
    std::printf("  of which file pages (fonts, libraries) at once: %.1f MiB, after %.1f min: %.1f MiB\n",
                mib(justHiddenFileKib), hiddenMinutes, mib(statusKib("RssFile")));
    std::printf("  shown again: %.1f MiB\n", mib(shownAgainKib));
    QStringList each;
    for (double ms : shows)
        each << QString::number(ms, 'f', 0);
    std::printf("  tray click to the first frame: %s ms, slowest %.0f ms   aim < 500 ms (%s)\n",
                qPrintable(each.join(QStringLiteral(", "))), slowest,
                !missed && slowest < 500 ? "met" : "not met");
    return 0;
}
