/*
 * Checks crc16 against fixed check values and against a bit-by-bit CRC-16/XMODEM reference defined
 * here, and checks checksum8 as a byte sum kept modulo 256. Because crc16 takes a starting value,
 * the second test can feed the CRC of one piece in as the start of the next and expect the CRC of
 * the whole buffer.
 */
#include "link/Crc16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using lumora::checksum8;
using lumora::crc16;

namespace {

// Bit-by-bit reference of CRC-16/XMODEM.
uint16_t referenceCrc(const std::vector<uint8_t>& bytes, uint16_t crc = 0)
{
    for (uint8_t b : bytes) {
        crc ^= static_cast<uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

} // namespace

TEST(Crc16, KnownValues)
{
    struct Case {
        const char* text;
        uint16_t initial;
        uint16_t crc;
    };
    const Case cases[] = {
        {"123456789", 0, 0x31C3}, // the standard check value of CRC-16/XMODEM
        {"abc", 0, 0x9DD6},
        {"", 0, 0},
        {"", 0x1234, 0x1234},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crc16(c.text, static_cast<int>(std::strlen(c.text)), c.initial), c.crc) << c.text;
}

TEST(Crc16, MatchesReferenceAtEveryLengthAndContinuesAcrossPieces)
{
    std::vector<uint8_t> data(300);
    // i * 37 + 11 keeps only its low byte, which gives varied bytes; at i = 7 it is 270, stored as
    // 14.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 37 + 11);
    for (int length = 0; length <= 40; ++length) {
        const std::vector<uint8_t> piece(data.begin(), data.begin() + length);
        EXPECT_EQ(crc16(data.data(), length, 0xBEEF), referenceCrc(piece, 0xBEEF)) << length;
    }
    const uint16_t whole = crc16(data.data(), 300);
    EXPECT_EQ(whole, referenceCrc(data));
    for (int split : {1, 3, 8, 9, 150, 299}) {
        const uint16_t first = crc16(data.data(), split);
        EXPECT_EQ(crc16(data.data() + split, 300 - split, first), whole) << split;
    }
}

TEST(Checksum8, SumsModulo256)
{
    const std::vector<uint8_t> twos(128, 2);
    // 128 twos add up to 256, which wraps to 0, so the result is the start value: 0 here and 5
    // below.
    EXPECT_EQ(checksum8(twos.data(), 128, 0), 0);
    EXPECT_EQ(checksum8(twos.data(), 128, 5), 5);
    const uint8_t bytes[] = {0xFF, 0x02, 0x10};
    // 0xFF + 0x02 + 0x10 = 0x111, and only the low byte 0x11 is kept.
    EXPECT_EQ(checksum8(bytes, 3, 0), 0x11);
    EXPECT_EQ(checksum8(bytes, 0, 7), 7);
    EXPECT_EQ(checksum8(bytes, -1, 7), 7);
}
