/*
 * Accepts loopback connections, splits the bytes of each one into HTTP requests, records them and
 * answers 200. start() wires the server to accept(), which hands every socket to read(); that runs
 * again on each readyRead and keeps an unfinished request on the socket itself. Received bytes,
 * requests and the connection count are shared by all sockets, so they mix when several clients
 * are connected.
 */
#include "recordinglistener.h"

#include "testca.h"

#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

RecordingListener::RecordingListener(bool tls, QObject *parent) : QObject(parent), m_tls(tls) {}

RecordingListener::~RecordingListener()
{
    // The server was made without a parent, so it is freed here; before start() the pointer is
    // null and nothing happens.
    delete m_server;
}

bool RecordingListener::start()
{
    if (m_tls) {
        const TestCa &ca = TestCa::instance();
        if (!ca.isValid()) {
            m_error = ca.errorString();
            return false;
        }
        auto *server = new QSslServer;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(ca.serverCertificate());
        config.setPrivateKey(ca.serverKey());
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(config);
        // Counted as the TCP connection arrives, before any handshake: a
        // client that gives up on the certificate still came here.
        connect(server, &QSslServer::startedEncryptionHandshake, this, [this] { ++m_connections; });
        m_server = server;
    } else {
        m_server = new QTcpServer;
        connect(m_server, &QTcpServer::newConnection, this, [this] { ++m_connections; });
    }
    // QSslServer offers a socket only once its handshake is done, so accept() sees decrypted data
    // while m_connections may already be higher.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &RecordingListener::accept);
    // No port is named, so the system picks a free one, which port() and baseUrl() then report.
    if (!m_server->listen(QHostAddress::LocalHost)) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

quint16 RecordingListener::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QByteArray RecordingListener::baseUrl() const
{
    return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + QByteArray::number(port());
}

void RecordingListener::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes may have come before readyRead was connected, and no signal would follow for them;
        // with none waiting this call adds nothing.
        read(socket);
    }
}

void RecordingListener::read(QTcpSocket *socket)
{
    const QByteArray piece = socket->readAll();
    m_received += piece;
    // What arrived on this connection and is not a whole request yet.
    QByteArray buffer = socket->property("pending").toByteArray() + piece;
    for (;;) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            break;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qint64 length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // With the blank line found at 100 and a Content-Length of 20, the request is whole at 124
        // bytes, 4 of them the separator; until then it waits in the buffer.
        if (buffer.size() < headEnd + 4 + length)
            break;
        request.bodySize = length;
        request.status = 200;
        buffer.remove(0, headEnd + 4 + length);
        m_requests.append(request);
        // HEAD announces the length a GET would get but sends no body.
        const QByteArray body = request.method == "HEAD" ? QByteArray() : answerBody();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                      QByteArray::number(answerBody().size()) + "\r\n\r\n" + body);
        Q_EMIT requestReceived(request);
    }
    socket->setProperty("pending", buffer);
}
