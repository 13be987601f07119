// bench_sync: how fast, how smoothly and how lightly sync runs go over a big
// folder, against the local OSS-compatible server started as a separate
// process on loopback HTTP. Every figure is printed as a ratio to a baseline
// measured in the same run, on the same files:
//
//   no-op run      wall time of a run with everything equal, against md5sum
//                  reading the same files one after another: without a
//                  digest cache (every file read, as before there was one),
//                  with a warm cache, and right after ten files were saved
//                  again with the same bytes;
//   first upload   files per second of the first upload run of the small
//                  files, against a bare loop of uploadFile calls for the same
//                  files over the same kept-alive connection;
//   far upload     the same first upload to a server that answers every
//                  request 30 ms late, with the engine's transfers in flight,
//                  against one transfer at a time over a sample of the files;
//   event loop     longest gap between ticks of a 10 ms timer during the
//                  no-op runs, against the same timer on an idle loop;
//   memory         peak resident memory (VmHWM) during the runs, against the
//                  process's resident memory before them;
//   MD5            QCryptographicHash against OpenSSL's MD5 on the same bytes;
//   CRC-64         what the CRC-64 taken beside the MD5 costs a scan: the two
//                  in one pass over the scan's chunks, against the MD5 alone
//                  (the no-op runs without a cache above pay it in full).
//
// Usage: bench_sync [--files N] [--big-mib M] [--big-count K] [--latency-ms L]
//                   [--latency-sample S] [--work DIR]
// The defaults are the full benchmark (20,000 files of 1 to 64 KiB, four
// files of 256 MiB, 30 ms and a sample of 2,000); "--files 2000 --big-mib 32
// --latency-sample 500" is a quick run.

#include "benchsupport.h"
#include "benchtree.h"
#include "gapmonitor.h"
#include "loopbacknetwork.h"
#include "serverprocess.h"
#include "services/files/crc64digest.h"
#include "services/files/md5digest.h"
#include "services/oss/ossservice.h"
#include "services/sync/syncengine.h"
#include "utils/ids.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#if KELVANE_BENCH_OPENSSL
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

struct Options
{
    int files = 20'000;
    int bigMib = 256;
    int bigCount = 4;
    int latencyMs = 30;
    int latencySample = 2'000;
    QString work;
};

double mib(qint64 kib)
{
    return kib / 1024.0;
}

SyncTask benchTask(const QString &folder, const QString &prefix)
{
    SyncTask task;
    task.id = newRecordId();
    task.name = QStringLiteral("bench");
    task.localPath = folder;
    task.remotePath = prefix;
    task.syncDirection = SyncDirection::Upload;
    return task;
}

struct Timed
{
    SyncLog log;
    double seconds = 0;
    double longestGapMs = 0;
    double longestGapEndedAt = 0;
    double scanEndedAt = 0;    // when the listing began
    double listingEndedAt = 0; // when the first transfer began, if any
};

Timed timedRun(SyncEngine &engine, const SyncTask &task)
{
    GapMonitor gaps;
    QElapsedTimer clock;
    Timed result;
    const auto onProgress = [&](SyncProgress progress) {
        if (progress.phase == SyncProgress::Phase::Listing)
            result.scanEndedAt = clock.nsecsElapsed() / 1e9;
        else if (result.listingEndedAt == 0 && progress.phase != SyncProgress::Phase::Scanning)
            result.listingEndedAt = clock.nsecsElapsed() / 1e9;
    };
    gaps.start();
    clock.start();
    result.log = QCoro::waitFor(engine.runSync(benchAccount(), benchBucket(), onProgress, task));
    result.seconds = clock.nsecsElapsed() / 1e9;
    result.longestGapMs = gaps.stopMs();
    result.longestGapEndedAt = gaps.longestEndedAt();
    return result;
}

void printPhases(const char *name, const Timed &run)
{
    std::printf("details: %s: %.2f s; scan ended at %.2f s, listing at %.2f s; longest gap %.1f ms, ended at "
                "%.2f s\n",
                name, run.seconds, run.scanEndedAt, run.listingEndedAt > 0 ? run.listingEndedAt : run.seconds,
                run.longestGapMs, run.longestGapEndedAt);
}

QCoro::Task<double> bareUploadLoop(QNetworkAccessManager *network, BenchTree tree)
{
    OssService oss(benchAccount(), benchBucket(), network);
    QElapsedTimer clock;
    clock.start();
    for (const QString &relative : std::as_const(tree.smallFiles))
        co_await oss.uploadFile(tree.smallRoot + QLatin1Char('/') + relative,
                                QStringLiteral("bare/") + relative);
    co_return clock.nsecsElapsed() / 1e9;
}

// md5sum over every file, one after another, as a user would check a folder.
double md5sumSeconds(const QStringList &files)
{
    QProcess process;
    process.setProgram(QStringLiteral("xargs"));
    process.setArguments({QStringLiteral("-0"), QStringLiteral("md5sum")});
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start();
    if (!process.waitForStarted())
        return -1;
    for (const QString &file : files) {
        process.write(QFile::encodeName(file));
        process.write("", 1);
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

// Bytes per second of Qt's and of OpenSSL's MD5 over the same buffer; 0 for
// OpenSSL when the build has none.
std::pair<double, double> md5Throughputs()
{
    QByteArray buffer(16 << 20, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(buffer.data()), buffer.size() / 4);
    const int rounds = 16;
    const auto rate = [&](qint64 ns) { return rounds * double(buffer.size()) / (ns / 1e9); };
    double bestQt = 0;
    double bestOpenSsl = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QElapsedTimer clock;
        clock.start();
        QCryptographicHash hash(QCryptographicHash::Md5);
        for (int r = 0; r < rounds; ++r)
            hash.addData(buffer);
        const QByteArray qtDigest = hash.result();
        bestQt = std::max(bestQt, rate(clock.nsecsElapsed()));
#if KELVANE_BENCH_OPENSSL
        clock.restart();
        QByteArray sslDigest(16, '\0');
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        EVP_DigestInit_ex(context, EVP_md5(), nullptr);
        for (int r = 0; r < rounds; ++r)
            EVP_DigestUpdate(context, buffer.constData(), size_t(buffer.size()));
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, reinterpret_cast<unsigned char *>(sslDigest.data()), &length);
        EVP_MD_CTX_free(context);
        bestOpenSsl = std::max(bestOpenSsl, rate(clock.nsecsElapsed()));
        if (qtDigest != sslDigest)
            std::fprintf(stderr, "bench_sync: the two MD5 implementations disagree\n");
#else
        Q_UNUSED(qtDigest);
#endif
    }
    return {bestQt, bestOpenSsl};
}

// Bytes per second of the scan's MD5 alone and of the MD5 with the CRC-64
// beside it, fed the same chunks as a scan reads a file in.
std::pair<double, double> digestThroughputs()
{
    constexpr qsizetype kChunk = 1 << 20;
    QByteArray buffer(64 << 20, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32 *>(buffer.data()), buffer.size() / 4);
    const auto rate = [&](qint64 ns) { return double(buffer.size()) / (ns / 1e9); };
    double bestMd5 = 0;
    double bestBoth = 0;
    quint64 sink = 0; // keeps the work from being optimised away
    for (int attempt = 0; attempt < 3; ++attempt) {
        QElapsedTimer clock;
        clock.start();
        {
            Md5Digest md5;
            for (qsizetype at = 0; at < buffer.size(); at += kChunk)
                md5.addData(buffer.constData() + at, kChunk);
            sink += quint64(md5.hexResult().size());
        }
        bestMd5 = std::max(bestMd5, rate(clock.nsecsElapsed()));
        clock.restart();
        {
            Md5Digest md5;
            Crc64Digest crc;
            for (qsizetype at = 0; at < buffer.size(); at += kChunk) {
                md5.addData(buffer.constData() + at, kChunk);
                crc.addData(buffer.constData() + at, kChunk);
            }
            sink += quint64(md5.hexResult().size()) + crc.result();
        }
        bestBoth = std::max(bestBoth, rate(clock.nsecsElapsed()));
    }
    if (sink == 0)
        std::fprintf(stderr, "bench_sync: no digest taken\n");
    return {bestMd5, bestBoth};
}

bool expect(const SyncLog &log, const QString &message)
{
    if (log.message == message)
        return true;
    std::fprintf(stderr, "bench_sync: unexpected result: %s\n  expected: %s\n", qPrintable(log.message),
                 qPrintable(message));
    return false;
}

// Writes each file again with the bytes it already holds, as an editor that
// saves without a change does: new times, same content.
bool rewriteSame(const QStringList &files)
{
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        file.close();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// A folder of the first count small files, hard-linked so that it costs no
// space and holds the very same bytes.
std::optional<QString> sampleFolder(const BenchTree &tree, const QString &where, int count)
{
    for (int i = 0; i < count && i < tree.smallFiles.size(); ++i) {
        const QString relative = tree.smallFiles.at(i);
        const QString target = where + QLatin1Char('/') + relative;
        std::error_code error;
        std::filesystem::create_directories(QFileInfo(target).absolutePath().toStdString(), error);
        std::filesystem::create_hard_link((tree.smallRoot + QLatin1Char('/') + relative).toStdString(),
                                          target.toStdString(), error);
        if (error)
            return std::nullopt;
    }
    return where;
}

// Starts the local server on the benchmark's bucket and keys, its data in
// dataDir; says why not when it cannot.
bool startServer(ServerProcess &server, const QString &dataDir, const QStringList &extra = {})
{
    if (QDir().mkpath(dataDir) && server.start(QStringLiteral(KELVANE_OSS_SERVER), dataDir, kBenchBucket,
                                               kBenchKeyId, kBenchSecret, extra))
        return true;
    std::fprintf(stderr, "bench_sync: cannot start %s %s\n", KELVANE_OSS_SERVER,
                 qPrintable(extra.join(u' ')));
    return false;
}

void printRow(const char *figure, const QString &measured, double ratio, const char *aim)
{
    std::printf("%-34s %-52s %8.2f  %s\n", figure, qPrintable(measured), ratio, aim);
}

int runBenchmark(const Options &options)
{
    const int loopbackMtu =
        QNetworkInterface::interfaceFromName(QStringLiteral("lo")).maximumTransmissionUnit();
    double load = -1;
    if (QFile loadavg(QStringLiteral("/proc/loadavg")); loadavg.open(QIODevice::ReadOnly))
        load = loadavg.readAll().split(' ').first().toDouble();
    std::printf(
        "Kelvane sync benchmark: %d files of 1 to 64 KiB + %d x %d MiB, %d cores, loopback MTU %d, load "
        "average %.2f\n",
        options.files, options.bigCount, options.bigMib, QThread::idealThreadCount(), loopbackMtu, load);
    const qint64 startKib = statusKib("VmRSS");

    std::unique_ptr<QTemporaryDir> ownWork;
    QString work = options.work;
    if (work.isEmpty()) {
        ownWork = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kelvane-bench-XXXXXX"));
        work = ownWork->path();
    }
    QElapsedTimer clock;
    clock.start();
    const std::optional<BenchTree> made =
        makeBenchTree(work, options.files, options.bigMib, options.bigCount);
    if (!made) {
        std::fprintf(stderr, "bench_sync: cannot write the tree under %s\n", qPrintable(work));
        return 1;
    }
    const BenchTree &tree = *made;
    const int allCount = int(tree.allFiles.size());
    std::printf("tree written in %.1f s: %.1f MiB small, %.1f MiB big\n", clock.nsecsElapsed() / 1e9,
                tree.smallBytes / 1048576.0, tree.bigBytes / 1048576.0);

    ServerProcess server;
    if (!startServer(server, work + QStringLiteral("/server")))
        return 1;
    LoopbackNetwork network(server.port());
    // The engine as the program runs it, with its digest cache; and one
    // without, as every run went before there was a cache.
    SyncEngine engine(&network);
    engine.setDigestCacheFolder(work + QStringLiteral("/cache"));
    SyncEngine uncached(&network);
    uncached.setDigestCacheFolder({});

    // Idle baselines: the loop with nothing to do, the process before any run.
    GapMonitor idle;
    idle.start();
    QCoro::waitFor(QCoro::sleepFor(1s));
    const double idleGapMs = idle.stopMs();
    resetPeakMemory();
    const qint64 baseKib = statusKib("VmRSS");

    // First upload of the small files, against the bare loop of uploads.
    const double bareSeconds = QCoro::waitFor(bareUploadLoop(&network, tree));
    const qint64 bareHwmKib = statusKib("VmHWM");
    resetPeakMemory();
    const Timed first = timedRun(engine, benchTask(tree.smallRoot, QStringLiteral("tree/small")));
    const qint64 firstHwmKib = statusKib("VmHWM");
    if (!expect(first.log, QStringLiteral("同步成功: 上传 %1, 下载 0, 跳过 0").arg(options.files)))
        return 1;

    // The big files go up in a run of their own; it is not one of the figures.
    resetPeakMemory();
    const Timed big =
        timedRun(engine, benchTask(tree.root + QStringLiteral("/big"), QStringLiteral("tree/big")));
    const qint64 bigHwmKib = statusKib("VmHWM");
    if (!expect(big.log, QStringLiteral("同步成功: 上传 %1, 下载 0, 跳过 0").arg(options.bigCount)))
        return 1;

    // Nothing to do, against md5sum over the same files; best of three each,
    // all from a warm page cache. The same task each time, so the cached
    // engine's first run fills its cache and the ones after it use it.
    const SyncTask noopTask = benchTask(tree.root, QStringLiteral("tree"));
    const QString noopResult = QStringLiteral("同步成功: 上传 0, 下载 0, 跳过 %1").arg(allCount);
    double md5sumBest = 1e9;
    double uncachedBest = 1e9;
    double warmBest = 1e9;
    double coldSeconds = 0;
    double longestGapMs = 0;
    resetPeakMemory();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const double md5sum = md5sumSeconds(tree.allFiles);
        if (md5sum < 0) {
            std::fprintf(stderr, "bench_sync: md5sum failed\n");
            return 1;
        }
        md5sumBest = std::min(md5sumBest, md5sum);
        const Timed plain = timedRun(uncached, noopTask);
        if (!expect(plain.log, noopResult))
            return 1;
        printPhases("no-op run, no cache", plain);
        uncachedBest = std::min(uncachedBest, plain.seconds);
        const Timed cached = timedRun(engine, noopTask);
        if (!expect(cached.log, noopResult))
            return 1;
        printPhases(attempt == 0 ? "no-op run, cache being filled" : "no-op run, warm cache", cached);
        if (attempt == 0)
            coldSeconds = cached.seconds;
        else
            warmBest = std::min(warmBest, cached.seconds);
        longestGapMs = std::max({longestGapMs, plain.longestGapMs, cached.longestGapMs});
    }
    const Timed lastWarm = timedRun(engine, noopTask);
    if (!expect(lastWarm.log, noopResult))
        return 1;
    printPhases("no-op run, warm cache", lastWarm);
    warmBest = std::min(warmBest, lastWarm.seconds);

    // Ten files saved again with the same bytes just before the run: their
    // identities changed, so they are read again; the rest are not.
    double changedBest = 1e9;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QStringList ten;
        for (int i = 0; i < 10; ++i)
            ten << tree.allFiles.at((attempt * 10 + i) * 97 % options.files);
        if (!rewriteSame(ten)) {
            std::fprintf(stderr, "bench_sync: cannot rewrite the changed files\n");
            return 1;
        }
        const Timed run = timedRun(engine, noopTask);
        if (!expect(run.log, noopResult))
            return 1;
        printPhases("no-op run after 10 files were saved again", run);
        changedBest = std::min(changedBest, run.seconds);
        longestGapMs = std::max(longestGapMs, run.longestGapMs);
    }
    const qint64 noopHwmKib = statusKib("VmHWM");

    // A distant region: every answer late by --latency-ms (30 ms unless
    // told). The first upload of all the small files with the program's
    // transfers in flight, against one transfer at a time over a sample of
    // them (the whole set would take over ten minutes that way).
    ServerProcess farServer;
    if (!startServer(farServer, work + QStringLiteral("/far-server"),
                     {QStringLiteral("--latency-ms"), QString::number(options.latencyMs)}))
        return 1;
    LoopbackNetwork farNetwork(farServer.port());
    SyncEngine farEngine(&farNetwork);
    farEngine.setDigestCacheFolder(work + QStringLiteral("/far-cache"));
    SyncEngine farSerial(&farNetwork);
    farSerial.setDigestCacheFolder(work + QStringLiteral("/far-cache"));
    farSerial.setTransfersInFlight(1);
    const int sampleCount = std::min(options.latencySample, options.files);
    const std::optional<QString> sample = sampleFolder(tree, work + QStringLiteral("/sample"), sampleCount);
    if (!sample) {
        std::fprintf(stderr, "bench_sync: cannot link the sample folder\n");
        return 1;
    }
    resetPeakMemory();
    const Timed serial = timedRun(farSerial, benchTask(*sample, QStringLiteral("far/serial")));
    if (!expect(serial.log, QStringLiteral("同步成功: 上传 %1, 下载 0, 跳过 0").arg(sampleCount)))
        return 1;
    const Timed parallel = timedRun(farEngine, benchTask(tree.smallRoot, QStringLiteral("far/parallel")));
    if (!expect(parallel.log, QStringLiteral("同步成功: 上传 %1, 下载 0, 跳过 0").arg(options.files)))
        return 1;
    const qint64 farHwmKib = statusKib("VmHWM");

    const auto [qtMd5, sslMd5] = md5Throughputs();
    const auto [md5Alone, md5AndCrc] = digestThroughputs();

    const double bareRate = options.files / bareSeconds;
    const double firstRate = options.files / first.seconds;
    const double serialRate = sampleCount / serial.seconds;
    const double parallelRate = options.files / parallel.seconds;
    const qint64 peakKib = std::max({bareHwmKib, firstHwmKib, bigHwmKib, noopHwmKib, farHwmKib});
    const auto seconds = [](double value) { return QString::number(value, 'f', 2); };
    std::printf("\n%-34s %-52s %8s  %s\n", "figure", "measured / baseline", "ratio", "aim");
    printRow("no-op run, no cache (before)",
             QStringLiteral("%1 s / md5sum %2 s").arg(seconds(uncachedBest), seconds(md5sumBest)),
             uncachedBest / md5sumBest, "<= 0.75");
    printRow("no-op run, warm cache",
             QStringLiteral("%1 s / md5sum %2 s").arg(seconds(warmBest), seconds(md5sumBest)),
             warmBest / md5sumBest, "<= 0.20");
    printRow("no-op run, 10 files saved again",
             QStringLiteral("%1 s / md5sum %2 s").arg(seconds(changedBest), seconds(md5sumBest)),
             changedBest / md5sumBest, "<= 0.25");
    printRow("scan digests, MD5 + CRC-64, B/s",
             QStringLiteral("both %1 MB/s / MD5 alone %2 MB/s")
                 .arg(md5AndCrc / 1e6, 0, 'f', 0)
                 .arg(md5Alone / 1e6, 0, 'f', 0),
             md5AndCrc / md5Alone, ">= 0.75");
    printRow(
        "first upload, files/s",
        QStringLiteral("%1 / bare uploadFile loop %2").arg(firstRate, 0, 'f', 0).arg(bareRate, 0, 'f', 0),
        firstRate / bareRate, ">= 0.80");
    printRow(qPrintable(QStringLiteral("first upload, %1 ms latency").arg(options.latencyMs)),
             QStringLiteral("%1 files/s (%2 in flight) / one at a time %3")
                 .arg(parallelRate, 0, 'f', 1)
                 .arg(SyncEngine::kTransfersInFlight)
                 .arg(serialRate, 0, 'f', 1),
             parallelRate / serialRate, ">= 3.00");
    printRow("longest event-loop gap",
             QStringLiteral("%1 ms / idle loop %2 ms").arg(longestGapMs, 0, 'f', 1).arg(idleGapMs, 0, 'f', 1),
             longestGapMs / idleGapMs, "gap <= 50 ms");
    printRow("peak memory (VmHWM)",
             QStringLiteral("%1 MiB / before the runs %2 MiB")
                 .arg(mib(peakKib), 0, 'f', 1)
                 .arg(mib(baseKib), 0, 'f', 1),
             double(peakKib) / baseKib, "peak <= 200 MiB");
    if (sslMd5 > 0)
        printRow("MD5, bytes/s",
                 QStringLiteral("QCryptographicHash %1 MB/s / OpenSSL %2 MB/s")
                     .arg(qtMd5 / 1e6, 0, 'f', 0)
                     .arg(sslMd5 / 1e6, 0, 'f', 0),
                 qtMd5 / sslMd5, "the faster one is used");
    else
        std::printf("%-34s %-52s\n", "MD5, bytes/s",
                    qPrintable(QStringLiteral("QCryptographicHash %1 MB/s; no OpenSSL in this build")
                                   .arg(qtMd5 / 1e6, 0, 'f', 0)));

    std::printf("\ndetails: bare loop %.2f s; no-op run filling the cache %.2f s\n", bareSeconds,
                coldSeconds);
    printPhases("first upload run", first);
    printPhases("big files run", big);
    printPhases("far first upload, one at a time (sample)", serial);
    printPhases("far first upload, in parallel", parallel);
    std::printf(
        "details: peak memory per phase: bare loop %.1f MiB, first upload %.1f MiB, big files %.1f MiB, "
        "no-op runs %.1f MiB, far uploads %.1f MiB; at start %.1f MiB\n",
        mib(bareHwmKib), mib(firstHwmKib), mib(bigHwmKib), mib(noopHwmKib), mib(farHwmKib), mib(startKib));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kelvane sync benchmark"));
    parser.addHelpOption();
    const QCommandLineOption filesOption(QStringLiteral("files"), QStringLiteral("Number of small files."),
                                         QStringLiteral("n"), QStringLiteral("20000"));
    const QCommandLineOption bigMibOption(QStringLiteral("big-mib"),
                                          QStringLiteral("Size of each big file in MiB."),
                                          QStringLiteral("mib"), QStringLiteral("256"));
    const QCommandLineOption bigCountOption(QStringLiteral("big-count"),
                                            QStringLiteral("Number of big files."), QStringLiteral("n"),
                                            QStringLiteral("4"));
    const QCommandLineOption workOption(
        QStringLiteral("work"),
        QStringLiteral("Folder for the tree and the server's data (default: a "
                       "temporary folder, removed afterwards)."),
        QStringLiteral("dir"));
    const QCommandLineOption latencyOption(QStringLiteral("latency-ms"),
                                           QStringLiteral("Latency of the distant server's answers."),
                                           QStringLiteral("ms"), QStringLiteral("30"));
    const QCommandLineOption sampleOption(
        QStringLiteral("latency-sample"),
        QStringLiteral("Files uploaded one at a time to the distant server as the baseline."),
        QStringLiteral("n"), QStringLiteral("2000"));
    parser.addOptions({filesOption, bigMibOption, bigCountOption, latencyOption, sampleOption, workOption});
    parser.process(app);

    Options options;
    options.files = parser.value(filesOption).toInt();
    options.bigMib = parser.value(bigMibOption).toInt();
    options.bigCount = parser.value(bigCountOption).toInt();
    options.latencyMs = parser.value(latencyOption).toInt();
    options.latencySample = parser.value(sampleOption).toInt();
    options.work = parser.value(workOption);
    if (options.files <= 0 || options.bigMib < 0 || options.bigCount < 0 || options.latencyMs < 0 ||
        options.latencySample <= 0) {
        std::fprintf(stderr, "bench_sync: --files and --latency-sample must be positive, --big-mib, "
                             "--big-count and --latency-ms not negative\n");
        return 2;
    }
    return runBenchmark(options);
}
