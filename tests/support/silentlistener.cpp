/*
 * Takes connections on loopback, throws away what they send and counts openings and closings, so
 * that the two counts are equal when no connection is left.
 */
#include "silentlistener.h"

#include <QTcpSocket>

SilentListener::SilentListener(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SilentListener::take);
}

bool SilentListener::start()
{
    return m_server.listen(QHostAddress::LocalHost);
}

void SilentListener::take()
{
    // One newConnection signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_accepted;
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            ++m_closed;
            socket->deleteLater();
            Q_EMIT connectionClosed();
        });
        Q_EMIT connectionAccepted();
    }
}
