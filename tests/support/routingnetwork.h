#pragma once

#include "services/oss/ossnetwork.h"

#include <QPointer>
#include <functional>

class LocalOssServer;

// A network client for tests: sends every request to a listener on the
// loopback (the local OSS server, or a bare port) while the Host header and
// the TLS peer name stay those of the URL the code under test built, and
// trusts the test CA on top of the system's, so certificate verification
// still happens. The path and query keep the encoded form the caller gave.
// The client's own connections for object bodies take the same way.
class RoutingNetwork : public OssNetwork
{
    Q_OBJECT
public:
    using Rule = std::function<bool(Operation, const QUrl &)>;

    explicit RoutingNetwork(const LocalOssServer &server, QObject *parent = nullptr);
    // Every request over plain HTTP to this port, whoever listens there (or
    // nobody does).
    explicit RoutingNetwork(quint16 port, QObject *parent = nullptr);

    // From now on the requests the rule picks go to this loopback port
    // instead, over the scheme the rest goes by.
    void divert(quint16 port, Rule rule);

    QNetworkRequest route(Operation op, const QNetworkRequest &request) const override;

private:
    bool tls() const;

    QPointer<const LocalOssServer> m_server;
    quint16 m_port = 0;
    quint16 m_divertedPort = 0;
    Rule m_diverted;
};
