#include "nereon/EditNumbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace lumora {

int32_t editInt(const QString& text, int32_t fallback)
{
    bool ok = false;
    const int32_t value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

QString editDecimal(const QString& text)
{
    QString normal = text.trimmed();
    normal.replace(QLatin1Char(','), QLatin1Char('.'));
    return normal;
}

double editDouble(const QString& text, double fallback)
{
    bool ok = false;
    const double value = editDecimal(text).toDouble(&ok);
    return ok && std::isfinite(value) ? value : fallback;
}

QString decimalText(double value)
{
    return QString::number(value, 'g', 15);
}

QString floatText(float value)
{
    // The fewest digits that name this float and no other, without the tail
    // that its widening to double brings (850.3, not 850.299987792969).
    // Plain decimals read best in a box (100000 and 0.0001 rather than 1e+05
    // and 1e-04); only values far from a wavelength's scale get an exponent.
    std::array<char, 64> buffer{};
    const float magnitude = std::fabs(value);
    const bool plain = value == 0.0f || (magnitude >= 1e-5f && magnitude < 1e15f);
    const std::to_chars_result shortest = plain
        ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed)
        : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (shortest.ec == std::errc()) {
        const QString text = QString::fromLatin1(buffer.data(), shortest.ptr - buffer.data());
        bool ok = false;
        if (text.toFloat(&ok) == value && ok)
            return text;
    }
    // Our reader goes through double; more digits always come back.
    for (int digits = 9; digits < 17; ++digits) {
        const QString text = QString::number(double(value), 'g', digits);
        bool ok = false;
        if (text.toFloat(&ok) == value && ok)
            return text;
    }
    return QString::number(double(value), 'g', 17);
}

} // namespace lumora
