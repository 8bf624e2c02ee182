// The processing levels on a worked case: a calibration of two channels of
// eight pixels (tests/nereon/data/small.cal) and raw records whose values at
// every level were computed by hand from the formulas in 32-bit float
// (products, sums and quotients each rounded to float; the integration-time
// polynomial summed in double).
#include "../support/ScriptedDialogs.h"
#include "base/Global.h"
#include "nereon/NereonCal.h"
#include "nereon/NereonData.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace lumora;

namespace {

const QString smallCal = QStringLiteral(LUMORA_TEST_DATA_DIR "/small.cal");

// Lets RecordPtr free a record through freeRecord, passing true for all three of its options.
struct RecordDeleter {
    void operator()(TNXRecord* record) const { freeRecord(record, true, true, true); }
};
using RecordPtr = std::unique_ptr<TNXRecord, RecordDeleter>;

// Makes a record whose point count and both arrays are sized to values; process defaults to 0
// (raw) and intTime to 100.
RecordPtr makeRecord(char channel, uint16_t firstPix, int16_t pixInc, const std::vector<float>& values,
    int16_t process = 0, uint32_t intTime = 100)
{
    RecordPtr record(newRecord(true));
    record->channel = channel;
    record->firstPix = firstPix;
    record->pixInc = pixInc;
    record->process = process;
    record->intTime = intTime;
    record->pointCount = uint16_t(values.size());
    // The arrays must exist before the values are copied in, and must hold values.size() points.
    allocRecordArrays(record.get(), int(values.size()), int(values.size()));
    std::copy(values.begin(), values.end(), record->values);
    return record;
}

std::vector<float> valuesOf(const TNXRecord& record)
{
    // Copies exactly pointCount values, so results are compared with exact float equality.
    return std::vector<float>(record.values, record.values + record.pointCount);
}

class LevelsTest : public ::testing::Test {
protected:
    // Each test needs small.cal; an ASSERT in SetUp ends the test there if loading fails.
    void SetUp() override { ASSERT_TRUE(cal.loadFromFile(smallCal)); }

    // Channel A, pixels 1 to 8 in steps of 1: the worked case's raw counts.
    RecordPtr rawA() const { return makeRecord('A', 1, 1, {100, 104, 1100, 1180, 1300, 5000, 1500, 1600}); }

    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard{dialogs};
    TNereonCal cal{QStringLiteral("NX0042")};
};

// Expected values per level, computed by hand (see the file comment):
// Do = (100 + 104) / 2 = 102, Dt = (1500 + 1600) / 2 = 1550, D = 1448.
const std::vector<float> level1 = {100, 102, 1100, 1240, 1300, 1500, 1500, 1500};
// Exact floats from the hand computation; since comparison is exact, reordering an operation in
// the formulas can break them. Level 1 differs from raw only at pixels 2, 4 and 6.
const std::vector<float> level2 = {-2.0f, 0.0f, 853.2000122070312f, 993.2000122070312f, 908.4000244140625f,
    1108.4000244140625f, 674.0f, 674.0f};
const std::vector<float> level3 = {-0.019999999552965164f, 0.0f, 8.546534538269043f, 9.883744239807129f,
    9.003921508789062f, 10.911219596862793f, 6.640776634216309f, 6.6086955070495605f};
const std::vector<float> level4 = {-0.005000000353902578f, 0.0f, 6.4099016189575195f, 9.883744239807129f,
    13.505882263183594f, 19.640195846557617f, 18.594173431396484f, 21.147825241088867f};
const std::vector<float> level5 = {-0.004000000189989805f, 0.0f, 5.127921104431152f, 7.9069952964782715f,
    9.003921508789062f, 13.093463897705078f, 9.297086715698242f, 10.573912620544434f};

TEST_F(LevelsTest, WorkedCaseThroughLevelsOneToFive)
{
    const std::vector<float> raw = {100, 104, 1100, 1180, 1300, 5000, 1500, 1600};
    const std::vector<std::vector<float>> expected = {raw, level1, level2, level3, level4, level5};
    // Level 3 is per millisecond, levels 4 and 5 are engineering units; 0 to 2 stay in counts.
    const char* units[] = {"counts", "counts", "counts", "counts/msec", "uW/cm^2/nm", "uW/cm^2/nm"};
    for (int level = 0; level <= 5; ++level) {
        SCOPED_TRACE(level);
        // A fresh raw record each time, so no level builds on the previous loop's output.
        RecordPtr record = rawA();
        // calibrate returns a separate record; RecordPtr frees it at the end of the iteration.
        RecordPtr result(TNereonCal::calibrate(&cal, record.get(), level, true));
        EXPECT_EQ(result->process, level);
        EXPECT_EQ(valuesOf(*result), expected[size_t(level)]);
        // The given record is labelled and measured; its values stay.
        EXPECT_EQ(valuesOf(*record), raw);
        EXPECT_EQ(record->Do, 102.0f);
        EXPECT_EQ(record->Dt, 1550.0f);
        EXPECT_EQ(recordText(record->units), QStringLiteral("counts"));
        EXPECT_EQ(recordText(result->channelName), QStringLiteral("Ed_A"));
        EXPECT_EQ(recordText(result->calibrationFile), smallCal);
        EXPECT_EQ(recordText(result->units), QString::fromUtf8(units[level]));
    }
}

TEST_F(LevelsTest, WavelengthsFromTheChannelPolynomial)
{
    RecordPtr record = rawA();
    RecordPtr result(TNereonCal::calibrate(&cal, record.get(), 0, false));
    // These fit 400 + 2p + 0.01p² for pixels p = 1 to 8: p = 1 gives 402.01, p = 8 gives 416.64.
    const std::vector<float> expected = {402.010009765625f, 404.0400085449219f, 406.0899963378906f,
        408.1600036621094f, 410.25f, 412.3599853515625f, 414.489990234375f, 416.6400146484375f};
    EXPECT_EQ(std::vector<float>(result->wavelengths, result->wavelengths + 8), expected);
    EXPECT_EQ(result->wave0, 400.0f);
    EXPECT_EQ(result->wave2, 0.01f);
}

TEST_F(LevelsTest, RecordAtLevelThreeRunsOnlyLevelsFourAndFive)
{
    // Starts from level 3's values, labelled process 3, and asks for 5: the result equals the full
    // chain's level 5, and the given record's units read counts/msec.
    RecordPtr record = makeRecord('A', 1, 1, level3, 3);
    RecordPtr result(TNereonCal::calibrate(&cal, record.get(), 5, true));
    EXPECT_EQ(recordText(record->units), QStringLiteral("counts/msec"));
    EXPECT_EQ(result->process, 5);
    EXPECT_EQ(valuesOf(*result), level5);
}

TEST_F(LevelsTest, WithoutCalibrationOrChannelTheCopyIsUnprocessed)
{
    RecordPtr record = rawA();
    // With no calibration the copy stays at level 0 with unchanged values.
    RecordPtr noCal(TNereonCal::calibrate(nullptr, record.get(), 5, true));
    EXPECT_EQ(noCal->process, 0);
    EXPECT_EQ(valuesOf(*noCal), valuesOf(*record));

    // The calibration has only channels A and B, so C is left unprocessed.
    RecordPtr unknown = makeRecord('C', 1, 1, {1, 2, 3});
    RecordPtr result(TNereonCal::calibrate(&cal, unknown.get(), 5, true));
    EXPECT_EQ(result->process, 0);

    RecordPtr invalid = makeRecord('A', 1, 1, {1, 2, 3}, -1);
    // A negative process is kept as -1, not raised to any level.
    EXPECT_EQ(RecordPtr(TNereonCal::calibrate(&cal, invalid.get(), 5, true))->process, -1);
}

TEST_F(LevelsTest, ChannelFoundByNameWhenNotIdentified)
{
    RecordPtr record = rawA();
    // Channel 0 leaves the channel to be found from the name; LU_B yields B.
    record->channel = 0;
    setRecordText(record->channelName, QStringLiteral("LU_B"));
    TNereonCal::computeDark(&cal, record.get());
    EXPECT_EQ(record->channel, 'B');
}

TEST_F(LevelsTest, BadPixelCodesAtTheEdgesGiveZero)
{
    // Channel B: pixels 3 to 10, pixel 5 has code 10 (median of five).
    // A record from pixel 1: pixels 1, 2 lie below the table.
    RecordPtr record = makeRecord('B', 1, 1, {9, 9, 5, 1, 7, 3, 8, 2, 6, 4, 11});
    RecordPtr result(TNereonCal::calibrate(&cal, record.get(), 1, true));
    // Pixel 5 is the fifth value, 7; the five around it, 5, 1, 7, 3 and 8, have median 5. Pixels
    // 1, 2 and 11 lie outside the table and give 0.
    EXPECT_EQ(valuesOf(*result), (std::vector<float>{0, 0, 5, 1, 5, 3, 8, 2, 6, 4, 0}));

    // Code 10 too near the start (i = 1) gives 0.
    RecordPtr near = makeRecord('B', 4, 1, {1, 2, 3, 4});
    RecordPtr nearResult(TNereonCal::calibrate(&cal, near.get(), 1, true));
    EXPECT_EQ(valuesOf(*nearResult), (std::vector<float>{1, 0, 3, 4}));

    // Channel A: code 2 (needs the point before) at pixel 2 as the first
    // point, code 3 (needs the point after) at pixel 4 as the last point.
    RecordPtr edges = makeRecord('A', 2, 1, {10, 20, 30}, 0);
    RecordPtr edgesResult(TNereonCal::calibrate(&cal, edges.get(), 1, true));
    // Both edge pixels have no neighbour on the needed side, so each gives 0; the middle point is
    // kept.
    EXPECT_EQ(valuesOf(*edgesResult), (std::vector<float>{0, 20, 0}));
}

TEST_F(LevelsTest, PixelIncrementOfTwoIsNotRepairedAndZeroDarkRangesGiveZero)
{
    RecordPtr record = makeRecord('B', 3, 2, {10, 20, 30});
    record->Do = 5;
    record->Dt = 6;
    RecordPtr result(TNereonCal::calibrate(&cal, record.get(), 1, true));
    EXPECT_EQ(result->process, 1);
    // With pixInc 2 no pixel is repaired at level 1, yet the result is still labelled process 1.
    EXPECT_EQ(valuesOf(*result), (std::vector<float>{10, 20, 30}));
    EXPECT_EQ(record->Do, 0.0f) << "channel B's dark ranges are all 0";
    EXPECT_EQ(record->Dt, 0.0f);

    RecordPtr a = makeRecord('A', 1, 2, {10, 20, 30});
    a->Do = 5;
    a->Dt = 6;
    TNereonCal::computeDark(&cal, a.get());
    EXPECT_EQ(a->Do, 5.0f) << "kept as the instrument sent it";
    EXPECT_EQ(a->Dt, 6.0f);
}

TEST_F(LevelsTest, SaturatedValuesBecomeZeroAboveTheThreshold)
{
    // Channel A from level 1: dark coefficient 0 at pixel 1 and 2: value - Do.
    RecordPtr record = makeRecord('A', 1, 1, {32700.0f, 32700.5f}, 1);
    record->Do = 2;
    record->Dt = 2;
    RecordPtr result(TNereonCal::calibrate(&cal, record.get(), 2, true));
    EXPECT_EQ(valuesOf(*result), (std::vector<float>{32698.0f, 0.0f}));
    // With the last argument false, saturated values are kept.
    RecordPtr kept(TNereonCal::calibrate(&cal, record.get(), 2, false));
    EXPECT_EQ(valuesOf(*kept), (std::vector<float>{32698.0f, 32698.5f}));
}

TEST_F(LevelsTest, LinearityBinsAndIntegrationTimeZero)
{
    // Table of channel A: start 0, step 1000, values 0, 10, 20, limit 2500.
    RecordPtr record = makeRecord('A', 1, 1, {499, 500, 1499.5f, 2499, 2500, 1e9f, -1e9f, 0}, 2, 0);
    RecordPtr result(TNereonCal::calibrate(&cal, record.get(), 3, true));
    // 499 gets the first bin's 0 and 500 the second's 10, so bins change at half a step; from 2499
    // on, even at 1e9, the last value 20 is added; -1e9 and 0 get nothing.
    EXPECT_EQ(valuesOf(*result), (std::vector<float>{499, 510, 1509.5f, 2519, 2520, 1e9f + 20, -1e9f, 0}));
}

TEST_F(LevelsTest, DarkRangesBeyondTheRecordAreClipped)
{
    // Channel A's second range is pixels 7 and 8; a record of 7 points has only 7.
    RecordPtr record = makeRecord('A', 1, 1, {10, 20, 30, 40, 50, 60, 70});
    TNereonCal::computeDark(&cal, record.get());
    // Do is (10 + 20) / 2 = 15; only pixel 7 of the second range exists, so Dt = 70.
    EXPECT_EQ(record->Do, 15.0f);
    EXPECT_EQ(record->Dt, 70.0f);

    RecordPtr shortRecord = makeRecord('A', 1, 1, {10, 20, 30});
    TNereonCal::computeDark(&cal, shortRecord.get());
    // With 3 points the second range holds no pixel.
    EXPECT_EQ(shortRecord->Dt, 0.0f) << "an empty range gives 0";
}

TEST_F(LevelsTest, RecordWithoutPixelsOrWavelengthsStopsAtLevelThree)
{
    QStringList logged;
    setDebugSink([&](const QString& line) { logged << line; });
    // Both the debug flag and the sink are needed for the note to be logged; both are global and
    // reset below.
    debugEnabled = true;
    // pixInc 0: neither pixel numbers nor a wavelength list to find the
    // pixels' factors by.
    RecordPtr record = makeRecord('A', 1, 0, {1100, 1180, 1300});
    // Leaves no wavelength list, so with pixInc 0 nothing locates the pixels.
    allocRecordArrays(record.get(), 0, -1);
    RecordPtr atThree(TNereonCal::calibrate(&cal, record.get(), 3, true));
    for (int level : {4, 5}) {
        SCOPED_TRACE(level);
        RecordPtr result(TNereonCal::calibrate(&cal, record.get(), level, true));
        EXPECT_EQ(result->process, 3);
        EXPECT_EQ(valuesOf(*result), valuesOf(*atThree));
        EXPECT_EQ(recordText(result->units), QStringLiteral("counts/msec"));
    }
    debugEnabled = false;
    setDebugSink({});
    EXPECT_TRUE(logged.contains(
        QStringLiteral("NOTE: cannot apply engineering units (no pixel numbers or wavelengths).")));
}

TEST_F(LevelsTest, ChannelWithoutPixelEntries)
{
    // A channel section of exactly six lines: first pixel 5, no entries.
    QTemporaryDir dir;
    // Channel A's section lists first pixel 5 and no entries; the NLTABLE and TIME sections are
    // minimal.
    const QString path = dir.filePath(QStringLiteral("empty.cal"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[ID]\nNX0042\n[A WAVE]\n400\n2\n0.01\n[A]\nEd_A\nunits\n1.0\n1,2\n3,4\n5\n"
               "[A NLTABLE]\n0,1000\n0\n[A TIME]\n0\n");
    file.close();
    TNereonCal empty(QStringLiteral("NX0042"));
    ASSERT_TRUE(empty.loadFromFile(path));
    ASSERT_TRUE(empty.calibratedChannel(0)->pixels.empty());

    struct Case {
        int16_t from;
        int16_t pixInc;
        int level;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {0, 1, 1, {0, 0, 0}},    // no entry repairs any pixel
        {1, 1, 2, {10, 20, 30}}, // every pixel lies past the last one
        {3, 1, 4, {0, 0, 0}},    // no factors
        {4, 1, 5, {0, 0, 0}},
        {1, 2, 2, {10, 20, 30}},
        {3, 2, 5, {0, 0, 0}},
        {1, -25, 2, {10, 20, 30}}, // a wavelength list
        {3, -25, 5, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " to " << c.level << ", pixInc " << c.pixInc);
        // A positive pixInc starts at pixel 7; a negative one makes 4000 a wavelength start in
        // tenths of a nanometre, so 400.0, 402.5 and 405.0 nm.
        const uint16_t firstPix = c.pixInc > 0 ? 7 : 4000;
        RecordPtr record = makeRecord('A', firstPix, c.pixInc, {10, 20, 30}, c.from, 0);
        // Saturation is off, so only the missing pixel entries shape these results.
        RecordPtr result(TNereonCal::calibrate(&empty, record.get(), c.level, false));
        EXPECT_EQ(result->process, c.level);
        EXPECT_EQ(valuesOf(*result), c.expected);
    }
}

TEST_F(LevelsTest, WavelengthListsInTenthsOfANanometre)
{
    RecordPtr record = makeRecord('A', 3500, -25, {1, 1, 1});
    TNereonCal::computeDark(&cal, record.get());
    // firstPix 3500 with pixInc -25 gives 350.0 nm, then steps of 2.5 nm.
    EXPECT_EQ(std::vector<float>(record->wavelengths, record->wavelengths + 3),
        (std::vector<float>{350.0f, 352.5f, 355.0f}));
}

} // namespace
