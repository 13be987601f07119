#pragma once

#include <QNetworkAccessManager>
#include <QPointer>

class LocalOssServer;

// A network client for tests: sends every request to the local OSS server
// while the Host header and the TLS peer name stay those of the URL the
// code under test built, and trusts the test CA on top of the system's, so
// certificate verification still happens.
class RoutingNetwork : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit RoutingNetwork(const LocalOssServer &server, QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    QPointer<const LocalOssServer> m_server;
};
