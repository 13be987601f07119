#include "routingnetwork.h"

#include "localossserver.h"

#include <QNetworkRequest>
#include <QSslConfiguration>

RoutingNetwork::RoutingNetwork(const LocalOssServer &server, QObject *parent)
    : OssNetwork(parent), m_server(&server)
{
}

RoutingNetwork::RoutingNetwork(quint16 port, QObject *parent) : OssNetwork(parent), m_port(port) {}

void RoutingNetwork::divert(quint16 port, Rule rule)
{
    m_divertedPort = port;
    m_diverted = std::move(rule);
}

bool RoutingNetwork::tls() const
{
    return m_server && m_server->isTls();
}

QNetworkRequest RoutingNetwork::route(Operation op, const QNetworkRequest &original) const
{
    const QUrl originalUrl = original.url();
    const QString scheme = originalUrl.scheme();
    const bool routed = m_server || m_port != 0;
    if (!routed || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return original;

    QNetworkRequest request(original);
    const QString host = originalUrl.host(QUrl::FullyEncoded);
    if (!request.hasRawHeader("Host")) {
        QByteArray hostHeader = host.toUtf8();
        if (originalUrl.port() != -1)
            hostHeader += ':' + QByteArray::number(originalUrl.port());
        request.setRawHeader("Host", hostHeader);
    }
    request.setPeerVerifyName(host);

    quint16 port = m_server ? m_server->port() : m_port;
    // The rule sees the original URL, with the host the caller meant.
    if (m_diverted && m_diverted(op, originalUrl))
        port = m_divertedPort;

    // Only the authority and perhaps the scheme change.
    QUrl url = originalUrl;
    // The listener decides the scheme: an https URL sent to a bare port goes over http.
    url.setScheme(tls() ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    request.setUrl(url);

    if (tls()) {
        QSslConfiguration ssl = request.sslConfiguration();
        ssl.addCaCertificate(LocalOssServer::caCertificate());
        request.setSslConfiguration(ssl);
    }
    return request;
}

QNetworkAccessManager *createRoutingNetwork(const LocalOssServer &server, QObject *parent)
{
    return new RoutingNetwork(server, parent);
}
