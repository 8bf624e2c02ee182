// Loading Nereon calibration files: channels, tables, defaults, blank lines,
// serial checks, failed reloads, and the wavelength-to-pixel lookup.
#include "../support/ScriptedDialogs.h"
#include "base/Global.h"
#include "nereon/NereonCal.h"
#include "nereon/NereonData.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumora;

namespace {

// small.cal from the test data directory, whose channels carry the id NX0042.
const QString smallCal = QStringLiteral(LUMORA_TEST_DATA_DIR "/small.cal");

// A complete channel X with the given pixel lines, linearity and time lines.
QByteArray channel(char x, const QByteArray& pixels, const QByteArray& nltable = "0,1000\n1.5\n",
    const QByteArray& time = "0\n")
{
    const QByteArray letter(1, x);
    // Lays out one channel: the WAVE section's three wavelength coefficients 400, 2 and 0.01, then
    // the channel section with name, units, scale 1.0, the dark bounds 1,2 and 3,4, first pixel 5
    // and the pixel lines, then the linearity table's start,step line and values, then the time
    // lines.
    return "[" + letter + " WAVE]\n400\n2\n0.01\n[" + letter + "]\nname" + letter
        + "\nunits\n1.0\n1,2\n3,4\n5\n" + pixels + "[" + letter + " NLTABLE]\n" + nltable + "[" + letter
        + " TIME]\n" + time;
}

class NereonCalTest : public ::testing::Test {
protected:
    // Writes t.cal by default, so a second write in one test replaces the first; a failed open
    // fails the test, but the path is still returned.
    QString write(const QByteArray& content, const QString& name = QStringLiteral("t.cal"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }
    void TearDown() override
    {
        // Tests install a sink that captures a local list by reference, so it must be removed
        // before that list goes away.
        debugEnabled = false;
        setDebugSink({});
    }

    QTemporaryDir dir;
    test::ScriptedDialogs dialogs;
    // Declared after dialogs, so it is built after them and destroyed before them.
    test::DialogsGuard guard{dialogs};
};

TEST_F(NereonCalTest, LoadsTheSmallFileOfTwoChannels)
{
    // The serial is given in lower case against the file's NX0042.
    TNereonCal cal(QStringLiteral("nx0042"));
    ASSERT_TRUE(cal.loadFromFile(smallCal));
    EXPECT_TRUE(dialogs.messages().empty()) << "serials match without regard to case";
    EXPECT_EQ(cal.getDeviceType(), QStringLiteral("Nereon"));
    EXPECT_EQ(cal.getChannelCount(), 2);
    EXPECT_EQ(cal.getCalibrationFile(), smallCal);
    EXPECT_EQ(cal.getChannelName(0), QStringLiteral("Ed_A"));
    EXPECT_EQ(cal.getUnits(0), QStringLiteral("uW/cm^2/nm"));
    EXPECT_EQ(cal.getChannelName(1), QStringLiteral("Lu_B"));
    // Indexes outside 0 to 1 give an empty name instead of failing.
    EXPECT_EQ(cal.getChannelName(2), QString());
    EXPECT_EQ(cal.getChannelName(-1), QString());
    // Channel names are found without regard to case; an unknown name gives -1.
    EXPECT_EQ(cal.findChannel(QStringLiteral("lu_b")), 1);
    EXPECT_EQ(cal.findChannel(QStringLiteral("none")), -1);

    const TNereonChannel* a = cal.calibratedChannel(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id, QStringLiteral("NX0042"));
    EXPECT_EQ(a->firstPixel, 1);
    EXPECT_EQ(a->lastPixel, 8);
    EXPECT_EQ(a->darkFirst1, 1);
    EXPECT_EQ(a->darkLast2, 8);
    EXPECT_FLOAT_EQ(a->c2, 0.01f);
    ASSERT_EQ(a->pixels.size(), 8u);
    EXPECT_EQ(a->pixel(6)->code, 9);
    // The scale of 2.0 doubles responsivities only.
    EXPECT_EQ(a->pixel(2)->responsivity, 0.2f * 2.0f);
    EXPECT_EQ(a->pixel(3)->darkCoefficient, 0.1f);
    EXPECT_EQ(a->pixel(8)->immersion, 2.0f);
    EXPECT_EQ(a->linearity.count, 3);
    EXPECT_EQ(a->linearity.limit, 2500);
    EXPECT_EQ(a->timeCoefficients[1], 0.5f);

    const TNereonChannel* b = cal.calibratedChannel(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->firstPixel, 3);
    EXPECT_EQ(b->lastPixel, 10);
    EXPECT_EQ(b->linearity.count, 1); // a header line only still gives one value
    EXPECT_EQ(b->linearity.values[0], 0.0f);
}

TEST_F(NereonCalTest, IncompleteChannelIsSkippedAndNamedInTheLog)
{
    QStringList logged;
    setDebugSink([&](const QString& line) { logged << line; });
    debugEnabled = true;
    // Four channel sections, where C has a one-line WAVE section and a name only, too short to be
    // complete.
    const QString path = write("[ID]\nS1\n" + channel('A', "1,0,1,1\n") + channel('B', "1,0,1,1\n")
        + "[C WAVE]\n1\n[C]\nx\n" + channel('D', "1,0,1,1\n"));
    TNereonCal cal(QStringLiteral("S1"));
    ASSERT_TRUE(cal.loadFromFile(path));
    // C still takes a slot: the count is 3 and slot 2 stays empty, while D lands in slot 3.
    EXPECT_EQ(cal.getChannelCount(), 3);
    EXPECT_NE(cal.getChannel(0), nullptr);
    EXPECT_NE(cal.getChannel(1), nullptr);
    EXPECT_EQ(cal.getChannel(2), nullptr);
    EXPECT_NE(cal.getChannel(3), nullptr);
    // Slot D lies beyond the channel count: loaded but not calibrated.
    EXPECT_EQ(cal.calibratedChannel(3), nullptr);
    EXPECT_TRUE(
        logged.contains(QStringLiteral("ERROR: incomplete calibration data found; skipping channel C")));
}

TEST_F(NereonCalTest, PixelTablesWithBlankLinesAndShortSections)
{
    struct Case {
        const char* name;
        QByteArray pixels;
        int lastPixel;
        std::vector<int> codes;
    };
    // Every case starts at pixel 5, so lastPixel is 4 plus the number of pixels read.
    const Case cases[] = {
        {"no pixel lines", "", 4, {}},
        {"one blank among them", "2,0,1,1\n\n3,0,1,1\n4,0,1,1\n", 7, {2, 3, 4}},
        {"two blanks in a row", "2,0,1,1\n\n\n3,0,1,1\n", 7, {2, 1, 3}},
        {"first number only", "7\n", 5, {7}},
    };
    // A single blank line is skipped, two in a row leave one pixel of code 1 between, and a line
    // of one number still makes a pixel with that code.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TNereonCal cal(QStringLiteral("S1"));
        ASSERT_TRUE(cal.loadFromFile(write("[ID]\nS1\n" + channel('A', c.pixels))));
        const TNereonChannel* a = cal.calibratedChannel(0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->firstPixel, 5);
        EXPECT_EQ(a->lastPixel, c.lastPixel);
        ASSERT_EQ(a->pixels.size(), c.codes.size());
        for (size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(a->pixels[i].code, c.codes[i]) << i;
    }
}

TEST_F(NereonCalTest, TimeSectionUsesSixLinesAndStopsAtText)
{
    TNereonCal cal(QStringLiteral("S1"));
    ASSERT_TRUE(
        cal.loadFromFile(write("[ID]\nS1\n" + channel('A', "", "0,1000\n", "1\n2\n3\n4\n5\n6\n7\n8\n"))));
    // Only the first six of eight time lines are read.
    EXPECT_EQ(cal.calibratedChannel(0)->timeCoefficients, (std::array<float, 6>{1, 2, 3, 4, 5, 6}));

    // Reading stops at abc: the two values before it stay, the rest are 0, and the 4 after it is
    // never read.
    ASSERT_TRUE(cal.loadFromFile(write("[ID]\nS1\n" + channel('A', "", "0,1000\n", "1\n2\nabc\n4\n"))));
    EXPECT_EQ(cal.calibratedChannel(0)->timeCoefficients, (std::array<float, 6>{1, 2, 0, 0, 0, 0}));
}

TEST_F(NereonCalTest, LongTextsAreCutTo31Characters)
{
    // 40 characters, of which only the first 31 are kept.
    const QByteArray longName(40, 'n');
    QByteArray content = "[ID]\nS1\n" + channel('A', "");
    // Puts the long name where channel writes nameA.
    content.replace("nameA", longName);
    TNereonCal cal(QStringLiteral("S1"));
    ASSERT_TRUE(cal.loadFromFile(write(content)));
    EXPECT_EQ(cal.getChannelName(0), QString(31, QLatin1Char('n')));
}

TEST_F(NereonCalTest, SerialMismatchIsReportedOncePerLoad)
{
    TNereonCal cal(QStringLiteral("NX9"));
    // Only the first word of the ID line, NX1, is compared; two channels still give one message.
    const QString path = write("[ID]\nNX1 extra\n" + channel('A', "") + channel('B', ""));
    ASSERT_TRUE(cal.loadFromFile(path));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
        QStringLiteral("Serial Number in Calibration file ") + path
            + QStringLiteral(" (NX1)\r does not match instrument serial number (NX9)"));
    EXPECT_EQ(cal.getChannelCount(), 2);
}

TEST_F(NereonCalTest, FailedReloadKeepsTheOldCalibration)
{
    TNereonCal cal(QStringLiteral("NX0042"));
    ASSERT_TRUE(cal.loadFromFile(smallCal));
    const float responsivity = cal.calibratedChannel(0)->pixel(1)->responsivity;

    // Both a missing file and a file with only an [A] section fail, and neither replaces the
    // channels, file name or values loaded before.
    EXPECT_FALSE(cal.loadFromFile(dir.filePath(QStringLiteral("missing.cal"))));
    EXPECT_FALSE(cal.loadFromFile(write("[ID]\nNX0042\n[A]\nonly one section\n")));
    EXPECT_EQ(cal.getChannelCount(), 2);
    EXPECT_EQ(cal.getCalibrationFile(), smallCal);
    ASSERT_NE(cal.calibratedChannel(0), nullptr);
    EXPECT_EQ(cal.calibratedChannel(0)->pixel(1)->responsivity, responsivity);
}

TEST_F(NereonCalTest, LinearityLimitBeyondSixteenBits)
{
    // 17 bins of 2048 counts from 0: the limit is 33792, past the 16-bit range.
    QByteArray table = "0,2048\n";
    // After the header 0,2048 come the values 0 to 16, so value k sits at index k.
    for (int k = 0; k <= 16; ++k)
        table += QByteArray::number(k) + "\n";
    TNereonCal cal(QStringLiteral("S1"));
    ASSERT_TRUE(cal.loadFromFile(write("[ID]\nS1\n" + channel('A', "1,0,1,1\n", table))));
    const TLinearityTable& linearity = cal.calibratedChannel(0)->linearity;
    EXPECT_EQ(linearity.count, 17);
    // 33792 is 16 steps of 2048 plus half a step: 32768 + 1024.
    EXPECT_EQ(linearity.limit, 33792);

    // Level 2 to 3 without integration time: v + correction of v's bin.
    TNXRecord* record = newRecord(true);
    // A level-2 record of four points on channel A from pixel 5, to be taken to level 3.
    record->channel = 'A';
    record->process = 2;
    record->firstPix = 5;
    record->pixInc = 1;
    record->pointCount = 4;
    allocRecordArrays(record, 4, 4);
    const float raw[] = {1500, 5000, 33000, 40000};
    std::copy(raw, raw + 4, record->values);
    TNXRecord* result = TNereonCal::calibrate(&cal, record, 3, false);
    // The sums fit each value's nearest bin: 1500/2048 ≈ 0.73 adds value 1, 5000/2048 ≈ 2.44 adds
    // 2, 33000/2048 ≈ 16.1 adds 16, and 40000, past the 33792 limit, adds the last value 16.
    EXPECT_EQ(std::vector<float>(result->values, result->values + 4),
        (std::vector<float>{1501, 5002, 33016, 40016}));
    // calibrate hands back its own record, freed here apart from the input.
    freeRecord(result, true, true, true);
    freeRecord(record, true, true, true);
}

TEST_F(NereonCalTest, OutOfRangeFieldsKeepTheirDefaultsAndTheLoadSaysSo)
{
    QStringList logged;
    setDebugSink([&](const QString& line) { logged << line; });
    debugEnabled = true;
    // Channel A: a dark bound, the first pixel and the table start beyond 16
    // bits. Channel B: pixels up to 32769 and 32768 linearity values.
    QByteArray a = "[A WAVE]\n400\n2\n0.01\n"                      // lines 3 to 6
                   "[A]\nnameA\nunits\n1.0\n1,70000\n3,4\n40000\n" // lines 7 to 13
                   "1,0,1,1\n[A NLTABLE]\n-40000,1000\n1.5\n[A TIME]\n0\n";
    // 32768 values, one more than the 32767 a table may hold.
    QByteArray longTable = "0,1000\n";
    for (int k = 0; k < 32768; ++k)
        longTable += "1\n";
    const QByteArray b
        = channel('B', QByteArray("2,0,1,1\n").repeated(5), longTable).replace("\n5\n", "\n32765\n");
    const QString path = write("[ID]\nS1\n" + a + b);
    TNereonCal cal(QStringLiteral("S1"));
    ASSERT_TRUE(cal.loadFromFile(path));

    const TNereonChannel* channelA = cal.calibratedChannel(0);
    ASSERT_NE(channelA, nullptr);
    EXPECT_EQ(channelA->darkFirst1, 1);
    EXPECT_EQ(channelA->darkLast1, 10) << "the default, not 70000 wrapped";
    EXPECT_EQ(channelA->firstPixel, 1) << "the default, not 40000 wrapped to -25536";
    EXPECT_EQ(channelA->lastPixel, 1);
    EXPECT_EQ(channelA->linearity.start, 0);
    EXPECT_EQ(channelA->linearity.step, 1000);

    const TNereonChannel* channelB = cal.calibratedChannel(1);
    ASSERT_NE(channelB, nullptr);
    EXPECT_EQ(channelB->firstPixel, 32765);
    EXPECT_EQ(channelB->lastPixel, 32767);
    EXPECT_EQ(channelB->pixels.size(), 3u);
    // The 32768-value table is cut to 32767.
    EXPECT_EQ(channelB->linearity.count, 32767);

    ASSERT_EQ(dialogs.messages().size(), 1u) << "one box for the whole load";
    const QString& text = dialogs.messages()[0].text;
    EXPECT_TRUE(text.contains(path)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("3 value(s) out of range"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Tables longer than 32767 entries were cut: B NLTABLE.")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Pixel lines numbered beyond pixel 32767 were ignored: B.")))
        << text.toStdString();
    const QString prefix = QStringLiteral("Calibration file ") + path;
    for (const QString& expected :
        {prefix + QStringLiteral(", line 11 [A]: 70000 is out of range; the default is kept"),
            prefix + QStringLiteral(", line 13 [A]: 40000 is out of range; the default is kept"),
            prefix + QStringLiteral(", line 16 [A NLTABLE]: -40000 is out of range; the default is kept")})
        EXPECT_TRUE(logged.contains(expected)) << expected.toStdString();
    // Each cut is logged once, not once per dropped line.
    EXPECT_EQ(logged.filter(QStringLiteral("is longer than 32767 entries")).size(), 1);
    EXPECT_EQ(logged.filter(QStringLiteral("pixel numbers beyond 32767")).size(), 1);
}

TEST_F(NereonCalTest, AShortTablePastPixel32767IsReportedForItsPixelNumbersNotItsLength)
{
    // 20 pixel lines from pixel 32760: only 32760 to 32767 exist.
    QByteArray content = "[ID]\nS1\n" + channel('A', QByteArray("2,0,1,1\n").repeated(20));
    // The match pairs the first-pixel line with the first pixel line after it, so only B's start
    // becomes 32760.
    content.replace("\n5\n2,0", "\n32760\n2,0");
    TNereonCal cal(QStringLiteral("S1"));
    ASSERT_TRUE(cal.loadFromFile(write(content)));
    const TNereonChannel* a = cal.calibratedChannel(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->firstPixel, 32760);
    // 32760 to 32767 is eight pixels; the other 12 lines are dropped.
    EXPECT_EQ(a->pixels.size(), 8u);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const QString& text = dialogs.messages()[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("Pixel lines numbered beyond pixel 32767 were ignored: A.")))
        << text.toStdString();
    // Twenty lines is a short table, so no length cut is reported.
    EXPECT_FALSE(text.contains(QStringLiteral("Tables longer"))) << text.toStdString();
}

TEST_F(NereonCalTest, PixelFromWavelength)
{
    TNereonCal cal(QStringLiteral("S1"));
    QByteArray content = "[ID]\nS1\n" + channel('A', "") + channel('B', "");
    // Channel A's wavelength becomes 300 + 3p + 0.001p², and channel B gets no squared term.
    content.replace("[A WAVE]\n400\n2\n0.01\n", "[A WAVE]\n300\n3\n0.001\n");
    content.replace("[B WAVE]\n400\n2\n0.01\n", "[B WAVE]\n400\n2\n0\n");
    ASSERT_TRUE(cal.loadFromFile(write(content)));
    // p = 100 gives 300 + 300 + 10 = 610 nm, which maps back to pixel 100.
    EXPECT_EQ(cal.pixelFromWavelength(0, 300.0f + 3.0f * 100 + 0.001f * 10000), 100);
    EXPECT_EQ(cal.pixelFromWavelength(0, 300.0f), 0);
    // For 200 the root is (-3 + √8.6)/0.002 ≈ -34, which lies below pixel 0.
    EXPECT_EQ(cal.pixelFromWavelength(0, 200.0f), 0) << "below the first pixel clamps to 0";
    // For -3000 the discriminant 9 + 0.004 × (-3300) = -4.2 is negative.
    EXPECT_EQ(cal.pixelFromWavelength(0, -3000.0f), -1) << "no real root";
    // With a squared coefficient of 0 the lookup gives -1 instead of solving the straight line.
    EXPECT_EQ(cal.pixelFromWavelength(1, 500.0f), -1) << "linear wavelength calibration";
    // Channel index 2 does not exist in this two-channel file.
    EXPECT_EQ(cal.pixelFromWavelength(2, 500.0f), -1);
}

} // namespace
