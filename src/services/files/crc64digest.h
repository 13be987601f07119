#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The CRC-64 that OSS gives an object in x-oss-hash-crc64ecma: the ECMA-182
// polynomial, bit-reflected, starting from and finished with all bits set
// (the checksum of the XZ format). Whatever the object's ETag, the service
// reports this value, so it identifies content where the ETag cannot.
// Fed piece by piece: a large file never has to be whole in memory.
class Crc64Digest
{
public:
    void addData(const char *data, qsizetype size);
    quint64 result() const { return ~m_state; }

    // The CRC-64 of two pieces end to end, from the CRC-64 of each and the
    // length of the second: what the service reports for an object uploaded
    // in parts, from what each part gave.
    static quint64 combine(quint64 first, quint64 second, qint64 secondLength);

    // As the service writes it: unsigned decimal.
    static QString text(quint64 crc) { return QString::number(crc); }
    // Nothing when the text is not such a number.
    static std::optional<quint64> fromText(QStringView text);

private:
    quint64 m_state = ~quint64(0);
};
