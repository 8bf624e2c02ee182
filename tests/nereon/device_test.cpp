// The Nereon on the simulated instrument through the real port, reader thread
// and queue: connection and identification, acquisition in every output
// format into the channels' data sets, Stop, parameter read-back, the
// directory, calibration download and baud changes.
#include "NereonFixture.h"
#include "support/SimulatorLine.h"
#include "support/TempFiles.h"
#include "support/WaitUntil.h"

#include "base/Global.h"
#include "nereon/ChangeCalForm.h"
#include "nereon/NereonCal.h"
#include "platform/ComPortTable.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <stdexcept>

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

namespace {

// Raw counts of channel A and their values at every level, computed by hand
// from the formulas (the processing-levels test's worked case).
const std::vector<float> workedRaw = {100, 104, 1100, 1180, 1300, 5000, 1500, 1600};
const std::vector<std::vector<float>> workedLevels
    = {workedRaw, {100, 102, 1100, 1240, 1300, 1500, 1500, 1500},
        {-2.0f, 0.0f, 853.2000122070312f, 993.2000122070312f, 908.4000244140625f, 1108.4000244140625f, 674.0f,
            674.0f},
        {-0.019999999552965164f, 0.0f, 8.546534538269043f, 9.883744239807129f, 9.003921508789062f,
            10.911219596862793f, 6.640776634216309f, 6.6086955070495605f},
        {-0.005000000353902578f, 0.0f, 6.4099016189575195f, 9.883744239807129f, 13.505882263183594f,
            19.640195846557617f, 18.594173431396484f, 21.147825241088867f},
        {-0.004000000189989805f, 0.0f, 5.127921104431152f, 7.9069952964782715f, 9.003921508789062f,
            13.093463897705078f, 9.297086715698242f, 10.573912620544434f}};

TEST_F(NereonOnSimulator, CalibratedRecordsCarryTheValuesOfTheLevelInForce)
{
    associations.files[QStringLiteral("NX0042")] = smallCal;
    ASSERT_TRUE(connectAndIdentify());
    // The calibration's two channels have their sets before any record.
    ASSERT_NE(channelSet(0), nullptr);
    ASSERT_NE(channelSet(1), nullptr);
    EXPECT_EQ(channelSet(0)->getChannelName(), QStringLiteral("Ed_A"));
    nereon.setFixedValues(workedRaw, 100);
    device->acquisitionSettings->intParamsChannels = QStringLiteral("1");
    for (int level = 0; level <= 5; ++level) {
        SCOPED_TRACE(level);
        setLevel(level);
        device->runMenuCommand(device->baseCommand(idAcquireOnce));
        TNXDataSet* set = channelSet(0);
        ASSERT_GE(set->getCount(), 1);
        // A change of units starts the set afresh; the newest record is this one.
        auto* raw = static_cast<const TNXRecord*>(set->getRawRecord(set->getCount() - 1));
        EXPECT_NEAR(raw->time, (1700000000.0 + 1000.0 * level) / 86400.0 + 25569.0, 1e-6);
        EXPECT_EQ(processedValues(set, set->getCount() - 1), workedLevels[size_t(level)]);
    }
    EXPECT_EQ(channelSet(1)->getCount(), 0);
}

TEST_F(NereonOnSimulator, LiveRecordsGoToTheLiveDataFile)
{
    ASSERT_TRUE(connectAndIdentify());
    device->setAcquisitionMode(acqStoreToFile);
    nereon.setChannels(1);
    device->acquisitionSettings->logParamsSampleCount = 2;
    device->runMenuCommand(device->baseCommand(idAcquireOnce));
    TNXDataSet* set = channelSet(0);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->getCount(), 2);
    QFile live(set->getDataFilePath());
    ASSERT_TRUE(live.open(QIODevice::ReadOnly)) << set->getDataFilePath().toStdString();
    const QByteArray text = live.readAll();
    EXPECT_TRUE(text.startsWith("[Header]"));
    const QByteArray data = text.mid(text.indexOf("[Data]\r") + 7);
    EXPECT_EQ(data.count('\r'), 2) << "one line per record";
    EXPECT_TRUE(data.contains(",1000,1001,1002,"));
    EXPECT_TRUE(data.contains(",1010,1011,1012,"));
}

// The recovery of leftover files names each file's instrument from its
// header: a capture and the data of one instrument must name it alike.
TEST_F(NereonOnSimulator, TheCaptureAndTheDataFileNameTheInstrumentAlike)
{
    ASSERT_TRUE(connectAndIdentify());
    device->setAcquisitionMode(acqStoreToFile);
    nereon.setChannels(1);
    device->startRawCapture(QStringLiteral("NX0042"));
    const QString capture = device->getRawCaptureFileName();
    device->acquisitionSettings->logParamsSampleCount = 1;
    device->runMenuCommand(device->baseCommand(idAcquireOnce));
    TNXDataSet* set = channelSet(0);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->getCount(), 1);
    const auto deviceType = [](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray("unreadable");
        for (const QByteArray& line : file.read(4096).split('\r'))
            if (line.startsWith("Device Type="))
                return line.mid(12);
        return QByteArray("none");
    };
    const QByteArray fromData = deviceType(set->getDataFilePath());
    EXPECT_TRUE(fromData.startsWith("Nereon-")) << fromData.constData();
    EXPECT_EQ(deviceType(capture), fromData);
    device->getPort()->stopRawCapture();
    QFile::remove(capture);
}

TEST_F(NereonOnSimulator, StopEndsAPromptedAcquisition)
{
    ASSERT_TRUE(connectAndIdentify());
    nereon.setChannels(2);
    device->acquisitionSettings->logParamsSampleCount = 1000;
    whenever([&] { return nereon.acks() >= 6; },
        [&] { device->runMenuCommand(device->baseCommand(idStopCollection)); });
    device->runMenuCommand(device->baseCommand(idAcquireOnce));
    ASSERT_TRUE(lumora::test::waitUntil(
        [&] { return nereon.stops() == 1 && !device->busy; }, std::chrono::seconds(5)));
    EXPECT_TRUE(device->stopRequested);
    const int stored = channelSet(0)->getCount() + channelSet(1)->getCount();
    EXPECT_GE(stored, 6);
    EXPECT_LT(stored, 200);
}

// A Stop that meets a frame still arriving: the instrument has aborted by the
// time that frame's "?" comes, and reads whatever follows as its next command
// line. Every command after the Stop must reach it whole: Sleep at Exit right
// after it, and Acquire round after round, whose frames are answered again.
TEST_F(NereonOnSimulator, CommandsAfterAStopMidFrameArriveWhole)
{
    const QString acquire = QStringLiteral("Acquire s 1000,0,,0,-2,2,123456789,1,2047,1,0,1");
    const QByteArray typed = "Acquire s 2,0,,0,-2,2,12,1,2047,1,0,1";
    const struct {
        const char* what;
        int rounds;
        bool typedRun; // then a run typed in the terminal
    } cases[] = {{"Stop, then Exit", 1, false}, {"Stop and Acquire again, a typed run, then Exit", 4, true}};
    nereon.setChannels(2);
    nereon.setPromptPause(80);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(connectAndIdentify());
        device->acquisitionSettings->logParamsSampleCount = 1000;
        sim.clearRecord();
        const int stops = nereon.stops();
        const int sleeps = nereon.sleeps();
        QStringList expected;
        for (int round = 1; round <= c.rounds; ++round) {
            SCOPED_TRACE(round);
            QObject watch;
            const int acks = nereon.acks();
            // The frame is in and checked; its "?" is still on the way.
            whenever([&] { return nereon.acks() >= acks + 2 && device->crcMode; },
                [&] { device->runMenuCommand(device->baseCommand(idStopCollection)); }, &watch);
            device->runMenuCommand(device->baseCommand(idAcquireOnce));
            expected << acquire;
            ASSERT_EQ(sim.commandLines().value(round - 1).toStdString(), acquire.toStdString());
            ASSERT_TRUE(waitUntil([&] { return nereon.stops() == stops + round && !device->busy; }, 5000));
        }
        if (c.typedRun) {
            const int acks = nereon.acks();
            port->write((typed + '\r').constData(), int(typed.size()) + 1);
            expected << QString::fromLatin1(typed);
            EXPECT_TRUE(waitUntil([&] { return nereon.acks() == acks + 4; }, 5000)) << "frames answered";
        }
        disconnectExpectingWholeLines(expected, sleeps);
    }
}

// The same for a script on the instrument that acquires: Stop Script meets a
// frame of its run still arriving, round after round. Then Sleep at Exit, a
// script typed in the terminal (its frames answered again once the abort
// reply is in) or Acquire reach the instrument whole.
TEST_F(NereonOnSimulator, CommandsAfterAStopScriptMidFrameArriveWhole)
{
    enum class Then { Exit, TypedScript, Acquire };
    const struct {
        const char* what;
        int rounds;
        Then then; // before Exit
        QString line;
    } cases[] = {{"Stop Script, then Exit", 1, Then::Exit, QString()},
        {"Run and Stop Script again, a typed script, then Exit", 4, Then::TypedScript,
            QStringLiteral("TWO.CMD")},
        {"Run and Stop Script again, Acquire, then Exit", 3, Then::Acquire,
            QStringLiteral("Acquire s 2,0,,0,-2,2,123456789,1,2047,1,0,1")}};
    // A short run, then a long one that the Stop meets.
    nereon.putFile(QStringLiteral("ACQ.CMD"),
        "Acquire s 1,0,,0,-2,2,12,1,2047,1,0,1\r\nAcquire s 1000,0,,0,-2,2,12,1,2047,1,0,1\r\n");
    nereon.putFile(QStringLiteral("TWO.CMD"), "Acquire s 2,0,,0,-2,2,12,1,2047,1,0,1\r\n");
    nereon.setChannels(2);
    nereon.setPromptPause(80);
    RecordingTerminal terminal;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(connectAndIdentify());
        device->terminalForm = &terminal;
        device->acquisitionSettings->logParamsSampleCount = 2;
        sim.clearRecord();
        const int stops = nereon.stops();
        const int sleeps = nereon.sleeps();
        QStringList expected;
        for (int round = 1; round <= c.rounds; ++round) {
            SCOPED_TRACE(round);
            QObject watch;
            const int acks = nereon.acks();
            // A frame of the script's second run is in and checked; its "?"
            // is still on the way.
            whenever([&] { return nereon.acks() >= acks + 3 && device->crcMode; },
                [&] { device->runMenuCommand(device->scriptCommands[3]); }, &watch);
            scripted.answerText(QStringLiteral("ACQ.CMD"));
            device->runMenuCommand(device->scriptCommands[2]);
            expected << QStringLiteral("ACQ.CMD");
            ASSERT_TRUE(waitUntil([&] { return nereon.stops() == stops + round; }, 5000)) << "script stopped";
            ASSERT_EQ(sim.commandLines().join('|').toStdString(), expected.join('|').toStdString());
            // The Stop Script's wait ends with the instrument's answer.
            ASSERT_TRUE(waitUntil([&] { return !device->crcMode; }, 2000));
            // The user goes on once the terminal shows the rest of that
            // answer, its prompt: a command sent sooner, while the prompt is
            // still on its way, would take it for the end of its own reply.
            ASSERT_TRUE(waitUntil([&] { return terminal.text.endsWith("aborted.\r\nNereon>"); }, 2000))
                << terminal.text.right(80).toStdString();
            terminal.text.clear();
        }
        const int acks = nereon.acks();
        if (c.then == Then::TypedScript) {
            port->write("TWO.CMD\r", 8);
            EXPECT_TRUE(waitUntil([&] { return nereon.acks() == acks + 4; }, 5000)) << "frames answered";
        } else if (c.then == Then::Acquire) {
            device->runMenuCommand(device->baseCommand(idAcquireOnce));
            EXPECT_EQ(nereon.acks(), acks + 4) << "frames answered";
        }
        if (!c.line.isEmpty())
            expected << c.line;
        disconnectExpectingWholeLines(expected, sleeps);
    }
}

// A Stop that never reached the instrument stopped no run: it was given on a
// closed port (the script editor's Stop stays enabled there), or its line
// died under it. After a Reconnect, a prompted run typed in the terminal has
// every frame answered, as after no Stop at all; so does one after a Stop that
// went out just before its line died.
TEST_F(NereonOnSimulator, AStopThatStoppedNoRunLeavesTheNextRunAnswered)
{
    enum class Line { Closed, DiesBeforeTheByte, DiesAfterTheByte };
    const struct {
        const char* what;
        int stopId; // 0: none
        Line line;
    } cases[] = {
        {"no Stop", 0, Line::Closed},
        {"Stop Script while closed", nxStopScript, Line::Closed},
        {"Stop Collection while closed", idStopCollection, Line::Closed},
        {"Stop Collection on a line dead before its byte", idStopCollection, Line::DiesBeforeTheByte},
        {"Stop Script on a line that dies after its byte", nxStopScript, Line::DiesAfterTheByte},
    };
    const QByteArray typed = "Acquire s 2,0,,0,-2,2,12,1,2047,1,0,1\r";
    nereon.setChannels(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TCommand* stop = c.stopId == nxStopScript ? device->scriptCommands[3] : device->baseCommand(c.stopId);
        if (c.line == Line::Closed) {
            ASSERT_TRUE(connectAndIdentify());
            device->disconnect();
            if (stop)
                device->executeCommand(stop);
        } else {
            SimulatorLine dying(LineEnd::ClosedEnd, SimulatorOptions{}, QString());
            ASSERT_TRUE(dying.isOpen());
            ComPortTable::setDevicePath(comNumber, dying.portPath());
            ASSERT_TRUE(connectAndIdentify());
            QObject watch;
            if (c.line == Line::DiesBeforeTheByte) {
                // Gone before the byte; the port learns it only in the Stop's wait.
                dying.pull();
                ASSERT_TRUE(port->isOpen());
            } else {
                dying.simulator()->setSilent(true);
                dying.simulator()->clearRecord();
                whenever([&] { return dying.simulator()->received().contains('\x03'); },
                    [&] { dying.pull(); }, &watch);
            }
            device->executeCommand(stop);
            EXPECT_TRUE(waitUntil([&] { return !port->isOpen(); }, 5000));
            ComPortTable::setDevicePath(comNumber, sim.portPath());
        }
        ASSERT_TRUE(connectAndIdentify()) << "Reconnect";
        const int acks = nereon.acks();
        port->write(typed.constData(), int(typed.size()));
        EXPECT_TRUE(waitUntil([&] { return nereon.acks() == acks + 4; }, 5000))
            << nereon.acks() - acks << " of 4 frames answered";
        device->disconnect();
    }
}

// A frame that Disconnect cut off is never answered: its "?", read once the
// port is open again, gets no answer during the Reconnect (the instrument
// would read it as the start of its next command line).
TEST_F(NereonOnSimulator, AFrameCutOffByDisconnectIsNotAnsweredAfterReconnect)
{
    nereon.setChannels(2);
    nereon.setPromptPause(1000); // the "?" comes once the port has closed
    ASSERT_TRUE(connectAndIdentify());
    device->acquisitionSettings->logParamsSampleCount = 1000;
    QObject watch;
    whenever([&] { return device->crcMode; }, [&] { device->disconnect(); }, &watch);
    device->runMenuCommand(device->baseCommand(idAcquireOnce));
    ASSERT_FALSE(port->isOpen());
    sim.clearRecord();
    ASSERT_TRUE(connectAndIdentify()) << "Reconnect";
    EXPECT_EQ(nereon.acks() + nereon.naks(), 0);
    EXPECT_FALSE(sim.received().contains('\x01')) << "no answer to a frame";
}

// A user who takes a while over the question at a change of format.
class SlowToAnswer : public ScriptedDialogs {
public:
    int message(const QString& text, const QString& caption, int buttons, MessageIcon icon) override
    {
        if (text.contains(QStringLiteral("has changed in format")) && whileOpen)
            whileOpen();
        return ScriptedDialogs::message(text, caption, buttons, icon);
    }
    std::function<void()> whileOpen;
};

// A change of processing during an acquisition changes the format of every
// channel. The question about the earlier records comes once, and while it
// is open the line is served: frames are acknowledged and Stop stops.
TEST_F(NereonOnSimulator, QuestionAtAFormatChangeLeavesTheLineServed)
{
    associations.files[QStringLiteral("NX0042")] = smallCal;
    ASSERT_TRUE(connectAndIdentify());
    nereon.setFixedValues(workedRaw, 100);
    nereon.setFrameInterval(5);
    device->acquisitionSettings->intParamsChannels = QStringLiteral("12");
    device->acquisitionSettings->logParamsSampleCount = 2000;

    SlowToAnswer user;
    DialogsGuard scoped(user);
    int acksAtOpen = -1;
    int acksLater = -1;
    bool stoppedWhileOpen = false;
    user.whileOpen = [&] {
        acksAtOpen = nereon.acks();
        delay(600);
        acksLater = nereon.acks();
        device->runMenuCommand(device->baseCommand(idStopCollection));
        stoppedWhileOpen = waitUntil([&] { return !device->busy; }, 3000);
    };
    whenever([&] { return nereon.acks() >= 6; }, [] { setLevel(5); });
    device->runMenuCommand(device->baseCommand(idAcquireOnce));
    ASSERT_TRUE(waitUntil([&] { return !device->busy; }, 10000));
    delay(100);

    int questions = 0;
    for (const ShownMessage& m : user.messages())
        questions += m.text.contains(QStringLiteral("has changed in format")) ? 1 : 0;
    EXPECT_EQ(questions, 1) << "one question for the change of both channels";
    ASSERT_GE(acksAtOpen, 0);
    EXPECT_GT(acksLater, acksAtOpen) << "frames are acknowledged while the question is open";
    EXPECT_TRUE(stoppedWhileOpen);
    EXPECT_EQ(nereon.stops(), 1);
    // The answer was No: each channel goes on with the new format only.
    for (int channel = 0; channel < 2; ++channel) {
        TNXDataSet* set = channelSet(channel);
        ASSERT_NE(set, nullptr);
        ASSERT_GE(set->getCount(), 1);
        const auto* first = static_cast<const TNXRecord*>(set->getProcessedRecord(0));
        const auto* last = static_cast<const TNXRecord*>(set->getProcessedRecord(set->getCount() - 1));
        EXPECT_EQ(first->process, last->process) << channel;
        EXPECT_GT(first->process, 1) << channel;
    }
    EXPECT_EQ(processedValues(channelSet(0), 0), workedLevels[5]);
}

TEST_F(NereonOnSimulator, DirectoryListingReachesTheExplorer)
{
    ASSERT_TRUE(connectAndIdentify());
    nereon.putFile(QStringLiteral("NX0042.CAL"), QByteArray(1500, 'c'));
    nereon.putFile(QStringLiteral("DATA0001.BIN"), QByteArray(10, 'd'));
    device->buildAndSendCommand(device->cmdGetDirectory, QStringLiteral("*.*"), QString(), 0, false);
    ASSERT_TRUE(
        lumora::test::waitUntil([&] { return !explorerLog->summary.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(explorerLog->shown);
    EXPECT_EQ(explorerLog->entries,
        QStringList({QStringLiteral("DATA0001 BIN|10|26-12-14 10:15"),
            QStringLiteral("NX0042   CAL|1500|26-12-14 10:15")}));
    EXPECT_TRUE(explorerLog->summary.endsWith(QStringLiteral("bytes free")));
}

TEST_F(NereonOnSimulator, CalibrationDownloadedFromTheInstrumentLoads)
{
    ASSERT_TRUE(connectAndIdentify());
    QFile cal(smallCal);
    ASSERT_TRUE(cal.open(QIODevice::ReadOnly));
    const QByteArray contents = cal.readAll();
    nereon.putFile(QStringLiteral("NX0042.CAL"), contents);
    QStringList stored;
    nereonWindows().setCalAssociation = [&](const QString& type, const QString& serial, const QString& path) {
        stored << type << serial << path;
        associations.files[serial] = path;
        return true;
    };
    ASSERT_TRUE(device->loadCalibrationFromInstrument(false));
    EXPECT_EQ(device->calFileName, QStringLiteral("NX0042.CAL"));
    EXPECT_EQ(device->calFileSize, contents.size());
    const QString path = testDataDir() + QStringLiteral("/Nereon/Calibration/NX0042.CAL");
    ASSERT_EQ(stored, QStringList({QStringLiteral("Nereon"), QStringLiteral("NX0042"), path}));
    QFile downloaded(path);
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(downloaded.readAll(), contents);
    auto* loaded
        = dynamic_cast<TNereonCal*>(calibrations().getCalibration(*device, QStringLiteral("NX0042")));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getChannelCount(), 2);
}

TEST_F(NereonOnSimulator, MissingCalibrationFileIsReportedAndTheUserMayCancel)
{
    ASSERT_TRUE(connectAndIdentify());
    EXPECT_FALSE(device->loadCalibrationFromInstrument(false)); // the name question is cancelled
    ASSERT_FALSE(scripted.messages().empty());
    EXPECT_EQ(scripted.messages().back().text,
        QStringLiteral("Calibration file indicated by Nereon: NX0042.CAL can not be found"));
    QStringList prompts;
    for (const TextQuestion& question : scripted.textQuestions())
        prompts << question.caption;
    EXPECT_EQ(prompts, QStringList(QStringLiteral("NX0042.CAL can not be found")));
}

TEST_F(NereonOnSimulator, BaudChangeFollowsTheInstrument)
{
    ASSERT_TRUE(connectAndIdentify());
    nereonWindows().chooseBaud = [](TNereon*, int& rate, bool& force) {
        rate = 38400;
        force = false;
        return true;
    };
    device->runMenuCommand(device->baseCommand(idSetBaudRate));
    ASSERT_TRUE(lumora::test::waitUntil(
        [&] { return port->baud() == 38400 && port->isOpen(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(
        sim.waitFor([&] { return sim.wakeUpBauds().size() >= 2 && sim.wakeUpBauds().back() == 38400; },
            std::chrono::seconds(2)));
    EXPECT_TRUE(device->identify());
    // A rate outside the instrument's table is not taken.
    device->changeBaud(12345);
    device->changeBaud(0);
    EXPECT_EQ(port->baud(), 38400);
}

// Only a rate the port runs at is a change for the desktop to store: a
// reopen the port refuses leaves the port at its old rate, as the message
// says, and the desktop as stored.
TEST_F(NereonOnSimulator, OnlyABaudChangeThatWasMadeMarksTheDesktop)
{
    const struct {
        const char* what;
        bool reopens;
        int rate;
    } cases[]
        = {{"the port does not open at the new rate", false, 9600}, {"the port runs at it", true, 19200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(connectAndIdentify());
        ASSERT_EQ(port->baud(), 9600);
        desktopModified = false;
        if (!c.reopens)
            ComPortTable::setDevicePath(comNumber, testDataDir() + QStringLiteral("/no-such-tty"));
        const std::size_t shown = scripted.messages().size();
        device->changeBaud(19200);
        EXPECT_EQ(bool(desktopModified), c.reopens);
        EXPECT_EQ(port->baud(), c.rate);
        EXPECT_EQ(port->isOpen(), c.reopens);
        EXPECT_EQ(scripted.messages().size() > shown, !c.reopens) << "the refusal is told";
        ComPortTable::setDevicePath(comNumber, sim.portPath());
        device->disconnect();
        port->setBaud(9600);
    }
    desktopModified = false;
}

} // namespace

namespace {

TEST_F(NereonOnSimulator, CancelInTheSaveDialogCancelsAnXModemReception)
{
    ASSERT_TRUE(connectAndIdentify());
    const QByteArray reply("Sending: ..\\..\\DATA.BIN\r");
    device->handleData(reinterpret_cast<const uint8_t*>(reply.constData()), int(reply.size()), nxXS);
    ASSERT_EQ(scripted.fileRequests().size(), 1u) << "the save dialog was shown";
    EXPECT_TRUE(sim.waitFor([&] { return sim.received().endsWith("\x18\x18"); }, std::chrono::seconds(2)));
    EXPECT_EQ(device->transferProgress().result(), IProgress::Cancelled);
    EXPECT_EQ(device->xyModem->fileName(), QStringLiteral("DATA.BIN"))
        << "only the base name of the announced file";
    EXPECT_FALSE(device->xyModem->isActive());
}

} // namespace

namespace {

TEST_F(NereonOnSimulator, LogOnceAndStartLogStoreTheLoggedSamples)
{
    ASSERT_TRUE(connectAndIdentify());
    nereon.setChannels(2);
    device->loggingSettings->logParamsSampleCount = 2;
    device->runMenuCommand(device->baseCommand(idLogOnce));
    EXPECT_EQ(nereon.lastAcquire(), QByteArray("Log s 2,0,"));
    EXPECT_FALSE(device->busy);
    device->runMenuCommand(device->baseCommand(idLogContinuously));
    EXPECT_EQ(nereon.lastAcquire(), QByteArray("Start Log s 2,0,"));
    for (int channel = 0; channel < 2; ++channel) {
        ASSERT_NE(channelSet(channel), nullptr);
        EXPECT_EQ(channelSet(channel)->getCount(), 4);
    }
}

} // namespace

namespace {

// The instrument's offer of a file is answered whoever asked for it: by the
// line it echoed before it (XS or YS typed at its prompt, upper or lower
// case), one that asked for no send (text that only reads so) is no offer;
// and once the instrument is being let go every offer hears the protocol's
// cancel at once, with nothing asked. Every question below is cancelled, so
// each offer that asks ends with the cancel.
TEST_F(NereonOnSimulator, EveryOfferIsAnsweredByWhatAskedForItAndNoneStartsOnceTheInstrumentIsLetGo)
{
    ASSERT_TRUE(connectAndIdentify());
    const struct {
        const char* name;
        QByteArray echo; // the line the instrument echoed before its offer
        int code;        // what the port matched the offer as
        bool lettingGo;  // the road that lets the instrument go has begun
        std::size_t files, folders;
        bool cancelled;
    } cases[] = {
        {"XS typed", "xs /x data.bin\r\n", nxSendingUnasked, false, 1, 0, true},
        {"YS typed", "YS DATA.BIN\r\n", nxSendingUnasked, false, 0, 1, true},
        {"a file typed out", "Type notes.txt\r\n", nxSendingUnasked, false, 0, 0, false},
        {"YS typed once the instrument is let go", "YS DATA.BIN\r\n", nxSendingUnasked, true, 0, 0, true},
        {"YS of the menu once the instrument is let go", "YS DATA.BIN\r\n", nxYS, true, 0, 0, true},
        {"XS of the menu once the instrument is let go", "XS DATA.BIN\r\n", nxXS, true, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearRecord();
        const std::size_t files = scripted.fileRequests().size();
        const int folders = int(scripted.folderCaptions().size());
        if (c.lettingGo)
            device->endWaits();
        const QByteArray offer("Sending: DATA.BIN\r\n");
        device->handleData(reinterpret_cast<const uint8_t*>(c.echo.constData()), int(c.echo.size()), 0);
        device->handleData(reinterpret_cast<const uint8_t*>(offer.constData()), int(offer.size()), c.code);
        device->resumeWaits();
        EXPECT_EQ(scripted.fileRequests().size() - files, c.files) << "the save dialog";
        EXPECT_EQ(std::size_t(scripted.folderCaptions().size() - folders), c.folders)
            << "the folder question";
        if (c.cancelled)
            EXPECT_TRUE(sim.waitFor([&] { return sim.received() == "\x18\x18"; }, std::chrono::seconds(2)))
                << sim.received().toStdString();
        else
            EXPECT_FALSE(
                sim.waitFor([&] { return !sim.received().isEmpty(); }, std::chrono::milliseconds(300)))
                << sim.received().toStdString();
        EXPECT_FALSE(device->xyModem->isActive());
        EXPECT_FALSE(device->isTransferring());
    }
}

} // namespace
