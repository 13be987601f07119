#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

// The MD5 of a stream of bytes fed in pieces, as the lower-case hexadecimal
// text that an object's ETag is compared with. OpenSSL's implementation when
// the build has it, being the faster one (bench_sync compares the two), else
// Qt's own.
class Md5Digest
{
public:
    Md5Digest();
    ~Md5Digest();
    Md5Digest(const Md5Digest &) = delete;
    Md5Digest &operator=(const Md5Digest &) = delete;

    void addData(const char *data, qsizetype size);
    // Ends the digest; call once, this or result().
    QString hexResult();
    // The 16 bytes themselves.
    QByteArray result();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
