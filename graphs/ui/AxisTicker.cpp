#include "graphs/ui/AxisTicker.h"

#include "platform/TextFormat.h"

#include <cmath>

namespace lumora {

double TAxisTicker::getTickStep(const QCPRange& range)
{
    // A step that would crowd more than a hundred labels is the chart's to choose.
    if (fixedStep_ > 0 && range.size() / fixedStep_ <= 100)
        return fixedStep_;
    if (!dateTime_)
        return QCPAxisTicker::getTickStep(range);
    // Dates step by whole seconds, minutes, hours or days (values are days).
    static const double steps[] = {1.0 / 86400, 2.0 / 86400, 5.0 / 86400, 10.0 / 86400, 15.0 / 86400,
        30.0 / 86400, 1.0 / 1440, 2.0 / 1440, 5.0 / 1440, 10.0 / 1440, 15.0 / 1440, 30.0 / 1440, 1.0 / 24,
        2.0 / 24, 3.0 / 24, 6.0 / 24, 12.0 / 24, 1, 2, 7, 14, 30.4375, 91.3125, 182.625, 365.25};
    const double wanted = range.size() / std::max(1, tickCount());
    for (const double step : steps)
        if (step >= wanted)
            return step;
    return QCPAxisTicker::getTickStep(range);
}

QString TAxisTicker::getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision)
{
    (void)locale;
    (void)formatChar;
    (void)precision;
    if (std::abs(tick) < 1e-12 * std::max(1.0, std::abs(fixedStep_)))
        tick = 0; // no "-0" from rounding at the origin
    return dateTime_ ? formatDateTime(format_, tick) : formatFloat(format_, tick);
}

} // namespace lumora
