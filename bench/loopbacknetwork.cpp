/*
 * Rewrites each request's scheme, host and port to reach the local server, leaving path and query
 * alone, before the base class sends it.
 */
#include "loopbacknetwork.h"

#include <QNetworkRequest>
#include <QUrl>

LoopbackNetwork::LoopbackNetwork(quint16 port, QObject *parent) : QNetworkAccessManager(parent), m_port(port)
{
}

QNetworkReply *LoopbackNetwork::createRequest(Operation op, const QNetworkRequest &original,
                                              QIODevice *outgoingData)
{
    QNetworkRequest request(original);
    QUrl url = original.url();
    request.setRawHeader("Host", url.host(QUrl::FullyEncoded).toUtf8());
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    request.setUrl(url);
    return QNetworkAccessManager::createRequest(op, request, outgoingData);
}
