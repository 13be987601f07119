#pragma once

#include <QNetworkAccessManager>

// Sends every https://<bucket>.<endpoint> request of the program to a local
// server on a loopback port over plain HTTP, keeping the Host header of the
// original address, so the OSS client's own code path is measured unchanged.
class LoopbackNetwork : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit LoopbackNetwork(quint16 port, QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    quint16 m_port;
};
