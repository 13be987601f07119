// bench_storage: how long a save of the biggest stored data keeps the
// user-interface thread from serving its event loop. The store holds 500 logs
// of the largest size a run writes (the summary, a hundred error lines and
// the line that counts the rest) and 50 tasks whose last error is as long.
// Figures, each against a baseline measured in the same run:
//
//   stall      longest gap between ticks of a 1 ms timer while a log is
//              appended and while the task list is saved, against writing
//              the same file at once on the calling thread (what a store
//              that writes where it is called costs the window);
//   idle       the same timer on an idle loop.
//
// Usage: bench_storage [--rounds N]

#include "gapmonitor.h"
#include "memoryvault.h"
#include "services/storage/storageservice.h"
#include "taskwait.h"
#include "utils/ids.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

// A run's message at its largest: every one of 100 listed lines names a long
// path and the service's full refusal.
QString largestMessage(int n)
{
    QStringList lines{QStringLiteral("同步完成（有错误）: 上传 0, 下载 0, 跳过 0")};
    for (int i = 0; i < 100; ++i)
        lines << QStringLiteral(
                     "上传失败 "
                     "项目资料/2026年/第%1季度/客户往来/合同扫描件与附件/供应商报价单-%2-最终修订版.pdf: "
                     "HTTP 403 AccessDenied: You have no right to access this object because of "
                     "bucket acl.")
                     .arg(n % 4 + 1)
                     .arg(i, 5, 10, QLatin1Char('0'));
    lines << QStringLiteral("……另有 19900 个错误未列出");
    return lines.join(QLatin1Char('\n'));
}

SyncLog makeLog(int n)
{
    SyncLog log;
    log.id = newRecordId();
    log.taskId = newRecordId();
    log.taskName = QStringLiteral("备份任务 %1").arg(n);
    log.timestamp = LocalDateTime::now();
    log.level = LogLevel::Error;
    log.message = largestMessage(n);
    log.duration = std::chrono::microseconds(123456789);
    return log;
}

SyncTask makeTask(int n)
{
    SyncTask t;
    t.id = newRecordId();
    t.name = QStringLiteral("任务 %1").arg(n);
    t.accountId = newRecordId();
    t.bucketConfigId = newRecordId();
    t.localPath = QStringLiteral("/home/user/资料/%1").arg(n);
    t.remotePath = QStringLiteral("backup/%1").arg(n);
    t.syncDirection = SyncDirection::Bidirectional;
    t.intervalMinutes = 5;
    t.status = SyncStatus::Error;
    t.lastSyncAt = LocalDateTime::now();
    t.lastError = largestMessage(n);
    t.createdAt = LocalDateTime::now();
    return t;
}

// The longest event-loop gap while the operation runs, in milliseconds.
template <typename Op> double stallDuring(Op op)
{
    // A 1 ms timer: a stall shows within a millisecond of its length.
    GapMonitor monitor(1);
    monitor.start();
    waitForTask([&]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(30ms); // the monitor ticks before the save begins
        co_await op();
        co_await QCoro::sleepFor(30ms);
    }());
    return monitor.stopMs();
}

// What the window would wait for if the file were written where the save is
// called: the same content, encoded and synced to disk on this thread.
double synchronousWriteMs(const QString &path)
{
    QFile in(path);
    in.open(QIODevice::ReadOnly);
    const QJsonObject object = QJsonDocument::fromJson(in.readAll()).object();
    QElapsedTimer clock;
    clock.start();
    QSaveFile out(path + QStringLiteral(".copy"));
    out.open(QIODevice::WriteOnly);
    out.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    out.commit();
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Saves of each kind."),
                                          QStringLiteral("N"), QStringLiteral("10"));
    parser.addOption(roundsOption);
    parser.process(app);
    const int rounds = std::max(1, parser.value(roundsOption).toInt());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    MemoryVault vault;
    StorageService storage(&vault, path);
    waitForTask(storage.init());
    QList<SyncTask> tasks;
    for (int i = 0; i < 50; ++i)
        tasks << makeTask(i);
    waitForTask(storage.saveSyncTasks(tasks));
    for (int i = 0; i < StorageService::kMaxStoredLogs; ++i)
        waitForTask(storage.appendSyncLog(makeLog(i)));
    const double fileMiB = QFileInfo(path).size() / 1048576.0;

    double idle = 0;
    for (int i = 0; i < rounds; ++i)
        idle = std::max(idle, stallDuring([]() -> QCoro::Task<> { co_await QCoro::sleepFor(50ms); }));
    double append = 0, saveTasks = 0, synchronous = 0;
    for (int i = 0; i < rounds; ++i) {
        append = std::max(append, stallDuring([&]() { return storage.appendSyncLog(makeLog(1000 + i)); }));
        saveTasks = std::max(saveTasks, stallDuring([&]() { return storage.saveSyncTasks(tasks); }));
        synchronous = std::max(synchronous, synchronousWriteMs(path));
    }
    const double worst = std::max(append, saveTasks);

    std::printf("bench_storage: preference file of %.1f MiB (500 logs and 50 tasks of the largest size), "
                "worst of %d saves each\n",
                fileMiB, rounds);
    std::printf("  %-44s %8.1f ms\n", "longest stall, appending a log", append);
    std::printf("  %-44s %8.1f ms\n", "longest stall, saving the task list", saveTasks);
    std::printf("  %-44s %8.1f ms\n", "baseline: the same file written on this thread", synchronous);
    std::printf("  %-44s %8.1f ms\n", "baseline: idle event loop", idle);
    std::printf("  stall / synchronous write: %.2f    stall / idle loop: %.2f    aim: stall < 16 ms (%s)\n",
                worst / synchronous, worst / idle, worst < 16 ? "met" : "not met");
    return 0;
}
