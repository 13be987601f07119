#pragma once

#include <QtGlobal>

// The CRC-64 that OSS reports in x-oss-hash-crc64ecma (ECMA-182 polynomial,
// reflected, all bits set at start and end; the variant also known as
// CRC-64/XZ), computed piece by piece so a large body never has to be whole.
class Crc64Ecma
{
public:
    void addData(const char *data, qsizetype size);
    quint64 result() const { return ~m_state; }

    // The CRC of two pieces end to end, from the CRC of each and the length
    // of the second: an object completed from parts gets its CRC this way.
    static quint64 combine(quint64 first, quint64 second, qint64 secondLength);

private:
    quint64 m_state = ~quint64(0);
};
