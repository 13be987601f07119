#pragma once

#include "localossserver.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

// The other host a redirect points at: it accepts connections on the
// loopback, over HTTP or over HTTPS with the local server's certificate,
// keeps every byte that reaches it and answers each request with 200 and a
// body of its own, as a host that takes a followed redirect does. A client
// that follows no redirect leaves it with nothing: no connection at all.
class RecordingListener : public QObject
{
    Q_OBJECT
public:
    explicit RecordingListener(bool tls, QObject *parent = nullptr);
    ~RecordingListener() override;

    bool start(); // false with errorString() when it cannot listen
    QString errorString() const { return m_error; }
    quint16 port() const;
    // "http://127.0.0.1:<port>" (https for TLS): where a redirect's
    // Location points, followed by the request's own target.
    QByteArray baseUrl() const;

    // TCP connections that reached it, a TLS handshake finished or not.
    int connections() const { return m_connections; }
    // Every byte received, decrypted, in order of arrival.
    QByteArray received() const { return m_received; }
    // The requests that arrived whole: method, target, headers, body size.
    QList<RecordedRequest> requests() const { return m_requests; }
    // What it answers with.
    static QByteArray answerBody() { return "served by a host that is not the bucket's\n"; }

Q_SIGNALS:
    void requestReceived(const RecordedRequest &request);

private:
    void accept();
    void read(QTcpSocket *socket);

    bool m_tls;
    QTcpServer *m_server = nullptr;
    QString m_error;
    int m_connections = 0;
    QByteArray m_received;
    QList<RecordedRequest> m_requests;
};
