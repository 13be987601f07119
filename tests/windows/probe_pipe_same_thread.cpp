// Shows whether a line written to a local server (a named pipe on Windows)
// by a client in the server's own thread, connected, written and closed
// before the server's event loop runs, reaches the server once it runs, as
// a second claim of SingleInstance in the same process does.
// Exits 0 when nothing arrives (wine 8's behaviour), 1 when the line
// arrives, 2 when the probe cannot tell.
#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QUuid>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString name = QStringLiteral("kelvane-probe-") + QUuid::createUuid().toString(QUuid::Id128);
    QLocalServer server;
    if (!server.listen(name)) {
        std::printf("cannot tell: cannot listen on %s\n", qPrintable(name));
        return 2;
    }
    QByteArray received;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead,
                             [&received, socket] { received += socket->readAll(); });
            received += socket->readAll();
        }
    });
    {
        QLocalSocket client;
        client.connectToServer(name);
        if (!client.waitForConnected(1000)) {
            std::printf("a client in the server's thread could not connect: %s\n",
                        qPrintable(client.errorString()));
            return 0;
        }
        client.write("show\n");
        client.waitForBytesWritten(1000);
        client.disconnectFromServer();
    }
    QTimer::singleShot(3000, &app, &QCoreApplication::quit);
    app.exec();
    if (received.contains("show\n")) {
        std::puts("the line reached the server");
        return 1;
    }
    std::puts("nothing reached the server");
    return 0;
}
