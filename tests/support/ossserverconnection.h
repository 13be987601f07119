#pragma once

#include "bandwidthcap.h"
#include "crc64ecma.h"
#include "localossserver.h"
#include "ossobjectstore.h"

#include <functional>

#include <QCryptographicHash>
#include <QFile>
#include <QObject>
#include <QTimer>

class QTcpSocket;

// The body of one request as it arrived, kept in a file so that a large
// upload never sits in memory.
struct ReceivedBody
{
    QString path; // empty when the request had no body
    qint64 size = 0;
    QByteArray md5; // the 16 raw bytes
    quint64 crc64 = 0;
    bool hasContentLength = false;
};

// What the server answers to one request.
struct ServerResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers; // Content-Length and Connection are added when sent
    QByteArray body;
    // When set, the body is streamed from these files, end to end, instead:
    // bodyFileSize bytes from bodyFileOffset on (a range of the object).
    QList<BodyPiece> bodyPieces;
    qint64 bodyFileOffset = 0;
    qint64 bodyFileSize = 0;
    qint64 cutAfter = -1;      // >= 0: close the connection after this many body bytes
    bool stallAtCut = false;   // with cutAfter: go silent there instead, keeping the connection open
    qint64 bytesPerSecond = 0; // > 0: a file body goes at this pace, a piece every 100 ms
    bool headOnly = false;     // HEAD: announce the length, send no body
    // The body (in memory) again and again in chunks, announcing no length,
    // until the peer closes the connection.
    bool endless = false;
};

// One HTTP/1.1 connection of the local OSS server. It reads the requests
// that arrive on it one after the other, spools each body to a file while
// hashing it, announces the request, and writes the answer it is given,
// streaming file bodies only as fast as the peer takes them.
class OssServerConnection : public QObject
{
    Q_OBJECT
public:
    OssServerConnection(QTcpSocket *socket, QString spoolDir, QObject *parent = nullptr);
    ~OssServerConnection() override;

    // Answers the request last announced by requestReceived.
    void respond(const ServerResponse &response);

    // Holds what this connection receives and sends to bytesPerSecond.
    void setBandwidthCap(qint64 bytesPerSecond);
    // Asked as each request's head arrives: the body bytes that may still
    // arrive (shared with other connections), or null for no limit. When a
    // body would go past it, the connection is dropped at that byte.
    using BodyBudget = std::function<std::shared_ptr<qint64>(const RecordedRequest &)>;
    void setBodyBudget(BodyBudget budget) { m_bodyBudget = std::move(budget); }

Q_SIGNALS:
    void requestReceived(const RecordedRequest &request, const ReceivedBody &body);

private:
    enum class State { Head, Body, Handling, Sending, Closed };

    void processInput();
    bool parseHead(const QByteArray &head);
    void consumeBody(const char *data, qsizetype size);
    void finishBody();
    void pump();
    void finishResponse();
    void sendPlainError(int status);
    void shutdown();
    qint64 pendingOutput() const;
    void resumeWithinCap(void (OssServerConnection::*step)());

    QTcpSocket *m_socket;
    QString m_spoolDir;
    State m_state = State::Head;
    QByteArray m_buffer;
    RecordedRequest m_request;
    ReceivedBody m_body;
    qint64 m_bodyRemaining = 0;
    QFile m_bodyFile;
    QCryptographicHash m_md5{QCryptographicHash::Md5};
    Crc64Ecma m_crc;
    bool m_keepAlive = true;
    BodyBudget m_bodyBudget;
    std::shared_ptr<qint64> m_bodyAllowance;
    BandwidthCap m_cap;
    bool m_capWaiting = false;

    bool openPiece(qsizetype index, qint64 offset);

    QList<BodyPiece> m_sendPieces;
    qsizetype m_sendPiece = 0;
    QFile m_sendFile;            // the piece being sent
    qint64 m_pieceRemaining = 0; // of that piece
    qint64 m_sendRemaining = 0;
    bool m_cutAtEnd = false;
    bool m_stallAtEnd = false;
    qint64 m_bytesPerSecond = 0;
    qint64 m_allowance = 0; // what the pace lets through until the next tick
    QTimer *m_pace = nullptr;
    QByteArray m_endlessChunk; // framed; empty unless the answer never ends
};
