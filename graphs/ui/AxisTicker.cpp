#include "graphs/ui/AxisTicker.h"

#include "platform/TextFormat.h"

#include <cmath>

namespace lumora {

double TAxisTicker::getTickStep(const QCPRange& range)
{
    // A step that would crowd more than a hundred labels is the chart's to choose.
    if (fixedStep_ > 0 && range.size() / fixedStep_ <= 100)
        return fixedStep_;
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
