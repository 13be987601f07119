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
