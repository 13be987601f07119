// bench_multipart: uploads in parts through real sync runs against the local
// OSS-compatible server, run as a process of its own over loopback HTTP.
//
// 1. Speed: one file (1 GiB by default) uploaded by an upload run as a
//    single PutObject, then in parts, with the server holding each
//    connection to the same pace (20 MiB/s by default). Prints both speeds
//    and their ratio (parts / single PUT); the goal is at least 3.5.
// 2. Memory: a sparse 5.5 GB file (beyond what one PutObject holds)
//    uploaded in parts without a pace. Prints this process's peak resident
//    memory during that run (the peak is reset first); the goal is under
//    64 MiB.
//
//   bench_multipart [size in MiB, default 1024] [pace in MiB/s, default 20]
//                   [big file size in bytes, default 5500000000; 0 skips it]

#include "benchsupport.h"
#include "loopbacknetwork.h"
#include "serverprocess.h"
#include "services/sync/syncengine.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <limits>

namespace {
SyncTask task(const QString &folder, const QString &prefix, SyncDirection direction)
{
    SyncTask t;
    t.id = QStringLiteral("bench-task");
    t.name = QStringLiteral("bench");
    t.localPath = folder;
    t.remotePath = prefix;
    t.syncDirection = direction;
    return t;
}

// The machine's load, printed beside the figures: the server and the
// program share its cores with whatever else runs.
QByteArray loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray("unknown");
}

SyncLog runOnce(SyncEngine &engine, const SyncTask &t)
{
    return QCoro::waitFor(engine.runSync(benchAccount(), benchBucket(), {}, t));
}

bool succeeded(const SyncLog &log, int uploads)
{
    if (log.level == LogLevel::Success && log.filesUploaded == uploads)
        return true;
    std::fprintf(stderr, "run failed: %s\n", qPrintable(log.message));
    return false;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 sizeMiB = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const qint64 paceMiB = argc > 2 ? QByteArray(argv[2]).toLongLong() : 20;
    const qint64 bigSize = argc > 3 ? QByteArray(argv[3]).toLongLong() : 5'500'000'000LL;
    const qint64 size = sizeMiB << 20;

    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("folder"));
    QDir().mkpath(folder);
    {
        QFile f(folder + QStringLiteral("/video.bin"));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(16 << 20, Qt::Uninitialized);
        QRandomGenerator(42).fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        for (qint64 written = 0; written < size; written += block.size())
            f.write(block.constData(), std::min<qint64>(block.size(), size - written));
    }

    {
        ServerProcess server;
        if (!server.start(
                QStringLiteral(KELVANE_OSS_SERVER), work.filePath(QStringLiteral("server")), kBenchBucket,
                kBenchKeyId, kBenchSecret,
                {QStringLiteral("--connection-bytes-per-second"), QString::number(paceMiB << 20)})) {
            std::fprintf(stderr, "cannot start the server\n");
            return 1;
        }
        LoopbackNetwork network(server.port());
        SyncEngine engine(&network);
        engine.setDigestCacheFolder(work.filePath(QStringLiteral("cache")));
        // A download run scans the folder once: the timed runs find its
        // digests in the cache, and time the transfer.
        runOnce(engine, task(folder, QStringLiteral("warm/"), SyncDirection::Download));

        MultipartSettings single;
        single.threshold = std::numeric_limits<qint64>::max();
        engine.setMultipartSettings(single);
        QElapsedTimer clock;
        clock.start();
        if (!succeeded(runOnce(engine, task(folder, QStringLiteral("single/"), SyncDirection::Upload)), 1))
            return 1;
        const double singleSeconds = clock.nsecsElapsed() / 1e9;

        engine.setMultipartSettings(MultipartSettings());
        clock.restart();
        if (!succeeded(runOnce(engine, task(folder, QStringLiteral("parts/"), SyncDirection::Upload)), 1))
            return 1;
        const double partsSeconds = clock.nsecsElapsed() / 1e9;

        const double mib = double(size) / (1 << 20);
        std::printf("%lld MiB, each connection held to %lld MiB/s by the server\n", sizeMiB, paceMiB);
        std::printf("single PutObject:  %7.2f s  %7.1f MiB/s\n", singleSeconds, mib / singleSeconds);
        std::printf("in parts (8 MiB):  %7.2f s  %7.1f MiB/s\n", partsSeconds, mib / partsSeconds);
        std::printf("parts / single PUT speed ratio: %.2f (goal >= 3.5)\n", singleSeconds / partsSeconds);
        std::printf("load average: %s\n", loadAverage().constData());
    }
    QFile::remove(folder + QStringLiteral("/video.bin"));
    QDir(work.filePath(QStringLiteral("server"))).removeRecursively();
    if (bigSize <= 0)
        return 0;

    const QString bigFolder = work.filePath(QStringLiteral("big"));
    QDir().mkpath(bigFolder);
    {
        QFile f(bigFolder + QStringLiteral("/disk.img"));
        if (!f.open(QIODevice::WriteOnly) || !f.resize(bigSize)) {
            std::fprintf(stderr, "cannot make the sparse file\n");
            return 1;
        }
    }
    ServerProcess server;
    if (!server.start(QStringLiteral(KELVANE_OSS_SERVER), work.filePath(QStringLiteral("bigserver")),
                      kBenchBucket, kBenchKeyId, kBenchSecret)) {
        std::fprintf(stderr, "cannot start the server\n");
        return 1;
    }
    LoopbackNetwork network(server.port());
    SyncEngine engine(&network);
    engine.setDigestCacheFolder(work.filePath(QStringLiteral("bigcache")));
    runOnce(engine, task(bigFolder, QStringLiteral("warm/"), SyncDirection::Download));
    const qint64 before = statusKib("VmRSS");
    const bool reset = resetPeakMemory();
    QElapsedTimer clock;
    clock.start();
    const SyncLog log = runOnce(engine, task(bigFolder, QStringLiteral("big/"), SyncDirection::Upload));
    const double seconds = clock.nsecsElapsed() / 1e9;
    const qint64 peak = statusKib("VmHWM");
    if (!succeeded(log, 1))
        return 1;
    std::printf("%.2f GB sparse file in %lld parts: %.1f s, %.1f MiB/s\n", bigSize / 1e9,
                (bigSize + MultipartSettings().partSizeFor(bigSize) - 1) /
                    MultipartSettings().partSizeFor(bigSize),
                seconds, bigSize / 1048576.0 / seconds);
    std::printf("resident memory before the run: %.1f MiB; peak during it: %.1f MiB%s (goal < 64 MiB)\n",
                before / 1024.0, peak / 1024.0, reset ? "" : " (peak not reset: since start)");
    return 0;
}
