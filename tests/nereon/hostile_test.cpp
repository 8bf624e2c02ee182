// An instrument that misbehaves: corrupt CRCs, a frame cut short, noise
// between frames, names and serials that try to climb out of their folder, a
// port that vanishes mid-frame. No crash, no bad or duplicate record, no file
// outside its folder.
#include "NereonFixture.h"
#include "support/TempFiles.h"
#include "support/WaitUntil.h"

#include "base/Global.h"
#include "devices/DeviceWindows.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <set>

using namespace lumora;
using namespace lumora::test;

namespace {

class HostileInstrument : public NereonOnSimulator {
protected:
    // Every record of every channel once, in order, with the right values.
    void expectEveryRecordOnce(int channels, int samples, int pixels)
    {
        for (int channel = 0; channel < channels; ++channel) {
            SCOPED_TRACE(channel);
            TNXDataSet* set = channelSet(channel);
            ASSERT_NE(set, nullptr);
            ASSERT_EQ(set->getCount(), samples);
            std::set<double> times;
            for (int sample = 0; sample < samples; ++sample) {
                EXPECT_EQ(processedValues(set, sample), expectedCounts(channel, sample, pixels));
                times.insert(static_cast<const TNXRecord*>(set->getRawRecord(sample))->time);
            }
            EXPECT_EQ(int(times.size()), samples);
        }
    }

    void acquire(int channels, int samples, int pixels)
    {
        ASSERT_TRUE(connectAndIdentify());
        nereon.setChannels(channels);
        nereon.setPixels(pixels);
        device->acquisitionSettings->logParamsSampleCount = samples;
        device->runMenuCommand(device->baseCommand(idAcquireOnce));
    }
};

TEST_F(HostileInstrument, EveryTenthCrcCorruptIsRefusedSentAgainAndStoredOnce)
{
    nereon.corruptEvery(10);
    acquire(3, 10, 32);
    EXPECT_EQ(nereon.naks(), 3);
    EXPECT_EQ(nereon.acks(), 30);
    expectEveryRecordOnce(3, 10, 32);
}

// A frame refused for its CRC is lost when the instrument does not send it
// again (the unprompted CRC format): each such loss is said in the terminal
// window and the debug log; a refused frame that comes again is not.
TEST_F(HostileInstrument, FramesLostForTheirCrcAreSaidInTheTerminalAndTheLog)
{
    const struct {
        const char* what;
        int format;
        int lost;
    } cases[] = {
        {"prompted: sent again", NereonSimulator::PromptedCrc, 0},
        {"unprompted: lost", NereonSimulator::BinaryCrc, 3},
    };
    ASSERT_TRUE(connectAndIdentify());
    nereon.setChannels(3);
    nereon.setPixels(16);
    nereon.corruptEvery(4);
    RecordingTerminal terminal;
    device->terminalForm = &terminal;
    QStringList logged;
    setDebugSink([&](const QString& line) { logged << line; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        terminal.text.clear();
        logged.clear();
        dataCollection->clear();
        device->acquisitionSettings->logParamsOutFmt = c.format;
        device->acquisitionSettings->logParamsSampleCount = 4;
        device->runMenuCommand(device->baseCommand(idAcquireOnce));
        delay(50);
        EXPECT_EQ(int(terminal.text.count("left out: bad CRC.")), c.lost) << terminal.text.constData();
        EXPECT_EQ(int(logged.filter(QStringLiteral("left out: bad CRC.")).size()), c.lost);
        int stored = 0;
        for (int channel = 0; channel < 3; ++channel)
            stored += channelSet(channel) ? channelSet(channel)->getCount() : 0;
        EXPECT_EQ(stored, 12 - c.lost);
        if (c.lost > 0) {
            EXPECT_TRUE(terminal.text.contains("\r\nFrame of channel "));
        }
    }
    setDebugSink(nullptr);
    device->terminalForm = nullptr;
}

// A frame refused with 'X' is told as left out when it never comes again: the
// instrument vanished while sending it again. Nothing of that run is left for
// the next connection's.
TEST_F(HostileInstrument, ARefusedFrameThatNeverCameAgainIsSaidInTheTerminal)
{
    ASSERT_TRUE(connectAndIdentify());
    RecordingTerminal terminal;
    device->terminalForm = &terminal;
    nereon.setChannels(2);
    nereon.setPixels(16);
    nereon.corruptEvery(2);
    nereon.vanishAtFrame(3); // the second frame's second sending
    device->acquisitionSettings->logParamsSampleCount = 2;
    device->runMenuCommand(device->baseCommand(idAcquireOnce));
    ASSERT_TRUE(waitUntil([&] { return !device->isConnected(); }, 5000));
    delay(50);
    EXPECT_EQ(nereon.acks(), 1);
    EXPECT_EQ(nereon.naks(), 1);
    ASSERT_NE(channelSet(0), nullptr);
    EXPECT_EQ(channelSet(0)->getCount(), 1);
    EXPECT_EQ(channelSet(1) ? channelSet(1)->getCount() : 0, 0);
    EXPECT_EQ(int(terminal.text.count("Frame of channel B at ")), 1) << terminal.text.constData();
    EXPECT_EQ(int(terminal.text.count("left out: bad CRC.")), 1) << terminal.text.constData();

    // Connected again, the next run starts clean: each prompt gets one
    // answer, and the lost frame is not told again.
    InstrumentSimulator next;
    NereonSimulator nextInstrument{next};
    nextInstrument.setChannels(2);
    nextInstrument.setPixels(16);
    answerOnCom(next);
    ASSERT_TRUE(connectAndIdentify());
    const auto stored = [this] {
        return (channelSet(0) ? channelSet(0)->getCount() : 0)
            + (channelSet(1) ? channelSet(1)->getCount() : 0);
    };
    const int storedBefore = stored();
    device->runMenuCommand(device->baseCommand(idAcquireOnce));
    EXPECT_TRUE(next.waitFor([&] { return nextInstrument.atPrompt(); }, std::chrono::seconds(3)));
    EXPECT_EQ(nextInstrument.acks(), 4);
    EXPECT_EQ(nextInstrument.naks(), 0);
    EXPECT_EQ(nextInstrument.framesSent(), 4);
    EXPECT_EQ(stored() - storedBefore, 4);
    EXPECT_EQ(int(terminal.text.count("left out")), 1) << terminal.text.constData();
    device->terminalForm = nullptr;
}

TEST_F(HostileInstrument, TruncatedFrameIsRefusedAndTheRepetitionStored)
{
    nereon.truncateFrame(4);
    acquire(2, 4, 20);
    EXPECT_GE(nereon.naks(), 1);
    expectEveryRecordOnce(2, 4, 20);
}

TEST_F(HostileInstrument, NoiseBetweenFramesIsIgnored)
{
    nereon.setGarbageBetweenFrames(true);
    acquire(4, 3, 16);
    EXPECT_EQ(nereon.naks(), 0);
    expectEveryRecordOnce(4, 3, 16);
}

TEST_F(HostileInstrument, SerialWithPathPartsNamesNoFileOutsideItsFolder)
{
    nereon.setFrameSerial("../../EVIL");
    ASSERT_TRUE(connectAndIdentify());
    device->setAcquisitionMode(acqStoreToFile);
    nereon.setChannels(1);
    device->acquisitionSettings->logParamsSampleCount = 2;
    device->runMenuCommand(device->baseCommand(idAcquireOnce));
    ASSERT_EQ(dataCollection->count(), 1);
    TDataSet* set = dataCollection->at(0);
    EXPECT_EQ(set->getSource(), QStringLiteral(".EVIL"));
    EXPECT_EQ(set->getCount(), 2);
    EXPECT_EQ(recordText(static_cast<const TNXRecord*>(set->getRawRecord(0))->serial),
        QStringLiteral("../../EVIL"));
    const QString path = QFileInfo(set->getDataFilePath()).absoluteFilePath();
    EXPECT_TRUE(path.startsWith(QDir(testDataDir()).absolutePath() + QLatin1Char('/'))) << path.toStdString();
    EXPECT_FALSE(path.contains(QLatin1String("..")));
    EXPECT_FALSE(QFileInfo::exists(QDir(testDataDir()).absolutePath() + QStringLiteral("/../EVIL")));
}

TEST_F(HostileInstrument, CalibrationNameWithPathPartsStaysInTheCalibrationFolder)
{
    ASSERT_TRUE(connectAndIdentify());
    nereon.setCalSource("..\\..\\..\\etc\\EVIL.CAL");
    // A file that loads: only such a file is put in place and associated.
    nereon.putFile(QStringLiteral("EVIL.CAL"), readFile(QStringLiteral(LUMORA_TEST_DATA_DIR "/small.cal")));
    QString association;
    nereonWindows().setCalAssociation = [&](const QString&, const QString&, const QString& path) {
        association = path;
        return true;
    };
    EXPECT_TRUE(device->loadCalibrationFromInstrument(false));
    EXPECT_EQ(device->calFileName, QStringLiteral("EVIL.CAL"));
    EXPECT_EQ(association, testDataDir() + QStringLiteral("/Nereon/Calibration/EVIL.CAL"));
    EXPECT_TRUE(QFileInfo::exists(association));
    // Nothing was written anywhere else under the data folder's parent.
    QDirIterator it(testDataDir(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        EXPECT_FALSE(file.contains(QLatin1String("..")));
    }
}

TEST_F(HostileInstrument, PortVanishingMidFrameLeavesOnlyWholeRecords)
{
    nereon.vanishAtFrame(3);
    ASSERT_TRUE(connectAndIdentify());
    nereon.setChannels(1);
    nereon.setPixels(64);
    device->acquisitionSettings->logParamsSampleCount = 5;
    // Not waited for: a reply that never comes ends only at its time-out.
    device->buildAndSendCommand(device->cmdAcquire, QString(), QString(), 0, false);
    const auto portErrors = [&] {
        return std::count_if(scripted.messages().begin(), scripted.messages().end(),
            [](const ShownMessage& m) { return m.caption.startsWith(QLatin1String("System Error")); });
    };
    ASSERT_TRUE(lumora::test::waitUntil([&] { return nereon.framesSent() >= 3; }, std::chrono::seconds(5)));
    delay(1500);
    TNXDataSet* set = channelSet(0);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->getCount(), 2);
    for (int sample = 0; sample < 2; ++sample)
        EXPECT_EQ(processedValues(set, sample), expectedCounts(0, sample, 64));
    device.reset(); // and closing after it does not crash either
    EXPECT_LE(portErrors(), 1) << "at most one clear message";
}

} // namespace
