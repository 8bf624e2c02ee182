// Spectrum filter and wavelength subsampling: boxcar and Gaussian windows,
// ties, zero windows, the instrument's own filter, resampling grids, and
// windows found once for a run of spectra on the same wavelengths.
#include "nereon/NereonData.h"
#include "nereon/NereonProcessing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace lumora;

namespace {

struct RecordDeleter {
    void operator()(TNXRecord* record) const { freeRecord(record, true, true, true); }
};
using RecordPtr = std::unique_ptr<TNXRecord, RecordDeleter>;

// Points at first, first + 1, ... nm with the given values.
RecordPtr spectrum(float first, const std::vector<float>& values)
{
    RecordPtr record(newRecord(true));
    const int n = int(values.size());
    record->pointCount = uint16_t(n);
    allocRecordArrays(record.get(), n, n);
    for (int i = 0; i < n; ++i) {
        record->wavelengths[i] = first + float(i);
        record->values[i] = values[size_t(i)];
    }
    setRecordText(record->filterType, QStringLiteral("None"));
    setRecordText(record->filterWidthUnits, QStringLiteral("None"));
    return record;
}

// Values equal to their wavelengths, 350 to 850 nm in 1 nm steps.
RecordPtr ramp()
{
    std::vector<float> values;
    for (int w = 350; w <= 850; ++w)
        values.push_back(float(w));
    return spectrum(350, values);
}

std::vector<float> valuesOf(const TNXRecord& record)
{
    return std::vector<float>(record.values, record.values + record.pointCount);
}
std::vector<float> wavelengthsOf(const TNXRecord& record)
{
    return std::vector<float>(record.wavelengths, record.wavelengths + record.pointCount);
}

TEST(FilterTest, BoxcarWindowsTiesAndZeros)
{
    const std::vector<float> oneToTen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case {
        const char* name;
        std::vector<float> values;
        float width;
        std::vector<float> expected;
    };
    const Case cases[] = {
        // Half window 1 nm: neighbours on both sides, one at the edges.
        {"width 2", oneToTen, 2.0f, {1.5f, 2, 3, 4, 5, 6, 7, 8, 9, 9.5f}},
        // Half window 0.5 nm: both window ends fall halfway and take the
        // point above, so each window is the point and its upper neighbour.
        {"ties", oneToTen, 1.0f, {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f, 8.5f, 9.5f, 10}},
        // Zero is no value: windows of zeros pass the centre through.
        {"zero windows", {0, 0, 0, 5, 0, 0, 0, 0, 3, 0}, 2.0f, {0, 0, 5, 5, 5, 0, 0, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordPtr record = spectrum(400, c.values);
        filterSpectrum(record.get(), FilterBoxcar, 0, 0, 0, c.width);
        EXPECT_EQ(valuesOf(*record), c.expected);
        EXPECT_EQ(record->pointCount, c.values.size()) << "without subsampling the points stay";
        EXPECT_EQ(wavelengthsOf(*record)[3], 403.0f);
        EXPECT_EQ(recordText(record->filterType), QStringLiteral("Boxcar"));
        EXPECT_EQ(recordText(record->filterWidthUnits), QStringLiteral("nm"));
        EXPECT_EQ(record->filterWidth, c.width);
    }
}

TEST(FilterTest, InstrumentFilterCountsAgainstTheRequestedWidth)
{
    // 3 "Pixels" count as 1 nm: width 3 leaves 2 nm, a half window of 1 nm.
    RecordPtr pixels = spectrum(400, {1, 2, 3, 4, 5});
    setRecordText(pixels->filterWidthUnits, QStringLiteral("Pixels"));
    pixels->filterWidth = 3;
    filterSpectrum(pixels.get(), FilterBoxcar, 0, 0, 0, 3.0f);
    EXPECT_EQ(valuesOf(*pixels), (std::vector<float>{1.5f, 2, 3, 4, 4.5f}));

    // 2.5 nm already applied, 2 nm asked: nothing to do, fields untouched.
    RecordPtr nm = spectrum(400, {1, 2, 3, 4, 5});
    setRecordText(nm->filterType, QStringLiteral("Gaussian"));
    setRecordText(nm->filterWidthUnits, QStringLiteral("nm"));
    nm->filterWidth = 2.5f;
    filterSpectrum(nm.get(), FilterGaussian, 0, 0, 0, 2.0f);
    EXPECT_EQ(valuesOf(*nm), (std::vector<float>{1, 2, 3, 4, 5}));
    EXPECT_EQ(recordText(nm->filterType), QStringLiteral("Gaussian"));
    EXPECT_EQ(nm->filterWidth, 2.5f);
}

TEST(FilterTest, GaussianIsCentredOnEachPoint)
{
    // Width 2 nm: weights 1, 1/2 and 1/16 at 0, 1 and 2 nm.
    RecordPtr record = spectrum(400, {1, 2, 3, 4, 5, 6, 7, 8});
    filterSpectrum(record.get(), FilterGaussian, 0, 0, 0, 2.0f);
    // At the first point: (1 + 0.5 * 2 + 0.0625 * 3) / 1.5625 = 1.4.
    EXPECT_NEAR(record->values[0], 1.4f, 1e-5);
    // Inside, a symmetric window on a straight line gives the point itself.
    for (int k = 2; k <= 5; ++k)
        EXPECT_NEAR(record->values[k], float(k + 1), 1e-5) << k;
    EXPECT_EQ(recordText(record->filterType), QStringLiteral("Gaussian"));
}

// Gaussian weights found for one spectrum serve only spectra with the same
// wavelengths and width.
TEST(FilterTest, GaussianWeightsFollowTheWavelengthsAndWidth)
{
    struct Case {
        const char* name;
        float step; // nm between points
        float width;
        float first; // value at the first point
    };
    // Weights 2^(-d^2 * 4 / width^2) at d nm: (1 + 2 * 2^(-1/4) + 3 * 2^-1 +
    // 4 * 2^(-9/4) + 5 * 2^-4) / (1 + 2^(-1/4) + 2^-1 + 2^(-9/4) + 2^-4) for
    // width 4; (1 + 2 / 16) / (1 + 1 / 16) on 2 nm steps.
    const Case cases[] = {
        {"width 2", 1, 2, 1.4f},
        {"width 4", 1, 4, 2.04129f},
        {"2 nm steps", 2, 2, 1.05882f},
        {"width 2 again", 1, 2, 1.4f},
    };
    std::vector<float> firstResult;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordPtr record = spectrum(400, {1, 2, 3, 4, 5, 6, 7, 8});
        for (int i = 0; i < 8; ++i)
            record->wavelengths[i] = 400 + c.step * float(i);
        filterSpectrum(record.get(), FilterGaussian, 0, 0, 0, c.width);
        EXPECT_NEAR(record->values[0], c.first, 1e-4);
        if (firstResult.empty()) {
            firstResult = valuesOf(*record);
        } else if (c.step == 1 && c.width == 2) {
            EXPECT_EQ(valuesOf(*record), firstResult) << "the same spectrum, the same bits";
        }
    }
}

TEST(FilterTest, SubsamplingGrids)
{
    struct Case {
        const char* name;
        float first, last, increment;
        int points;
        float firstWavelength, lastWavelength;
        float valueAt1; // output point 1
        uint16_t firstPix;
        int16_t pixInc;
    };
    const Case cases[] = {
        // 352.5 lies halfway between 352 and 353 and takes the upper point.
        {"350 to 850 by 2.5", 350, 850, 2.5f, 201, 350, 850, 353, 3500, -25},
        {"last 0 runs to the last point", 350, 0, 2.5f, 201, 350, 850, 353, 3500, -25},
        {"grid beyond the record", 840, 860, 5, 5, 840, 860, 845, 8400, -50},
        // 0.1 is a little above a tenth in float: the last point must not be
        // lost to that rounding.
        {"350 to 850 by 0.1", 350, 850, 0.1f, 5001, 350, 850, 350, 3500, -1},
        {"0.1 to 3276.7 by 0.1, the largest grid", 0.1f, 3276.7f, 0.1f, 32767, 0.1f, 3276.7f, 350, 1, -1},
        // Without an increment the record's own points from the start on;
        // 352.4 * 10 in float is 3524 (in double it would truncate to 3523).
        {"increment 0", 352.4f, 0, 0, 499, 352, 850, 353, 3524, 0},
        {"increment 0 with a last wavelength", 352.4f, 360, 0, 9, 352, 360, 353, 3524, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordPtr record = ramp();
        filterSpectrum(record.get(), FilterNone, c.first, c.last, c.increment, 0);
        ASSERT_EQ(record->pointCount, c.points);
        EXPECT_EQ(record->wavelengths[0], c.firstWavelength);
        EXPECT_EQ(record->wavelengths[c.points - 1], c.lastWavelength);
        EXPECT_EQ(record->values[1], c.valueAt1);
        EXPECT_EQ(record->firstPix, c.firstPix);
        EXPECT_EQ(record->pixInc, c.pixInc);
        EXPECT_EQ(recordText(record->filterType), QStringLiteral("None")) << "no filter asked";
    }
}

TEST(FilterTest, EveryGridPointIsWritten)
{
    // 0.1 is not exact in float: (850 - 350) / 0.1f is 4999.9999..., yet the
    // grid has all 5001 points up to 850, and each of them has its value.
    RecordPtr record = ramp();
    filterSpectrum(record.get(), FilterNone, 350, 850, 0.1f, 0);
    ASSERT_EQ(record->pointCount, 5001);
    EXPECT_EQ(record->wavelengths[5000], 850.0f);
    EXPECT_NEAR(record->wavelengths[4999], 849.9f, 1e-3);
    EXPECT_EQ(record->values[5000], 850.0f);
    EXPECT_EQ(record->values[4999], 850.0f);
    EXPECT_EQ(record->values[4994], 849.0f);
}

TEST(FilterTest, EmptyAndOversizedGrids)
{
    RecordPtr reversed = ramp();
    filterSpectrum(reversed.get(), FilterNone, 800, 400, 2.5f, 0);
    EXPECT_EQ(reversed->pointCount, 0);

    RecordPtr oversized = ramp();
    filterSpectrum(oversized.get(), FilterBoxcar, 350, 850, 0.001f, 2.0f);
    EXPECT_EQ(oversized->pointCount, 501) << "left on its own wavelengths";
    EXPECT_EQ(oversized->firstPix, 0);
    EXPECT_EQ(oversized->values[1], 351.0f) << "still filtered";
    EXPECT_EQ(recordText(oversized->filterType), QStringLiteral("Boxcar"));
}

TEST(FilterTest, SubsamplingAfterBoxcar)
{
    RecordPtr record = ramp();
    filterSpectrum(record.get(), FilterBoxcar, 400, 410, 5, 2.0f);
    EXPECT_EQ(wavelengthsOf(*record), (std::vector<float>{400, 405, 410}));
    EXPECT_EQ(valuesOf(*record), (std::vector<float>{400, 405, 410}));
}

// Windows found for one spectrum are reused only for spectra with the same
// wavelengths and options: each call in turn gives its own result.
TEST(FilterTest, WindowsFollowTheWavelengthsAndOptions)
{
    // n points from 400 nm, `step` nm apart.
    const auto axis = [](int n, float step) {
        std::vector<float> wavelengths;
        for (int i = 0; i < n; ++i)
            wavelengths.push_back(400 + step * float(i));
        return wavelengths;
    };
    struct Case {
        const char* name;
        std::vector<float> wavelengths; // values 1, 2, ... at these
        float width;
        float first, last, increment;
        std::vector<float> expected;
        std::vector<float> grid; // wavelengths after subsampling
    };
    const Case cases[] = {
        {"1 nm steps", axis(6, 1), 2, 0, 0, 0, {1.5f, 2, 3, 4, 5, 5.5f}, {}},
        // Both window ends fall halfway between points and take the upper.
        {"2 nm steps", axis(6, 2), 2, 0, 0, 0, {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6}, {}},
        {"1 nm steps again", axis(6, 1), 2, 0, 0, 0, {1.5f, 2, 3, 4, 5, 5.5f}, {}},
        // The same ends and count, one point moved: its window reaches 400 nm.
        {"one point moved", {400, 401, 401.2f, 403, 404, 405}, 2, 0, 0, 0, {1.5f, 2, 2.5f, 4, 5, 5.5f}, {}},
        {"wider", axis(6, 1), 4, 0, 0, 0, {2, 2.5f, 3, 4, 4.5f, 5}, {}},
        {"fewer points", axis(5, 1), 2, 0, 0, 0, {1.5f, 2, 3, 4, 4.5f}, {}},
        {"grid by 2", axis(6, 1), 2, 401, 405, 2, {2, 4, 5.5f}, {401, 403, 405}},
        {"grid by 4", axis(6, 1), 2, 401, 405, 4, {2, 5.5f}, {401, 405}},
        {"1 nm steps at last", axis(6, 1), 2, 0, 0, 0, {1.5f, 2, 3, 4, 5, 5.5f}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> values;
        for (size_t i = 1; i <= c.wavelengths.size(); ++i)
            values.push_back(float(i));
        RecordPtr record = spectrum(400, values);
        std::copy(c.wavelengths.begin(), c.wavelengths.end(), record->wavelengths);
        filterSpectrum(record.get(), FilterBoxcar, c.first, c.last, c.increment, c.width);
        EXPECT_EQ(valuesOf(*record), c.expected);
        EXPECT_EQ(wavelengthsOf(*record), c.grid.empty() ? c.wavelengths : c.grid);
    }
}

// The nearest point to x: the first at or above it (the last point when none
// is), or the one before that when it is strictly nearer.
int nearest(const std::vector<float>& wavelengths, float x)
{
    const int n = int(wavelengths.size());
    int above = 0;
    while (above < n - 1 && wavelengths[size_t(above)] < x)
        ++above;
    const int below = std::max(above - 1, 0);
    return std::fabs(wavelengths[size_t(below)] - x) < std::fabs(wavelengths[size_t(above)] - x) ? below
                                                                                                 : above;
}

// Boxcar windows of every length side by side, on uneven wavelengths with
// repeated ones and values with zeros, one spectrum after another on new and
// repeated wavelengths and options: each mean is the plain one to the bit,
// its window's values added in order and divided by the count of non-zero
// ones (no non-zero value: the centre value).
TEST(FilterTest, BoxcarMeansAreThePlainOnesToTheBit)
{
    std::mt19937 random(20261214);
    const auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    const float gaps[] = {0, 0.25f, 0.33f, 0.5f, 1, 2.5f};
    const float widths[] = {0.5f, 1, 2, 2.5f, 5, 12};
    std::vector<float> axis;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // A new axis now and then, sometimes differing from the last in one
        // point only.
        if (round % 5 == 0) {
            const int n = 1 + pick(400);
            axis.assign(1, 300.0f + float(pick(100)));
            for (int i = 1; i < n; ++i)
                axis.push_back(axis.back() + gaps[pick(6)]);
        } else if (round % 5 == 3 && axis.size() > 2) {
            axis[axis.size() / 2] = (axis[axis.size() / 2 - 1] + axis[axis.size() / 2]) * 0.5f;
        }
        const int n = int(axis.size());
        std::vector<float> values;
        for (int i = 0; i < n; ++i)
            values.push_back(pick(5) == 0 ? 0.0f : float(pick(200000) - 20000) / 7.0f);
        const float width = widths[pick(6)];
        const int grid = pick(3); // the record's own points, an even grid, or from a start point
        const float first = grid == 0 ? 0 : axis[0] + float(pick(40)) - 10.0f;
        const float last = grid == 1 ? first + float(pick(80)) : 0;
        const float increment = grid == 1 ? 0.5f * float(1 + pick(6)) : 0;

        RecordPtr record = spectrum(0, values);
        std::copy(axis.begin(), axis.end(), record->wavelengths);
        filterSpectrum(record.get(), FilterBoxcar, first, last, increment, width);

        const int m = record->pointCount;
        const int start = grid == 2 ? nearest(axis, first) : 0;
        ASSERT_EQ(m, grid == 1 ? m : n - start);
        for (int k = 0; k < m; ++k) {
            const float x
                = grid == 1 ? float(double(first) + double(k) * increment) : axis[size_t(start + k)];
            ASSERT_EQ(record->wavelengths[k], x) << k;
            const int centre = grid == 1 ? nearest(axis, x) : start + k;
            float sum = 0;
            int count = 0;
            for (int j = nearest(axis, x - width / 2); j <= nearest(axis, x + width / 2); ++j) {
                sum += values[size_t(j)];
                count += values[size_t(j)] != 0.0f;
            }
            const float expected = count != 0 ? sum / float(count) : values[size_t(centre)];
            ASSERT_EQ(std::bit_cast<uint32_t>(record->values[k]), std::bit_cast<uint32_t>(expected))
                << "point " << k << ": " << record->values[k] << " instead of " << expected;
        }
    }
}

// Windows over the whole spectrum at every point: for a spectrum of 2,000
// points and for a longer one (whose windows are added one output at a time),
// every mean is that of the whole spectrum, to the bit.
TEST(FilterTest, WindowsOverTheWholeSpectrum)
{
    for (const int n : {2000, 2100}) {
        SCOPED_TRACE(n);
        std::vector<float> values;
        for (int i = 0; i < n; ++i)
            values.push_back(i % 3 == 0 ? 0.0f : float(i % 1000) / 7.0f);
        RecordPtr record = spectrum(300, values);
        filterSpectrum(record.get(), FilterBoxcar, 0, 0, 0, 10000.0f);
        float sum = 0;
        int count = 0;
        for (const float value : values) {
            sum += value;
            count += value != 0.0f;
        }
        const float mean = sum / float(count);
        for (int k = 0; k < n; ++k)
            ASSERT_EQ(std::bit_cast<uint32_t>(record->values[k]), std::bit_cast<uint32_t>(mean)) << k;
    }
}

} // namespace
