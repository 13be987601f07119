#pragma once

#include <QByteArray>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>
#include <optional>

class OssNetwork;
class QNetworkAccessManager;
class QSslSocket;

// The PUT of one object body, written straight onto a connection of its
// own: the request line and the signed headers, then the body in large
// writes, encrypted on the thread that sends it. Qt's network access
// manager pulls a body 16 KiB at a time across to its network thread, a
// hand-over per piece that costs more CPU than the encryption and holds a
// big upload well below what the link carries.
//
// It is a QNetworkReply as the manager's are, so that everything that
// watches a request (time-outs, stall limit, cancellation, the reading of
// failures) watches this one alike. HTTP/1.1 only; a redirect is an answer
// like any other, never followed; the answer's body is read as the manager
// reads it (a length, chunks, or up to the connection's end). A connection
// answered in full goes back to its network for the next body (the parts
// of an upload); one the server closed meanwhile is given up for a new one
// before anything of the answer came, without counting as a try.
class DirectPutReply : public QNetworkReply
{
    Q_OBJECT
public:
    // The proxy a request to the routed URL goes through when written this
    // way, as the network access manager would choose it; nothing when only
    // the manager can send it (a proxy for plain HTTP, which takes the
    // request itself rather than a tunnel).
    static std::optional<QNetworkProxy> proxyFor(const QNetworkAccessManager *network,
                                                 const QNetworkRequest &routed);

    // routed: as OssNetwork::route() gave it, with Content-Length set.
    // body: open, read from its position to its end; not owned. block: the
    // size of each write of the body. network: keeps the connection for the
    // next body, and is the reply's parent.
    DirectPutReply(const QNetworkRequest &routed, QIODevice *body, const QNetworkProxy &proxy, qint64 block,
                   OssNetwork *network);
    ~DirectPutReply() override;

    void abort() override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    enum class Stage { Connecting, Sending, Head, Body, Done };
    enum class Framing { Length, Chunked, UntilClose };

    void start();
    void connectSocket();
    void onConnected();
    void pump();
    void onReadyRead();
    void parse();
    bool parseHead();
    bool parseBody();
    void takeContent(const QByteArray &bytes);
    void onSocketError();
    void fail(NetworkError error, const QString &text);
    void complete();
    void closeSocket();

    QPointer<OssNetwork> m_network;
    QNetworkProxy m_proxy;
    QString m_way; // of the connection, for keeping it
    bool m_reused = false;
    bool m_keepAlive = false; // the answer lets the connection carry another
    qint64 m_bodyStart = 0;
    std::unique_ptr<QSslSocket> m_socket;
    QPointer<QIODevice> m_body;
    bool m_tls = false;
    qint64 m_block;
    qint64 m_bodySize = 0;
    qint64 m_bodySent = 0;   // handed to the socket
    qint64 m_bodyQueued = 0; // handed to the socket and not yet written out
    bool m_requestSent = false;
    bool m_pumping = false;
    Stage m_stage = Stage::Connecting;
    Framing m_framing = Framing::UntilClose;
    qint64 m_remaining = 0;   // of the body or of the current chunk
    bool m_inChunk = false;   // inside a chunk's data (or its closing line)
    QByteArray m_in;          // received and not yet parsed
    QByteArray m_content;     // the answer's body, not yet read
    qint64 m_contentRead = 0; // of m_content, already read
    qint64 m_contentTotal = 0;
};
