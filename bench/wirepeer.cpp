// bench_wirepeer: the other end of bench_transfer's wire that costs as
// little as can be, so that what a transfer waits on is the client: over
// TLS (the tests' certificate authority) it reads a request's body and
// drops it, or writes a body of random bytes it made once. It answers what
// an upload, an upload in parts and a download need to hear, as the
// service would: the ETag of an uploaded body is the MD5 its Content-MD5
// named (it computes none), and a download's body comes with its ETag and
// CRC-64. One blocking thread per connection, plain OpenSSL.
//
//   bench_wirepeer <body size in MiB> <folder for its files>
// prints "listening on 127.0.0.1:<port>" and "ca certificate: <path>".

#include "services/files/crc64digest.h"
#include "services/files/md5digest.h"
#include "testca.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The download body, made once by main() and then only read, so the connection threads share one
// copy without a lock. size need not be a multiple of the block: the last round sends just the
// part that is left.
struct Body
{
    // With 4 MiB blocks, a 10 MiB body goes out as 4, 4 and 2 MiB, so memory use does not grow
    // with the body size.
    QByteArray block; // the body is this block again and again
    qint64 size = 0;
    QByteArray etag; // quoted upper-case MD5
    QByteArray crc64;
};

// Reads up to the end of a request's head; false at the connection's end.
bool readHead(SSL *ssl, QByteArray *buffer, QByteArray *head)
{
    // The buffer is searched before reading, because an earlier read may have brought this request
    // along already. The whole buffer is searched each time, since the blank line can be split
    // between two reads.
    for (;;) {
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end >= 0) {
            *head = buffer->left(end);
            // What follows the blank line stays in the buffer: it is the start of the body, which
            // skipBody() takes from there first.
            buffer->remove(0, end + 4);
            return true;
        }
        char chunk[16384];
        const int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buffer->append(chunk, n);
    }
}

// Value of the first header called name, in any letter case, without surrounding blanks; trimmed()
// also takes off the '\r' that splitting at '\n' leaves. Empty when the header is absent, so a
// missing Content-Length counts as 0.
QByteArray headerOf(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// Drops length bytes of body; false when the connection ends first.
bool skipBody(SSL *ssl, QByteArray *buffer, qint64 length)
{
    // Takes first what readHead() read too far: with a length of 100 and 40 bytes buffered, 60 are
    // left to read from the connection.
    const qint64 buffered = std::min<qint64>(length, buffer->size());
    buffer->remove(0, buffered);
    length -= buffered;
    // One sink per thread, so connections don't write over each other's and a request needs no new
    // allocation.
    static thread_local QByteArray sink(1 << 20, Qt::Uninitialized);
    while (length > 0) {
        // Never asks for more than the body has left, so the next request's bytes are not
        // swallowed.
        const int n = SSL_read(ssl, sink.data(), int(std::min<qint64>(length, sink.size())));
        if (n <= 0)
            return false;
        length -= n;
    }
    return true;
}

// Sends all size bytes or returns false. SSL_write() takes an int length, so a longer write is cut
// into pieces of at most 1 GiB.
bool writeAll(SSL *ssl, const char *data, qint64 size)
{
    while (size > 0) {
        const int n = SSL_write(ssl, data, int(std::min<qint64>(size, 1 << 30)));
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Each line in headers must bring its own "\r\n", since Content-Length is appended directly after
// it.
bool answer(SSL *ssl, const QByteArray &status, const QByteArray &headers, const QByteArray &body)
{
    const QByteArray out = "HTTP/1.1 " + status + "\r\nServer: AliyunOSS\r\n" + headers +
                           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return writeAll(ssl, out.constData(), out.size());
}

// Answers the requests of one connection in turn until the client closes it, a read or write
// fails, or a request says "Connection: close". The body is read off before any answer, as its
// bytes would otherwise be taken for the next head.
void serve(SSL *ssl, const Body *body)
{
    QByteArray buffer;
    QByteArray head;
    while (readHead(ssl, &buffer, &head)) {
        const QByteArray requestLine = head.left(head.indexOf("\r\n"));
        const QByteArray verb = requestLine.left(requestLine.indexOf(' '));
        const QByteArray target = requestLine.split(' ').value(1);
        const qint64 length = headerOf(head, "Content-Length").toLongLong();
        if (!skipBody(ssl, &buffer, length))
            return;
        bool ok = true;
        if (verb == "PUT") {
            // Content-MD5 is Base64 of the 16 digest bytes, while the ETag is the same bytes as 32
            // upper-case hex digits. Without the header the ETag is an empty pair of quotes.
            const QByteArray md5 = QByteArray::fromBase64(headerOf(head, "Content-MD5")).toHex().toUpper();
            ok = answer(ssl, "200 OK", "ETag: \"" + md5 + "\"\r\n", {});
        } else if (verb == "POST" && target.contains("?uploads")) {
            // Must be tested before the plain POST below. "?uploads" starts an upload in parts; a
            // target with "?uploadId=" does not contain it and gets the completion answer.
            ok = answer(ssl, "200 OK", "Content-Type: application/xml\r\n",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InitiateMultipartUploadResult>"
                        "<Bucket>b</Bucket><Key>k</Key><UploadId>0004B9894A22E5B1888A1E29F823</UploadId>"
                        "</InitiateMultipartUploadResult>");
        } else if (verb == "POST") {
            ok = answer(ssl, "200 OK", "Content-Type: application/xml\r\nETag: \"0-1\"\r\n",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CompleteMultipartUploadResult>"
                        "<ETag>\"0-1\"</ETag></CompleteMultipartUploadResult>");
        } else if (verb == "DELETE") {
            // Written without answer(), which would add a Content-Length header: HTTP does not
            // allow one in a 204.
            const QByteArray out = "HTTP/1.1 204 No Content\r\nServer: AliyunOSS\r\n\r\n";
            ok = writeAll(ssl, out.constData(), out.size());
        } else if (verb == "GET") {
            const QByteArray out =
                "HTTP/1.1 200 OK\r\nServer: AliyunOSS\r\nContent-Length: " + QByteArray::number(body->size) +
                "\r\nETag: " + body->etag +
                "\r\nx-oss-object-type: Normal\r\nx-oss-hash-crc64ecma: " + body->crc64 + "\r\n\r\n";
            ok = writeAll(ssl, out.constData(), out.size());
            // Walks the block in the same steps as main() did for the digests, so ETag and CRC-64
            // describe exactly these bytes.
            for (qint64 sent = 0; ok && sent < body->size; sent += body->block.size())
                ok = writeAll(ssl, body->block.constData(),
                              std::min<qint64>(body->block.size(), body->size - sent));
        } else {
            ok = answer(ssl, "405 Method Not Allowed", {}, {});
        }
        if (!ok || headerOf(head, "Connection").compare("close", Qt::CaseInsensitive) == 0)
            return;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_wirepeer <MiB> <folder>\n");
        return 2;
    }
    // A client that hangs up during a write would otherwise end the whole process; now the write
    // just fails and only that connection ends.
    std::signal(SIGPIPE, SIG_IGN);
    Body body;
    // From MiB to bytes: 256 becomes 268435456.
    body.size = QByteArray(argv[1]).toLongLong() << 20;
    body.block = QByteArray(4 << 20, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run. fillRange() counts 32-bit words, hence the
    // size divided by 4.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(body.block.data()), body.block.size() / 4);
    {
        Md5Digest md5;
        Crc64Digest crc;
        for (qint64 done = 0; done < body.size; done += body.block.size()) {
            const qint64 n = std::min<qint64>(body.block.size(), body.size - done);
            md5.addData(body.block.constData(), n);
            crc.addData(body.block.constData(), n);
        }
        body.etag = '"' + md5.result().toHex().toUpper() + '"';
        body.crc64 = QByteArray::number(crc.result());
    }

    const TestCa &ca = TestCa::instance();
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString certPath = folder + QStringLiteral("/peer-cert.pem");
    const QString keyPath = folder + QStringLiteral("/peer-key.pem");
    for (const auto &[path, pem] :
         {std::pair{certPath, ca.serverCertificate().toPem()}, std::pair{keyPath, ca.serverKey().toPem()}}) {
        // The file is closed at the end of each round, so both are complete on disk before OpenSSL
        // reads them by path below.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size())
            return 1;
    }
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(context, qPrintable(certPath), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, qPrintable(keyPath), SSL_FILETYPE_PEM) != 1) {
        ERR_print_errors_fp(stderr);
        return 1;
    }

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one; getsockname() then writes it into address
    // for the line printed below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return 1;
    std::printf("listening on 127.0.0.1:%d\nca certificate: %s\n", ntohs(address.sin_port),
                qPrintable(ca.caCertificatePath()));
    // Output to a pipe is held back in a buffer, and main() never returns from the loop below to
    // flush it: a program waiting for the port would wait forever.
    std::fflush(stdout);
    for (;;) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        // Sends small writes at once instead of holding them until earlier data is acknowledged,
        // which would add waits that are not the client's.
        const int one = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // body can be captured by reference, because main() stays in this loop and so outlives
        // every detached thread.
        std::thread([context, connection, &body] {
            SSL *ssl = SSL_new(context);
            SSL_set_fd(ssl, connection);
            if (SSL_accept(ssl) == 1)
                serve(ssl, &body);
            // SSL_set_fd() leaves the descriptor with its caller, so freeing the SSL object does
            // not close the socket.
            SSL_shutdown(ssl);
            SSL_free(ssl);
            ::close(connection);
        }).detach();
    }
}
