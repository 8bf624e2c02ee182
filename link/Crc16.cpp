#include "link/Crc16.h"

#include <array>

namespace lumora {

namespace {

// tables[k][b] is the CRC contribution of byte b followed by k zero bytes, so
// eight bytes are folded in with eight independent lookups (slicing-by-8).
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

constexpr CrcTables makeTables()
{
    CrcTables tables{};
    for (unsigned b = 0; b < 256; ++b) {
        uint16_t crc = static_cast<uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        tables[0][b] = crc;
    }
    for (int k = 1; k < 8; ++k)
        for (unsigned b = 0; b < 256; ++b) {
            const uint16_t previous = tables[k - 1][b];
            tables[k][b] = static_cast<uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
        }
    return tables;
}

constexpr CrcTables crcTables = makeTables();

} // namespace

uint16_t crc16(const void* bytes, int length, uint16_t initial)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t crc = initial;
    const auto& t = crcTables;
    while (length >= 8) {
        // The register is equivalent to XOR-ing it into the block's first two bytes.
        const uint8_t b0 = static_cast<uint8_t>(p[0] ^ (crc >> 8));
        const uint8_t b1 = static_cast<uint8_t>(p[1] ^ (crc & 0xFF));
        crc = t[7][b0] ^ t[6][b1] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]]
            ^ t[0][p[7]];
        p += 8;
        length -= 8;
    }
    while (length-- > 0)
        crc = (t[0][((crc >> 8) ^ *p++) & 0xFF] ^ (crc << 8)) & 0xFFFF;
    return static_cast<uint16_t>(crc);
}

uint8_t checksum8(const void* bytes, int length, uint8_t initial)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    unsigned sum = initial;
    for (int i = 0; i < length; ++i)
        sum += p[i];
    return static_cast<uint8_t>(sum);
}

} // namespace lumora
