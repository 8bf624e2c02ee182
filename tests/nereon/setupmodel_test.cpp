// The setup dialog's rules without widgets: what a parameter set shows as,
// what OK stores from the texts, and which commands it names.
#include "nereon/NereonSettings.h"
#include "nereon/NereonSetupModel.h"

#include <gtest/gtest.h>

#include <limits>

using namespace lumora;

namespace {

using Command = TNXSetupCommand;

// Two settings sets share one pixel-range starting point, and the logging set alone starts with an
// auto power-down time of 30. The times array and channelCount are handed to every show and ok, so
// tests can read the times that ok writes and can change the channel count.
class SetupModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both sets start as a pixel range 1 to 2047 with step 1 and bandwidth 1, so a test that
        // stores nothing can compare against these values.
        for (TNereonSettings* s : {&logging, &acquisition}) {
            s->filtParamsFirstPix = 1;
            s->filtParamsLastPix = 2047;
            s->filtParamsPixInc = 1;
            s->filtParamsFiltSize = 1;
            s->intParamsChannels = QStringLiteral("12");
            s->logParamsOutFmt = -2;
            s->logParamsOutDest = 2;
        }
        *logging.intParams[TNereonSettings::AutoPowerDown] = 30;
    }
    // Passes the first `channels` names, two by default ("Ed", "Lu"). The number of names sets how
    // many fixed-time edits show makes, as FixedTimesOnlyThroughTheEditsThatExist checks.
    TNXSetupFields show(TNereonSettings& s, bool forLogging, int channels = 2)
    {
        return TNXSetupModel::show(s, forLogging, names.mid(0, channels), times, channelCount);
    }

    TNereonSettings logging;
    // Members are built in the order they are declared, so logging exists before its address is
    // given to acquisition.
    TNereonSettings acquisition{&logging};
    QStringList names{QStringLiteral("Ed"), QStringLiteral("Lu"), QStringLiteral("Es")};
    // Only the first four entries are set and the other 21 are zero. ok writes edited fixed times
    // into this array.
    int32_t times[25] = {64, 128, 192, 256};
    int channelCount = 4;
};

// Wavelength texts are stored as tenths of a nanometre. A step of 2.5 nm becomes -25, and a
// bandwidth of 3 nm with filterPixels false becomes -30, so the sign marks nm. Pixel texts are
// stored as they are. A full range stores 1 to 2047 step 1 whatever is typed.
TEST_F(SetupModelTest, RangeAndFilterTextsRoundTrip)
{
    struct Case {
        const char* first;
        const char* last;
        const char* inc;
        int range;
        const char* size;
        bool pixels;
        int32_t stored[4]; // first, last, increment, size
    };
    // The second case shows that texts finer than a tenth are cut, not rounded: 700.05 is stored
    // as 7000 and 0.3 as -3. In the third case, 5.7 pixels is stored as 5 because the filter type
    // is left as shown.
    const Case cases[] = {
        {"350", "850", "2.5", TNXSetupFields::WaveRange, "3", false, {3500, 8500, -25, -30}},
        {"412.3", "700.05", "0.3", TNXSetupFields::WaveRange, "2.5", false, {4123, 7000, -3, -25}},
        {"3", "2040", "2", TNXSetupFields::PixelRange, "5.7", true, {3, 2040, 2, 5}},
        {"9", "9", "9", TNXSetupFields::FullRange, "1", true, {1, 2047, 1, 1}},
        // Without a filter the bandwidth is not used: its text is not checked.
        {"1", "2047", "1", TNXSetupFields::PixelRange, "?", true, {1, 2047, 1, 1}},
    };
    // Settings are not reset between cases, so each case is shown from what the case before it
    // stored. Only the stored results are compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        TNXSetupFields f = show(logging, true);
        f.range = c.range;
        f.firstPix = QLatin1String(c.first);
        f.lastPix = QLatin1String(c.last);
        f.pixInc = QLatin1String(c.inc);
        f.filterSize = QLatin1String(c.size);
        f.filterPixels = c.pixels;
        TNXSetupModel::ok(f, logging, true, times, channelCount);
        EXPECT_EQ(logging.filtParamsFirstPix, c.stored[0]);
        EXPECT_EQ(logging.filtParamsLastPix, c.stored[1]);
        EXPECT_EQ(logging.filtParamsPixInc, c.stored[2]);
        EXPECT_EQ(logging.filtParamsFiltSize, c.stored[3]);
    }
    // Shown again as typed.
    logging.filtParamsFirstPix = 3500;
    // Sets a wavelength range with a bandwidth in nm. show must turn the negative step and the
    // negative bandwidth back into wavelength-range texts in nm.
    logging.filtParamsPixInc = -25;
    logging.filtParamsFiltSize = -30;
    const TNXSetupFields f = show(logging, true);
    EXPECT_EQ(f.range, TNXSetupFields::WaveRange);
    EXPECT_EQ(f.firstPix, QStringLiteral("350"));
    EXPECT_EQ(f.pixInc, QStringLiteral("2.5"));
    EXPECT_EQ(f.filterSize, QStringLiteral("3"));
    EXPECT_FALSE(f.filterPixels);
}

// What the instrument cannot take is refused before anything is stored or
// sent: the sign of the increment tells it a wavelength range from a pixel
// range, and the sign of the bandwidth nm from pixels.
TEST_F(SetupModelTest, RangesAndBandwidthsTheInstrumentCannotTakeAreRefused)
{
    // `filter` is the filterType index, and `refusal` is the outcome that ok is expected to give.
    struct Case {
        const char* what;
        int range;
        const char* first;
        const char* last;
        const char* inc;
        int filter;
        const char* size;
        bool pixels;
        TNXSetupOutcome::Refusal refusal;
    };
    using R = TNXSetupOutcome;
    const int wave = TNXSetupFields::WaveRange, pixel = TNXSetupFields::PixelRange;
    // A step below 0.1 nm would become 0 tenths, and that is refused like a step of 0. A typed
    // negative step is refused because the sign is how the instrument tells the kinds of range
    // apart. 1e300 cannot be held as tenths.
    const Case cases[] = {
        {"wavelength step 0", wave, "350", "850", "0", 1, "5", true, R::BadRange},
        {"wavelength step below a tenth", wave, "350", "850", "0.05", 1, "5", true, R::BadRange},
        {"negative wavelength step", wave, "350", "850", "-2.5", 1, "5", true, R::BadRange},
        {"wavelengths reversed", wave, "850", "350", "2.5", 0, "1", true, R::BadRange},
        {"wavelength 0", wave, "0", "850", "2.5", 0, "1", true, R::BadRange},
        {"wavelength no number", wave, "x", "850", "2.5", 0, "1", true, R::BadRange},
        {"huge wavelengths", wave, "1e300", "-1e300", "1", 0, "1", true, R::BadRange},
        {"pixel step -1", pixel, "1", "2047", "-1", 0, "1", true, R::BadRange},
        {"pixel step 0", pixel, "1", "2047", "0", 0, "1", true, R::BadRange},
        {"pixel 0", pixel, "0", "2047", "1", 0, "1", true, R::BadRange},
        {"pixel past 2047", pixel, "1", "2048", "1", 0, "1", true, R::BadRange},
        {"pixels reversed", pixel, "100", "10", "1", 0, "1", true, R::BadRange},
        {"part of a pixel", pixel, "3.9", "2040", "2", 0, "1", true, R::BadRange},
        {"pixel texts that are no numbers", pixel, "x", "", "y", 0, "1", true, R::BadRange},
        {"bandwidth 0 pixels", pixel, "1", "2047", "1", 1, "0", true, R::BadFilterSize},
        {"negative bandwidth in nm", pixel, "1", "2047", "1", 2, "-2.5", false, R::BadFilterSize},
        {"bandwidth 0 nm", pixel, "1", "2047", "1", 2, "0", false, R::BadFilterSize},
        {"part of a pixel of bandwidth", pixel, "1", "2047", "1", 1, "5.7", true, R::BadFilterSize},
        {"bandwidth no number", pixel, "1", "2047", "1", 1, "?", true, R::BadFilterSize},
        {"a usable wavelength range", wave, "350", "850", "2.5", 2, "3", false, R::None},
        {"a usable pixel range", pixel, "1", "2047", "1", 1, "5", true, R::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Called again so that each case starts from the fixture's values and not from what an
        // accepted case before it stored.
        SetUp();
        // Taken before show and ok, so the check shows that a refusal wrote none of these fields.
        const int32_t before[] = {logging.filtParamsFirstPix, logging.filtParamsPixInc,
            logging.filtParamsFiltSize, *logging.intParams[TNereonSettings::MinTime]};
        TNXSetupFields f = show(logging, true);
        f.range = c.range;
        f.firstPix = QLatin1String(c.first);
        f.lastPix = QLatin1String(c.last);
        f.pixInc = QLatin1String(c.inc);
        f.filterType = c.filter;
        f.filterSize = QLatin1String(c.size);
        f.filterPixels = c.pixels;
        // Gives ok a command to send, so an empty command list proves that the refusal held back a
        // real change.
        f.minInt = QStringLiteral("11"); // a change that would be sent
        const TNXSetupOutcome out = TNXSetupModel::ok(f, logging, true, times, channelCount);
        EXPECT_EQ(out.refusal, c.refusal);
        // An accepted case must send at least the MinTime change.
        if (c.refusal == R::None) {
            EXPECT_FALSE(out.commands.empty());
            continue;
        }
        EXPECT_TRUE(out.commands.empty()) << "nothing is sent";
        EXPECT_EQ(logging.filtParamsFirstPix, before[0]) << "nothing is stored";
        EXPECT_EQ(logging.filtParamsPixInc, before[1]);
        EXPECT_EQ(logging.filtParamsFiltSize, before[2]);
        EXPECT_EQ(*logging.intParams[TNereonSettings::MinTime], before[3]);
        // The problem texts are worked out from the fields alone, so the dialog can say why OK
        // refused.
        const QString why
            = c.refusal == R::BadRange ? TNXSetupModel::rangeProblem(f) : TNXSetupModel::filterSizeProblem(f);
        EXPECT_FALSE(why.isEmpty());
    }
}

// Each case starts the destination at `shown`, sets the serial and flash boxes and the file
// choice, and checks the destination that ok stores. For example, logging with both boxes and one
// file per channel (0) stores 3.
TEST_F(SetupModelTest, DestinationFromTheBoxes)
{
    struct Case {
        bool logging;
        int shown; // destination before
        int flashFiles;
        bool serial;
        bool flash;
        int stored;
    };
    const Case cases[] = {
        {true, 0, 0, true, true, 3},   // serial and one file per channel
        {true, 1, 1, false, true, 1},  // combined flash file only
        {true, 2, 0, true, false, 3},  // logging writes flash whatever the hidden box says
        {true, 2, -1, true, false, 2}, // no file choice: serial only
        {true, -1, -1, false, false, -1},
        {false, 2, 1, true, true, 4},
        {false, 2, 0, true, false, 2},
        {false, 3, 0, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.logging << " " << c.shown << " -> " << c.stored);
        TNereonSettings& s = c.logging ? logging : acquisition;
        // Set before show so the boxes are filled from this destination.
        s.logParamsOutDest = c.shown;
        TNXSetupFields f = show(s, c.logging);
        f.flashFiles = c.flashFiles;
        f.saveToSerial = c.serial;
        f.saveToFlash = c.flash;
        const TNXSetupOutcome out = TNXSetupModel::ok(f, s, c.logging, times, channelCount);
        EXPECT_EQ(s.logParamsOutDest, c.stored);
        // Only logging sends a command for the destination, and only when the stored value differs
        // from the one shown before. Acquisition never sends one for it.
        EXPECT_EQ(out.commands.size(), c.logging && c.shown != c.stored ? 1u : 0u);
    }
}

TEST_F(SetupModelTest, FixedTimesOnlyThroughTheEditsThatExist)
{
    // Two channels shown on a four-channel instrument: two edits, two times.
    TNXSetupFields f = show(logging, true, 2);
    // There are two edits because show was given two names, even though channelCount is 4.
    ASSERT_EQ(f.fixedTimes.size(), 2u);
    f.fixedTimes[1] = QStringLiteral("99");
    const TNXSetupOutcome out = TNXSetupModel::ok(f, logging, true, times, channelCount);
    // Only the edited time changes and only Times is sent. The time is written into the fixture's
    // array.
    EXPECT_EQ(out.commands, std::vector<Command>{Command::Times});
    EXPECT_EQ(times[1], 99);
    EXPECT_EQ(times[2], 192);
    // More edits than the instrument has channels: the rest are left alone.
    f = show(logging, true, 3);
    f.fixedTimes[2] = QStringLiteral("7");
    // With the instrument reduced to two channels, the third edit lies past it, so ok neither
    // writes times[2] nor sends a command.
    channelCount = 2;
    EXPECT_TRUE(TNXSetupModel::ok(f, logging, true, times, channelCount).commands.empty());
    EXPECT_EQ(times[2], 192);
}

// A command that did not reach the instrument gives back the values it
// carries, and only those: the channels of an acquisition are the program's
// own (the acquisition command carries them), those of logging the instrument's.
TEST_F(SetupModelTest, ACommandTakenBackGivesBackOnlyWhatItCarries)
{
    // Both sets are changed in the same way, and the expectations differ only by mode.
    for (const bool forLogging : {true, false}) {
        SCOPED_TRACE(forLogging ? "logging" : "acquisition");
        TNereonSettings& s = forLogging ? logging : acquisition;
        // Taken before ok, because ok writes into both s and times.
        const TNXInstrumentValues before = TNXSetupModel::instrumentValues(s, times);
        TNXSetupFields f = show(s, forLogging);
        f.minInt = QStringLiteral("5");
        f.channelChecked = {true, false};
        f.satValue = QStringLiteral("100");
        f.sampleCount = QStringLiteral("9");
        f.range = TNXSetupFields::PixelRange;
        f.lastPix = QStringLiteral("1000");
        f.fixedTimes[0] = QStringLiteral("70");
        f.rootName = QStringLiteral("RUN");
        const TNXSetupOutcome out = TNXSetupModel::ok(f, s, forLogging, times, channelCount);
        ASSERT_FALSE(out.commands.empty());
        // Each command that ok returns is treated as not delivered and taken back against the
        // snapshot.
        for (const Command command : out.commands)
            TNXSetupModel::takeBack(command, before, s, times);
        // MinTime, SatValue and the first fixed time return to their earlier values in both modes.
        // rootName keeps "RUN" because no command carries it.
        EXPECT_EQ(*s.intParams[TNereonSettings::MinTime], 0);
        EXPECT_EQ(*s.autoParams[TNereonSettings::SatValue], 0);
        EXPECT_EQ(times[0], 64);
        // channelChecked {true, false} gives "1". Only acquisition keeps it, together with its
        // sample count and last pixel.
        EXPECT_EQ(s.intParamsChannels, forLogging ? QStringLiteral("12") : QStringLiteral("1"));
        EXPECT_EQ(s.logParamsSampleCount, forLogging ? 0 : 9);
        EXPECT_EQ(s.filtParamsLastPix, forLogging ? 2047 : 1000);
        EXPECT_EQ(s.rootName, QStringLiteral("RUN"));
    }
}

// A checked box keeps the instrument's idle time of 30 and sends nothing. Unchecking stores 0 and
// sends IntParams. Checking again stores 1, not the earlier 30.
TEST_F(SetupModelTest, AutoPowerDownKeepsTheInstrumentsIdleTime)
{
    TNXSetupFields f = show(logging, true);
    EXPECT_TRUE(f.autoPower);
    EXPECT_TRUE(TNXSetupModel::ok(f, logging, true, times, channelCount).commands.empty());
    EXPECT_EQ(*logging.intParams[TNereonSettings::AutoPowerDown], 30);
    f.autoPower = false;
    EXPECT_EQ(TNXSetupModel::ok(f, logging, true, times, channelCount).commands,
        std::vector<Command>{Command::IntParams});
    EXPECT_EQ(*logging.intParams[TNereonSettings::AutoPowerDown], 0);
    f.autoPower = true;
    TNXSetupModel::ok(f, logging, true, times, channelCount);
    EXPECT_EQ(*logging.intParams[TNereonSettings::AutoPowerDown], 1);
}

// For logging a name fits at 7 characters and not at 8. For acquisition it fits at 32 and not at
// 33. An empty name fits. A comma, space, tab or DEL is refused.
TEST_F(SetupModelTest, RootNames)
{
    struct Case {
        const char* name;
        bool logging;
        bool fit;
    };
    const Case cases[] = {
        {"", true, true},
        {"RUN_01", true, true},
        {"ABCDEFG", true, true},
        {"ABCDEFGH", true, false},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", false, true},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", false, false},
        {"A,B", false, false},
        {"A B", false, false},
        {"A\tB", false, false},
        {"A\x7f", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TNXSetupModel::rootNameProblem(QLatin1String(c.name), c.logging).isEmpty(), c.fit)
            << c.name;
    // A refused name stores nothing.
    TNXSetupFields f = show(acquisition, false);
    f.rootName = QStringLiteral("A,B");
    f.minInt = QStringLiteral("50");
    EXPECT_EQ(
        TNXSetupModel::ok(f, acquisition, false, times, channelCount).refusal, TNXSetupOutcome::BadRootName);
    EXPECT_EQ(*acquisition.intParams[TNereonSettings::MinTime], 0);
    EXPECT_TRUE(acquisition.rootName.isEmpty());
}

// With logging, forcePlain clears processing, filter and range, and it changes data format item 0
// to 2 but keeps item 1. Without logging it sets the item to 0.
TEST_F(SetupModelTest, NoOnBoardProcessing)
{
    TNXSetupFields f = show(logging, true);
    f.processing = 3;
    f.dataFormatItem = 0;
    f.range = TNXSetupFields::PixelRange;
    f.filterType = 2;
    TNXSetupModel::forcePlain(f, true);
    EXPECT_EQ(f.processing, 0);
    EXPECT_EQ(f.dataFormatItem, 2);
    EXPECT_EQ(f.range, TNXSetupFields::FullRange);
    EXPECT_EQ(f.filterType, 0);
    f.dataFormatItem = 1;
    TNXSetupModel::forcePlain(f, true);
    EXPECT_EQ(f.dataFormatItem, 1);
    TNXSetupModel::forcePlain(f, false);
    EXPECT_EQ(f.dataFormatItem, 0);
    // Shown checked for the plain acquisition defaults.
    EXPECT_TRUE(show(acquisition, false).noNXProcessing);
}

} // namespace
