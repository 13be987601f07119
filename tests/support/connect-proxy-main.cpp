// kelvane-connect-proxy: the tests' CONNECT proxy as a program of its own,
// for tests that drive the built program from another process. Prints
// "listening on http://127.0.0.1:PORT" once it accepts connections, then
// "request: " and the first line of every request it receives.
#include "connectproxy.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("CONNECT proxy on loopback for Kelvane's tests."));
    parser.addHelpOption();
    const QCommandLineOption upstreamOption(QStringLiteral("upstream-port"),
                                            QStringLiteral("Port on 127.0.0.1 every tunnel leads to."),
                                            QStringLiteral("port"));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("User name to ask for."),
                                        QStringLiteral("name"));
    const QCommandLineOption passwordOption(
        QStringLiteral("password"), QStringLiteral("Password to ask for."), QStringLiteral("password"));
    parser.addOptions({upstreamOption, userOption, passwordOption});
    parser.process(app);
    bool ok = false;
    const uint upstream = parser.value(upstreamOption).toUInt(&ok);
    if (!ok || upstream == 0 || upstream > 65535) {
        std::fprintf(stderr, "kelvane-connect-proxy: --upstream-port must be a port number\n");
        return 2;
    }
    ConnectProxy proxy{quint16(upstream)};
    proxy.requireCredentials(parser.value(userOption), parser.value(passwordOption));
    QObject::connect(&proxy, &ConnectProxy::requestReceived, [](const QString &line) {
        std::printf("request: %s\n", qPrintable(line));
        std::fflush(stdout);
    });
    if (!proxy.start()) {
        std::fprintf(stderr, "kelvane-connect-proxy: cannot listen\n");
        return 1;
    }
    std::printf("listening on %s\n", qPrintable(proxy.url()));
    std::fflush(stdout);
    return app.exec();
}
