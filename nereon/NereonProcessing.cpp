#include "nereon/NereonProcessing.h"

#include "base/Global.h"
#include "nereon/EditNumbers.h"
#include "nereon/NereonCal.h"
#include "nereon/NereonData.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The loops below are written to be vectorised: no calls, no early exits,
// selects instead of branches. They must give the same values as the plain
// formulas, so this file is compiled without floating-point contraction.
// The per-pixel kernels come in two builds, chosen when the program loads:
// one for any x86-64 and one for processors with AVX2 (wider vectors, the
// same operations, so the same values; AVX2 alone brings no fused
// multiply-add).
// ThreadSanitizer's runtime is not up yet when the loader picks a build, so
// sanitizer builds keep the one plain build.
#if defined(__SANITIZE_THREAD__)
#define LUMORA_NO_CPU_DISPATCH
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMORA_NO_CPU_DISPATCH
#endif
#endif
// Clang defines __GNUC__ as well.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(LUMORA_NO_CPU_DISPATCH)
#define LUMORA_PIXEL_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define LUMORA_PIXEL_KERNEL
#endif

namespace lumora {

namespace {

// Scratch space reused from spectrum to spectrum, so that processing a long
// cast allocates nothing beyond the records it keeps.
struct Scratch {
    std::vector<float> floats;
    std::vector<int32_t> bins;
    std::vector<float> repairs;
    std::vector<float> padded;
};

Scratch& scratch()
{
    thread_local Scratch buffers;
    return buffers;
}

template <typename T>
T* grow(std::vector<T>& buffer, size_t count)
{
    if (buffer.size() < count)
        buffer.resize(count);
    return buffer.data();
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

LUMORA_PIXEL_KERNEL
void polynomialWavelengths(
    float* wavelengths, int32_t n, int32_t first, int32_t step, float c0, float c1, float c2)
{
    for (int32_t i = 0; i < n; ++i)
        wavelengths[i] = polynomial(c0, c1, c2, float(first + step * i));
}

// The channel's pixel table by column. A channel whose columns were not
// filled (or no longer match the table) gets columns of its own here.
struct Columns {
    const float* dark = nullptr;
    const float* responsivity = nullptr;
    const float* immersion = nullptr;
    const int32_t* badBegin = nullptr;
    const int32_t* badEnd = nullptr;
};

Columns columnsOf(const TNereonChannel& channel)
{
    const TNereonChannel* source = &channel;
    const size_t n = channel.pixels.size();
    if (channel.darkCoefficients.size() != n || channel.responsivities.size() != n
        || channel.immersions.size() != n) {
        thread_local TNereonChannel own;
        own.pixels = channel.pixels;
        own.fillColumns();
        source = &own;
    }
    return {source->darkCoefficients.data(), source->responsivities.data(), source->immersions.data(),
        source->badEntries.data(), source->badEntries.data() + source->badEntries.size()};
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
        const int32_t first = record->firstPix;
        const int32_t step = record->pixInc;
        if (step > 0) {
            const float c0 = channel ? channel->c0 : record->wave0;
            const float c1 = channel ? channel->c1 : record->wave1;
            const float c2 = channel ? channel->c2 : record->wave2;
            if (channel || record->wave0 != 0.0f) {
                polynomialWavelengths(wavelengths, n, first, step, c0, c1, c2);
            } else {
                for (int32_t i = 0; i < n; ++i)
                    wavelengths[i] = float(first + step * i);
            }
        } else {
            // First wavelength and step in tenths of a nm, the step negated.
            for (int32_t i = 0; i < n; ++i)
                wavelengths[i] = float((first - step * i) * 0.1);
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

TNXRecord* TNereonCal::calibrate(
    const TNereonCal* calibration, TNXRecord* record, int32_t level, bool zeroSaturated)
{
    computeDark(calibration, record);

    const int32_t n = record->pointCount;
    TNXRecord* copy = newRecord(true);
    // Left uninitialised: copyRecord fills them at once.
    if (record->wavelengths && n > 0)
        copy->wavelengths = new float[size_t(n)];
    if (record->values && n > 0)
        copy->values = new float[size_t(n)];
    copyRecord(copy, record, true, true, true);

    const TNereonChannel* channel
        = calibration && copy->channel >= 'A' ? calibration->calibratedChannel(copy->channel - 'A') : nullptr;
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
    // Levels 4 and 5 need each point's pixel, by number or by wavelength: a
    // record with neither stays at the level it has reached.
    const bool located = copy->pixInc > 0 || copy->wavelengths;
    if (!located && copy->process < level && level >= 4) {
        if (debugEnabled)
            debugLog(
                QStringLiteral("NOTE: cannot apply engineering units (no pixel numbers or wavelengths)."));
    } else {
        if (due(4))
            applyEngineeringUnits(*calibration, *channel, copy);
        if (due(5))
            removeImmersion(*calibration, *channel, copy);
    }
    // The copy says what its own values are, so files of processed data
    // never call engineering units "counts".
    setRecordText(copy->units, unitsForLevel(*channel, copy->process));
    return copy;
}

namespace {

// For records on pixels (`pixInc` above 0), the points whose pixels have table
// entries form one run [begin, end); point i of it uses entry
// firstEntry + (i - begin) * step. Walking it keeps the per-pixel loops free
// of lookups. An empty run (a channel without entries, or a record beside its
// pixels) has no entry at all: its firstEntry must not be used.
struct PixelRun {
    int32_t begin = 0;
    int32_t end = 0;
    int32_t firstEntry = 0;
    int32_t step = 1;

    bool empty() const { return end <= begin; }
    int32_t count() const { return end - begin; }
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
    if (channel.pixels.empty())
        return run;
    run.begin = first >= lowest ? 0 : (lowest - first + step - 1) / step;
    run.end = highest < first ? 0 : (highest - first) / step + 1;
    run.begin = std::min(run.begin, n);
    run.end = std::clamp(run.end, run.begin, n);
    run.firstEntry = run.empty() ? 0 : first + step * run.begin - lowest;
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

// New value of a pixel with repair code `code` at point i of n, from the
// unrepaired values o.
float repairedValue(int32_t code, const float* o, int32_t i, int32_t n)
{
    const bool hasPrevious = i > 0;
    const bool hasNext = i < n - 1;
    switch (code) {
    case 1:
        return o[i];
    case 2:
        return hasPrevious ? (o[i] + o[i - 1]) * 0.5f : 0.0f;
    case 3:
        return hasNext ? (o[i] + o[i + 1]) * 0.5f : 0.0f;
    case 4:
        return hasPrevious ? std::max(o[i - 1], o[i]) : 0.0f;
    case 5:
        return hasNext ? std::max(o[i], o[i + 1]) : 0.0f;
    case 6:
        return hasPrevious ? o[i - 1] : 0.0f;
    case 7:
        return hasNext ? o[i + 1] : 0.0f;
    case 8:
        return hasPrevious && hasNext ? (o[i - 1] + o[i] + o[i + 1]) * (1.0f / 3.0f) : 0.0f;
    case 9:
        return hasPrevious && hasNext ? median(o + i - 1, 3) : 0.0f;
    case 10:
        return i > 1 && i < n - 2 ? median(o + i - 2, 5) : 0.0f;
    default:
        return 0.0f;
    }
}

// Linearity bins of the values: the bin of v is (v - start + step / 2) /
// step, truncated, clamped to the table; below the first bin's edge it is
// 0, at or above the limit the last. With `reciprocal` the division is a
// product, exact only when the step is a power of two.
struct BinRule {
    float lowEdge;
    float limit;
    float start;
    float halfStep;
    float step;
    float inverse;
    float lastBin;
    int32_t last;      // bin of values at or above the limit
    int32_t lastEntry; // highest bin with a table entry
};

inline int32_t binOf(const BinRule& rule, float v, float bin)
{
    const float clamped = bin < 0.0f ? 0.0f : (rule.lastBin < bin ? rule.lastBin : bin);
    // An infinite or undefined bin (a step of 0) takes the first.
    const int32_t middle = int32_t(std::fabs(bin) <= std::numeric_limits<float>::max() ? clamped : 0.0f);
    int32_t k = rule.lowEdge > v ? 0 : (rule.limit > v ? middle : rule.last);
    k = k > rule.lastEntry ? rule.lastEntry : k;
    return k < 0 ? 0 : k;
}

LUMORA_PIXEL_KERNEL
void linearityBins(const BinRule& rule, bool reciprocal, const float* values, int32_t* bins, int32_t n)
{
    if (reciprocal) {
        for (int32_t i = 0; i < n; ++i)
            bins[i] = binOf(rule, values[i], (values[i] - rule.start + rule.halfStep) * rule.inverse);
    } else {
        for (int32_t i = 0; i < n; ++i)
            bins[i] = binOf(rule, values[i], (values[i] - rule.start + rule.halfStep) / rule.step);
    }
}

// The linearity correction of each value, 0 for values of 0.
void linearityCorrections(const TLinearityTable& table, const float* values, float* corrections, int32_t n)
{
    if (table.values.empty()) {
        std::fill(corrections, corrections + n, 0.0f);
        return;
    }
    int32_t* bins = grow(scratch().bins, size_t(n));
    const int32_t half = table.step / 2;
    const int32_t count = std::max<int32_t>(table.count, 1);
    BinRule rule;
    rule.lowEdge = float(table.start + half);
    rule.limit = float(table.limit);
    rule.start = float(table.start);
    rule.halfStep = float(half);
    rule.step = float(table.step);
    rule.inverse = 1.0f / rule.step;
    rule.lastBin = float(count - 1);
    rule.last = count - 1;
    rule.lastEntry = std::min<int32_t>(count, int32_t(table.values.size())) - 1;
    const int32_t magnitude = std::abs(int32_t(table.step));
    linearityBins(rule, magnitude > 0 && (magnitude & (magnitude - 1)) == 0, values, bins, n);
    // The one loop that cannot be vectorised: a lookup per value.
    const float* entries = table.values.data();
    for (int32_t i = 0; i < n; ++i)
        corrections[i] = entries[bins[i]];
}

// v + correction, and that divided by the integration time t (in double);
// values of 0 stay 0, and a sum of 0 or a time of 0 is not divided.
LUMORA_PIXEL_KERNEL
void correctAndDivide(float* values, const float* corrections, const double* times, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const float v = values[i];
        const float corrected = v + corrections[i];
        const double t = times[i];
        const float perMillisecond = float(corrected / t);
        const float timed = corrected != 0.0f && t != 0.0 ? perMillisecond : corrected;
        values[i] = v != 0.0f ? timed : v;
    }
}

LUMORA_PIXEL_KERNEL
void correct(float* values, const float* corrections, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const float v = values[i];
        const float corrected = v + corrections[i];
        values[i] = v != 0.0f ? corrected : v;
    }
}

// Dark correction of a run of points with consecutive entries.
LUMORA_PIXEL_KERNEL
void subtractDarkRun(
    float* points, const float* coefficients, int32_t count, float dark, float offset, float saturated)
{
    for (int32_t j = 0; j < count; ++j) {
        const float v = points[j];
        const float corrected = v - (coefficients[j] * dark + offset);
        points[j] = v > saturated ? 0.0f : corrected;
    }
}

// Levels 4 and 5 on a run of points with consecutive entries.
LUMORA_PIXEL_KERNEL
void engineeringUnitsRun(float* points, const float* responsivity, const float* immersion, int32_t count)
{
    for (int32_t j = 0; j < count; ++j) {
        const float v = points[j];
        const float applied = v * responsivity[j] * immersion[j];
        points[j] = v != 0.0f ? applied : v;
    }
}

LUMORA_PIXEL_KERNEL
void removeImmersionRun(float* points, const float* immersion, int32_t count)
{
    for (int32_t j = 0; j < count; ++j) {
        const float v = points[j];
        const float quotient = v / immersion[j];
        const float applied = immersion[j] != 0.0f ? quotient : 0.0f;
        points[j] = v != 0.0f ? applied : v;
    }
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
    const PixelRun run = pixelRun(channel, *record);
    // Good pixels keep their values; only the few bad ones are repaired, each
    // from the unrepaired values, so all repairs are worked out first.
    const int32_t* from = nullptr;
    const int32_t* to = nullptr;
    float* repaired = nullptr;
    if (!run.empty()) {
        const Columns columns = columnsOf(channel);
        from = std::lower_bound(columns.badBegin, columns.badEnd, run.firstEntry);
        to = std::lower_bound(from, columns.badEnd, run.firstEntry + run.count());
        repaired = grow(scratch().repairs, size_t(to - from));
        for (const int32_t* entry = from; entry != to; ++entry) {
            const int32_t i = run.begin + (*entry - run.firstEntry);
            repaired[entry - from] = repairedValue(channel.pixels[size_t(*entry)].code, values, i, n);
        }
    }
    // Pixels without a table entry (below the first or above the last) give 0.
    std::fill(values, values + run.begin, 0.0f);
    std::fill(values + std::max(run.begin, run.end), values + n, 0.0f);
    for (const int32_t* entry = from; entry != to; ++entry)
        values[run.begin + (*entry - run.firstEntry)] = repaired[entry - from];
}

void TNereonCal::subtractDark(
    const TNereonCal& calibration, const TNereonChannel& channel, TNXRecord* record, bool zeroSaturated)
{
    const int32_t n = record->pointCount;
    float* values = record->values;
    const float dark = record->Dt - record->Do;
    const float offset = record->Do;
    // Saturated pixels (above 32700 counts) become 0 when asked; no value is
    // above infinity.
    const float saturated = zeroSaturated ? 32700.0f : std::numeric_limits<float>::infinity();
    if (record->pixInc > 0) {
        // Points before the run keep their values; the run ends where the
        // pixels pass the channel's last pixel, and processing stops there.
        const PixelRun run = pixelRun(channel, *record);
        if (run.empty()) {
            record->process = 2;
            return;
        }
        const float* coefficients = columnsOf(channel).dark + run.firstEntry;
        float* points = values + run.begin;
        const int32_t count = run.count();
        const int32_t step = run.step;
        if (step == 1) {
            subtractDarkRun(points, coefficients, count, dark, offset, saturated);
        } else {
            for (int32_t j = 0; j < count; ++j) {
                const float v = points[j];
                const float corrected = v - (coefficients[j * step] * dark + offset);
                points[j] = v > saturated ? 0.0f : corrected;
            }
        }
    } else {
        const int32_t channelIndex = record->channel - 'A';
        for (int32_t i = 0; i < n; ++i) {
            const int32_t pixel = calibration.pointPixel(channelIndex, *record, i);
            if (pixel > channel.lastPixel)
                break;
            if (const TNereonPixel* entry = pixel >= 0 ? channel.pixel(pixel) : nullptr) {
                const float v = values[i];
                values[i] = v > saturated ? 0.0f : v - (entry->darkCoefficient * dark + offset);
            }
        }
    }
    record->process = 2;
}

void TNereonCal::correctLinearityAndTime(const TNereonChannel& channel, TNXRecord* record)
{
    const int32_t n = record->pointCount;
    float* values = record->values;
    if (n > 0) {
        float* corrections = grow(scratch().floats, size_t(n));
        linearityCorrections(channel.linearity, values, corrections, n);
        // Zero marks "no value" and stays as it is.
        if (record->intTime > 0) {
            // Values per millisecond: the integration time grows with the position.
            correctAndDivide(values, corrections, integrationTimes(channel, record->intTime, n), n);
        } else {
            correct(values, corrections, n);
        }
    }
    record->process = 3;
}

namespace {

// Applies `apply(value, responsivity, immersion)` to the non-zero values with
// a table entry and sets the other non-zero values to 0; `applyRun(points,
// responsivities, immersions, count)` does the same to a run of points with
// consecutive entries.
template <typename Apply, typename ApplyRun>
void forEachCalibratedValue(const TNereonCal& calibration, const TNereonChannel& channel, TNXRecord* record,
    int32_t channelIndex, Apply apply, ApplyRun applyRun)
{
    const int32_t n = record->pointCount;
    float* values = record->values;
    if (record->pixInc > 0) {
        const PixelRun run = pixelRun(channel, *record);
        std::fill(values, values + run.begin, 0.0f);
        std::fill(values + std::max(run.begin, run.end), values + n, 0.0f);
        if (run.empty())
            return;
        const Columns columns = columnsOf(channel);
        const float* responsivity = columns.responsivity + run.firstEntry;
        const float* immersion = columns.immersion + run.firstEntry;
        float* points = values + run.begin;
        const int32_t count = run.count();
        const int32_t step = run.step;
        if (step == 1) {
            applyRun(points, responsivity, immersion, count);
        } else {
            for (int32_t j = 0; j < count; ++j) {
                const float v = points[j];
                const float applied = apply(v, responsivity[j * step], immersion[j * step]);
                points[j] = v != 0.0f ? applied : v;
            }
        }
        return;
    }
    if (!record->wavelengths)
        return; // no way to find the pixels (calibrate stops before this)
    for (int32_t i = 0; i < n; ++i) {
        if (values[i] == 0.0f)
            continue;
        const int32_t pixel = calibration.pixelFromWavelength(int16_t(channelIndex), record->wavelengths[i]);
        const TNereonPixel* entry = pixel >= 0 ? channel.pixel(pixel) : nullptr;
        values[i] = entry ? apply(values[i], entry->responsivity, entry->immersion) : 0.0f;
    }
}

} // namespace

void TNereonCal::applyEngineeringUnits(
    const TNereonCal& calibration, const TNereonChannel& channel, TNXRecord* record)
{
    forEachCalibratedValue(
        calibration, channel, record, record->channel - 'A',
        [](float value, float responsivity, float immersion) { return value * responsivity * immersion; },
        engineeringUnitsRun);
    record->process = 4;
}

void TNereonCal::removeImmersion(
    const TNereonCal& calibration, const TNereonChannel& channel, TNXRecord* record)
{
    forEachCalibratedValue(
        calibration, channel, record, record->channel - 'A',
        [](float value, float, float immersion) {
            // Worked out first, then chosen: a select, not a branch.
            const float quotient = value / immersion;
            return immersion != 0.0f ? quotient : 0.0f;
        },
        [](float* points, const float*, const float* immersion, int32_t count) {
            removeImmersionRun(points, immersion, count);
        });
    record->process = 5;
}

// ---------------------------------------------------------------------------
// Filter and subsampling

namespace {

// Forward-only search for the point nearest to a wavelength; a tie keeps the
// point at or above it. On ascending wavelengths the points below x come
// first, so the walk forward counts them sixteen at a time; the result is the
// same as stepping one by one.
class NearestPoint {
public:
    NearestPoint(const float* wavelengths, int32_t count, bool ascending)
        : wavelengths(wavelengths), count(count), ascending(ascending)
    { }

    int32_t find(float x)
    {
        if (ascending) {
            while (count - 1 - position >= block) {
                const int32_t below = countBelow(wavelengths + position, x);
                position += below;
                if (below < block)
                    break;
            }
        }
        while (position < count - 1 && wavelengths[position] < x)
            ++position;
        const int32_t previous = position > 0 ? position - 1 : 0;
        const bool nearer = std::fabs(wavelengths[previous] - x) < std::fabs(wavelengths[position] - x);
        position -= int32_t(position > 0 && nearer);
        return position;
    }

private:
    static constexpr int32_t block = 16;

    // How many of the block's ascending points lie below x: the length of
    // the run of ones at the bottom of the comparison mask.
    static int32_t countBelow(const float* points, float x)
    {
        uint32_t mask = 0;
#if defined(__SSE2__)
        const __m128 limit = _mm_set1_ps(x);
        for (int32_t j = 0; j < block; j += 4)
            mask |= uint32_t(_mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(points + j), limit))) << j;
#else
        for (int32_t j = 0; j < block; ++j)
            mask |= uint32_t(points[j] < x) << j;
#endif
        return std::countr_one(mask);
    }

    const float* wavelengths;
    int32_t count;
    bool ascending;
    int32_t position = 0;
};

// True when no wavelength is below the one before it (and none is NaN).
bool ascendingWavelengths(const float* wavelengths, int32_t n)
{
    int32_t ordered = 0;
    for (int32_t i = 1; i < n; ++i)
        ordered += int32_t(wavelengths[i - 1] <= wavelengths[i]);
    return ordered == n - 1 && (n == 0 || wavelengths[0] == wavelengths[0]);
}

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

// Tells the user, once for each grid, that records too wide for it keep
// their own wavelengths. The box waits for the event loop: processing may run
// inside a hand-over from the reader, which a box must not hold.
void reportOversizedGrid(float first, float last, float increment, double points)
{
    static std::mutex lock;
    static std::array<uint32_t, 3> reported{};
    static bool anyReported = false;
    const std::array<uint32_t, 3> grid
        = {std::bit_cast<uint32_t>(first), std::bit_cast<uint32_t>(last), std::bit_cast<uint32_t>(increment)};
    {
        const std::lock_guard guard(lock);
        if (anyReported && reported == grid)
            return;
        reported = grid;
        anyReported = true;
    }
    const QString from = first > 0.0f ? floatText(first) + QStringLiteral(" nm")
                                      : QStringLiteral("the start of each record");
    const QString to
        = last > 0.0f ? floatText(last) + QStringLiteral(" nm") : QStringLiteral("the end of each record");
    const QString text
        = QStringLiteral("Subsampling from %1 to %2 in steps of %3 nm gives %4 points for some "
                         "records; at most %5 can be kept, so those records keep their own "
                         "wavelengths.\n\nChoose a larger wavelength increment in the "
                         "processing options.")
              .arg(from, to, floatText(increment))
              .arg(qlonglong(std::min(points, 1.0e15)))
              .arg(maxSubsamplePoints);
    if (QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(),
            [text] { showMessage(text, QStringLiteral("Lumora"), MessageIcon::Warning); });
    else
        showMessage(text, QStringLiteral("Lumora"), MessageIcon::Warning);
}

} // namespace

SubsampleGrid subsampleGrid(float first, float last, float increment, float recordFirst, float recordLast)
{
    SubsampleGrid grid;
    grid.start = first > 0.0f ? first : recordFirst;
    grid.end = last > 0.0f ? last : recordLast;
    const double steps = (double(grid.end) - grid.start) / increment;
    const double slack = 4.0 * std::numeric_limits<float>::epsilon()
        * ((std::fabs(double(grid.end)) + std::fabs(double(grid.start))) / increment + std::fabs(steps));
    grid.points = std::floor(steps + 1.0 + slack);
    if (!(grid.points == grid.points))
        grid.points = std::numeric_limits<double>::infinity(); // no grid at all
    return grid;
}

namespace {

// What a filter call asks for, worked out from its options and the record's
// end wavelengths.
struct FilterPlan {
    bool filtering = false;
    bool subsampling = false;
    bool evenGrid = false;
    float half = 0.0f; // half window: to each side of a point
    float x0 = 0.0f;   // first output wavelength
    float end = 0.0f;  // last output wavelength
    int32_t m = 0;     // points of an even grid
};

FilterPlan filterPlan(
    const TNXRecord& record, int32_t filterType, float first, float last, float increment, float effective)
{
    const float* wavelengths = record.wavelengths;
    const int32_t n = record.pointCount;
    FilterPlan plan;
    plan.filtering = (filterType == FilterBoxcar || filterType == FilterGaussian) && effective > 0.0f;
    plan.half = filterType == FilterBoxcar ? 0.5f * effective
        : filterType == FilterGaussian     ? effective
                                           : 0.0f;

    plan.subsampling = first > 0.0f || last > 0.0f || increment > 0.0f;
    plan.x0 = first > 0.0f ? first : wavelengths[0];
    plan.end = last > 0.0f ? last : wavelengths[n - 1];

    // The output grid: m points at x0 + k * increment, or the record's own
    // points from the start point to the end.
    plan.evenGrid = plan.subsampling && increment > 0.0f;
    if (plan.evenGrid) {
        const SubsampleGrid grid = subsampleGrid(first, last, increment, wavelengths[0], wavelengths[n - 1]);
        if (!grid.fits()) {
            reportOversizedGrid(first, last, increment, grid.points);
            plan.subsampling = plan.evenGrid = false;
        } else {
            plan.m = grid.points > 0 ? int32_t(grid.points) : 0;
        }
    }
    return plan;
}

// Boxcar outputs worked out side by side (see groupedBoxcarMeans).
constexpr int32_t boxcarLanes = 8;
// Windows of more points than this in all (16 MB of point numbers or
// weights; windows of the whole spectrum at every point, say) are worked
// out one output at a time instead.
constexpr size_t maxGroupedPoints = size_t(1) << 22;

// Where each output point reads: its wavelength, its centre point and its
// window. They depend on nothing but the wavelengths and the filter options,
// so a cast of spectra on one wavelength axis finds them once.
struct FilterLayout {
    // What the layout was found for, compared bit for bit (a NaN matches
    // itself; 0 and -0 differ).
    std::vector<float> axis;
    std::array<uint32_t, 5> options{};
    bool valid = false;

    int32_t m = 0;
    std::vector<float> grid;
    std::vector<int32_t> centres;
    std::vector<int32_t> lows;    // first point of each window
    std::vector<int32_t> lengths; // points in each window, 0 for an empty one
    // Boxcar windows by groups of `boxcarLanes` outputs: per group its
    // longest window's length in steps, and step by step the point each
    // output adds, or n (a zero after the values) once its window has ended.
    bool grouped = false;
    std::vector<int32_t> groupSteps;
    std::vector<int32_t> groupPoints;
    // Gaussian windows: output after output, the weight of each point.
    bool weighed = false;
    std::vector<float> gaussianWeights;
};

// Weight of the point at `wavelength` in the Gaussian window around x.
float gaussianWeight(float x, float wavelength, float widthSquared)
{
    const float d = x - wavelength;
    return std::exp(-(d * d * 0.5f * 5.545177f) / widthSquared);
}

std::array<uint32_t, 5> optionBits(
    int32_t filterType, float effective, float first, float last, float increment)
{
    return {uint32_t(filterType), std::bit_cast<uint32_t>(effective), std::bit_cast<uint32_t>(first),
        std::bit_cast<uint32_t>(last), std::bit_cast<uint32_t>(increment)};
}

// Lays the boxcar windows out in groups of lanes (see groupedBoxcarMeans); the
// centres of the last group's missing outputs point to the zero.
void groupWindows(FilterLayout& layout, int32_t n)
{
    const int32_t m = layout.m;
    const int32_t groups = (m + boxcarLanes - 1) / boxcarLanes;
    layout.groupSteps.assign(size_t(groups), 0);
    size_t total = 0;
    for (int32_t group = 0; group < groups; ++group) {
        const int32_t k0 = group * boxcarLanes;
        int32_t longest = 0;
        for (int32_t k = k0; k < std::min(k0 + boxcarLanes, m); ++k)
            longest = std::max(longest, layout.lengths[size_t(k)]);
        layout.groupSteps[size_t(group)] = longest;
        total += size_t(longest) * boxcarLanes;
    }
    layout.groupPoints.clear();
    layout.grouped = total <= maxGroupedPoints;
    if (!layout.grouped) {
        layout.groupSteps.clear();
        layout.groupPoints.shrink_to_fit();
        return;
    }
    layout.centres.resize(size_t(groups) * boxcarLanes, n);
    layout.groupPoints.reserve(total);
    for (int32_t group = 0; group < groups; ++group) {
        const int32_t k0 = group * boxcarLanes;
        for (int32_t t = 0; t < layout.groupSteps[size_t(group)]; ++t) {
            for (int32_t k = k0; k < k0 + boxcarLanes; ++k) {
                const bool inside = k < m && t < layout.lengths[size_t(k)];
                layout.groupPoints.push_back(inside ? layout.lows[size_t(k)] + t : n);
            }
        }
    }
}

// Works out the weights of the Gaussian windows.
void weighWindows(FilterLayout& layout, const float* wavelengths, float widthSquared)
{
    size_t total = 0;
    for (const int32_t length : layout.lengths)
        total += size_t(length);
    layout.gaussianWeights.clear();
    layout.weighed = total <= maxGroupedPoints;
    if (!layout.weighed) {
        layout.gaussianWeights.shrink_to_fit();
        return;
    }
    layout.gaussianWeights.reserve(total);
    for (int32_t k = 0; k < layout.m; ++k) {
        const int32_t lo = layout.lows[size_t(k)];
        for (int32_t j = lo; j < lo + layout.lengths[size_t(k)]; ++j)
            layout.gaussianWeights.push_back(
                gaussianWeight(layout.grid[size_t(k)], wavelengths[j], widthSquared));
    }
}

void findLayout(FilterLayout& layout, const FilterPlan& plan, int32_t filterType, float effective,
    const float* wavelengths, int32_t n, float last, float increment)
{
    const bool ascending = ascendingWavelengths(wavelengths, n);
    NearestPoint centre(wavelengths, n, ascending);
    int32_t startPoint = 0;
    int32_t m = plan.m;
    if (!plan.evenGrid) {
        startPoint = plan.subsampling ? centre.find(plan.x0) : 0;
        const int32_t endPoint = plan.subsampling && last > 0.0f
            ? NearestPoint(wavelengths, n, ascending).find(plan.end)
            : n - 1;
        m = std::max(endPoint - startPoint + 1, 0);
    }
    layout.m = m;
    layout.grid.resize(size_t(m));
    layout.centres.resize(size_t(m));
    layout.lows.resize(plan.filtering ? size_t(m) : 0);
    layout.lengths.resize(plan.filtering ? size_t(m) : 0);
    NearestPoint low(wavelengths, n, ascending);
    NearestPoint high(wavelengths, n, ascending);
    for (int32_t k = 0; k < m; ++k) {
        float x;
        int32_t s;
        if (plan.evenGrid) {
            x = float(double(plan.x0) + double(k) * increment);
            s = centre.find(x);
        } else {
            s = startPoint + k;
            x = wavelengths[s];
        }
        layout.grid[size_t(k)] = x;
        layout.centres[size_t(k)] = s;
        if (plan.filtering) {
            const int32_t lo = low.find(x - plan.half);
            const int32_t hi = high.find(x + plan.half);
            layout.lows[size_t(k)] = lo;
            layout.lengths[size_t(k)] = std::max(hi - lo + 1, 0);
        }
    }
    layout.grouped = false;
    layout.weighed = false;
    if (plan.filtering && filterType == FilterBoxcar)
        groupWindows(layout, n);
    else if (plan.filtering && filterType == FilterGaussian)
        weighWindows(layout, wavelengths, effective * effective);
}

const FilterLayout& filterLayout(const TNXRecord& record, const FilterPlan& plan, int32_t filterType,
    float effective, float first, float last, float increment)
{
    thread_local FilterLayout layout;
    const float* wavelengths = record.wavelengths;
    const int32_t n = record.pointCount;
    const auto options = optionBits(filterType, effective, first, last, increment);
    const size_t bytes = size_t(n) * sizeof(float);
    if (layout.valid && layout.options == options && layout.axis.size() == size_t(n)
        && std::memcmp(layout.axis.data(), wavelengths, bytes) == 0)
        return layout;
    layout.valid = false;
    layout.axis.assign(wavelengths, wavelengths + n);
    layout.options = options;
    findLayout(layout, plan, filterType, effective, wavelengths, n, last, increment);
    layout.valid = true;
    return layout;
}

// Vectors of one value per lane (GCC and Clang vector extensions).
typedef float LaneFloats __attribute__((vector_size(boxcarLanes * sizeof(float))));
typedef int32_t LaneInts __attribute__((vector_size(boxcarLanes * sizeof(int32_t))));

// Boxcar means, eight outputs side by side: each lane adds its own window in
// order, as one output at a time would, but eight sums wait on their last
// additions at once instead of one after another. A lane whose window is
// shorter than the group's longest adds the zero after the values: adding +0
// leaves every sum as it is (a sum that starts at +0 never becomes -0), and
// the count skips zeros, so the padding changes nothing. Zeros add nothing
// to the sum, so only the count skips them; a count is exact in float.
LUMORA_PIXEL_KERNEL
void groupedBoxcarMeans(const float* padded, const int32_t* points, const int32_t* steps,
    const int32_t* centres, float* output, int32_t m)
{
    static_assert(boxcarLanes == 8);
    for (int32_t k = 0, group = 0; k < m; k += boxcarLanes, ++group) {
        LaneFloats sums = {};
        LaneInts counts = {};
        for (int32_t t = 0; t < steps[group]; ++t, points += boxcarLanes) {
            const LaneFloats v = {padded[points[0]], padded[points[1]], padded[points[2]], padded[points[3]],
                padded[points[4]], padded[points[5]], padded[points[6]], padded[points[7]]};
            sums += v;
            counts -= v != 0.0f; // true is -1
        }
        const LaneFloats means = sums / __builtin_convertvector(counts, LaneFloats);
        for (int32_t l = 0; l < boxcarLanes; ++l)
            output[k + l] = counts[l] != 0 ? means[l] : padded[centres[k + l]];
    }
}

// Boxcar means one output at a time, in the same order.
void boxcarMeans(const float* values, const FilterLayout& layout, float* output)
{
    for (int32_t k = 0; k < layout.m; ++k) {
        const int32_t lo = layout.lows[size_t(k)];
        const int32_t hi = lo + layout.lengths[size_t(k)] - 1;
        float sum = 0.0f;
        int32_t counted = 0;
        for (int32_t j = lo; j <= hi; ++j) {
            sum += values[j];
            counted += int32_t(values[j] != 0.0f);
        }
        output[k] = counted != 0 ? sum / float(counted) : values[layout.centres[size_t(k)]];
    }
}

void gaussianMeans(
    const float* wavelengths, const float* values, const FilterLayout& layout, float effective, float* output)
{
    const float widthSquared = effective * effective;
    const float* cached = layout.weighed ? layout.gaussianWeights.data() : nullptr;
    for (int32_t k = 0; k < layout.m; ++k) {
        const float x = layout.grid[size_t(k)];
        const int32_t lo = layout.lows[size_t(k)];
        const int32_t hi = lo + layout.lengths[size_t(k)] - 1;
        float sum = 0.0f;
        float weights = 0.0f;
        for (int32_t j = lo; j <= hi; ++j) {
            if (values[j] == 0.0f)
                continue;
            const float weight = cached ? cached[j - lo] : gaussianWeight(x, wavelengths[j], widthSquared);
            sum += weight * values[j];
            weights += weight;
        }
        if (cached)
            cached += layout.lengths[size_t(k)];
        output[k] = weights != 0.0f ? sum / weights : values[layout.centres[size_t(k)]];
    }
}

} // namespace

void filterSpectrum(
    TNXRecord* record, int32_t filterType, float first, float last, float increment, float width)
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
    const FilterPlan plan = filterPlan(*record, filterType, first, last, increment, effective);
    if (!plan.subsampling && !plan.filtering)
        return;

    const FilterLayout& layout = filterLayout(*record, plan, filterType, effective, first, last, increment);
    const int32_t m = layout.m;
    // Room for whole groups of boxcar lanes.
    float* output = grow(scratch().floats, size_t(m) + boxcarLanes);
    if (!plan.filtering) {
        for (int32_t k = 0; k < m; ++k)
            output[k] = values[layout.centres[size_t(k)]];
    } else if (filterType == FilterGaussian) {
        gaussianMeans(wavelengths, values, layout, effective, output);
    } else if (layout.grouped) {
        // The values with the zero that ended windows add after them.
        float* padded = grow(scratch().padded, size_t(n) + 1);
        std::copy(values, values + n, padded);
        padded[n] = 0.0f;
        groupedBoxcarMeans(
            padded, layout.groupPoints.data(), layout.groupSteps.data(), layout.centres.data(), output, m);
    } else {
        boxcarMeans(values, layout, output);
    }

    if (plan.subsampling) {
        replaceArray(record->values, output, m, n);
        replaceArray(record->wavelengths, layout.grid.data(), m, n);
        if (first > 0.0f)
            record->firstPix = truncateTo<uint16_t>(first * 10.0f);
        if (increment > 0.0f)
            record->pixInc = truncateTo<int16_t>(increment * -10.0f);
        record->pointCount = uint16_t(m);
    } else {
        std::copy(output, output + m, record->values);
    }
    if (plan.filtering) {
        setRecordText(record->filterType,
            filterType == FilterBoxcar ? QStringLiteral("Boxcar") : QStringLiteral("Gaussian"));
        setRecordText(record->filterWidthUnits, QStringLiteral("nm"));
        record->filterWidth = width;
    }
}

} // namespace lumora
