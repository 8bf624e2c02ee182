// The arithmetic of a calibration check against a stable light source: the
// source's configuration file (named wavelength ranges), the spectrum taken
// from a data set's records, the per-range deviation of a comparison spectrum
// from a baseline, and the text report. The wizard window drives these; they
// need no window themselves.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace lumora {

// A standard-source configuration file: the source, the device it serves,
// and its named wavelength ranges (bounds inclusive, in the spectra's unit).
struct TStandardSource {
    QString source;
    QString device;
    int rangeCount = 0;
    std::vector<float> starts;
    std::vector<float> stops;
    QStringList names;

    void clear();
};

// Reads `fileName` into `config`. On failure returns false with the message
// to show in `error`: a missing file leaves `config` untouched; an invalid
// "Configuration" section replaces source, device and count but keeps the
// ranges; a missing range section keeps the ranges read before it. Ranges
// are read one by one, so a huge count in the file costs nothing until its
// sections really exist.
bool readStandardSource(const QString& fileName, TStandardSource& config, QString& error);

struct TRangeStats {
    float rms;    // root mean square of the percentage errors
    float median; // median of the percentage errors
};

// Percentage error of one point: (comparison / baseline - 1) x 100, worked
// in extended precision and rounded to float; a zero baseline gives the
// comparison's sign times infinity (NaN when both are 0).
float percentError(float baseline, float comparison);

// Statistics over the points whose baseline axis value lies in [start, stop];
// NaN for both when no point does.
TRangeStats computeRangeStats(std::span<const float> baseline, std::span<const float> axis,
    std::span<const float> comparison, float start, float stop);

// A spectrum as the check uses it: record 0's axis, and the records' values
// summed with alternating signs (light minus dark, light minus dark, ...).
struct TSpectrum {
    std::vector<float> values;
    std::vector<float> axis;
    int count() const { return static_cast<int>(values.size()); }
};

// `records` holds each record's value array; record 0 sets the point count.
// A record with fewer points is refused (false, with the message in `error`);
// extra points of a longer record are ignored.
bool extractSpectrum(const std::vector<std::span<const float>>& records, std::span<const float> axis,
    TSpectrum& spectrum, QString& error);

// The comparison's size and axis must match the baseline's: equal point
// counts, and at every point the axis difference truncated toward zero
// within -3 to 3. False with the message to show otherwise.
bool spectraMatch(const TSpectrum& baseline, const TSpectrum& comparison, QString& error);

// A figure of the result grid: one decimal, halves away from zero, then "%"
// ("INF%", "-INF%", "NAN%" for the non-finite ones).
QString formatPercent(float value);

// The result grid: a header row ("Peak", "RMS Error", "Median Error") and a
// row per range of `config`.
std::vector<QStringList> comparisonRows(
    const TStandardSource& config, const TSpectrum& baseline, const TSpectrum& comparison);

// What the report says about where the spectra came from.
struct TComparisonCircumstances {
    QString creationDate;     // "short date long time"
    QString version;          // the program's version text
    QString baselineSource;   // the baseline data set's file
    QString comparisonSource; // the comparison data set's file; empty when collected live
    QString serial;           // the baseline's serial
    int channelIndex = 0;     // the baseline's channel index (0 = first)
    QString channelName;
    unsigned integrationTime = 0; // the baseline's "IntTime", 0 when it has none
};

// The report's bytes: the "[Calibration Comparison]" block of key=value
// lines, "[Results]", then the grid rows with TAB between cells; CR LF line
// ends and none after the last row.
QByteArray comparisonReport(
    const TComparisonCircumstances& circumstances, const std::vector<QStringList>& rows);

} // namespace lumora

namespace lumora {

// Writes the report to `fileName`, created or truncated. On failure the file
// layer has shown the system's message and `error` holds "Error: Could not
// write to " and the name.
bool writeComparisonReport(const QString& fileName, const QByteArray& report, QString& error);

} // namespace lumora
