// The axis decisions of the graph window, without a chart.
#include "graphs/GraphAxes.h"

#include "RawSpectrum.h"
#include "nereon/NereonCal.h"
#include "nereon/NereonData.h"
#include "nereon/NereonDataSet.h"
#include "tests/graphs/GraphTestData.h"
#include "tests/support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lumora;
using namespace lumora::test;

// Each key pairs a vertical flag with a caption; as these cases show, a field finds an axis only
// when both the flag matches and the caption carries the unit text, and -1 means no axis fits.
TEST(GraphAxes, SharedAxisMatchesOrientationAndUnit)
{
    const std::vector<TAxisKey> axes = {{false, "Wavelength (nm)"}, {true, "Lu (uW)"}, {true, "Depth (m)"}};
    // "Lu (uW)" is vertical and ends in " (uW)", so index 1 is found even though the depth axis is
    // also vertical.
    EXPECT_EQ(findSharedAxis(axes, true, " (uW)"), 1);
    EXPECT_EQ(findSharedAxis(axes, true, " (m)"), 2);
    // A horizontal field of the same unit gets no vertical axis.
    EXPECT_EQ(findSharedAxis(axes, false, " (uW)"), -1);
    // The wavelength axis is the only horizontal one, so " (nm)" finds index 0 horizontally, while
    // the vertical lookup on the next line finds nothing.
    EXPECT_EQ(findSharedAxis(axes, false, " (nm)"), 0);
    EXPECT_EQ(findSharedAxis(axes, true, " (nm)"), -1);
}

// An empty unit text must not match an axis whose caption has a unit.
TEST(GraphAxes, FieldsWithoutUnitsShareOnlyAnAxisWithoutUnits)
{
    const std::vector<TAxisKey> axes = {{true, "Lu (uW)"}, {true, "Points"}, {false, "Wavelength (nm)"}};
    // "Lu (uW)" comes first but has a unit, so the unitless vertical "Points" at index 1 wins; the
    // horizontal lookup fails because the wavelength axis has a unit.
    EXPECT_EQ(findSharedAxis(axes, true, QString()), 1);
    EXPECT_EQ(findSharedAxis(axes, false, QString()), -1);
}

TEST(GraphAxes, MergedCaptionNamesEachFieldOnce)
{
    // A new field name goes in front, joined by a comma, and a name already present leaves the
    // caption unchanged, whether it leads the caption or sits before the unit.
    EXPECT_EQ(mergeAxisCaption("Lu (uW)", "Ed"), "Ed, Lu (uW)");
    EXPECT_EQ(mergeAxisCaption("Ed, Lu (uW)", "Ed"), "Ed, Lu (uW)");
    EXPECT_EQ(mergeAxisCaption("Lu (uW)", "Lu"), "Lu (uW)");
}

TEST(GraphAxes, StoredRangeRules)
{
    // Each case gives stored minimum, maximum and option bits, and which ends must come out
    // automatic.
    struct Case {
        double min, max;
        int32_t options;
        bool autoMin, autoMax;
    } cases[] = {
        {0, 10, 0, false, false},
        {0, 0, 0, false, true},  // empty range: maximum automatic
        {10, 5, 0, false, true}, // upside down: maximum automatic
        {0, 10, loAutoMaximum, false, true},
        {0, 10, loAutoMinimum, true, false},
    };
    // Option bits pass through as the per-end automatic flags, and an empty (0..0) or upside-down
    // (10..5) range keeps its minimum fixed but makes the maximum automatic.
    for (const Case& c : cases) {
        const TAxisRange r = storedAxisRange(c.min, c.max, c.options);
        EXPECT_EQ(r.autoMinimum, c.autoMin) << c.min << " " << c.max;
        EXPECT_EQ(r.autoMaximum, c.autoMax) << c.min << " " << c.max;
    }
    double low = 0, high = 0;
    // The upside-down 10..5 keeps its fixed minimum 10 and takes the data maximum 100 for its
    // automatic end.
    resolveAxisRange(storedAxisRange(10, 5, 0), 0, 100, low, high);
    EXPECT_EQ(low, 10);
    EXPECT_EQ(high, 100);
    // Data that collapse onto the single value 3 still get a span around it, so the axis never has
    // zero width.
    resolveAxisRange(storedAxisRange(0, 0, loAutoMinimum | loAutoMaximum), 3, 3, low, high);
    EXPECT_LT(low, 3);
    EXPECT_GT(high, 3);
    // With no usable data (NaN extent) both automatic ends still give a range whose low end stays
    // below its high end.
    resolveAxisRange(storedAxisRange(200, 300, loAutoMinimum | loAutoMaximum),
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), low, high);
    EXPECT_LT(low, high);
}

// Each end of an axis keeps its own automatic choice when the axis is read
// back for the setup dialog; a zoom fixes both ends where it left them.
TEST(GraphAxes, ReadBackKeepsEachEndsOwnState)
{
    // Each case: stored option bits, whether the axis still follows the data (false after a zoom),
    // and the automatic bits expected afterwards.
    struct Case {
        const char* what;
        int32_t stored;
        bool followsData;
        int32_t expectedEnds;
    } cases[] = {
        {"both ends fixed", 0, true, 0},
        {"minimum fixed", loAutoMaximum, true, loAutoMaximum},
        {"maximum fixed", loAutoMinimum, true, loAutoMinimum},
        {"both automatic", loAutoMinimum | loAutoMaximum, true, loAutoMinimum | loAutoMaximum},
        {"zoomed", loAutoMinimum | loAutoMaximum, false, 0},
    };
    for (const Case& c : cases) {
        TAxisReadBack axis;
        axis.followsData = c.followsData;
        // The stored range is 400..700 but the chart shows 420..680; the read back must report the
        // shown ends.
        axis.range = storedAxisRange(400, 700, c.stored);
        axis.lower = 420;
        axis.upper = 680;
        // loReversed is set on entry to check that readAxisBack leaves bits other than the
        // automatic ones alone.
        int32_t options = c.stored | loReversed;
        double minimum = 400, maximum = 700, increment = 0;
        readAxisBack(axis, 64, options, minimum, maximum, increment);
        EXPECT_EQ(options & (loAutoMinimum | loAutoMaximum), c.expectedEnds) << c.what;
        EXPECT_TRUE(options & loReversed) << c.what;
        // In every case, both automatic ones included, the shown ends 420 and 680 replace the
        // stored 400 and 700.
        EXPECT_EQ(minimum, 420) << c.what;
        EXPECT_EQ(maximum, 680) << c.what;
    }
}

TEST(GraphAxes, ReadBackTakesTheIncrementOnlyFromTwoPoints)
{
    struct Case {
        int points;
        double fixedStep;
        bool autoIncrement;
        double increment;
    } cases[] = {
        {0, 0, true, 33},   // nothing drawn: the stored step stays
        {1, 50, true, 33},  // one point has no step
        {2, 50, false, 50}, // a fixed step
        {2, 0, true, 25},   // the step the chart chose
    };
    // shownStep 25 is the step the chart drew; a nonzero fixedStep stands for a step the user
    // fixed.
    for (const Case& c : cases) {
        TAxisReadBack axis;
        axis.fixedStep = c.fixedStep;
        axis.shownStep = 25;
        int32_t options = loAutoIncrement;
        // The stored increment 33 with loAutoIncrement set on entry is what survives when fewer
        // than two points are drawn.
        double minimum = 0, maximum = 0, increment = 33;
        readAxisBack(axis, c.points, options, minimum, maximum, increment);
        EXPECT_EQ((options & loAutoIncrement) != 0, c.autoIncrement) << c.points << " points";
        EXPECT_EQ(increment, c.increment) << c.points << " points";
    }
}

TEST(GraphAxes, StoredIncrementUsedWhenAutomaticIsOff)
{
    // The stored increment is returned only when loAutoIncrement is clear and the increment is
    // positive; otherwise 0 is returned.
    EXPECT_EQ(axisIncrement(0, 25), 25);
    EXPECT_EQ(axisIncrement(loAutoIncrement, 25), 0);
    EXPECT_EQ(axisIncrement(0, 0), 0);
    EXPECT_EQ(axisIncrement(0, -1), 0);
}

TEST(GraphAxes, ZoomArithmetic)
{
    // Zooming in halves the span about its centre: 0..100, centre 50, becomes 25..75.
    auto in = zoomInRange(0, 100);
    ASSERT_TRUE(in);
    EXPECT_EQ(*in, std::make_pair(25.0, 75.0));
    // Zooming out quadruples the span about the centre: 25..75 (span 50) becomes -50..150 (span
    // 200), and 0..100 becomes -150..250.
    auto out = zoomOutRange(in->first, in->second);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, std::make_pair(-50.0, 150.0));
    auto outAgain = zoomOutRange(0, 100);
    EXPECT_EQ(*outAgain, std::make_pair(-150.0, 250.0));
    // Squeezing the view into the rectangle [25, 75]: old ends land there.
    auto squeezed = zoomOutOfRectangle(0, 100, 25, 75);
    ASSERT_TRUE(squeezed);
    EXPECT_DOUBLE_EQ(squeezed->first, -50);
    EXPECT_DOUBLE_EQ(squeezed->second, 150);
    const double inf = std::numeric_limits<double>::infinity();
    // A zero-width range, an infinite end, a zero-width rectangle or a NaN end each give an empty
    // result instead of a range.
    EXPECT_FALSE(zoomInRange(5, 5));
    EXPECT_FALSE(zoomOutRange(0, inf));
    EXPECT_FALSE(zoomOutOfRectangle(0, 100, 30, 30));
    EXPECT_FALSE(zoomOutOfRectangle(std::nan(""), 1, 0, 1));
}

TEST(GraphAxes, NumbersRoundTripLocaleFree)
{
    // shortestNumberText must give text that parses back to the very same double, including a tiny
    // negative and a value with many digits.
    for (const double v : {0.1, 1.0 / 3.0, 46000.50069444444, -1e-300, 12345678.0}) {
        double back = 0;
        ASSERT_TRUE(parseNumberText(shortestNumberText(v), back));
        EXPECT_EQ(back, v);
    }
    EXPECT_EQ(shortestNumberText(0.1), "0.1");
    double v = 7;
    // Failed parses, including a comma decimal separator and empty text, leave the output
    // untouched at 7.
    EXPECT_FALSE(parseNumberText("abc", v));
    EXPECT_FALSE(parseNumberText("1,5", v));
    EXPECT_FALSE(parseNumberText("", v));
    EXPECT_EQ(v, 7);
    // Surrounding blanks and a leading plus sign are accepted.
    EXPECT_TRUE(parseNumberText(" +2.5 ", v));
    EXPECT_EQ(v, 2.5);
}

TEST(GraphAxes, EntryTextsAndUnits)
{
    FakeDataDevice device = memoryDevice();
    SpectrumSet set("/data/cast1.dat", "Lu", "uW", &device);
    EXPECT_EQ(axisEntry(set.depthField), "Depth(m)");
    // The set's path is reduced to its file name in the series entry.
    EXPECT_EQ(seriesEntry(*set.spectrum), "cast1.dat(Lu vs. Wavelength)");
    // Without a recorded processing level the value field shows the set's own unit.
    EXPECT_EQ(axisUnitText(&set, set.valueField), " (uW)"); // no processing level recorded
    // Swapping the depth profile's axes puts depth horizontal and time vertical.
    set.depthProfile->swapAxes = true;
    EXPECT_EQ(horizontalField(*set.depthProfile), set.depthField);
    EXPECT_EQ(verticalField(*set.depthProfile), set.timeField);
}

TEST(GraphAxes, UnitTextOmitsEmptyUnits)
{
    FakeDataDevice device = memoryDevice();
    SpectrumSet set("cast1", "Radiometric", "", &device);
    // An empty unit gives empty text, so no " ()" is appended to the caption.
    EXPECT_EQ(axisUnitText(&set, set.valueField), "");
    EXPECT_EQ(axisUnitText(&set, set.pointsField), "");
    EXPECT_EQ(axisEntry(set.pointsField), "Points");
    EXPECT_EQ(axisUnitText(&set, set.wavelengthField), " (nm)");
}

// A set made from a raw record and calibrated on arrival keeps the raw units
// in its value field; the axis shows the units the data are in.
TEST(GraphAxes, CalibratedValuesShowTheirUnits)
{
    // Dialogs are scripted so any message shown while the calibration is loaded or applied cannot
    // block the test.
    ScriptedDialogs scripted;
    DialogsGuard guard(scripted);
    TNereonCal cal(QStringLiteral("NX0042"));
    ASSERT_TRUE(cal.loadFromFile(QStringLiteral(LUMORA_SOURCE_DIR "/tests/nereon/data/small.cal")));
    TNXRecord* raw = rawSpectrumOfChannelA();
    TNXDataSet set(QStringLiteral("NX0042"), QStringLiteral("A"), QStringLiteral("Ed_A"), QString(),
        QStringLiteral("NX0042"), 0, raw, &cal, nullptr);
    set.addRecord(raw);
    // The raw record must have reached processing level 4 or more; only then is the unit text
    // expected to be the calibrated units rather than the raw ones.
    ASSERT_GE(static_cast<const TNXRecord*>(set.getProcessedRecord(0))->process, 4);
    EXPECT_EQ(axisUnitText(&set, set.getValueFormat()), " (uW/cm^2/nm)");
}
