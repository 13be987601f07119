// kelvane-oss-server: the local OSS-compatible test server as a program of
// its own, so that benchmarks and the SDK conformance test can talk to it
// from another process. Prints "listening on http(s)://127.0.0.1:PORT" once
// it accepts connections and runs until it is stopped.

#include "localossserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_WIN

// Shared with the handler through file scope, since a signal handler receives nothing but the
// signal number. The handler writes to end 0 and the event loop watches end 1.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where Qt calls are not allowed but write() is. It therefore only wakes
// the event loop, and the quitting happens there as ordinary code.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the temporary data folder is
// removed on the way out instead of being left behind.
void quitOnSignals(QCoreApplication &app)
{
    // Without the pair no handler is installed, so the signals keep their default action and end
    // the process at once.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // The handlers go in last, when both the sockets and the notifier exist. A signal that comes
    // before exec() leaves its byte waiting in the socket, and the loop quits once it starts.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
#else
// Windows has no signals to ask a console program to end: the tests' and
// benchmarks' ServerProcess kills it there.
void quitOnSignals(QCoreApplication &) {}
#endif

} // namespace

// Exits with 2 for a bad option value, with 1 when the server cannot start, and otherwise with the
// event loop's result. Numeric options default to "0", so they also parse when they are not given.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvane-oss-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local OSS-compatible server for Kelvane's tests and benchmarks."));
    parser.addHelpOption();
    const QCommandLineOption capOption(
        QStringLiteral("connection-bytes-per-second"),
        QStringLiteral("Hold each connection to this many bytes a second each way (0: no cap)."),
        QStringLiteral("bytes"), QStringLiteral("0"));
    parser.addOption(capOption);
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption tlsOption(QStringLiteral("tls"),
                                       QStringLiteral("Serve HTTPS with the test CA's certificate."));
    const QCommandLineOption dataDirOption(
        QStringLiteral("data-dir"), QStringLiteral("Folder for object bodies (default: a temporary folder)."),
        QStringLiteral("dir"));
    const QCommandLineOption keyIdOption(QStringLiteral("access-key-id"),
                                         QStringLiteral("AccessKey ID accepted."), QStringLiteral("id"));
    const QCommandLineOption secretOption(QStringLiteral("access-key-secret"),
                                          QStringLiteral("AccessKey secret requests are signed with."),
                                          QStringLiteral("secret"));
    const QCommandLineOption bucketOption(
        QStringLiteral("bucket"), QStringLiteral("A bucket to serve (repeatable)."), QStringLiteral("name"));
    const QCommandLineOption latencyOption(QStringLiteral("latency-ms"),
                                           QStringLiteral("Delay before every answer, in milliseconds."),
                                           QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption regionOption(QStringLiteral("region"),
                                          QStringLiteral("The region of the buckets (default cn-hangzhou)."),
                                          QStringLiteral("id"));
    const QCommandLineOption refuseV1Option(
        QStringLiteral("refuse-v1"), QStringLiteral("Refuse signature version 1, as the service does for "
                                                    "new buckets."));
    const QCommandLineOption skewOption(
        QStringLiteral("clock-skew-seconds"),
        QStringLiteral("Run the server's clock this far ahead (negative: behind)."), QStringLiteral("s"),
        QStringLiteral("0"));
    parser.addOptions({portOption, tlsOption, dataDirOption, keyIdOption, secretOption, bucketOption,
                       latencyOption, regionOption, refuseV1Option, skewOption});
    // Ends the program itself for --help or an unknown option. Past this point the option names
    // are known, but their values are still unchecked text.
    parser.process(app);

    LocalOssServer::Options options;
    bool ok = false;
    // The range check has to come before the cast to quint16 below: 70000 parses as a uint, but
    // the cast would turn it into 4464.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "kelvane-oss-server: --port must be a number from 0 to 65535\n");
        return 2;
    }
    const int latency = parser.value(latencyOption).toInt(&ok);
    if (!ok || latency < 0) {
        std::fprintf(stderr, "kelvane-oss-server: --latency-ms must be a number of 0 or more\n");
        return 2;
    }
    // Only the parse is checked, as a negative skew is a valid value.
    const qint64 skew = parser.value(skewOption).toLongLong(&ok);
    if (!ok) {
        std::fprintf(stderr, "kelvane-oss-server: --clock-skew-seconds must be a number\n");
        return 2;
    }
    options.clockSkewSeconds = skew;
    options.acceptV1 = !parser.isSet(refuseV1Option);
    // An option that was not given reads as an empty string, so the isSet tests here and below
    // keep the defaults of Options from being overwritten.
    if (parser.isSet(regionOption))
        options.region = parser.value(regionOption);
    options.port = quint16(port);
    options.tls = parser.isSet(tlsOption);
    // Needs no isSet test: an empty string is already the default and selects the temporary
    // folder.
    options.dataDir = parser.value(dataDirOption);
    if (parser.isSet(keyIdOption))
        options.accessKeyId = parser.value(keyIdOption);
    if (parser.isSet(secretOption))
        options.accessKeySecret = parser.value(secretOption);
    // Replaces the default list instead of adding to it: "--bucket a --bucket b" serves a and b,
    // but not test-bucket.
    if (parser.isSet(bucketOption))
        options.buckets = parser.values(bucketOption);
    // A long benchmark would otherwise keep every request it ever made.
    options.recordRequests = false;
    const qint64 cap = parser.value(capOption).toLongLong(&ok);
    if (!ok || cap < 0) {
        std::fprintf(stderr,
                     "kelvane-oss-server: --connection-bytes-per-second must be a number of 0 or more\n");
        return 2;
    }
    options.connectionBytesPerSecond = cap;

    // Installed before the server is made, so that a signal ends the loop and lets main return,
    // which runs the server's destructor.
    quitOnSignals(app);
    LocalOssServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "kelvane-oss-server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    server.setLatencyMs(latency);
    // Asks the server for the port, not the options: with --port 0 the actual number is known only
    // after start().
    std::printf("listening on %s://127.0.0.1:%u\n", options.tls ? "https" : "http", unsigned(server.port()));
    if (options.tls)
        std::printf("ca certificate: %s\n", qPrintable(LocalOssServer::caCertificatePath()));
    // Output to a pipe is held back in a buffer, and exec() does not return until the end, so a
    // parent process waiting for this line would otherwise not see it.
    std::fflush(stdout);
    return app.exec();
}
