/*
 * Serves one client socket, taking HTTP/1.x requests one after another and sending each answer
 * before it reads the next. A state variable drives it: Head gathers the header block, Body spools
 * the content to a file while hashing it, Handling waits for the owner, Sending streams the answer
 * and Closed ignores further events. The owner gets each complete request through requestReceived
 * and must call respond, at once or later. Socket signals and timers re-enter processInput and
 * pump, which do only as much as the state, the buffers and the bandwidth limits allow. Answers
 * can also be cut short, stalled, slowed or made endless on request.
 */
#include "ossserverconnection.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace {

constexpr qsizetype kMaxHeadSize = 64 * 1024;
// The most that one step moves between the socket and a file, in either direction.
constexpr qint64 kChunkSize = 256 * 1024;
// Keep at most this much queued in the socket: a multi-gigabyte download
// then needs no more memory than a small one.
constexpr qint64 kOutputHighWater = 1024 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// The counter is shared by all connections, so two uploads running at once into the same folder
// get different names, such as body-1 and body-2.
QString nextSpoolPath(const QString &dir)
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("%1/body-%2").arg(dir).arg(++counter);
}

} // namespace

// Takes ownership of the socket, and deletes itself once the socket disconnects. With TLS, pump
// also listens for encrypted bytes leaving, because pendingOutput counts those too.
OssServerConnection::OssServerConnection(QTcpSocket *socket, QString spoolDir, QObject *parent)
    : QObject(parent), m_socket(socket), m_spoolDir(std::move(spoolDir))
{
    m_socket->setParent(this);
    connect(m_socket, &QIODevice::readyRead, this, &OssServerConnection::processInput);
    connect(m_socket, &QIODevice::bytesWritten, this, &OssServerConnection::pump);
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket))
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, &OssServerConnection::pump);
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] {
        m_state = State::Closed;
        deleteLater();
    });
    // Data may have arrived before the signals were connected.
    QTimer::singleShot(0, this, &OssServerConnection::processInput);
}

// Removes the spool file of a request that ended early. After a normal answer finishResponse has
// already cleared the path.
OssServerConnection::~OssServerConnection()
{
    m_bodyFile.close();
    if (!m_body.path.isEmpty())
        QFile::remove(m_body.path);
}

void OssServerConnection::processInput()
{
    if (m_state == State::Head) {
        // This may read past the header block. What follows the blank line stays in m_buffer, as
        // the start of the body or of the next request.
        m_buffer += m_socket->readAll();
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_buffer.size() > kMaxHeadSize)
                sendPlainError(431);
            return;
        }
        const QByteArray head = m_buffer.left(end);
        m_buffer.remove(0, end + 4);
        if (!parseHead(head)) {
            sendPlainError(400);
            return;
        }
        m_state = State::Body;
    }
    if (m_state == State::Body) {
        // Bytes that came along with the head are the first of the body, so they go before
        // anything still in the socket. Those beyond the body's length stay in the buffer for the
        // next request.
        if (!m_buffer.isEmpty() && m_bodyRemaining > 0) {
            const qsizetype n = qsizetype(qMin<qint64>(m_buffer.size(), m_bodyRemaining));
            consumeBody(m_buffer.constData(), n);
            m_buffer.remove(0, n);
        }
        QByteArray chunk;
        while (m_state == State::Body && m_bodyRemaining > 0 && m_socket->bytesAvailable() > 0) {
            // Never asks for more than the body still lacks, so a following request stays unread
            // in the socket.
            const qint64 allowed =
                m_cap.take(qMin(qMin(m_bodyRemaining, kChunkSize), m_socket->bytesAvailable()));
            if (allowed == 0) {
                resumeWithinCap(&OssServerConnection::processInput);
                return;
            }
            chunk = m_socket->read(allowed);
            consumeBody(chunk.constData(), chunk.size());
        }
        // Also reached straight after the head when a request has no body.
        if (m_state == State::Body && m_bodyRemaining == 0)
            finishBody();
    }
}

// Reads the request line and headers, and resets everything kept per request, since one connection
// carries many. Returning false makes the caller answer 400 and close.
bool OssServerConnection::parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1."))
        return false;
    m_request = RecordedRequest();
    m_request.method = requestLine.at(0);
    m_request.target = requestLine.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        m_request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    const QByteArray connection = m_request.header("connection").toLower();
    // HTTP/1.1 stays open unless the client says close; HTTP/1.0 closes unless it says keep-alive.
    m_keepAlive = requestLine.at(2) == "HTTP/1.1" ? connection != "close" : connection == "keep-alive";

    m_body = ReceivedBody();
    m_md5.reset();
    m_crc = Crc64Ecma();
    if (!m_request.header("transfer-encoding").isEmpty())
        return false; // the clients this server stands in for always send Content-Length
    // A missing length counts as no body, but hasContentLength is set only when the header is
    // there, so the owner can tell "Content-Length: 0" from none.
    const QByteArray length = m_request.header("content-length");
    m_bodyRemaining = 0;
    if (!length.isEmpty()) {
        bool ok = false;
        m_bodyRemaining = length.toLongLong(&ok);
        if (!ok || m_bodyRemaining < 0)
            return false;
        m_body.hasContentLength = true;
    }
    // The counter handed back is drawn down in place by consumeBody, so requests given the same
    // counter share one budget.
    m_bodyAllowance = m_bodyBudget ? m_bodyBudget(m_request) : nullptr;
    if (m_bodyRemaining > 0) {
        m_body.path = nextSpoolPath(m_spoolDir);
        m_bodyFile.setFileName(m_body.path);
        if (!m_bodyFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // Such a client may hold its body back until it sees this interim answer.
        if (m_request.header("expect").toLower() == "100-continue")
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    return true;
}

// With 100 bytes allowed, a first chunk of 60 leaves 40; a second of 60 no longer fits, so the
// counter drops to 0 and the connection is aborted. Both digests are built as bytes pass, which
// saves reading the file again.
void OssServerConnection::consumeBody(const char *data, qsizetype size)
{
    if (m_bodyAllowance) {
        if (*m_bodyAllowance < size) {
            // The link breaks here: what came is dropped with the connection.
            *m_bodyAllowance = 0;
            m_state = State::Closed;
            m_socket->abort();
            return;
        }
        *m_bodyAllowance -= size;
    }
    m_md5.addData(QByteArrayView(data, size));
    m_crc.addData(data, size);
    m_bodyRemaining -= size;
    m_body.size += size;
    if (m_bodyFile.write(data, size) != size) {
        m_keepAlive = false;
        sendPlainError(500);
    }
}

// The file is closed first so that the receiver finds it complete. The state changes before the
// signal because a receiver may call respond from inside it, and respond does nothing in any other
// state.
void OssServerConnection::finishBody()
{
    m_bodyFile.close();
    m_body.md5 = m_md5.result();
    m_body.crc64 = m_crc.result();
    m_request.bodySize = m_body.size;
    m_state = State::Handling;
    Q_EMIT requestReceived(m_request, m_body);
}

void OssServerConnection::respond(const ServerResponse &response)
{
    if (m_state != State::Handling)
        return;
    // For a body in files this is the length of the part to send, which may start at
    // bodyFileOffset within the pieces.
    const qint64 fullLength = response.bodyPieces.isEmpty() ? response.body.size() : response.bodyFileSize;
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.endless) {
        head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        m_socket->write(head);
        m_keepAlive = false;
        // One ready-made chunk with its size in hexadecimal, so 26 bytes start with "1a". pump
        // repeats it and never writes the closing zero chunk.
        m_endlessChunk = QByteArray::number(response.body.size(), 16) + "\r\n" + response.body + "\r\n";
        m_state = State::Sending;
        pump();
        return;
    }
    head += "Content-Length: " + QByteArray::number(fullLength) + "\r\n";
    // The header still announces the full length: with 1000 bytes and cutAfter 400, the client is
    // promised 1000 and gets 400. A cut at or past the end is no cut.
    const bool cut = response.cutAfter >= 0 && response.cutAfter < fullLength && !response.headOnly;
    if (!m_keepAlive || cut)
        m_keepAlive = false;
    head += m_keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    m_socket->write(head);

    qint64 toSend = response.headOnly ? 0 : fullLength;
    if (cut)
        toSend = response.cutAfter;
    m_cutAtEnd = cut;
    m_stallAtEnd = cut && response.stallAtCut;
    m_bytesPerSecond = response.bytesPerSecond;
    // A tenth of a second's worth, matching the 100 ms timer in pump: 50000 bytes a second gives
    // slices of 5000.
    m_allowance = m_bytesPerSecond / 10;
    if (response.bodyPieces.isEmpty()) {
        m_socket->write(response.body.left(toSend));
        m_sendRemaining = 0;
    } else {
        m_sendPieces = response.bodyPieces;
        if (toSend > 0) {
            // Finds the piece holding the first byte. With pieces of 100 and 200 bytes, offset 150
            // skips the first and opens the second at 50.
            qint64 offset = response.bodyFileOffset;
            qsizetype piece = 0;
            while (piece < m_sendPieces.size() && offset >= m_sendPieces.at(piece).size)
                offset -= m_sendPieces.at(piece++).size;
            if (piece == m_sendPieces.size() || !openPiece(piece, offset)) {
                m_socket->abort();
                return;
            }
        }
        m_sendRemaining = toSend;
    }
    // Set only when pieces, pace and counters are ready, as pump acts on them in this state.
    m_state = State::Sending;
    pump();
}

// On a TLS socket, data waits first as plain text and then encrypted, so both amounts count
// towards the limit.
qint64 OssServerConnection::pendingOutput() const
{
    qint64 pending = m_socket->bytesToWrite();
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket))
        pending += ssl->encryptedBytesToWrite();
    return pending;
}

bool OssServerConnection::openPiece(qsizetype index, qint64 offset)
{
    m_sendFile.close();
    m_sendPiece = index;
    m_sendFile.setFileName(m_sendPieces.at(index).path);
    m_pieceRemaining = m_sendPieces.at(index).size - offset;
    return m_sendFile.open(QIODevice::ReadOnly) && m_sendFile.seek(offset);
}

// Refills the socket up to the high-water mark and returns; bytesWritten or a timer calls it
// again. The mark is tested before each write, so a file body can overshoot it by at most one 256
// KiB chunk.
void OssServerConnection::pump()
{
    if (m_state != State::Sending)
        return;
    if (!m_endlessChunk.isEmpty()) {
        while (pendingOutput() < kOutputHighWater)
            m_socket->write(m_endlessChunk);
        return;
    }
    while (m_sendRemaining > 0 && pendingOutput() < kOutputHighWater) {
        // Moves on when a piece is used up, and steps over empty ones. Reads are bounded by the
        // piece, so none crosses into the next file.
        while (m_pieceRemaining <= 0 && m_sendPiece + 1 < m_sendPieces.size()) {
            if (!openPiece(m_sendPiece + 1, 0)) {
                m_socket->abort();
                return;
            }
        }
        qint64 size = std::min({m_sendRemaining, kChunkSize, m_pieceRemaining});
        if (m_bytesPerSecond > 0) {
            if (m_allowance <= 0) {
                if (!m_pace) {
                    m_pace = new QTimer(this);
                    m_pace->setSingleShot(true);
                    connect(m_pace, &QTimer::timeout, this, [this] {
                        // At least one byte, since a pace below 10 bytes a second divides to 0 and
                        // the answer would never move on.
                        m_allowance = qMax<qint64>(1, m_bytesPerSecond / 10);
                        pump();
                    });
                }
                if (!m_pace->isActive())
                    m_pace->start(100);
                return;
            }
            size = qMin(size, m_allowance);
        }
        // The answer's own pace first, then the connection's cap.
        const qint64 allowed = m_cap.take(size);
        if (allowed == 0) {
            resumeWithinCap(&OssServerConnection::pump);
            return;
        }
        if (m_bytesPerSecond > 0)
            m_allowance -= allowed;
        const QByteArray chunk = m_sendFile.read(allowed);
        if (chunk.isEmpty()) {
            m_socket->abort(); // the file shrank under us: do not send a short body as if whole
            return;
        }
        m_socket->write(chunk);
        m_sendRemaining -= chunk.size();
        m_pieceRemaining -= chunk.size();
    }
    // A stalled answer stops here, still in Sending: nothing more goes out, and the connection
    // stays open until the client leaves.
    if (m_sendRemaining == 0 && !m_stallAtEnd)
        finishResponse();
}

void OssServerConnection::setBandwidthCap(qint64 bytesPerSecond)
{
    m_cap = BandwidthCap(bytesPerSecond);
    // Unread bytes then wait in the peer's send buffer, not in ours: the
    // peer feels the cap as it would on a slow link.
    m_socket->setReadBufferSize(m_cap.isSet() ? 64 * 1024 : 0);
}

// Runs the step again once the cap has room. While one wait is pending further calls return at
// once, so repeated socket signals do not pile up timers.
void OssServerConnection::resumeWithinCap(void (OssServerConnection::*step)())
{
    if (m_capWaiting)
        return;
    m_capWaiting = true;
    QTimer::singleShot(m_cap.waitMs(), this, [this, step] {
        m_capWaiting = false;
        (this->*step)();
    });
}

void OssServerConnection::finishResponse()
{
    m_sendFile.close();
    if (!m_body.path.isEmpty()) {
        QFile::remove(m_body.path); // gone already when the server kept it as an object
        m_body.path.clear();
    }
    if (m_cutAtEnd || !m_keepAlive) {
        shutdown();
        return;
    }
    m_state = State::Head;
    // The next request may already wait in the buffer; take it from the
    // event loop so that answering many pipelined requests does not recurse.
    QTimer::singleShot(0, this, &OssServerConnection::processInput);
}

// For failures before a request is complete, when respond would refuse to act. It closes the
// connection because the unread rest of the request could not be told from a new one.
void OssServerConnection::sendPlainError(int status)
{
    m_bodyFile.close();
    m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    shutdown();
}

void OssServerConnection::shutdown()
{
    m_state = State::Closed;
    // A socket that is already disconnected will not signal it again, so the deletion has to be
    // scheduled here.
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        deleteLater();
        return;
    }
    // Sends what is queued, then closes; disconnected() then deletes us.
    m_socket->disconnectFromHost();
}
