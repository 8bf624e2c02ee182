// The whole program on the roads that let an instrument go (Exit, another
// desktop file, Delete), each taken while the program waits for that
// instrument: a continuous run, a command the instrument does not answer,
// Set up's reading, a Reconnect, a calibration download, a Get File and a
// Send File. What the instrument waits for ends first (a run stopped, a
// transfer cancelled) and only then does the instrument go; nothing the wait
// returns to has gone. Delete refuses an instrument at work.
#include "RoadFixture.h"
#include "UpgradeFolder.h"

#include "support/PrintQString.h"

#include "base/Progress.h"
#include "devices/ui/ScriptEdit.h"
#include "nereon/NereonIDInfo.h"

#include <QFileInfo>

#include <cstdlib>
#include <optional>

using namespace lumora;
using namespace lumora::test;

namespace {

enum class Road { Exit, OpenConfiguration, Delete };

// What the user starts, and how the test knows the program now waits for it.
enum class Work {
    Continuous,
    SilentCommand,
    SetupRead,
    Reconnect,
    CalibrationDownload,
    GetFile,
    SendFile,
    ReceiveFromTheMenu, // Direct File Commands > YS...: the instrument starts the receive
    ScriptSend,         // the script editor's Save to Device
    FirmwareUpgrade,    // in its flash write, which must run to its end
    LongBreak,          // Troubleshooting > Long Break Reset: 30 s of break on the line
};

struct Row {
    Work work;
    Road road;
};

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    static const char* const works[]
        = {"Continuous", "SilentCommand", "SetupRead", "Reconnect", "CalibrationDownload", "GetFile",
            "SendFile", "ReceiveFromTheMenu", "ScriptSend", "FirmwareUpgrade", "LongBreak"};
    static const char* const roads[] = {"Exit", "OpenConfiguration", "Delete"};
    return std::string(roads[int(info.param.road)]) + "During" + works[int(info.param.work)];
}

const QString stillBusy = QStringLiteral("An instrument is still busy");
const QString bigFile = QStringLiteral("CAST02.BIN");
const QByteArray firmwareImage = firmwareImageOf(40);

class WaitsOnTheRoad : public RoadFixture, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        RoadFixture::SetUp();
        // The program folder is read as the program starts.
        const bool parameterized = ::testing::UnitTest::GetInstance()->current_test_info()->value_param();
        if (parameterized && GetParam().work == Work::FirmwareUpgrade)
            prepareUpgrade();
    }
    // The program folder holds the flash-key program and a firmware file.
    void prepareUpgrade()
    {
        upgradeFolder.emplace(firmwareImage);
        ASSERT_TRUE(upgradeFolder->isWritten());
        sim.setFlashKeyImage(flashKeyImage);
    }
    QString firmware() const { return upgradeFolder->firmware(); }

    std::optional<UpgradeFolder> upgradeFolder;
    QElapsedTimer breakStarted_;
    // Starts the work; returns once its wait has unwound (the road is taken
    // from inside it, by `when`).
    void start(TNereon& device, Work work)
    {
        clickIcon(device);
        switch (work) {
        case Work::Continuous:
            desktop().Desktop_AcquireContinuous->trigger();
            break;
        case Work::SilentCommand:
            sim.setSilent(true);
            desktop().Desktop_AcquireOnce->trigger();
            break;
        case Work::SetupRead:
            sim.setReplyDelay(1500);
            desktop().Desktop_Setup->trigger();
            break;
        case Work::Reconnect:
            sim.setReplyDelay(1500);
            desktop().Desktop_Reconnect->trigger();
            break;
        case Work::CalibrationDownload:
            scripted.answerText(QStringLiteral("NX0042.CAL"));
            device.runMenuCommand(device.baseCommand(idLoadCalibrationFromInstrument));
            break;
        case Work::GetFile:
            if (TLumExplorerForm* explorer = openExplorer(device, bigFile)) {
                clickFile(*explorer, bigFile);
                scripted.answerFolder(saveFolder.path());
                nereon.setBlockInterval(150);
                explorer->Explorer_GetFile->trigger();
            }
            break;
        case Work::SendFile:
            if (TLumExplorerForm* explorer = openExplorer(device, bigFile)) {
                scripted.answerOpen({upload()});
                sim.setReplyDelay(100);
                explorer->Explorer_SendFile->trigger();
            }
            break;
        case Work::ReceiveFromTheMenu:
            nereon.setBlockInterval(150);
            receiveFromTheMenu(bigFile, saveFolder.path());
            break;
        case Work::ScriptSend: {
            TScriptEditForm* editor = openScriptEditor(&device);
            editor->setText(QStringLiteral("Ver\n").repeated(200));
            scripted.answerText(QStringLiteral("LONG.CMD"));
            sim.setReplyDelay(100);
            editor->Script_SaveToDevice->trigger();
            break;
        }
        case Work::FirmwareUpgrade:
            scripted.answerOpen({firmware()});
            device.runMenuCommand(device.baseCommand(idUpgradeFirmware));
            break;
        case Work::LongBreak:
            scripted.answerWhen(QStringLiteral("This will take 30 seconds"), ButtonYes);
            breakStarted_.start();
            device.runMenuCommand(device.baseCommand(idLongBreakReset));
            break;
        }
    }

    // The program sits in the work's wait.
    bool waiting(const TNereon& device, Work work) const
    {
        switch (work) {
        case Work::Continuous:
            return device.busy && nereon.framesSent() > 0;
        case Work::SilentCommand:
        case Work::SetupRead:
        case Work::Reconnect:
            return device.awaitedId != 0;
        case Work::CalibrationDownload:
        case Work::GetFile:
            return nereon.ymodemBlocksSent() >= 2;
        case Work::SendFile:
            return device.busy && sim.received().count("\r") >= 4;
        case Work::ReceiveFromTheMenu:
            return nereon.ymodemBlocksSent() >= 3;
        case Work::ScriptSend:
            return device.busy && sim.received().count("Ver\r") >= 4;
        case Work::FirmwareUpgrade:
            // Loading the firmware itself: the flash is open to writes.
            return !device.workThatMustEnd().isEmpty() && sim.received().count("Lo ;B3\r") >= 2;
        case Work::LongBreak:
            return device.isInUse() && breakStarted_.isValid() && breakStarted_.elapsed() > 1000;
        }
        return false;
    }

    void prepare(TNereon& device, Work work)
    {
        nereon.putFile(QStringLiteral("NX0042.CAL"), readFile(calibrationFile));
        nereon.putFile(bigFile, patternBytes(60000));
        nereon.setBlockInterval(work == Work::CalibrationDownload ? 150 : 0);
        ASSERT_TRUE(writeFile(upload(), QByteArray("Ver\r\n").repeated(400)));

        if (work == Work::Reconnect) {
            clickIcon(device);
            desktop().Desktop_Disconnect->trigger();
            ASSERT_TRUE(
                sim.waitFor([&] { return sim.received().endsWith("Sleep\r"); }, std::chrono::seconds(2)));
        }
        sim.clearRecord();
    }

    // The road, taken from inside the wait.
    void take(TNereon& device, Road road)
    {
        switch (road) {
        case Road::Exit:
            desktop().close();
            break;
        case Road::OpenConfiguration:
            scripted.answerOpen({otherDesktop()});
            desktop().Desktop_OpenConfiguration->trigger();
            break;
        case Road::Delete:
            clickIcon(device);
            desktop().Desktop_DeleteLumIcon->setEnabled(true); // as a stale tool bar would offer it
            desktop().Desktop_DeleteLumIcon->trigger();
            // A run goes on until the user stops it.
            if (device.busy)
                desktop().Desktop_StopCollect->trigger();
            break;
        }
    }

    QString upload() const { return saveFolder.filePath(QStringLiteral("UPLOAD.CMD")); }
    QString otherDesktop() const { return QDir(getDataDir()).filePath(QStringLiteral("Config/Other.lum")); }
};

TEST_P(WaitsOnTheRoad, WhatTheInstrumentWaitsForEndsBeforeItGoes)
{
    const Row row = GetParam();
    ASSERT_TRUE(writeFile(otherDesktop(), "[Lumora]\r\nsaveConfig=1\r\n"));
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    prepare(*device, row.work);
    scripted.answerWhen(stillBusy, ButtonYes);
    scripted.answerWhen(QStringLiteral("Unsaved data"), ButtonNo);
    scripted.answerWhen(QStringLiteral("Save Changes to File"), ButtonNo); // the script typed for the send
    const TDeviceGuard guard(device);
    const int sleepsBefore = nereon.sleeps();

    bool taken = false;
    when([&] { return guard && waiting(*device, row.work); },
        [&] {
            taken = true;
            take(*device, row.road);
        });
    start(*device, row.work);
    // A receive the instrument started from the menu runs in a wait of its
    // own, which may begin only once the menu's command has returned.
    waitUntil([&] { return taken; }, 20000);
    ASSERT_TRUE(taken) << "the program waited; it said: "
                       << scripted.shownSince(0).join(QLatin1Char('|')).toStdString()
                       << " and the instrument heard: " << sim.received().toStdString();

    if (row.road == Road::Delete) {
        // Refused while the instrument is at work; once that has ended, it goes.
        ASSERT_TRUE(guard) << "an instrument at work is not deleted";
        EXPECT_FALSE(scripted.shown(QStringLiteral("is still busy")).isEmpty());
        sim.setSilent(false);
        sim.setReplyDelay(0);
        nereon.setBlockInterval(0);
        ASSERT_TRUE(waitUntil([&] { return !device->busy && device->awaitedId == 0; }, 60000));
        clickIcon(*device);
        desktop().Desktop_DeleteLumIcon->trigger();
        EXPECT_FALSE(guard) << "deleted once idle";
        return;
    }

    // The road goes on once the wait has unwound.
    if (row.road == Road::Exit) {
        ASSERT_TRUE(waitUntil([] { return applicationClosing.load(); }, 20000)) << "the program closed";
        EXPECT_FALSE(desktop().isVisible());
    } else {
        ASSERT_TRUE(waitUntil([&] { return !guard; }, 20000))
            << "the other desktop file replaced the instrument";
        EXPECT_EQ(desktop().config()->fileName(), otherDesktop());
    }
    EXPECT_FALSE(guard);
    EXPECT_EQ(scripted.shown(QStringLiteral("Connect Anyway")), QStringList());
    EXPECT_EQ(scripted.shown(QStringLiteral("could not be read")), QStringList());

    // What the instrument heard: what ended its work, then the Sleep, and nothing after it.
    ASSERT_TRUE(sim.waitFor([&] { return sim.received().contains("Sleep\r"); }, std::chrono::seconds(5)));
    const QByteArray heard = sim.received();
    const qsizetype sleep = heard.indexOf("Sleep\r");
    EXPECT_EQ(heard.mid(sleep), QByteArray("Sleep\r")) << "nothing after Sleep";
    // (A silent instrument takes nothing at all.)
    if (row.work != Work::SilentCommand) {
        EXPECT_TRUE(sim.waitFor([&] { return nereon.sleeps() == sleepsBefore + 1; }, std::chrono::seconds(5)))
            << "the Sleep arrived whole, as a command line of its own: " << heard.toStdString();
    }
    if (row.work == Work::Continuous) {
        EXPECT_NE(heard.left(sleep).lastIndexOf('\x03'), -1) << "the run was stopped before the Sleep";
    }
    if (row.work == Work::CalibrationDownload || row.work == Work::GetFile
        || row.work == Work::ReceiveFromTheMenu) {
        EXPECT_NE(heard.left(sleep).indexOf("\x18\x18"), -1) << "the transfer was cancelled before the Sleep";
    }
    if (row.work == Work::ScriptSend || row.work == Work::SendFile) {
        // The capture ended after the last whole line: no command became a line of the file.
        EXPECT_NE(heard.left(sleep).lastIndexOf("Ver\r\x1A"), -1) << "the capture was ended before the Sleep";
        EXPECT_TRUE(scripted.shown(QStringLiteral("was not sent whole")).isEmpty())
            << "a program closing says nothing";
    }
    if (row.work == Work::LongBreak) {
        EXPECT_LT(breakStarted_.elapsed(), 15000) << "the break ended with the road, not after its 30 s";
    }
    if (row.work == Work::FirmwareUpgrade) {
        // Not cut: the firmware written and the flash locked again before the Sleep.
        EXPECT_FALSE(scripted.shown(QStringLiteral("is upgrading its firmware")).isEmpty())
            << "the question says so";
        EXPECT_EQ(sim.flashImage(), firmwareImage);
        EXPECT_FALSE(sim.flashUnlocked()) << "the flash was locked again";
        EXPECT_NE(heard.left(sleep).indexOf("P\r"), -1) << "the lock step went out";
    }

    // A transfer that did not end leaves no file of its own behind.
    const QString calibrationFolder = QDir(getDataDir()).filePath(QStringLiteral("Nereon/Calibration"));
    EXPECT_EQ(QDir(calibrationFolder)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .filter(QStringLiteral(".download-")),
        QStringList());
    EXPECT_FALSE(QFileInfo::exists(saveFolder.filePath(bigFile)));
    EXPECT_EQ(QDir(saveFolder.path()).entryList(QDir::Files | QDir::Hidden).filter(bigFile), QStringList());
}

// Exit in the moment between a download's last block and the end of its
// wait: a sender that is done hears no cancel, one still ending its batch
// takes the cancel as such; either way its Sleep comes whole.
TEST_F(WaitsOnTheRoad, AnExitAsADownloadEndsLetsTheSleepArriveWhole)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    nereon.putFile(QStringLiteral("NX0042.CAL"), readFile(calibrationFile));
    scripted.answerWhen(stillBusy, ButtonYes);
    const int sleepsBefore = nereon.sleeps();
    sim.clearRecord();
    bool taken = false;
    when([&] { return progressWindow().result() == IProgress::Finished && device->busy; },
        [&] {
            taken = true;
            desktop().close();
        });
    scripted.answerText(QStringLiteral("NX0042.CAL"));
    device->runMenuCommand(device->baseCommand(idLoadCalibrationFromInstrument));
    ASSERT_TRUE(taken);
    ASSERT_TRUE(waitUntil([] { return applicationClosing.load(); }, 20000));
    EXPECT_TRUE(sim.waitFor([&] { return nereon.sleeps() == sleepsBefore + 1; }, std::chrono::seconds(5)))
        << "the Sleep arrived whole: " << sim.received().toStdString();
    const QByteArray heard = sim.received();
    EXPECT_EQ(heard.mid(heard.indexOf("Sleep\r")), QByteArray("Sleep\r"));
    // A download that ended whole is no cancelled one: the calibration is kept.
    EXPECT_EQ(scripted.shown(QStringLiteral("cancelled")), QStringList());
    EXPECT_EQ(readFile(QDir(getDataDir()).filePath(QStringLiteral("Nereon/Calibration/NX0042.CAL"))),
        readFile(calibrationFile));
}

// Once a road that lets the instruments go has begun, a Reconnect over several
// instruments opens no further port: on a road then cancelled (Open
// Configuration whose file dialog is cancelled) the instrument it had not
// reached yet stays closed, never woken, never shown connected.
TEST_F(WaitsOnTheRoad, AReconnectOverASelectionOpensNothingOnceARoadHasBegun)
{
    TNereon* first = startConnected();
    ASSERT_NE(first, nullptr);
    OtherInstrument otherInstrument;
    TNereon* second = nullptr;
    ASSERT_NO_FATAL_FAILURE(connectOtherThenDisconnectBoth(first, otherInstrument, 1500, second));
    const int wakeUps = sim.wakeUpsReceived() + otherInstrument.line.wakeUpsReceived();
    scripted.answerWhen(stillBusy, ButtonYes);

    bool taken = false;
    when([&] { return first->awaitedId != 0 || second->awaitedId != 0; },
        [&] {
            taken = true;
            scripted.answerOpen({}); // the file dialog cancelled, and no new file either
            desktop().Desktop_OpenConfiguration->trigger();
        });
    desktop().Desktop_SelectAllDevices->trigger();
    desktop().Desktop_Reconnect->trigger();
    ASSERT_TRUE(taken);
    waitUntil([] { return false; }, 2000); // the other instrument would be woken by now
    EXPECT_EQ(sim.wakeUpsReceived() + otherInstrument.line.wakeUpsReceived(), wakeUps + 1)
        << "only the instrument the Reconnect had reached was woken";
    EXPECT_FALSE(first->isConnected() && second->isConnected());
    const TNereon* untouched = first->isConnected() || first->getPort()->isOpen() ? second : first;
    EXPECT_FALSE(untouched->getPort()->isOpen()) << untouched->getName().toStdString() << " stays closed";
    EXPECT_FALSE(untouched->isConnected());
    EXPECT_EQ(desktop().config()->fileName(), desktopFile) << "the road was cancelled";
}

// A Reconnect over two instruments, cut by Open Configuration's question
// while it connects the second (waiting for its wake-up, in the pause before
// its identification, or waiting for its ID), then the file dialog
// cancelled: the first, reached before, stays connected and identified; the
// second is let go as a Disconnect lets it go (put to sleep again, its port
// closed, its icon showing it closed), never left shown connected without
// having been identified. The next Reconnect brings it up whole.
enum class CutAt { WakeUp, IdentifyPause, Identify };

class ReconnectCutByARoad : public RoadFixture, public ::testing::WithParamInterface<CutAt> {
protected:
    struct Instrument {
        TNereon* device;
        InstrumentSimulator* line;
        int wakeUpsBefore = 0;
        bool heardId() const { return line->received().contains("ID\r"); }
        // Woken and identified by the Reconnect, which waits for nothing of it now.
        bool done() const { return heardId() && device->awaitedId == 0; }
        bool at(CutAt moment) const
        {
            const bool woken = line->wakeUpsReceived() > wakeUpsBefore;
            switch (moment) {
            case CutAt::WakeUp:
                return woken && device->awaitedId != 0 && !heardId();
            case CutAt::IdentifyPause:
                return woken && device->awaitedId == 0 && !heardId();
            case CutAt::Identify:
                return device->awaitedId == nxIdentifyCommandId;
            }
            return false;
        }
        // Either whole or let go: never open without its identification.
        void expectWholeOrClosed() const
        {
            const std::string name = device->getName().toStdString();
            if (device->isConnected()) {
                EXPECT_TRUE(heardId()) << name << " is shown connected: it was identified";
                EXPECT_EQ(device->getListItem()->subItem(0), QStringLiteral("OPEN")) << name;
            } else {
                EXPECT_FALSE(device->getPort()->isOpen()) << name << " is disconnected: its port is closed";
                EXPECT_EQ(device->getListItem()->subItem(0), QStringLiteral("closed")) << name;
            }
        }
    };
};

TEST_P(ReconnectCutByARoad, LeavesEachInstrumentWholeOrClosed)
{
    const CutAt moment = GetParam();
    TNereon* first = startConnected();
    ASSERT_NE(first, nullptr);
    OtherInstrument otherInstrument;
    TNereon* second = nullptr;
    // Each answer comes late enough for the question to come in between,
    // and within the wake-up's time-out, so that the first wake-up wakes.
    ASSERT_NO_FATAL_FAILURE(connectOtherThenDisconnectBoth(first, otherInstrument, 200, second));
    sim.clearRecord();
    otherInstrument.line.clearRecord();
    Instrument a{first, &sim, sim.wakeUpsReceived()};
    Instrument b{second, &otherInstrument.line, otherInstrument.line.wakeUpsReceived()};
    scripted.answerWhen(stillBusy, ButtonYes);
    const std::size_t fileDialogs = scripted.fileRequests().size();

    // Cut while the Reconnect connects the instrument it reaches second.
    Instrument* cut = nullptr;
    when([&] { return (a.done() && b.at(moment)) || (b.done() && a.at(moment)); },
        [&] {
            cut = a.done() ? &b : &a;
            scripted.answerOpen({}); // the file dialog cancelled
            desktop().Desktop_OpenConfiguration->trigger();
        });
    desktop().Desktop_SelectAllDevices->trigger();
    desktop().Desktop_Reconnect->trigger();
    ASSERT_NE(cut, nullptr) << "the question came while the second instrument connected";
    ASSERT_TRUE(waitUntil([&] { return scripted.fileRequests().size() > fileDialogs; }, 10000))
        << "the road went on to its file dialog";
    waitUntil([] { return false; }, 1500); // any step of a connect left over would come by now
    EXPECT_EQ(desktop().config()->fileName(), desktopFile) << "the road was cancelled";
    Instrument& reached = cut == &a ? b : a;
    EXPECT_TRUE(reached.device->isConnected() && reached.heardId())
        << "the instrument reached first is whole";
    a.expectWholeOrClosed();
    b.expectWholeOrClosed();
    EXPECT_FALSE(cut->device->isConnected()) << "the connect cut by the road ended disconnected";
    const QByteArray heard = cut->line->received();
    EXPECT_TRUE(heard.endsWith("Sleep\r"))
        << "the woken instrument was put to sleep again: " << heard.toStdString();
    EXPECT_EQ(scripted.shown(QStringLiteral("Connect Anyway")), QStringList());

    // The next Reconnect is whole: the instrument let go is woken and identified.
    sim.setReplyDelay(0);
    otherInstrument.line.setReplyDelay(0);
    cut->line->clearRecord();
    desktop().Desktop_SelectAllDevices->trigger();
    desktop().Desktop_Reconnect->trigger();
    EXPECT_TRUE(cut->device->isConnected());
    EXPECT_TRUE(cut->heardId()) << cut->line->received().toStdString();
    EXPECT_EQ(cut->device->getListItem()->subItem(0), QStringLiteral("OPEN"));
    EXPECT_TRUE(reached.device->isConnected());
    EXPECT_EQ(scripted.shown(QStringLiteral("Connect Anyway")), QStringList());
}

std::string cutName(const ::testing::TestParamInfo<CutAt>& info)
{
    static const char* const names[] = {"InItsWakeUp", "BeforeItsIdentification", "InItsIdentification"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Moments, ReconnectCutByARoad,
    ::testing::Values(CutAt::WakeUp, CutAt::IdentifyPause, CutAt::Identify), cutName);

// An Exit asked while another road waits for the instruments' waits to
// unwind (another desktop file, queued behind a firmware upgrade that must
// end) is not dropped: once the upgrade has ended, the other file opens, and
// then the program closes.
TEST_F(WaitsOnTheRoad, AnExitAskedWhileAnotherRoadWaitsFollowsIt)
{
    prepareUpgrade();
    ASSERT_TRUE(writeFile(otherDesktop(), "[Lumora]\r\nsaveConfig=1\r\n"));
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    scripted.answerWhen(stillBusy, ButtonYes);
    scripted.answerWhen(QStringLiteral("Unsaved data"), ButtonNo);
    bool taken = false;
    when([&] { return !device->workThatMustEnd().isEmpty() && sim.received().count("Lo ;B3\r") >= 2; },
        [&] {
            taken = true;
            scripted.answerOpen({otherDesktop()});
            desktop().Desktop_OpenConfiguration->trigger();
            desktop().close(); // while the other file waits for the upgrade
        });
    scripted.answerOpen({firmware()});
    device->runMenuCommand(device->baseCommand(idUpgradeFirmware));
    ASSERT_TRUE(taken);
    ASSERT_TRUE(waitUntil([] { return applicationClosing.load(); }, 20000)) << "the Exit followed";
    EXPECT_EQ(desktop().config()->fileName(), otherDesktop()) << "the other file opened first";
    EXPECT_EQ(sim.flashImage(), firmwareImage);
    EXPECT_FALSE(sim.flashUnlocked());
}

std::vector<Row> rows()
{
    std::vector<Row> all;
    for (Work work : {Work::Continuous, Work::SilentCommand, Work::SetupRead, Work::Reconnect,
             Work::CalibrationDownload, Work::GetFile, Work::SendFile, Work::ReceiveFromTheMenu,
             Work::ScriptSend, Work::FirmwareUpgrade, Work::LongBreak})
        for (Road road : {Road::Exit, Road::OpenConfiguration})
            all.push_back({work, road});
    for (Work work : {Work::Continuous, Work::SetupRead, Work::Reconnect, Work::CalibrationDownload,
             Work::ReceiveFromTheMenu, Work::ScriptSend, Work::FirmwareUpgrade})
        all.push_back({work, Road::Delete});
    return all;
}

INSTANTIATE_TEST_SUITE_P(EveryWait, WaitsOnTheRoad, ::testing::ValuesIn(rows()), rowName);

} // namespace
