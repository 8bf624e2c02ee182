/*
 * Converts between the numbers and texts a field stores and the axis settings a chart uses, in
 * both directions. storedAxisRange turns stored values into a TAxisRange, and resolveAxisRange
 * combines that with the data extent to give the ends shown. readAxisBack and axisIncrement carry
 * an axis' state back to stored values and label steps. The zoom functions share usableRange and
 * aboutCentre, so an axis with an unusable range gets no new range. The text helpers give the
 * setup dialog and the window identical entries and locale-independent number text.
 */
#include "graphs/GraphAxes.h"

#include "base/TimeFormats.h"
#include "data/DataClasses.h"
#include "data/LineClasses.h"

#include <charconv>
#include <cmath>
#include <string>

namespace lumora {

int findSharedAxis(const std::vector<TAxisKey>& axes, bool vertical, const QString& unitText)
{
    for (size_t i = 0; i < axes.size(); ++i) {
        if (axes[i].vertical != vertical)
            continue;
        // With a unit text, a caption matches when it contains it, so " (m)" matches "Depth (m)".
        // Without one, a caption matches only when it has no '(' at all.
        const bool found = unitText.isEmpty() ? !axes[i].caption.contains(QLatin1Char('('))
                                              : axes[i].caption.contains(unitText);
        if (found)
            return static_cast<int>(i);
    }
    return -1;
}

QString mergeAxisCaption(const QString& caption, const QString& fieldName)
{
    // The name must be followed by a space or a comma to count as present. So "Depth (m)" stays
    // unchanged for Depth, while Pressure turns it into "Pressure, Depth (m)".
    if (caption.contains(fieldName + QLatin1Char(' ')) || caption.contains(fieldName + QLatin1Char(',')))
        return caption;
    return fieldName + QStringLiteral(", ") + caption;
}

QString axisUnitText(TDataSet* set, const TDataFormat* field)
{
    if (!field)
        return {};
    QString units = field->units;
    if (set && field->isValueArray()) {
        const QString dataUnits = set->getUnits();
        if (!dataUnits.isEmpty())
            units = dataUnits;
        const TDataFormat* process
            = set->getFormats() ? set->getFormats()->findFormat(QStringLiteral("Process")) : nullptr;
        if (process) {
            // An empty set reads as level 0, so a set that has a Process field but no records yet
            // still shows counts.
            const int level = set->getCount() > 0 ? set->getSmallInt(0, process, 0) : 0;
            if (level >= 0 && level <= 2)
                units = QStringLiteral("counts");
            else if (level == 3)
                units = QStringLiteral("counts/msec");
        }
    }
    return units.isEmpty() ? QString() : QStringLiteral(" (") + units + QLatin1Char(')');
}

TAxisRange storedAxisRange(double minimum, double maximum, int32_t options)
{
    TAxisRange range;
    range.minimum = minimum;
    range.maximum = maximum;
    range.autoMinimum = (options & loAutoMinimum) != 0;
    // The comparison is also false when either end is NaN, so a NaN range gets an automatic
    // maximum too.
    range.autoMaximum = (options & loAutoMaximum) != 0 || !(minimum < maximum);
    return range;
}

void resolveAxisRange(const TAxisRange& stored, double dataLow, double dataHigh, double& low, double& high)
{
    if (!std::isfinite(dataLow) || !std::isfinite(dataHigh) || dataLow > dataHigh) {
        dataLow = 0;
        dataHigh = 1;
    }
    // A flat data extent is widened by 1% of its value, or by 1 at zero. So 50 becomes [49.5,
    // 50.5] and 0 becomes [-1, 1].
    if (dataLow == dataHigh) {
        const double margin = dataLow == 0 ? 1.0 : std::abs(dataLow) * 0.01;
        dataLow -= margin;
        dataHigh += margin;
    }
    low = stored.autoMinimum ? dataLow : stored.minimum;
    high = stored.autoMaximum ? dataHigh : stored.maximum;
    if (!(low < high) || !std::isfinite(low) || !std::isfinite(high)) {
        // A fixed end beyond the data: keep it and let the other end follow the data.
        if (!stored.autoMinimum && stored.autoMaximum && std::isfinite(low) && low < dataHigh) {
            high = dataHigh;
            return;
        }
        // Every other failure uses the data extent. For example, a fixed minimum of 10 with an
        // automatic maximum over data [0, 5] gives [0, 5].
        low = dataLow;
        high = dataHigh;
    }
}

void readAxisBack(const TAxisReadBack& axis, int seriesPoints, int32_t& options, double& minimum,
    double& maximum, double& increment)
{
    auto setBit = [&options](int32_t bit, bool on) { options = on ? (options | bit) : (options & ~bit); };
    setBit(loAutoMinimum, axis.followsData && axis.range.autoMinimum);
    setBit(loAutoMaximum, axis.followsData && axis.range.autoMaximum);
    minimum = axis.lower;
    maximum = axis.upper;
    // Ends and automatic flags are still written for short series; only the increment and its
    // option are kept.
    if (seriesPoints < 2)
        return;
    setBit(loAutoIncrement, !(axis.fixedStep > 0));
    increment = axis.fixedStep > 0 ? axis.fixedStep : axis.shownStep;
}

double axisIncrement(int32_t options, double storedIncrement)
{
    // Negative, zero or non-finite stored steps all mean the chart chooses.
    if ((options & loAutoIncrement) == 0 && storedIncrement > 0 && std::isfinite(storedIncrement))
        return storedIncrement;
    return 0;
}

static bool usableRange(double minimum, double maximum)
{
    return std::isfinite(minimum) && std::isfinite(maximum) && maximum - minimum != 0;
}

// The range about the same centre reaching `reach` spans either way.
static std::optional<std::pair<double, double>> aboutCentre(double minimum, double maximum, double reach)
{
    if (!usableRange(minimum, maximum))
        return std::nullopt;
    // Over [0, 10] the centre is 5. A reach of 0.25 (zoom in) gives [2.5, 7.5], and a reach of 2
    // (zoom out) gives [-15, 25].
    const double span = maximum - minimum;
    const double centre = minimum + 0.5 * span;
    return std::make_pair(centre - reach * span, centre + reach * span);
}

std::optional<std::pair<double, double>> zoomInRange(double minimum, double maximum)
{
    return aboutCentre(minimum, maximum, 0.25);
}

std::optional<std::pair<double, double>> zoomOutRange(double minimum, double maximum)
{
    return aboutCentre(minimum, maximum, 2);
}

std::optional<std::pair<double, double>> zoomOutOfRectangle(
    double minimum, double maximum, double a, double b)
{
    if (!usableRange(minimum, maximum) || !std::isfinite(a) || !std::isfinite(b) || a == b)
        return std::nullopt;
    // The range is stretched by r so that the old ends land where the rectangle was. For view [0,
    // 10] and rectangle [2, 4], r is 5 and the result is [-10, 40]: 0 sits at a fifth of it and 10
    // at two fifths, as 2 and 4 did before.
    const double r = (maximum - minimum) / (b - a);
    const double low = minimum + (minimum - a) * r;
    const double high = maximum + (maximum - b) * r;
    if (!std::isfinite(low) || !std::isfinite(high))
        return std::nullopt;
    // A rectangle drawn from b down to a gives the ends reversed; they are sorted here.
    return std::make_pair(std::min(low, high), std::max(low, high));
}

QString defaultTimeLabelFormat()
{
    const QString text = timeFormat().defaultTimeString();
    return text.isEmpty() ? QStringLiteral("yyyy-mm-dd hh:nn:ss") : text;
}

QString axisEntry(const TDataFormat* field)
{
    if (!field)
        return {};
    return field->units.isEmpty() ? field->name
                                  : field->name + QLatin1Char('(') + field->units + QLatin1Char(')');
}

QString seriesEntry(const TLine& line)
{
    const QString set = line.dataSet ? line.dataSet->getName() : QString();
    const QString y = line.yFormat ? line.yFormat->name : QString();
    const QString x = line.xFormat ? line.xFormat->name : QString();
    return set + QLatin1Char('(') + y + QStringLiteral(" vs. ") + x + QLatin1Char(')');
}

const TDataFormat* horizontalField(const TLine& line)
{
    return line.swapAxes ? line.yFormat : line.xFormat;
}

const TDataFormat* verticalField(const TLine& line)
{
    return line.swapAxes ? line.xFormat : line.yFormat;
}

QString shortestNumberText(double value)
{
    char buffer[64];
    // std::to_chars without a format gives the shortest round-trip text, which fits well within 64
    // characters.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

bool parseNumberText(const QString& text, double& value)
{
    // Surrounding whitespace is trimmed, but the rest must parse completely: "1.5x" or an inner
    // space gives false.
    const std::string bytes = text.trimmed().toStdString();
    if (bytes.empty())
        return false;
    const char* begin = bytes.data();
    // std::from_chars does not accept a leading '+', so one is skipped here.
    if (*begin == '+')
        ++begin;
    double parsed = 0;
    const auto result = std::from_chars(begin, bytes.data() + bytes.size(), parsed);
    if (result.ec != std::errc() || result.ptr != bytes.data() + bytes.size())
        return false;
    value = parsed;
    return true;
}

} // namespace lumora
