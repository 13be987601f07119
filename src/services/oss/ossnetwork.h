#pragma once

#include <QNetworkAccessManager>
#include <QNetworkRequest>

// The network access the client's requests go through. A subclass may send
// requests elsewhere than their URLs say (the tests and benchmarks send
// them to a server on the loopback): route() says where, once, for the
// requests of this manager and for the object bodies the client writes on
// connections of its own.
class OssNetwork : public QNetworkAccessManager
{
    Q_OBJECT
public:
    using QNetworkAccessManager::QNetworkAccessManager;

    // The request as it is to be sent: its URL names where to connect; its
    // Host header, when set, and its peer verify name whom it is for.
    virtual QNetworkRequest route(Operation op, const QNetworkRequest &request) const
    {
        Q_UNUSED(op);
        return request;
    }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override
    {
        return QNetworkAccessManager::createRequest(op, route(op, request), outgoingData);
    }
};
