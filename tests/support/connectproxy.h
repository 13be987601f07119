#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QTcpServer;

// A small HTTP proxy for tests, on loopback: it answers CONNECT by opening a
// tunnel to one fixed upstream port on 127.0.0.1 (the local OSS server),
// whatever host the client named, so that a client configured with it
// reaches the local server under a public bucket's name and only through
// it. Every request line it receives is recorded. It can ask for a user name
// and password (HTTP 407) as company proxies do.
class ConnectProxy : public QObject
{
    Q_OBJECT
public:
    explicit ConnectProxy(quint16 upstreamPort, QObject *parent = nullptr);
    ~ConnectProxy() override;

    bool start(quint16 port = 0);
    quint16 port() const;
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    // Basic credentials a request must bring; empty: none are asked for.
    void requireCredentials(const QString &user, const QString &password);
    // From now on every CONNECT is turned down (HTTP 403), as a company
    // proxy does for a host its rules do not allow.
    void denyTunnels() { m_denyTunnels = true; }
    // The first line of every request, in the order received.
    QStringList requestLines() const { return m_requestLines; }
    void clear() { m_requestLines.clear(); }

Q_SIGNALS:
    void requestReceived(const QString &line);

private:
    void _accept();

    quint16 m_upstreamPort;
    QByteArray m_expectedAuthorization;
    bool m_denyTunnels = false;
    QStringList m_requestLines;
    std::unique_ptr<QTcpServer> m_server;
};
