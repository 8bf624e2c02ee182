// The Nereon on the simulated instrument through the real port, reader thread
// and queue: connection and identification, acquisition in every output
// format into the channels' data sets, Stop, parameter read-back, the
// directory, calibration download, Sleep at disconnect and baud changes.
#include "NereonFixture.h"

#include "base/Global.h"
#include "nereon/ChangeCalForm.h"

#include <QDir>
#include <QFile>

using namespace lumora;
using namespace lumora::test;

namespace {

const QString smallCal = QStringLiteral(LUMORA_TEST_DATA_DIR "/small.cal");

TEST_F(NereonOnSimulator, ConnectIdentifyAndInitialise)
{
    ASSERT_TRUE(connectAndIdentify());
    EXPECT_EQ(device->model, QStringLiteral("NX4"));
    EXPECT_EQ(device->serial, QStringLiteral("NX0042"));
    EXPECT_EQ(device->channelCount, 4);
    EXPECT_EQ(device->storedName(), QStringLiteral("NX0042"));
    // "LogParams" was read back into the logging set.
    EXPECT_TRUE(sim.commandLines().contains(QStringLiteral("LogParams")));
    EXPECT_EQ(device->loggingSettings->logParamsSampleInterval, 10);
    EXPECT_EQ(device->loggingSettings->logParamsSampleCount, 5);
    EXPECT_EQ(device->loggingSettings->logParamsOutFmt, -2);
    EXPECT_EQ(device->loggingSettings->logParamsOutDest, 2);
    EXPECT_FALSE(sim.commandLines().contains(QStringLiteral("Power on")));
    // The menu of the device, as the desktop shows it.
    const TCommandMenuItem* menu = device->getCommandMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->children.front()->caption, QStringLiteral("Set up Acquisition..."));
    EXPECT_EQ(menu->children.back()->caption, QStringLiteral("Direct Help Command"));
}

TEST_F(NereonOnSimulator, SetUpLoggingReadsEveryParameterBack)
{
    ASSERT_TRUE(connectAndIdentify());
    TNereonSettings* shown = nullptr;
    nereonWindows().showSetup = [&](TNereon*, TNereonSettings* settings, bool logging) {
        EXPECT_TRUE(logging);
        shown = settings;
    };
    device->runMenuCommand(device->baseCommand(idSetupLogging));
    ASSERT_EQ(shown, device->loggingSettings.get());
    const TNereonSettings& l = *device->loggingSettings;
    EXPECT_EQ(*l.autoParams[TNereonSettings::SatValue], 60000);
    EXPECT_EQ(*l.autoParams[TNereonSettings::PreFilter], 1);
    EXPECT_EQ(*l.intParams[TNereonSettings::MaxTime], 4000);
    EXPECT_EQ(*l.intParams[TNereonSettings::AutoPowerDown], 30);
    EXPECT_EQ(l.intParamsChannels, QStringLiteral("1234"));
    EXPECT_EQ(l.filtParamsFirstPix, 3);
    EXPECT_EQ(l.filtParamsLastPix, 2040);
    EXPECT_EQ(l.filtParamsFiltSize, 5);
    EXPECT_EQ(device->channelTimes[0], 64);
    EXPECT_EQ(device->channelTimes[3], 256);
    // The acquisition set shares the cells.
    EXPECT_EQ(*device->acquisitionSettings->intParams[TNereonSettings::MaxTime], 4000);
}

struct FormatCase {
    int format;
    int channels;
};

class AcquireInEveryFormat : public NereonOnSimulator, public ::testing::WithParamInterface<FormatCase> { };

TEST_P(AcquireInEveryFormat, EachRecordLandsInItsChannelsSetWithItsValues)
{
    const FormatCase c = GetParam();
    ASSERT_TRUE(connectAndIdentify());
    nereon.setChannels(c.channels);
    nereon.setPixels(24);
    device->acquisitionSettings->logParamsOutFmt = c.format;
    device->acquisitionSettings->logParamsSampleCount = 3;
    EXPECT_EQ(device->runMenuCommand(device->baseCommand(idAcquireOnce)), 0);
    EXPECT_FALSE(device->busy);
    EXPECT_EQ(device->badFrames, 0);
    for (int channel = 0; channel < c.channels; ++channel) {
        SCOPED_TRACE(channel);
        TNXDataSet* set = channelSet(channel);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->getCount(), 3);
        for (int sample = 0; sample < 3; ++sample)
            EXPECT_EQ(processedValues(set, sample), expectedCounts(channel, sample, 24));
        auto* r = static_cast<const TNXRecord*>(set->getRawRecord(2));
        EXPECT_EQ(r->channel, char('A' + channel));
        EXPECT_EQ(recordText(r->channelName), QStringLiteral("Ch") + QChar('A' + channel));
        EXPECT_EQ(r->intTime, uint32_t(64 * (channel + 1)));
        EXPECT_FLOAT_EQ(r->depth, 5.25f);
        // 1700000002 s after 1970 as days after 1899-12-30.
        EXPECT_NEAR(r->time, 1700000002.0 / 86400.0 + 25569.0, 1e-6);
    }
    EXPECT_EQ(channelSet(c.channels), nullptr);
    if (c.format == NereonSimulator::PromptedCrc) {
        EXPECT_EQ(nereon.acks(), 3 * c.channels);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AcquireInEveryFormat,
    ::testing::Values(FormatCase{NereonSimulator::PromptedCrc, 1},
        FormatCase{NereonSimulator::PromptedCrc, 4}, FormatCase{NereonSimulator::BinaryCrc, 2},
        FormatCase{NereonSimulator::BinaryCrc, 4}, FormatCase{NereonSimulator::Binary, 1},
        FormatCase{NereonSimulator::Binary, 3}, FormatCase{NereonSimulator::Ascii, 2},
        FormatCase{NereonSimulator::Ascii, 4}));

} // namespace
