/*
 * Sends one HTTP/1.1 PUT over a socket and presents the answer as a QNetworkReply. m_stage carries
 * the order: Connecting until onConnected() writes the head, Sending while pump() moves the body
 * from its device to the socket, Body once parseHead() has read the final answer's headers, then
 * Done. The socket's signals drive it: bytes written call pump(), bytes received go through m_in
 * to parse(), and content waits in m_content for readData(). complete(), fail() and abort() set
 * Done before they emit, so a reply ends once. A connection still fit for use goes to the
 * OssNetwork for a later PUT.
 */
#include "directputreply.h"

#include "ossnetwork.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>

namespace {

// What the network access manager reports for a socket's failure.
QNetworkReply::NetworkError replyErrorOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyProtocolError:
        return QNetworkReply::UnknownProxyError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// The manager's error for an answer's status (none below 400).
QNetworkReply::NetworkError replyErrorOf(int status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        // A status not listed falls to its class: 502 gives UnknownServerError, 429 gives
        // UnknownContentError, and 302 is no error.
        if (status >= 600)
            return QNetworkReply::ProtocolUnknownError;
        if (status >= 500)
            return QNetworkReply::UnknownServerError;
        if (status >= 400)
            return QNetworkReply::UnknownContentError;
        return QNetworkReply::NoError;
    }
}

// Nothing the server writes before its body is this long; more is no HTTP.
constexpr qsizetype kLongestHead = 1 << 20;

} // namespace

// Gives the first proxy of the list that this class can use. NoProxy means a direct connection,
// while an empty result means the request cannot go this way: its scheme is another, its HTTP
// proxy cannot tunnel it, or the list holds only caching proxies.
std::optional<QNetworkProxy> DirectPutReply::proxyFor(const QNetworkAccessManager *network,
                                                      const QNetworkRequest &routed)
{
    const QUrl url = routed.url();
    const bool tls = url.scheme() == QLatin1String("https");
    if (!tls && url.scheme() != QLatin1String("http"))
        return std::nullopt;
    // In the manager's order: its factory, its proxy, the application's.
    QList<QNetworkProxy> proxies;
    if (QNetworkProxyFactory *factory = network->proxyFactory())
        proxies = factory->queryProxy(QNetworkProxyQuery(url));
    else if (network->proxy().type() != QNetworkProxy::DefaultProxy)
        proxies = {network->proxy()};
    else
        proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    for (QNetworkProxy proxy : std::as_const(proxies)) {
        // DefaultProxy merely stands for the application's proxy, so it is resolved before its
        // type is judged.
        if (proxy.type() == QNetworkProxy::DefaultProxy)
            proxy = QNetworkProxy::applicationProxy();
        switch (proxy.type()) {
        case QNetworkProxy::DefaultProxy:
        case QNetworkProxy::NoProxy:
            return QNetworkProxy(QNetworkProxy::NoProxy);
        case QNetworkProxy::Socks5Proxy:
            return proxy;
        case QNetworkProxy::HttpProxy:
            // HTTPS goes through a CONNECT tunnel, as the manager sends it;
            // plain HTTP the proxy takes as a request of its own.
            if (tls && (proxy.capabilities() & QNetworkProxy::TunnelingCapability))
                return proxy;
            return std::nullopt;
        case QNetworkProxy::HttpCachingProxy:
        case QNetworkProxy::FtpCachingProxy:
            // Leaves only the switch, so the next proxy of the list is tried.
            break;
        }
    }
    return std::nullopt;
}

// Starts the request at once. The body must stand where its content begins: m_bodyStart keeps that
// position for a second attempt. A block below 16 KiB is raised to 16 KiB.
DirectPutReply::DirectPutReply(const QNetworkRequest &routed, QIODevice *body, const QNetworkProxy &proxy,
                               qint64 block, OssNetwork *network)
    : QNetworkReply(network), m_network(network), m_proxy(proxy), m_body(body),
      m_block(std::max<qint64>(block, 16 << 10))
{
    setRequest(routed);
    setUrl(routed.url());
    setOperation(QNetworkAccessManager::PutOperation);
    const QVariant length = routed.header(QNetworkRequest::ContentLengthHeader);
    m_bodyStart = body->pos();
    // Without a Content-Length header, the size is what lies behind the position: a device of 1000
    // bytes standing at 200 gives 800.
    m_bodySize = length.isValid() ? length.toLongLong() : body->size() - m_bodyStart;
    const QUrl url = routed.url();
    m_tls = url.scheme() == QLatin1String("https");
    // The key under which connections are kept and taken: two requests share one only if scheme,
    // host, port, verified name and proxy agree. The port is filled in, so an https URL with :443
    // and one without it give the same key.
    m_way = url.scheme() + QLatin1Char(' ') + url.host() + QLatin1Char(':') +
            QString::number(url.port(m_tls ? 443 : 80)) + QLatin1Char(' ') + routed.peerVerifyName() +
            QLatin1Char(' ') + QString::number(int(proxy.type())) + QLatin1Char(' ') + proxy.hostName() +
            QLatin1Char(':') + QString::number(proxy.port()) + QLatin1Char(' ') + proxy.user();
    // m_content already buffers the answer, so QIODevice needs no second buffer of its own.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    start();
}

DirectPutReply::~DirectPutReply()
{
    closeSocket();
}

void DirectPutReply::start()
{
    m_socket = m_network ? m_network->takeConnection(m_way) : nullptr;
    // Remembered because only a reused connection is replaced by a new one when it fails; see
    // onSocketError().
    m_reused = m_socket != nullptr;
    if (!m_socket)
        m_socket = std::make_unique<QSslSocket>();
    connect(m_socket.get(), &QIODevice::bytesWritten, this, &DirectPutReply::pump);
    connect(m_socket.get(), &QSslSocket::encryptedBytesWritten, this, &DirectPutReply::pump);
    connect(m_socket.get(), &QIODevice::readyRead, this, &DirectPutReply::onReadyRead);
    connect(m_socket.get(), &QAbstractSocket::errorOccurred, this, &DirectPutReply::onSocketError);
    if (m_reused) {
        // Not from the constructor: whoever watches the reply is not yet
        // listening.
        QMetaObject::invokeMethod(this, &DirectPutReply::onConnected, Qt::QueuedConnection);
        return;
    }
    connectSocket();
}

void DirectPutReply::connectSocket()
{
    const QUrl url = request().url();
    m_socket->setProxy(m_proxy);
    connect(m_socket.get(), &QAbstractSocket::connected, this, [this] {
        // The request goes out in big writes; what is left of each must not
        // wait for the peer's acknowledgement of the one before.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // With TLS the handshake is still to come, and the request waits for the encrypted signal.
        if (!m_tls)
            onConnected();
    });
    connect(m_socket.get(), &QSslSocket::encrypted, this, [this] {
        Q_EMIT encrypted();
        onConnected();
    });
    const quint16 port = quint16(url.port(m_tls ? 443 : 80));
    if (m_tls) {
        QSslConfiguration tls = request().sslConfiguration();
        // Offers the server HTTP/1.1 alone during the handshake, since the head is written and the
        // answer parsed in that text form, not in HTTP/2 frames.
        tls.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
        m_socket->setSslConfiguration(tls);
        // The certificate is checked against the request's own name when it has one, so the URL
        // may hold a different host or an address.
        const QString peer = request().peerVerifyName().isEmpty() ? url.host() : request().peerVerifyName();
        m_socket->connectToHostEncrypted(url.host(), port, peer);
    } else {
        m_socket->connectToHost(url.host(), port);
    }
}

void DirectPutReply::onConnected()
{
    // On a reused connection this call was queued, and the reply may have been aborted before it
    // runs; nothing may be written then.
    if (m_stage != Stage::Connecting)
        return;
    m_stage = Stage::Sending;
    const QNetworkRequest &sent = request();
    const QUrl url = sent.url();
    // What remains is the path and the query, still percent-encoded: path /a%20b with query x=1
    // gives /a%20b?x=1.
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    QByteArray host = sent.rawHeader("Host");
    if (host.isEmpty()) {
        host = url.host(QUrl::FullyEncoded).toLatin1();
        // The scheme's default port is left out: 8443 is appended to the host, 443 over TLS is
        // not.
        if (url.port() != -1 && url.port() != (m_tls ? 443 : 80))
            host += ':' + QByteArray::number(url.port());
    }
    QByteArray head = "PUT " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray &name : sent.rawHeaderList()) {
        // This method writes both headers itself; copying the request's as well would send them
        // twice, perhaps with different values.
        if (name.compare("Host", Qt::CaseInsensitive) == 0 ||
            name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            continue;
        head += name + ": " + sent.rawHeader(name) + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(m_bodySize) + "\r\n\r\n";
    m_socket->write(head);
    pump();
}

// Reports progress and refills the socket. It is called on each of the socket's written signals,
// by onConnected() and by its own queued calls, so it has to cope with any stage and with being
// entered from inside its own flush().
void DirectPutReply::pump()
{
    if (m_stage == Stage::Done || !m_socket)
        return;
    const auto unsent = [this] {
        // With TLS, bytes wait in two places: plain ones not yet encrypted, and encrypted ones not
        // yet on the wire.
        return m_socket->bytesToWrite() + (m_tls ? m_socket->encryptedBytesToWrite() : 0);
    };
    if (m_bodySent > 0) {
        // What was read from the body less what still waits in the socket: 1,000,000 read and
        // 300,000 waiting give 700,000. The waiting bytes may include the head and TLS overhead,
        // so they can exceed what was read; the inner minimum stops the result at zero.
        const qint64 out = std::max<qint64>(0, m_bodySent - std::min<qint64>(m_bodySent, unsent()));
        if (out > 0)
            Q_EMIT uploadProgress(out, m_bodySize);
    }
    // Only while no answer came: one that came early refused the body.
    if (m_stage != Stage::Sending || m_pumping)
        return;
    // The socket tells of bytes written from inside flush(), where it
    // tells nobody twice: what it took then is looked at here again.
    m_pumping = true;
    // Clears the flag on every way out, early returns included; left set, it would keep later
    // calls from sending anything.
    const auto done = qScopeGuard([this] { m_pumping = false; });
    for (int blocks = 0; m_bodySent < m_bodySize && unsent() < 2 * m_block;) {
        // A few blocks at a time, then the event loop (the answer, a
        // cancellation, the timers) gets its turn.
        if (blocks == 8) {
            QMetaObject::invokeMethod(this, &DirectPutReply::pump, Qt::QueuedConnection);
            return;
        }
        // Two blocks ahead of the wire, never the whole body.
        while (m_bodySent < m_bodySize && unsent() < 2 * m_block) {
            QByteArray chunk(std::min(m_block, m_bodySize - m_bodySent), Qt::Uninitialized);
            const qint64 got = m_body ? m_body->read(chunk.data(), chunk.size()) : -1;
            // Reading nothing is a failure too: the loop runs only while bytes of the announced
            // length are missing, so an end here means the body is shorter than the Content-Length
            // already sent.
            if (got <= 0) {
                // The body's own device knows why (UploadBody::readFailed).
                fail(QNetworkReply::UnknownContentError,
                     m_body ? m_body->errorString() : QStringLiteral("The body went away"));
                return;
            }
            // The device may give less than asked for; the next round goes on from what was really
            // read.
            chunk.truncate(got);
            m_bodySent += got;
            m_socket->write(chunk);
            ++blocks;
        }
        // Hands the blocks to the system now, so that unsent() can fall and the loop go on. Its
        // signals may run a slot that aborts the reply, hence the look at the stage right after.
        m_socket->flush();
        if (m_stage != Stage::Sending)
            return;
    }
    if (m_bodySent == m_bodySize && unsent() == 0 && !m_requestSent) {
        // Set before the signal, so that a slot leading back here cannot emit it twice.
        m_requestSent = true;
        Q_EMIT requestSent();
    }
}

void DirectPutReply::onReadyRead()
{
    if (m_stage == Stage::Done)
        return;
    // An answer may be split at any byte, so it is gathered here and the parsers remove only what
    // they can use.
    m_in += m_socket->readAll();
    parse();
}

// Runs the parsers until one lacks bytes or the reply is done. The stage is read anew each round,
// because the signals sent along the way may have ended the reply.
void DirectPutReply::parse()
{
    for (;;) {
        if (m_stage == Stage::Done)
            return;
        if (m_stage == Stage::Body) {
            if (!parseBody())
                return;
            continue;
        }
        if (!parseHead())
            return;
    }
}

// The status line and the headers; false while they are not all there.
bool DirectPutReply::parseHead()
{
    const qsizetype end = m_in.indexOf("\r\n\r\n");
    if (end < 0) {
        // Keeps a server that never sends the empty line from growing m_in without end.
        if (m_in.size() > kLongestHead)
            fail(QNetworkReply::ProtocolFailure, QStringLiteral("The answer's headers do not end"));
        return false;
    }
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off
    // below.
    const QList<QByteArray> lines = m_in.left(end).split('\n');
    m_in.remove(0, end + 4);
    const QByteArray statusLine = lines.first().trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool ok = false;
    // "HTTP/1.1 200 OK" splits into three parts: the second is the status, and everything from the
    // third on becomes the reason phrase.
    const int status = parts.size() >= 2 ? parts.at(1).toInt(&ok) : 0;
    if (!statusLine.startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
        fail(QNetworkReply::ProtocolFailure,
             QStringLiteral("The answer is no HTTP: %1").arg(QString::fromLatin1(statusLine.left(80))));
        return false;
    }
    // An interim answer (100 Continue) precedes the real one.
    if (status < 200)
        return true;
    QList<std::pair<QByteArray, QByteArray>> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Repeated headers are joined, since setRawHeader() would replace the earlier value: two
        // lines with a and b give "a, b".
        auto same = std::find_if(headers.begin(), headers.end(), [&](const auto &header) {
            return header.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (same == headers.end())
            headers.append({name, value});
        else
            same->second += ", " + value;
    }
    for (const auto &[name, value] : std::as_const(headers))
        setRawHeader(name, value);
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(parts.mid(2).join(' ')));

    const QByteArray connection = rawHeader("Connection").toLower();
    // In HTTP/1.1 a connection stays open unless the answer says close; before that, only if it
    // says keep-alive.
    m_keepAlive =
        statusLine.startsWith("HTTP/1.1") ? !connection.contains("close") : connection.contains("keep-alive");
    const QByteArray encoding = rawHeader("Transfer-Encoding").toLower();
    const QVariant length = header(QNetworkRequest::ContentLengthHeader);
    // The order matters: 204 and 304 have no body whatever their headers say, and chunked coding
    // overrides a Content-Length. With none of these, the body lasts until the connection closes.
    if (status == 204 || status == 304) {
        m_framing = Framing::Length;
        m_remaining = 0;
    } else if (encoding.contains("chunked")) {
        m_framing = Framing::Chunked;
        m_remaining = 0;
        m_inChunk = false;
    } else if (length.isValid()) {
        m_framing = Framing::Length;
        m_remaining = length.toLongLong();
    } else {
        m_framing = Framing::UntilClose;
    }
    // From here on pump() sends no more of the body, even if part of it is left.
    m_stage = Stage::Body;
    Q_EMIT metaDataChanged();
    // A slot may have aborted the reply during the signal, so the stage is tested again. An empty
    // body must be completed here, as parseBody() would wait for bytes that do not come.
    if (m_stage == Stage::Body && m_framing == Framing::Length && m_remaining == 0)
        complete();
    return true;
}

// What of the body has come; false when more must come first.
bool DirectPutReply::parseBody()
{
    switch (m_framing) {
    case Framing::UntilClose:
        // Content is passed on as it comes; the end of such a body is recognised in
        // onSocketError().
        if (!m_in.isEmpty())
            takeContent(std::exchange(m_in, {}));
        return false;
    case Framing::Length: {
        if (m_in.isEmpty())
            return false;
        // Takes no more than the length allows: with 100 bytes due and 130 in m_in, 30 stay
        // behind, and complete() then does not keep the connection.
        const qsizetype n = qsizetype(std::min<qint64>(m_remaining, m_in.size()));
        takeContent(m_in.left(n));
        m_in.remove(0, n);
        m_remaining -= n;
        if (m_remaining == 0)
            complete();
        return false;
    }
    case Framing::Chunked:
        if (m_inChunk) {
            // When the data is all there but its line break is not, m_remaining is 0 with
            // m_inChunk still true, so the next call resumes at the line break.
            if (m_remaining > 0) {
                if (m_in.isEmpty())
                    return false;
                const qsizetype n = qsizetype(std::min<qint64>(m_remaining, m_in.size()));
                takeContent(m_in.left(n));
                m_in.remove(0, n);
                m_remaining -= n;
                if (m_remaining > 0)
                    return false;
            }
            // The line break after the chunk's data.
            if (m_in.size() < 2)
                return false;
            m_in.remove(0, 2);
            m_inChunk = false;
            return true;
        }
        {
            const qsizetype eol = m_in.indexOf("\r\n");
            if (eol < 0)
                return false;
            const QByteArray line = m_in.left(eol);
            m_in.remove(0, eol + 2);
            if (m_remaining < 0) {
                // After the last chunk: trailers up to an empty line.
                if (line.isEmpty())
                    complete();
                return true;
            }
            bool ok = false;
            // The size is hexadecimal and may carry an extension after a semicolon: "1a;x=1" gives
            // 26.
            const qint64 size = line.split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                fail(QNetworkReply::ProtocolFailure, QStringLiteral("The answer's chunks are malformed"));
                return false;
            }
            if (size == 0) {
                m_remaining = -1;
                return true;
            }
            m_remaining = size;
            m_inChunk = true;
            return true;
        }
    }
    return false;
}

void DirectPutReply::takeContent(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_contentRead > 0 && m_contentRead == m_content.size()) {
        m_content.clear();
        m_contentRead = 0;
    }
    m_content += bytes;
    m_contentTotal += bytes.size();
    Q_EMIT readyRead();
    Q_EMIT downloadProgress(m_contentTotal,
                            m_framing == Framing::Length ? m_contentTotal + m_remaining : qint64(-1));
}

qint64 DirectPutReply::bytesAvailable() const
{
    return m_content.size() - m_contentRead + QNetworkReply::bytesAvailable();
}

qint64 DirectPutReply::readData(char *data, qint64 maxSize)
{
    const qint64 n = std::min<qint64>(maxSize, m_content.size() - m_contentRead);
    // With nothing unread, 0 says that more may come and -1 that the answer has ended.
    if (n <= 0)
        return m_stage == Stage::Done ? -1 : 0;
    std::copy_n(m_content.constData() + m_contentRead, n, data);
    // Moves an offset instead of the bytes: 10 bytes read four at a time put it at 4, then 8, and
    // the last two reset both buffer and offset.
    m_contentRead += n;
    if (m_contentRead == m_content.size()) {
        m_content.clear();
        m_contentRead = 0;
    }
    return n;
}

void DirectPutReply::onSocketError()
{
    if (m_stage == Stage::Done)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    // What came before the close is read first.
    if (m_socket->bytesAvailable() > 0) {
        m_in += m_socket->readAll();
        parse();
        // The remaining bytes may have completed the answer, and the socket's error no longer
        // matters then.
        if (m_stage == Stage::Done)
            return;
    }
    // Closing is the proper end only for a body of no stated length. A body with a length or in
    // chunks is cut short here and goes on to fail().
    if (error == QAbstractSocket::RemoteHostClosedError && m_stage == Stage::Body &&
        m_framing == Framing::UntilClose) {
        complete();
        return;
    }
    // A kept connection the server closed while it was idle: nothing of
    // this request reached it, so it goes again on a new one.
    if (m_reused && m_stage == Stage::Sending && m_in.isEmpty() && m_body && m_body->seek(m_bodyStart)) {
        // Reached only if no byte of an answer is held and the body could be set back to its
        // start. Disconnecting comes first in closeSocket(), so its abort() cannot lead back into
        // this method.
        closeSocket();
        m_socket.release()->deleteLater(); // from inside its own signal
        // Once cleared, a failure of the new socket is reported instead of starting yet another
        // attempt. The count returns to zero to match the rewound body, and the stage to
        // Connecting, without which onConnected() would return at once.
        m_reused = false;
        m_bodySent = 0;
        m_stage = Stage::Connecting;
        m_socket = std::make_unique<QSslSocket>();
        connect(m_socket.get(), &QIODevice::bytesWritten, this, &DirectPutReply::pump);
        connect(m_socket.get(), &QSslSocket::encryptedBytesWritten, this, &DirectPutReply::pump);
        connect(m_socket.get(), &QIODevice::readyRead, this, &DirectPutReply::onReadyRead);
        connect(m_socket.get(), &QAbstractSocket::errorOccurred, this, &DirectPutReply::onSocketError);
        connectSocket();
        return;
    }
    fail(replyErrorOf(error), m_socket->errorString());
}

void DirectPutReply::fail(NetworkError error, const QString &text)
{
    if (m_stage == Stage::Done)
        return;
    // Set first, so that a slot calling abort() finds nothing left to do. The error and the
    // finished state are also in place before the signals, for slots that ask for them.
    m_stage = Stage::Done;
    closeSocket();
    setError(error, text);
    setFinished(true);
    Q_EMIT errorOccurred(error);
    Q_EMIT finished();
}

void DirectPutReply::complete()
{
    if (m_stage == Stage::Done)
        return;
    m_stage = Stage::Done;
    const int status = attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Answered in full, the whole body sent, nothing more on the way: the
    // connection can carry the next body.
    if (m_keepAlive && m_network && m_framing != Framing::UntilClose && m_in.isEmpty() &&
        m_bodySent == m_bodySize && status >= 200 && status <= 299 && m_socket &&
        m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0) {
        // The kept socket's later events must not reach this reply. After the handover m_socket is
        // empty, and closeSocket() has nothing to close.
        disconnect(m_socket.get(), nullptr, this, nullptr);
        m_network->keepConnection(m_way, std::move(m_socket));
    }
    closeSocket();
    // An error status still ends a complete answer: the content already taken stays readable, and
    // errorOccurred goes out before finished.
    const NetworkError error = replyErrorOf(status);
    if (error != QNetworkReply::NoError)
        setError(error, QStringLiteral("Error transferring %1 - server replied: %2")
                            .arg(url().toString(),
                                 attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    setFinished(true);
    Q_EMIT readChannelFinished();
    if (error != QNetworkReply::NoError)
        Q_EMIT errorOccurred(error);
    Q_EMIT finished();
}

void DirectPutReply::abort()
{
    if (m_stage == Stage::Done)
        return;
    m_stage = Stage::Done;
    closeSocket();
    setError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    setFinished(true);
    Q_EMIT errorOccurred(QNetworkReply::OperationCanceledError);
    Q_EMIT finished();
}

void DirectPutReply::closeSocket()
{
    if (!m_socket)
        return;
    // Without this, abort() could send its signals into a reply that is ending. The object stays
    // in m_socket, since the caller may be running inside one of its signals.
    disconnect(m_socket.get(), nullptr, this, nullptr);
    m_socket->abort();
}
