// Integrity checks of binary blocks from the instrument: the 16-bit CRC of
// XMODEM/YMODEM blocks and of the binary data frames, and the 8-bit sum of
// XMODEM checksum blocks.
#pragma once

#include <cstdint>

namespace lumora {

// CRC-16/XMODEM (polynomial 0x1021, MSB first, no reflection, no final XOR).
// Pass the previous result as `initial` to continue over data in pieces.
uint16_t crc16(const void* bytes, int length, uint16_t initial = 0);

// The initial value plus every byte, modulo 256.
uint8_t checksum8(const void* bytes, int length, uint8_t initial = 0);

} // namespace lumora
