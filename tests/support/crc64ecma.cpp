#include "crc64ecma.h"

#include <array>

namespace {

constexpr quint64 kReflectedPolynomial = 0xC96C5795D7870F42ULL;

// Eight tables so the loop consumes eight bytes a step: a 2 GiB upload
// would otherwise spend most of its time here.
struct Tables
{
    std::array<std::array<quint64, 256>, 8> t{};
    constexpr Tables()
    {
        for (quint64 i = 0; i < 256; ++i) {
            quint64 crc = i;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? (crc >> 1) ^ kReflectedPolynomial : crc >> 1;
            t[0][i] = crc;
        }
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

const Tables &tables()
{
    static const Tables instance;
    return instance;
}

} // namespace

void Crc64Ecma::addData(const char *data, qsizetype size)
{
    const auto &t = tables().t;
    auto *p = reinterpret_cast<const uchar *>(data);
    quint64 crc = m_state;
    while (size >= 8) {
        quint64 word = 0;
        for (int i = 0; i < 8; ++i)
            word |= quint64(p[i]) << (8 * i);
        crc ^= word;
        crc = t[7][crc & 0xFF] ^ t[6][(crc >> 8) & 0xFF] ^ t[5][(crc >> 16) & 0xFF] ^
              t[4][(crc >> 24) & 0xFF] ^ t[3][(crc >> 32) & 0xFF] ^ t[2][(crc >> 40) & 0xFF] ^
              t[1][(crc >> 48) & 0xFF] ^ t[0][crc >> 56];
        p += 8;
        size -= 8;
    }
    while (size-- > 0)
        crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    m_state = crc;
}

namespace {

using Matrix = std::array<quint64, 64>; // column i: the image of bit i

quint64 times(const Matrix &matrix, quint64 vector)
{
    quint64 sum = 0;
    for (int i = 0; vector != 0; ++i, vector >>= 1) {
        if (vector & 1)
            sum ^= matrix[size_t(i)];
    }
    return sum;
}

Matrix squared(const Matrix &matrix)
{
    Matrix result{};
    for (size_t i = 0; i < 64; ++i)
        result[i] = times(matrix, matrix[i]);
    return result;
}

} // namespace

quint64 Crc64Ecma::combine(quint64 first, quint64 second, qint64 secondLength)
{
    if (secondLength <= 0)
        return first;
    // The operator that feeds one zero bit through the register, squared
    // up to the operators for one, two, four... zero bytes; those of the
    // bits set in the length then run the first CRC over that many zeros.
    Matrix odd{};
    odd[0] = kReflectedPolynomial;
    for (size_t i = 1; i < 64; ++i)
        odd[i] = quint64(1) << (i - 1);
    Matrix even = squared(odd); // two zero bits
    odd = squared(even);        // four
    quint64 length = quint64(secondLength);
    quint64 crc = first;
    for (;;) {
        even = squared(odd); // the first time round: one zero byte
        if (length & 1)
            crc = times(even, crc);
        length >>= 1;
        if (length == 0)
            break;
        odd = squared(even);
        if (length & 1)
            crc = times(odd, crc);
        length >>= 1;
        if (length == 0)
            break;
    }
    return crc ^ second;
}
