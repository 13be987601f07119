#include "routingnetwork.h"

#include "localossserver.h"

#include <QNetworkRequest>
#include <QSslConfiguration>

RoutingNetwork::RoutingNetwork(const LocalOssServer &server, QObject *parent)
    : QNetworkAccessManager(parent), m_server(&server)
{
}

QNetworkReply *RoutingNetwork::createRequest(Operation op, const QNetworkRequest &original,
                                             QIODevice *outgoingData)
{
    const QUrl originalUrl = original.url();
    const QString scheme = originalUrl.scheme();
    if (!m_server || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QNetworkAccessManager::createRequest(op, original, outgoingData);

    QNetworkRequest request(original);
    const QString host = originalUrl.host(QUrl::FullyEncoded);
    if (!request.hasRawHeader("Host")) {
        QByteArray hostHeader = host.toUtf8();
        if (originalUrl.port() != -1)
            hostHeader += ':' + QByteArray::number(originalUrl.port());
        request.setRawHeader("Host", hostHeader);
    }
    request.setPeerVerifyName(host);

    // Only the authority and perhaps the scheme change; the path and query
    // keep the encoded form the caller gave them.
    QUrl url = originalUrl;
    url.setScheme(m_server->isTls() ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server->port());
    request.setUrl(url);

    if (m_server->isTls()) {
        QSslConfiguration ssl = request.sslConfiguration();
        ssl.addCaCertificate(LocalOssServer::caCertificate());
        request.setSslConfiguration(ssl);
    }
    return QNetworkAccessManager::createRequest(op, request, outgoingData);
}

QNetworkAccessManager *createRoutingNetwork(const LocalOssServer &server, QObject *parent)
{
    return new RoutingNetwork(server, parent);
}
