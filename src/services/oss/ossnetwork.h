#pragma once

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <memory>
#include <vector>

class QSslSocket;

// The network access the client's requests go through. A subclass may send
// requests elsewhere than their URLs say (the tests and benchmarks send
// them to a server on the loopback): route() says where, once, for the
// requests of this manager and for the object bodies the client writes on
// connections of its own.
class OssNetwork : public QNetworkAccessManager
{
    Q_OBJECT
public:
    // The request as it is to be sent: its URL names where to connect; its
    // Host header, when set, and its peer verify name whom it is for.
    virtual QNetworkRequest route(Operation op, const QNetworkRequest &request) const
    {
        Q_UNUSED(op);
        return request;
    }

    OssNetwork(QObject *parent = nullptr);
    ~OssNetwork() override;

    // A connection that carried an object body, was answered in full and
    // may carry the next one to the same place (way names the address, the
    // peer name and the proxy); nullptr when none is kept. One kept longer
    // than a few seconds is closed instead: the server may be closing it.
    std::unique_ptr<QSslSocket> takeConnection(const QString &way);
    void keepConnection(const QString &way, std::unique_ptr<QSslSocket> socket);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override
    {
        return QNetworkAccessManager::createRequest(op, route(op, request), outgoingData);
    }

private:
    struct Kept
    {
        QString way;
        std::unique_ptr<QSslSocket> socket;
        QElapsedTimer since;
    };
    std::vector<Kept> m_kept;
};
