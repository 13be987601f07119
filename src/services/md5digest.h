#pragma once

#include <QCryptographicHash>
#include <QString>

// The MD5 of a stream of bytes fed in pieces, as the lower-case hexadecimal
// text that an object's ETag is compared with.
class Md5Digest
{
public:
    Md5Digest() : m_hash(QCryptographicHash::Md5) {}

    void addData(const char *data, qsizetype size) { m_hash.addData(QByteArrayView(data, size)); }
    QString hexResult() const { return QString::fromLatin1(m_hash.result().toHex()); }

private:
    QCryptographicHash m_hash;
};
