// bench_overwrite_window: how long the window stays open in which another
// client's write is still replaced by an upload. OSS has no conditional
// overwrite, so an upload over a listed object looks at it with a HEAD
// just before its PUT; a write that lands between the two is lost. This
// runs upload tasks over files that all changed locally against the local
// server (in this process, on loopback) and takes, for every file, the
// time from the moment the server answered its HEAD to the moment it
// stored its PUT: the window, as the server sees it. With --latency MS the
// server holds every answer that long, standing in for the round trip to
// a distant region (the window then grows by about one round trip).
//
//   bench_overwrite_window [--files N] [--size BYTES] [--latency MS]

#include "localossserver.h"
#include "services/sync/syncengine.h"
#include "taskwait.h"
#include "testrecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

struct Options
{
    int files = 400;
    qint64 size = 4096;
    int latencyMs = 0;
};

Options parse(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &name = arguments.at(i);
        const qint64 value = arguments.at(i + 1).toLongLong();
        if (name == QLatin1String("--files"))
            options.files = int(value);
        else if (name == QLatin1String("--size"))
            options.size = value;
        else if (name == QLatin1String("--latency"))
            options.latencyMs = int(value);
    }
    return options;
}

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    if (values.isEmpty())
        return 0;
    const qsizetype at = std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size())));
    return values.at(at);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options = parse(app.arguments());
    LocalOssServer server(LocalOssServer::Options{.recordRequests = false});
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::unique_ptr<QNetworkAccessManager> network(createRoutingNetwork(server));
    QTemporaryDir dir;
    const QString data = dir.path() + QStringLiteral("/data");
    QDir().mkpath(data);
    for (int i = 0; i < options.files; ++i) {
        const QString key = QStringLiteral("f%1.bin").arg(i, 5, 10, QLatin1Char('0'));
        server.putObject(kTestBucket, key, QByteArray(options.size, 'o'));
        QFile file(data + QLatin1Char('/') + key);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(options.size, 'n')) != options.size) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    server.setLatencyMs(options.latencyMs);

    QElapsedTimer clock;
    clock.start();
    QHash<QByteArray, qint64> headAnswered; // target -> ns
    QList<double> windowsMs;
    QObject::connect(&server, &LocalOssServer::requestHandled, &server, [&](const RecordedRequest &request) {
        if (request.method == "HEAD") {
            headAnswered.insert(request.target, clock.nsecsElapsed());
        } else if (request.method == "PUT" && request.status == 200) {
            const auto head = headAnswered.constFind(request.target);
            if (head != headAnswered.cend())
                windowsMs.append(double(clock.nsecsElapsed() - *head) / 1e6);
        }
    });

    SyncEngine engine(network.get());
    QTemporaryDir cache;
    engine.setDigestCacheFolder(cache.path());
    const SyncLog log =
        waitForTask(engine.runSync(testAccount(), testBucket(), {}, testTask(data, SyncDirection::Upload)));
    std::printf("%s\n", qPrintable(log.message.section(QLatin1Char('\n'), 0, 0)));
    if (windowsMs.size() != options.files) {
        std::fprintf(stderr, "measured %lld windows for %d files\n", qlonglong(windowsMs.size()),
                     options.files);
        return 1;
    }
    std::printf("files %d, %lld bytes each, server latency %d ms, %d transfers in flight\n", options.files,
                qlonglong(options.size), options.latencyMs, SyncEngine::kTransfersInFlight);
    std::printf("HEAD answered -> PUT stored: median %.2f ms, 90th percentile %.2f ms, max %.2f ms\n",
                percentile(windowsMs, 0.5), percentile(windowsMs, 0.9), percentile(windowsMs, 1.0));
    return 0;
}
