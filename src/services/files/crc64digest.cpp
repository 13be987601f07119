#include "crc64digest.h"

#include <QtEndian>

#include <array>
#include <cstring>

namespace {

// ECMA-182, x^64 + x^62 + x^57 + ... + 1, with its bits in reverse order:
// bit 63 stands for x^0, bit 0 for x^63.
constexpr quint64 kPolynomial = 0xC96C5795D7870F42ULL;
constexpr int kSlices = 16;

using Table = std::array<std::array<quint64, 256>, kSlices>;

// slice[0][b] is the CRC register after shifting byte b through it; each
// further slice shifts eight more zero bits, so that sixteen bytes fold
// into the register with sixteen independent look-ups instead of 128
// shifts. Sixteen slices run a third faster than eight, and the scan pays
// for every byte of it beside the MD5.
constexpr Table makeTable()
{
    Table table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        quint64 reg = byte;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg >> 1) ^ (kPolynomial & (0 - (reg & 1)));
        table[0][byte] = reg;
    }
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (int slice = 1; slice < kSlices; ++slice) {
            const quint64 previous = table[slice - 1][byte];
            table[slice][byte] = table[0][previous & 0xFF] ^ (previous >> 8);
        }
    }
    return table;
}

constexpr Table kTable = makeTable();

quint64 littleEndianWord(const uchar *p)
{
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    return qFromLittleEndian(word);
}

// a(x) * b(x) modulo the polynomial, both in the reversed bit order above.
quint64 multiplyModulo(quint64 a, quint64 b)
{
    quint64 product = 0;
    for (quint64 bit = quint64(1) << 63; bit != 0; bit >>= 1) {
        if (a & bit)
            product ^= b;
        b = (b >> 1) ^ (kPolynomial & (0 - (b & 1)));
    }
    return product;
}

// x^(8 * bytes) modulo the polynomial: what shifting a register over that
// many zero bytes multiplies it by. Squares of x^8 cover each bit of the
// count, so a length of terabytes costs sixty-four multiplications at most.
quint64 shiftOverBytes(quint64 bytes)
{
    quint64 result = quint64(1) << 63;      // x^0
    quint64 power = quint64(1) << (63 - 8); // x^8
    while (bytes != 0) {
        if (bytes & 1)
            result = multiplyModulo(result, power);
        power = multiplyModulo(power, power);
        bytes >>= 1;
    }
    return result;
}

} // namespace

void Crc64Digest::addData(const char *data, qsizetype size)
{
    auto *p = reinterpret_cast<const uchar *>(data);
    quint64 reg = m_state;
    for (; size >= 16; size -= 16, p += 16) {
        const quint64 low = reg ^ littleEndianWord(p);
        const quint64 high = littleEndianWord(p + 8);
        reg = kTable[15][low & 0xFF] ^ kTable[14][(low >> 8) & 0xFF] ^ kTable[13][(low >> 16) & 0xFF] ^
              kTable[12][(low >> 24) & 0xFF] ^ kTable[11][(low >> 32) & 0xFF] ^
              kTable[10][(low >> 40) & 0xFF] ^ kTable[9][(low >> 48) & 0xFF] ^ kTable[8][low >> 56] ^
              kTable[7][high & 0xFF] ^ kTable[6][(high >> 8) & 0xFF] ^ kTable[5][(high >> 16) & 0xFF] ^
              kTable[4][(high >> 24) & 0xFF] ^ kTable[3][(high >> 32) & 0xFF] ^
              kTable[2][(high >> 40) & 0xFF] ^ kTable[1][(high >> 48) & 0xFF] ^ kTable[0][high >> 56];
    }
    for (; size > 0; --size, ++p)
        reg = kTable[0][(reg ^ *p) & 0xFF] ^ (reg >> 8);
    m_state = reg;
}

quint64 Crc64Digest::combine(quint64 first, quint64 second, qint64 secondLength)
{
    // The all-ones start and finish cancel out between the two pieces:
    // shifting the first CRC over the second piece's length and adding the
    // second CRC gives the CRC of both (as zlib combines its CRC-32s).
    if (secondLength <= 0)
        return first;
    return multiplyModulo(shiftOverBytes(quint64(secondLength)), first) ^ second;
}

std::optional<quint64> Crc64Digest::fromText(QStringView text)
{
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = quint64(c.unicode() - u'0');
        if (value > (~quint64(0) - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}
