/*
 * Accepts clients on loopback and gives each a Tunnel, which gathers bytes until the request head
 * is whole, answers it and, if it agrees, relays bytes both ways to the upstream port. Request
 * lines go back through a callback that fills the proxy's list and emits its signal. Credentials
 * and the deny flag are copied into a Tunnel when its client is accepted, so a later change
 * reaches only connections accepted after it.
 */
#include "connectproxy.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
// One client connection: its request head, then a tunnel both ways.
class Tunnel : public QObject
{
public:
    // The client socket is the parent, so deleting it also deletes this tunnel and, as its child,
    // the upstream socket.
    Tunnel(QTcpSocket *client, quint16 upstreamPort, const QByteArray &expectedAuthorization, bool deny,
           std::function<void(const QString &)> record)
        : QObject(client), m_client(client), m_upstreamPort(upstreamPort),
          m_expectedAuthorization(expectedAuthorization), m_deny(deny), m_record(std::move(record))
    {
        connect(client, &QTcpSocket::readyRead, this, &Tunnel::_fromClient);
        connect(client, &QTcpSocket::disconnected, this, [this] {
            if (m_upstream)
                m_upstream->disconnectFromHost();
            // Deferred, because the socket is still emitting the signal that led here.
            m_client->deleteLater();
        });
    }

private:
    void _fromClient()
    {
        // Once open, the bytes are opaque and must not be parsed as a request again.
        if (m_open) {
            m_upstream->write(m_client->readAll());
            return;
        }
        m_head += m_client->readAll();
        // The head may come in several reads, so nothing is answered before its blank line. For
        // "CONNECT a:443 HTTP/1.1" and the blank line, end is 22 and the rest starts at 26.
        const qsizetype end = m_head.indexOf("\r\n\r\n");
        if (end < 0 || m_upstream)
            return;
        const QByteArray head = m_head.left(end);
        const QByteArray rest = m_head.mid(end + 4);
        const QList<QByteArray> lines = head.split('\n');
        const QByteArray requestLine = lines.first().trimmed();
        // Recorded before any verdict, so refused requests are listed too, and a client that
        // retries after a 407 appears twice.
        m_record(QString::fromLatin1(requestLine));
        if (!requestLine.startsWith("CONNECT ")) {
            m_client->write(
                "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            m_client->disconnectFromHost();
            return;
        }
        if (m_deny) {
            m_client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            m_client->disconnectFromHost();
            return;
        }
        if (!m_expectedAuthorization.isEmpty()) {
            bool authorized = false;
            for (const QByteArray &line : lines) {
                const qsizetype colon = line.indexOf(':');
                // The header name matches in any case, its value only exactly; trimming also drops
                // the \r that splitting at \n leaves.
                if (colon > 0 && line.left(colon).trimmed().toLower() == "proxy-authorization" &&
                    line.mid(colon + 1).trimmed() == m_expectedAuthorization)
                    authorized = true;
            }
            if (!authorized) {
                // The connection stays open for a second try. Without this, the retry would be
                // appended to the old head and the first request parsed again.
                m_head.clear();
                m_client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                "Proxy-Authenticate: Basic realm=\"kelvane-test\"\r\n"
                                "Content-Length: 0\r\n\r\n");
                return;
            }
        }
        m_upstream = new QTcpSocket(this);
        connect(m_upstream, &QTcpSocket::connected, this, [this, rest] {
            m_open = true;
            m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            // These bytes came in the same read as the head and are no longer in the client
            // socket, so they have to be sent on from the copy.
            if (!rest.isEmpty())
                m_upstream->write(rest);
        });
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] { m_client->write(m_upstream->readAll()); });
        connect(m_upstream, &QTcpSocket::disconnected, this, [this] { m_client->disconnectFromHost(); });
        connect(m_upstream, &QTcpSocket::errorOccurred, this, [this] {
            // An HTTP error can only be sent before the 200; later it would land among the
            // tunnelled bytes.
            if (!m_open) {
                m_client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                m_client->disconnectFromHost();
            }
        });
        m_upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
    }

    QTcpSocket *m_client;
    QPointer<QTcpSocket> m_upstream;
    quint16 m_upstreamPort;
    QByteArray m_expectedAuthorization;
    bool m_deny;
    std::function<void(const QString &)> m_record;
    QByteArray m_head;
    bool m_open = false;
};
} // namespace

ConnectProxy::ConnectProxy(quint16 upstreamPort, QObject *parent)
    : QObject(parent), m_upstreamPort(upstreamPort), m_server(std::make_unique<QTcpServer>())
{
    connect(m_server.get(), &QTcpServer::newConnection, this, &ConnectProxy::_accept);
}

ConnectProxy::~ConnectProxy() = default;

bool ConnectProxy::start(quint16 port)
{
    // With port 0 the system picks a free one, which port() then tells.
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 ConnectProxy::port() const
{
    return m_server->serverPort();
}

void ConnectProxy::requireCredentials(const QString &user, const QString &password)
{
    // User "a" with password "b" gives "Basic YTpi". An empty user turns the check off, whatever
    // the password.
    m_expectedAuthorization =
        user.isEmpty() ? QByteArray() : "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

void ConnectProxy::_accept()
{
    while (QTcpSocket *client = m_server->nextPendingConnection()) {
        new Tunnel(client, m_upstreamPort, m_expectedAuthorization, m_denyTunnels,
                   [this](const QString &line) {
                       m_requestLines.append(line);
                       Q_EMIT requestReceived(line);
                   });
    }
}
