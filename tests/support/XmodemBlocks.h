// XMODEM/YMODEM blocks as a sender puts them on the line, for the receiver tests.
#pragma once

#include "link/Crc16.h"

#include <QByteArray>

#include <cstdint>

namespace lumora::test {

// A block with a CRC-16: STX for 1024 data bytes, SOH otherwise; the block
// number and its complement, the data, the CRC high byte first.
inline QByteArray crcBlock(uint8_t number, const QByteArray& data)
{
    QByteArray block;
    block.append(data.size() == 1024 ? '\x02' : '\x01');
    block.append(static_cast<char>(number)).append(static_cast<char>(255 - number)).append(data);
    const uint16_t crc = crc16(data.constData(), static_cast<int>(data.size()), 0);
    block.append(static_cast<char>(crc >> 8)).append(static_cast<char>(crc & 0xFF));
    return block;
}

// A YMODEM header block (block 0): the fields (name, NUL, size...) padded
// with NUL bytes to 128.
inline QByteArray headerBlock(const QByteArray& fields)
{
    QByteArray data = fields.left(128);
    data.append(QByteArray(128 - data.size(), '\0'));
    return crcBlock(0, data);
}

} // namespace lumora::test
