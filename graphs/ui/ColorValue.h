// Colours as the program stores them (line colours) and as metafiles carry
// them: 0x00BBGGRR values.
#pragma once

#include <QColor>

#include <cstdint>

namespace lumora {

inline QColor toQColor(uint32_t value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

inline uint32_t fromQColor(const QColor& color)
{
    return static_cast<uint32_t>(color.red()) | static_cast<uint32_t>(color.green()) << 8
        | static_cast<uint32_t>(color.blue()) << 16;
}

} // namespace lumora
