#include "nereon/EditNumbers.h"

#include <cmath>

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
    return QString::number(double(value), 'g', 7);
}

} // namespace lumora
