#include "nereon/NereonProcessing.h"

#include "base/Global.h"
#include "nereon/NereonCal.h"
#include "nereon/NereonData.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace lumora {

namespace {

// Scratch space reused from spectrum to spectrum, so that processing a long
// cast allocates nothing beyond the records it keeps.
std::vector<float>& scratch()
{
    thread_local std::vector<float> buffer;
    return buffer;
}

float* scratchOf(size_t count)
{
    std::vector<float>& buffer = scratch();
    if (buffer.size() < count)
        buffer.resize(count);
    return buffer.data();
}

// Index of the linearity correction for signal level v, clamped to the table.
size_t linearityBin(const TLinearityTable& table, float v)
{
    const int32_t half = table.step / 2;
    const int32_t count = std::max<int32_t>(table.count, 1);
    int32_t k;
    if (float(table.start + half) > v) {
        k = 0;
    } else if (float(table.limit) > v) {
        const float bin = (v - float(table.start) + float(half)) / float(table.step);
        k = std::isfinite(bin) ? int32_t(std::clamp(bin, 0.0f, float(count - 1))) : 0;
    } else {
        k = count - 1;
    }
    k = std::clamp(k, 0, std::min<int32_t>(count, int32_t(table.values.size())) - 1);
    return size_t(k);
}

// Mean of a dark range over the record's points; pixels beyond them are left
// out, and an empty range gives 0.
float darkMean(const TNXRecord& record, int32_t first, int32_t last)
{
    if (first < record.firstPix)
        return 0.0f;
    const int32_t from = first - record.firstPix;
    const int32_t to = std::min<int32_t>(last - record.firstPix, int32_t(record.pointCount) - 1);
    if (to < from)
        return 0.0f;
    float sum = 0.0f;
    for (int32_t i = from; i <= to; ++i)
        sum += record.values[i];
    return sum / float(to - from + 1);
}

const QString& unitsForLevel(const TNereonChannel& channel, int16_t process)
{
    if (process >= -1 && process <= 2)
        return unitsCounts;
    return process == 3 ? unitsCountsPerMsec : channel.units;
}

float polynomial(float c0, float c1, float c2, float p)
{
    return c0 + c1 * p + c2 * p * p;
}

} // namespace

int32_t TNereonCal::pointPixel(int32_t channel, const TNXRecord& record, int32_t i) const
{
    if (record.pixInc > 0)
        return int32_t(record.firstPix) + int32_t(record.pixInc) * i;
    if (!record.wavelengths)
        return -1;
    return pixelFromWavelength(int16_t(channel), record.wavelengths[i]);
}

void TNereonCal::computeDark(const TNereonCal* calibration, TNXRecord* record)
{
    const int32_t n = record->pointCount;
    const TNereonChannel* channel = nullptr;
    if (calibration) {
        if (record->channel < 'A')
            record->channel = char('A' + calibration->findChannel(recordText(record->channelName)));
        else
            setRecordText(record->channelName, calibration->getChannelName(record->channel - 'A'));
        if (record->channel >= 'A')
            channel = calibration->calibratedChannel(record->channel - 'A');
        if (channel) {
            setRecordText(record->units, unitsForLevel(*channel, record->process));
            setRecordText(record->calibrationFile, calibration->getCalibrationFile());
            record->wave0 = channel->c0;
            record->wave1 = channel->c1;
            record->wave2 = channel->c2;
        }
    }

    if (record->pixInc != 0 && n > 0) {
        if (!record->wavelengths)
            allocRecordArrays(record, n, -1);
        float* wavelengths = record->wavelengths;
        if (record->pixInc > 0) {
            const float c0 = channel ? channel->c0 : record->wave0;
            const float c1 = channel ? channel->c1 : record->wave1;
            const float c2 = channel ? channel->c2 : record->wave2;
            const bool byPolynomial = channel || record->wave0 != 0.0f;
            for (int32_t i = 0; i < n; ++i) {
                const float p = float(int32_t(record->firstPix) + int32_t(record->pixInc) * i);
                wavelengths[i] = byPolynomial ? polynomial(c0, c1, c2, p) : p;
            }
        } else {
            // First wavelength and step in tenths of a nm, the step negated.
            for (int32_t i = 0; i < n; ++i)
                wavelengths[i] = float((int32_t(record->firstPix) - int32_t(record->pixInc) * i) * 0.1);
        }
    }

    if (!channel || record->process != 0 || !record->values)
        return;
    if (record->pixInc == 1 && channel->darkFirst1 >= record->firstPix) {
        record->Do = darkMean(*record, channel->darkFirst1, channel->darkLast1);
        record->Dt = darkMean(*record, channel->darkFirst2, channel->darkLast2);
    } else if (channel->darkFirst1 == 0 && channel->darkLast1 == 0 && channel->darkFirst2 == 0
               && channel->darkLast2 == 0) {
        record->Do = 0.0f;
        record->Dt = 0.0f;
    } else if ((record->Do <= 0.0f || record->Dt <= 0.0f) && debugEnabled) {
        debugLog(QStringLiteral("NOTE: cannot calculate Do and/or Dt."));
    }
}

TNXRecord* TNereonCal::calibrate(const TNereonCal* calibration, TNXRecord* record, int32_t level, bool zeroSaturated)
{
    computeDark(calibration, record);

    const int32_t n = record->pointCount;
    TNXRecord* copy = newRecord(true);
    allocRecordArrays(copy, record->wavelengths ? n : 0, record->values ? n : 0);
    copyRecord(copy, record, true, true, true);

    const TNereonChannel* channel =
        calibration && copy->channel >= 'A' ? calibration->calibratedChannel(copy->channel - 'A') : nullptr;
    if (!channel || copy->process == -1 || !copy->values)
        return copy;

    auto due = [&](int step) {
        if (copy->process >= step || level < step)
            return false;
        if (debugEnabled)
            debugLog(QStringLiteral("Calibrate-%1").arg(step));
        return true;
    };
    if (due(1))
        adjustBadPixels(*channel, copy);
    if (due(2))
        subtractDark(*calibration, *channel, copy, zeroSaturated);
    if (due(3))
        correctLinearityAndTime(*channel, copy);
    if (due(4))
        applyEngineeringUnits(*calibration, *channel, copy);
    if (due(5))
        removeImmersion(*calibration, *channel, copy);
    // The copy says what its own values are, so files of processed data
    // never call engineering units "counts".
    setRecordText(copy->units, unitsForLevel(*channel, copy->process));
    return copy;
}

namespace {

// For records on pixels (`pixInc` above 0), the points whose pixels have table
// entries form one run [begin, end); point i of it uses entry
// firstEntry + (i - begin) * step. Walking it keeps the per-pixel loops free
// of lookups.
struct PixelRun {
    int32_t begin = 0;
    int32_t end = 0;
    int32_t firstEntry = 0;
    int32_t step = 1;
};

PixelRun pixelRun(const TNereonChannel& channel, const TNXRecord& record)
{
    PixelRun run;
    const int32_t n = record.pointCount;
    const int32_t first = int32_t(record.firstPix);
    const int32_t step = record.pixInc;
    const int32_t lowest = channel.firstPixel;
    const int32_t highest = channel.firstPixel + int32_t(channel.pixels.size()) - 1;
    run.step = step;
    run.begin = first >= lowest ? 0 : (lowest - first + step - 1) / step;
    run.end = highest < first ? 0 : (highest - first) / step + 1;
    run.begin = std::min(run.begin, n);
    run.end = std::clamp(run.end, run.begin, n);
    run.firstEntry = first + step * run.begin - lowest;
    return run;
}

// Divisors of the integration-time correction per point position. They
// depend only on the channel's coefficients, the integration time and the
// point count, so a cast of spectra computes them once.
const double* integrationTimes(const TNereonChannel& channel, uint32_t intTime, int32_t n)
{
    struct Cache {
        std::array<float, 6> coefficients{};
        uint32_t intTime = 0;
        std::vector<double> times;
    };
    thread_local Cache cache;
    if (cache.coefficients != channel.timeCoefficients || cache.intTime != intTime
        || cache.times.size() != size_t(n)) {
        cache.coefficients = channel.timeCoefficients;
        cache.intTime = intTime;
        cache.times.resize(size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            // Powers of the position in float, the sum in double.
            double t = double(intTime);
            float power = 1.0f;
            for (const float coefficient : channel.timeCoefficients) {
                t += coefficient * power;
                power *= float(i);
            }
            cache.times[size_t(i)] = t;
        }
    }
    return cache.times.data();
}

} // namespace

void TNereonCal::adjustBadPixels(const TNereonChannel& channel, TNXRecord* record)
{
    record->process = 1;
    if (record->pixInc != 1) {
        if (debugEnabled)
            debugLog(QStringLiteral("NOTE: cannot adjust pixels (not enough pixels available)."));
        return;
    }
    const int32_t n = record->pointCount;
    float* values = record->values;
    // Every repair reads the unrepaired values.
    float* o = scratchOf(size_t(n));
    std::copy(values, values + n, o);
    const PixelRun run = pixelRun(channel, *record);
    // Pixels without a table entry (below the first or above the last) give 0.
    std::fill(values, values + run.begin, 0.0f);
    std::fill(values + run.end, values + n, 0.0f);
    const TNereonPixel* entry = channel.pixels.data() + run.firstEntry;
    for (int32_t i = run.begin; i < run.end; ++i, ++entry) {
        if (entry->code == 1)
            continue; // a good pixel keeps its value
        const bool hasPrevious = i > 0;
        const bool hasNext = i < n - 1;
        float value = 0.0f;
        switch (entry->code) {
        case 2:
            value = hasPrevious ? (o[i] + o[i - 1]) * 0.5f : 0.0f;
            break;
        case 3:
            value = hasNext ? (o[i] + o[i + 1]) * 0.5f : 0.0f;
            break;
        case 4:
            value = hasPrevious ? std::max(o[i - 1], o[i]) : 0.0f;
            break;
        case 5:
            value = hasNext ? std::max(o[i], o[i + 1]) : 0.0f;
            break;
        case 6:
            value = hasPrevious ? o[i - 1] : 0.0f;
            break;
        case 7:
            value = hasNext ? o[i + 1] : 0.0f;
            break;
        case 8:
            value = hasPrevious && hasNext ? (o[i - 1] + o[i] + o[i + 1]) * (1.0f / 3.0f) : 0.0f;
            break;
        case 9:
            value = hasPrevious && hasNext ? median(o + i - 1, 3) : 0.0f;
            break;
        case 10:
            value = i > 1 && i < n - 2 ? median(o + i - 2, 5) : 0.0f;
            break;
        default:
            break;
        }
        values[i] = value;
    }
}

void TNereonCal::subtractDark(const TNereonCal& calibration, const TNereonChannel& channel, TNXRecord* record,
                              bool zeroSaturated)
{
    const int32_t n = record->pointCount;
    float* values = record->values;
    const float dark = record->Dt - record->Do;
    const float offset = record->Do;
    auto correct = [&](float& value, const TNereonPixel& entry) {
        if (zeroSaturated && value > 32700.0f)
            value = 0.0f;
        else
            value = value - (entry.darkCoefficient * dark + offset);
    };
    if (record->pixInc > 0) {
        // Points before the run keep their values; the run ends where the
        // pixels pass the channel's last pixel, and processing stops there.
        const PixelRun run = pixelRun(channel, *record);
        const TNereonPixel* entry = channel.pixels.data() + run.firstEntry;
        for (int32_t i = run.begin; i < run.end; ++i, entry += run.step)
            correct(values[i], *entry);
    } else {
        const int32_t channelIndex = record->channel - 'A';
        for (int32_t i = 0; i < n; ++i) {
            const int32_t pixel = calibration.pointPixel(channelIndex, *record, i);
            if (pixel > channel.lastPixel)
                break;
            if (const TNereonPixel* entry = pixel >= 0 ? channel.pixel(pixel) : nullptr)
                correct(values[i], *entry);
        }
    }
    record->process = 2;
}

void TNereonCal::correctLinearityAndTime(const TNereonChannel& channel, TNXRecord* record)
{
    const int32_t n = record->pointCount;
    float* values = record->values;
    const TLinearityTable& table = channel.linearity;
    const double* times = record->intTime > 0 ? integrationTimes(channel, record->intTime, n) : nullptr;
    for (int32_t i = 0; i < n; ++i) {
        float v = values[i];
        if (v == 0.0f)
            continue;
        v = v + table.values[linearityBin(table, v)];
        // Values per millisecond: the integration time grows with the position.
        if (times && v != 0.0f && times[i] != 0.0)
            v = float(v / times[i]);
        values[i] = v;
    }
    record->process = 3;
}

namespace {

// Applies `apply(value, entry)` to the non-zero values with a table entry and
// sets the other non-zero values to 0.
template <typename Apply>
void forEachCalibratedValue(const TNereonCal& calibration, const TNereonChannel& channel, TNXRecord* record,
                            int32_t channelIndex, Apply apply)
{
    const int32_t n = record->pointCount;
    float* values = record->values;
    if (record->pixInc > 0) {
        const PixelRun run = pixelRun(channel, *record);
        std::fill(values, values + run.begin, 0.0f);
        std::fill(values + run.end, values + n, 0.0f);
        const TNereonPixel* entry = channel.pixels.data() + run.firstEntry;
        for (int32_t i = run.begin; i < run.end; ++i, entry += run.step)
            if (values[i] != 0.0f)
                values[i] = apply(values[i], *entry);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (values[i] == 0.0f)
            continue;
        const int32_t pixel = calibration.pixelFromWavelength(int16_t(channelIndex), record->wavelengths[i]);
        const TNereonPixel* entry = pixel >= 0 ? channel.pixel(pixel) : nullptr;
        values[i] = entry ? apply(values[i], *entry) : 0.0f;
    }
}

} // namespace

void TNereonCal::applyEngineeringUnits(const TNereonCal& calibration, const TNereonChannel& channel,
                                       TNXRecord* record)
{
    forEachCalibratedValue(calibration, channel, record, record->channel - 'A',
                           [](float value, const TNereonPixel& entry) {
                               return value * entry.responsivity * entry.immersion;
                           });
    record->process = 4;
}

void TNereonCal::removeImmersion(const TNereonCal& calibration, const TNereonChannel& channel, TNXRecord* record)
{
    forEachCalibratedValue(calibration, channel, record, record->channel - 'A',
                           [](float value, const TNereonPixel& entry) {
                               return entry.immersion != 0.0f ? value / entry.immersion : 0.0f;
                           });
    record->process = 5;
}

// ---------------------------------------------------------------------------
// Filter and subsampling

namespace {

// Forward-only search for the point nearest to a wavelength; a tie keeps the
// point at or above it.
class NearestPoint {
public:
    NearestPoint(const float* wavelengths, int32_t count) : wavelengths(wavelengths), count(count) {}

    int32_t find(float x)
    {
        while (position < count - 1 && wavelengths[position] < x)
            ++position;
        if (position > 0 && std::fabs(wavelengths[position - 1] - x) < std::fabs(wavelengths[position] - x))
            --position;
        return position;
    }

private:
    const float* wavelengths;
    int32_t count;
    int32_t position = 0;
};

template <typename Integer>
Integer truncateTo(float value)
{
    const float t = std::trunc(value);
    if (!(t >= float(std::numeric_limits<Integer>::min())))
        return std::numeric_limits<Integer>::min();
    if (!(t <= float(std::numeric_limits<Integer>::max())))
        return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(t);
}

// Replaces an array by the first m entries of `source`, reusing it when the
// size stays.
void replaceArray(float*& array, const float* source, int32_t m, int32_t n)
{
    if (m != n) {
        delete[] array;
        array = m > 0 ? new float[size_t(m)] : nullptr;
    }
    if (m > 0)
        std::copy(source, source + m, array);
}

std::atomic<bool> oversizedGridLogged{false};

} // namespace

void filterSpectrum(TNXRecord* record, int32_t filterType, float first, float last, float increment, float width)
{
    const int32_t n = record->pointCount;
    const float* wavelengths = record->wavelengths;
    const float* values = record->values;
    if (n <= 0 || !wavelengths || !values)
        return;

    const bool pixelUnits = recordText(record->filterWidthUnits) == QLatin1String("Pixels");
    // One instrument pixel counts as a third of a nm.
    float effective = width - (pixelUnits ? record->filterWidth / 3.0f : record->filterWidth);
    if (!(effective > 0.0f))
        effective = 0.0f;
    const bool filtering = (filterType == FilterBoxcar || filterType == FilterGaussian) && effective > 0.0f;
    const float half = filterType == FilterBoxcar ? 0.5f * effective : filterType == FilterGaussian ? effective : 0.0f;

    bool subsampling = first > 0.0f || last > 0.0f || increment > 0.0f;
    const float x0 = first > 0.0f ? first : wavelengths[0];
    const float end = last > 0.0f ? last : wavelengths[n - 1];

    // The output grid: m points at x0 + k * increment, or the record's own
    // points from the start point to the end.
    bool evenGrid = subsampling && increment > 0.0f;
    int32_t m = 0;
    if (evenGrid) {
        const double points = std::floor((double(end) - x0) / increment + 1.0 + 1e-6);
        if (!(points <= maxSubsamplePoints)) {
            if (debugEnabled && !oversizedGridLogged.exchange(true))
                debugLog(QStringLiteral("Subsampling grid of more than %1 points refused").arg(maxSubsamplePoints));
            subsampling = evenGrid = false;
        } else {
            m = points > 0 ? int32_t(points) : 0;
        }
    }
    NearestPoint centre(wavelengths, n);
    int32_t startPoint = 0;
    if (!evenGrid) {
        startPoint = subsampling ? centre.find(x0) : 0;
        const int32_t endPoint = subsampling && last > 0.0f ? NearestPoint(wavelengths, n).find(end) : n - 1;
        m = std::max(endPoint - startPoint + 1, 0);
    }
    if (!subsampling && !filtering)
        return;

    float* output = scratchOf(size_t(2) * size_t(std::max(m, 1)));
    float* grid = output + std::max(m, 1);
    NearestPoint low(wavelengths, n);
    NearestPoint high(wavelengths, n);
    const float widthSquared = effective * effective;
    for (int32_t k = 0; k < m; ++k) {
        float x;
        int32_t s;
        if (evenGrid) {
            x = float(double(x0) + double(k) * increment);
            s = centre.find(x);
        } else {
            s = startPoint + k;
            x = wavelengths[s];
        }
        grid[k] = x;
        float value = values[s];
        if (filtering) {
            const int32_t lo = low.find(x - half);
            const int32_t hi = high.find(x + half);
            float sum = 0.0f;
            float weights = 0.0f;
            for (int32_t j = lo; j <= hi; ++j) {
                if (values[j] == 0.0f)
                    continue;
                float weight = 1.0f;
                if (filterType == FilterGaussian) {
                    const float d = x - wavelengths[j];
                    weight = std::exp(-(d * d * 0.5f * 5.545177f) / widthSquared);
                }
                sum += weight * values[j];
                weights += weight;
            }
            if (weights != 0.0f)
                value = sum / weights;
        }
        output[k] = value;
    }

    if (subsampling) {
        replaceArray(record->values, output, m, n);
        replaceArray(record->wavelengths, grid, m, n);
        if (first > 0.0f)
            record->firstPix = truncateTo<uint16_t>(first * 10.0f);
        if (increment > 0.0f)
            record->pixInc = truncateTo<int16_t>(increment * -10.0f);
        record->pointCount = uint16_t(m);
    } else {
        std::copy(output, output + m, record->values);
    }
    if (filtering) {
        setRecordText(record->filterType,
                      filterType == FilterBoxcar ? QStringLiteral("Boxcar") : QStringLiteral("Gaussian"));
        setRecordText(record->filterWidthUnits, QStringLiteral("nm"));
        record->filterWidth = width;
    }
}

} // namespace lumora
