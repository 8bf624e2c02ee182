#include "nereon/CalComparison.h"

#include "base/Global.h"
#include "platform/IniFile.h"
#include "platform/ReplacingFile.h"
#include "platform/TextFormat.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumora {

void TStandardSource::clear()
{
    source.clear();
    device.clear();
    rangeCount = 0;
    starts.clear();
    stops.clear();
    names.clear();
}

bool readStandardSource(const QString& fileName, TStandardSource& config, QString& error)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) {
        error = QStringLiteral("Error: Calibration configuration data file does not exist.");
        return false;
    }
    IniFile file(fileName);
    file.load();
    const QString section = QStringLiteral("Configuration");
    config.source = file.readString(section, QStringLiteral("source"), QStringLiteral("No Source"));
    config.device = file.readString(section, QStringLiteral("device"), QStringLiteral("No Device"));
    config.rangeCount = file.readInteger(section, QStringLiteral("rangeCount"), 0);
    if (config.source == QLatin1String("No Source") || config.device == QLatin1String("No Device")
        || config.rangeCount < 1) {
        error = QStringLiteral("Error: Invalid Calibration configuration data file.");
        return false;
    }
    config.starts.clear();
    config.stops.clear();
    config.names.clear();
    for (int i = 1; i <= config.rangeCount; ++i) {
        const QString range = QStringLiteral("Range") + QString::number(i);
        if (file.keys(range).isEmpty()) {
            error = QStringLiteral("Error: Calibration configuration missing section ") + range;
            return false;
        }
        config.names.append(file.readString(range, QStringLiteral("name"), QStringLiteral("Range")));
        config.starts.push_back(static_cast<float>(file.readFloat(range, QStringLiteral("start"), 0.0)));
        config.stops.push_back(static_cast<float>(file.readFloat(range, QStringLiteral("stop"), 2048.0)));
    }
    return true;
}

float percentError(float baseline, float comparison)
{
    if (baseline == 0.0f) {
        if (comparison == 0.0f || std::isnan(comparison))
            return std::numeric_limits<float>::quiet_NaN();
        return comparison > 0.0f ? std::numeric_limits<float>::infinity()
                                 : -std::numeric_limits<float>::infinity();
    }
    const long double ratio = static_cast<long double>(comparison) / static_cast<long double>(baseline);
    return static_cast<float>((ratio - 1.0L) * 100.0L);
}

TRangeStats computeRangeStats(std::span<const float> baseline, std::span<const float> axis,
    std::span<const float> comparison, float start, float stop)
{
    const size_t count = std::min({baseline.size(), axis.size(), comparison.size()});
    std::vector<float> errors;
    float sumOfSquares = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        const float a = axis[i];
        if (!(start <= a && a <= stop))
            continue;
        const float error = percentError(baseline[i], comparison[i]);
        const float square = error * error;
        sumOfSquares = sumOfSquares + square;
        errors.push_back(error);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (errors.empty())
        return {nan, nan};
    const size_t n = errors.size();
    const float rms = std::sqrt(sumOfSquares / static_cast<float>(n));
    // Largest first, NaN last: a strict weak order even with NaN among the errors.
    std::sort(errors.begin(), errors.end(),
        [](const float& x, const float& y) { return compareFloatsDescending(&x, &y) < 0; });
    const float median = (n % 2 == 1) ? errors[n / 2] : (errors[n / 2 - 1] + errors[n / 2]) * 0.5f;
    return {rms, median};
}

bool extractSpectrum(const std::vector<std::span<const float>>& records, std::span<const float> axis,
    TSpectrum& spectrum, QString& error)
{
    spectrum.values.clear();
    spectrum.axis.clear();
    if (records.empty()) {
        error = QStringLiteral("Error: The data set holds no records.");
        return false;
    }
    const size_t count = records.front().size();
    if (axis.size() < count) {
        error = QStringLiteral("Error: The first record has fewer wavelengths than values.");
        return false;
    }
    for (size_t r = 1; r < records.size(); ++r)
        if (records[r].size() < count) {
            error = QStringLiteral("Error: Record %1 has fewer points than the first record.").arg(r + 1);
            return false;
        }
    spectrum.axis.assign(axis.begin(), axis.begin() + static_cast<std::ptrdiff_t>(count));
    spectrum.values.assign(count, 0.0f);
    for (size_t r = 0; r < records.size(); ++r) {
        const bool add = r % 2 == 0;
        for (size_t i = 0; i < count; ++i)
            spectrum.values[i]
                = add ? spectrum.values[i] + records[r][i] : spectrum.values[i] - records[r][i];
    }
    return true;
}

bool spectraMatch(const TSpectrum& baseline, const TSpectrum& comparison, QString& error)
{
    if (baseline.count() != comparison.count() || baseline.axis.size() != comparison.axis.size()) {
        error = QStringLiteral("Error: Baseline and Comparison data sets are different sizes");
        return false;
    }
    for (size_t i = 0; i < baseline.axis.size(); ++i) {
        const double difference = std::trunc(double(baseline.axis[i]) - double(comparison.axis[i]));
        if (!(difference >= -3.0 && difference <= 3.0)) {
            error = QStringLiteral("Error: Baseline and Comparison data independent axes are different");
            return false;
        }
    }
    return true;
}

QString formatPercent(float value)
{
    return formatFloat(QStringLiteral("0.0"), value) + QLatin1Char('%');
}

std::vector<QStringList> comparisonRows(
    const TStandardSource& config, const TSpectrum& baseline, const TSpectrum& comparison)
{
    std::vector<QStringList> rows;
    rows.push_back({QStringLiteral("Peak"), QStringLiteral("RMS Error"), QStringLiteral("Median Error")});
    const size_t ranges = std::min({size_t(std::max(config.rangeCount, 0)), config.starts.size(),
        config.stops.size(), size_t(config.names.size())});
    for (size_t i = 0; i < ranges; ++i) {
        const TRangeStats stats = computeRangeStats(
            baseline.values, baseline.axis, comparison.values, config.starts[i], config.stops[i]);
        rows.push_back({config.names[int(i)], formatPercent(stats.rms), formatPercent(stats.median)});
    }
    return rows;
}

QByteArray comparisonReport(const TComparisonCircumstances& c, const std::vector<QStringList>& rows)
{
    QString text;
    const QString crlf = QStringLiteral("\r\n");
    auto line = [&](const QString& s) { text += s + crlf; };
    line(QStringLiteral("[Calibration Comparison]"));
    line(QStringLiteral("File Creation Date=") + c.creationDate);
    line(QStringLiteral("Lumora Version=") + c.version);
    line(QStringLiteral("Baseline Source=") + c.baselineSource);
    line(QStringLiteral("Comparison Source=")
        + (c.comparisonSource.isEmpty() ? QStringLiteral("Live Nereon ") + c.serial : c.comparisonSource));
    line(QStringLiteral("Serial=") + c.serial);
    line(QStringLiteral("Channel #=") + QString::number(c.channelIndex + 1));
    line(QStringLiteral("Channel Name=") + c.channelName);
    line(QStringLiteral("Integration Time=") + QString::number(c.integrationTime));
    line(QStringLiteral("[Results]"));
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r > 0)
            text += crlf;
        text += rows[r].join(QLatin1Char('\t'));
    }
    return text.toUtf8();
}

bool writeComparisonReport(const QString& fileName, const QByteArray& report, QString& error)
{
    // Whole or not at all: a report that cannot be written keeps the earlier one.
    FileFailure failure;
    if (replaceFileContents(fileName, report, &failure))
        return true;
    error = saveTargetText(fileName,
        QStringLiteral("Error: Could not write to ") + fileName + QStringLiteral(": ")
            + failureText(failure));
    return false;
}

} // namespace lumora
