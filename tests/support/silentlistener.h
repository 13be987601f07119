#pragma once

#include <QObject>
#include <QTcpServer>

// A server that accepts every connection on loopback, reads whatever comes
// and never answers: what a client sees of a host whose service hangs, or
// of a firewall that lets the handshake through and drops the rest. Over
// HTTPS the TLS handshake never completes; over HTTP the request is taken
// and no status line ever comes.
class SilentListener : public QObject
{
    Q_OBJECT
public:
    explicit SilentListener(QObject *parent = nullptr);

    bool start();
    quint16 port() const { return m_server.serverPort(); }
    // Connections accepted so far, and how many of them the client closed.
    int accepted() const { return m_accepted; }
    int closedByClient() const { return m_closed; }
    bool isIdle() const { return m_accepted == m_closed; }

Q_SIGNALS:
    void connectionAccepted();
    void connectionClosed();

private:
    void take();

    QTcpServer m_server;
    int m_accepted = 0;
    int m_closed = 0;
};
