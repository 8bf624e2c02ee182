// The whole program on a user's road, against the simulated instrument on a
// pseudo-terminal: the forms the entry point makes, driven through their
// actions and dialogs as a user would, checked for what a user would check.
#include "RoadFixture.h"
#include "support/SimulatorLine.h"

#include "desktop/ui/ConfirmExistingForm.h"
#include "devices/ui/LumExplorer.h"
#include "nereon/NereonSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <csignal>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

const QString smallCal = QStringLiteral(LUMORA_SOURCE_DIR "/tests/nereon/data/small.cal");

// Connect through the dialog, acquire continuously, change the processing
// meanwhile (the question it raises stays open a while, as a user reads
// it), stop and save from the graph.
TEST_F(RoadFixture, ProcessingChangedDuringAcquisitionThenStopAndSave)
{
    startProgram();
    scripted.answerOpen({smallCal}); // the calibration the program asks for at the first connect
    connectThroughTheDialog();
    TNereon* device = instrument();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->isConnected());

    // After four frames the processing goes to level 0 (counts), for new
    // records only; the user takes 1.5 s over the question it raises.
    nereon.setFrameInterval(20);
    int acksWhenAsked = -1;
    int acksWhenAnswered = -1;
    scripted.whileOpen = [&](const QString& text) {
        if (!text.contains(QStringLiteral("has changed in format")) || acksWhenAsked >= 0)
            return;
        acksWhenAsked = nereon.acks();
        waitUntil([] { return false; }, 1500);
        // However slowly the frames come, the user answers once every
        // channel has changed and its frame has been answered.
        waitUntil([&] { return everyChannelChanged() && nereon.acks() > acksWhenAsked; });
        acksWhenAnswered = nereon.acks();
    };
    int acksAtChange = 0;
    when([&] { return nereon.acks() >= 4; },
        [&] {
            acksAtChange = nereon.acks();
            changeLevel(0);
            // Stop once eight frames of the new format have come, or the run has stalled for 10 s.
            QElapsedTimer clock;
            clock.start();
            when([&, clock] { return nereon.acks() >= acksAtChange + 8 || clock.elapsed() > 10000; },
                [&] { desktop().Desktop_StopCollect->trigger(); });
        });
    desktop().Desktop_AcquireContinuous->trigger();
    ASSERT_TRUE(waitUntil([&] { return !device->busy; }, 15000)) << "Stop ended the acquisition";

    // One question for the change, saying what happens to the earlier
    // records: they stay (in the live file), so nothing is discarded.
    const QStringList asked = scripted.shown(QStringLiteral("has changed in format"));
    ASSERT_FALSE(asked.isEmpty()) << "the change of format was asked about";
    EXPECT_EQ(asked.size(), 1) << "one question per change, not one per channel";
    EXPECT_FALSE(asked.front().contains(QStringLiteral("discarded"))) << qPrintable(asked.front());
    // The instrument was served while the question was open: frames went on
    // being acknowledged, and no late answer reached it as a command.
    EXPECT_GT(acksWhenAnswered, acksWhenAsked) << "no frame was acknowledged while the question was open";
    EXPECT_EQ(nereon.naks(), 0);
    for (const QString& line : sim.commandLines())
        EXPECT_FALSE(line.startsWith(QLatin1Char('Y'))) << "a late acknowledgement was taken for a command";
    EXPECT_GE(nereon.acks(), acksAtChange + 8);

    // Save from the graph: every frame the instrument sent is in the saved
    // files, in both formats, and nothing is left unsaved or in Temp.
    QAction* save = graphAction(QStringLiteral("Graph_SaveData"));
    ASSERT_NE(save, nullptr);
    scripted.answerSave(dataFile(QStringLiteral("Cast1.DAT")));
    save->trigger();
    EXPECT_EQ(
        dataLines(dataFile(QStringLiteral("Cast1A.DAT"))) + dataLines(dataFile(QStringLiteral("Cast1B.DAT"))),
        nereon.framesSent());
    EXPECT_EQ(readFile(dataFile(QStringLiteral("Cast1A.DAT"))).count("Process=0"), 1);
    EXPECT_EQ(readFile(dataFile(QStringLiteral("Cast1A.DAT"))).count("Process=4"), 1);
    EXPECT_FALSE(dataCollection->hasUnsavedData());
    EXPECT_EQ(tempFiles(), QStringList());
}

// Stop while a frame is still arriving, twice, then quit: the acquisition
// after the first Stop and the Sleep at the end reach the instrument whole,
// with nothing of an answer to the stopped frame before them.
TEST_F(RoadFixture, StopMidFrameThenAcquireAgainAndQuitPutsTheInstrumentToSleep)
{
    startProgram();
    scripted.answerOpen({smallCal});
    connectThroughTheDialog();
    TNereon* device = instrument();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->isConnected());
    nereon.setPace(9600); // the instrument's line: a frame takes 150 ms
    nereon.setPromptPause(80);
    device->acquisitionSettings->logParamsSampleCount = 1000;
    sim.clearRecord();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        QObject watch;
        const int acks = nereon.acks();
        // The frame is in and checked; its "?" is still on the way.
        whenever([&] { return nereon.acks() >= acks + 2 && device->crcMode; },
            [&] { desktop().Desktop_StopCollect->trigger(); }, &watch);
        clickIcon(*device);
        desktop().Desktop_AcquireOnce->trigger();
        const QString line = sim.commandLines().value(round - 1);
        ASSERT_TRUE(line.startsWith(QStringLiteral("Acquire s 1000,"))) << line.toStdString();
        ASSERT_TRUE(waitUntil([&] { return nereon.stops() == round && !device->busy; }, 10000));
    }
    scripted.answerWhen(QStringLiteral("Unsaved data is being deleted"), ButtonYes);
    scripted.answerWhen(QStringLiteral("There is existing unsaved data"), ButtonYes);
    scripted.answerSave(dataFile(QStringLiteral("Cast4.DAT")));
    desktop().close();
    EXPECT_TRUE(applicationClosing);
    EXPECT_TRUE(sim.waitFor([&] { return sim.commandLines().size() >= 3; }, 2s));
    const QStringList lines = sim.commandLines();
    EXPECT_EQ(lines.join('|').toStdString(),
        (QStringList{lines.front(), lines.front(), QStringLiteral("Sleep")}).join('|').toStdString());
    // The line is recorded as it arrives, the sleep once it is served.
    EXPECT_TRUE(sim.waitFor([&] { return nereon.sleeps() == 1; }, 2s)) << "the instrument sleeps";
}

// The processing level changes three times during one acquisition, and the
// question each change raises is answered Yes (saved as a new file), No, and
// Yes with the save dialog cancelled. Every record ends in the file the set
// went on in, each format under its own header, the file saved before the
// changes keeps no record of a later format, and nothing stays in Temp.
TEST_F(RoadFixture, FormatChangesAnsweredYesNoAndCancelDuringOneAcquisition)
{
    startProgram();
    scripted.answerOpen({smallCal});
    connectThroughTheDialog();
    TNereon* device = instrument();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->isConnected());
    nereon.setFrameInterval(20);
    const auto asked = [this] { return scripted.shown(QStringLiteral("has changed in format")).size(); };
    // The user reads each question until every channel has changed (however
    // slowly the frames come), then answers it.
    int answered = 0;
    int acksThen = 0; // when the last question was answered, or the records so far were saved
    scripted.whileOpen = [&](const QString& text) {
        if (!text.contains(QStringLiteral("has changed in format")))
            return;
        EXPECT_TRUE(waitUntil([this] { return everyChannelChanged(); }))
            << "every channel changed while the question was open";
        ++answered;
        acksThen = nereon.acks();
    };
    // Each step waits for four more frames after the one before was answered.
    struct Step {
        int level;
        int answer;
        QString saveAs; // empty: the save dialog is cancelled
    };
    const std::vector<Step> steps = {{0, ButtonYes, dataFile(QStringLiteral("Cast4.DAT"))},
        {5, ButtonNo, QString()}, {2, ButtonYes, QString()}};
    QElapsedTimer clock;
    clock.start();
    std::function<void(qsizetype)> next = [&](qsizetype step) {
        when(
            [&, step] {
                return (answered >= step && nereon.acks() >= acksThen + 4) || clock.elapsed() > 30000;
            },
            [&, step] {
                if (step == qsizetype(steps.size()) || clock.elapsed() > 30000) {
                    desktop().Desktop_StopCollect->trigger();
                    return;
                }
                next(step + 1);
                const Step& now = steps[size_t(step)];
                scripted.answer(now.answer);
                if (!now.saveAs.isEmpty())
                    scripted.answerSave(now.saveAs);
                changeLevel(now.level);
            });
    };
    // The records so far are saved first, from the graph, while the acquisition runs.
    when([&] { return nereon.acks() >= 4; },
        [&] {
            scripted.answerSave(dataFile(QStringLiteral("Cast3.DAT")));
            graphAction(QStringLiteral("Graph_SaveData"))->trigger();
            acksThen = nereon.acks();
            next(0);
        });
    desktop().Desktop_AcquireContinuous->trigger();
    ASSERT_TRUE(waitUntil([&] { return !device->busy; }, 40000)) << "Stop ended the acquisition";
    waitUntil([] { return false; }, 300);
    EXPECT_LT(clock.elapsed(), 30000) << "the steps did not all come";
    EXPECT_EQ(asked(), qsizetype(steps.size()));

    // The levels of a file's header blocks, in order.
    const auto blocks = [](const QString& path) {
        QList<int> levels;
        for (const QByteArray& line : readFile(path).split('\r'))
            if (line.startsWith("Process="))
                levels << line.mid(8).toInt();
        return levels;
    };
    for (const QString& channel : {QStringLiteral("A"), QStringLiteral("B")}) {
        SCOPED_TRACE(channel.toStdString());
        // Saved before the changes: the first level only, never a later one.
        EXPECT_EQ(
            blocks(dataFile(QStringLiteral("Cast3") + channel + QStringLiteral(".DAT"))), QList<int>{4});
        // Saved at the first change, the set went on there: the earlier
        // records, then each later format under its own header.
        EXPECT_EQ(blocks(dataFile(QStringLiteral("Cast4") + channel + QStringLiteral(".DAT"))),
            (QList<int>{4, 0, 5, 2}));
    }
    EXPECT_EQ(
        dataLines(dataFile(QStringLiteral("Cast4A.DAT"))) + dataLines(dataFile(QStringLiteral("Cast4B.DAT"))),
        nereon.framesSent());
    EXPECT_EQ(tempFiles().filter(QStringLiteral(".DAT")), QStringList());
}

// Acquire once, Disconnect, the tool bar's Reconnect, acquire again, the
// Connect dialog on the open instrument, acquire again, and quit with the
// records unsaved.
TEST_F(RoadFixture, ReconnectAcquiresAgainAndQuittingOffersTheUnsavedRecords)
{
    startProgram();
    scripted.answerOpen({smallCal});
    connectThroughTheDialog();
    TNereon* device = instrument();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->isConnected());
    EXPECT_EQ(sim.commandLines().count(QStringLiteral("ID")), 1);
    clickIcon(*device);
    EXPECT_TRUE(acquireOnce(*device));
    ASSERT_EQ(recordsStored(), 2) << "one record per channel of the calibration";

    // Disconnect, then Reconnect: identified again as the dialog does, and
    // the next acquisition stores its records.
    clickIcon(*device);
    desktop().Desktop_Disconnect->trigger();
    EXPECT_FALSE(device->isConnected());
    EXPECT_TRUE(sim.waitFor([&] { return sim.received().endsWith("Sleep\r"); }, 2s));
    sim.clearRecord();
    clickIcon(*device);
    watchTerminal(*device);
    desktop().Desktop_Reconnect->trigger();
    ASSERT_TRUE(device->isConnected());
    EXPECT_EQ(sim.commandLines().count(QStringLiteral("ID")), 1) << "Reconnect identifies the instrument";
    EXPECT_EQ(device->serial.toStdString(), "NX0042");
    ASSERT_TRUE(promptShown()) << "the identity ends at the instrument's prompt";
    clickIcon(*device);
    EXPECT_TRUE(acquireOnce(*device)) << "the acquisition after Reconnect ended";
    EXPECT_EQ(recordsStored(), 4) << "records after Reconnect";

    // The Connect dialog on the open, idle instrument, then acquire.
    bool clicked = false;
    when([] { return Form_Connect && Form_Connect->isVisible(); },
        [&clicked] {
            clicked = true;
            Form_Connect->Button_ConnectClick();
            if (Form_Connect->isVisible())
                Form_Connect->Button_CloseClick();
        });
    clickIcon(*device);
    desktop().Desktop_Connect->trigger();
    EXPECT_TRUE(clicked);
    ASSERT_TRUE(device->isConnected());
    const int before = recordsStored();
    clickIcon(*device);
    EXPECT_TRUE(acquireOnce(*device)) << "the acquisition after Connect on an open port ended";
    EXPECT_EQ(recordsStored(), before + 2) << "records after Connect on the open port";

    // Quit with the records unsaved: the program asks, and Yes saves them all.
    scripted.answerWhen(QStringLiteral("An instrument is still busy"), ButtonYes); // only if a run hung
    scripted.answerWhen(QStringLiteral("Unsaved data is being deleted"), ButtonYes);
    scripted.answerWhen(QStringLiteral("There is existing unsaved data"), ButtonYes);
    scripted.answerSave(dataFile(QStringLiteral("Cast2.DAT")));
    const int unsaved = recordsStored();
    desktop().close();
    EXPECT_TRUE(applicationClosing);
    EXPECT_FALSE(scripted.shown(QStringLiteral("Unsaved data is being deleted")).isEmpty()
        && scripted.shown(QStringLiteral("There is existing unsaved data")).isEmpty())
        << "quitting with unsaved records asks first";
    EXPECT_EQ(
        dataLines(dataFile(QStringLiteral("Cast2A.DAT"))) + dataLines(dataFile(QStringLiteral("Cast2B.DAT"))),
        unsaved);
    // Nothing the user did not choose to keep stays in Temp; the desktop
    // file keeps the instrument for the next start.
    EXPECT_EQ(tempFiles(), QStringList());
    EXPECT_TRUE(readFile(desktopFile).contains("[NX0042]"));
}

// Continuous acquisition, then the instrument goes away from its side of the
// line (its simulator program is killed: the hang-up of an unplugged
// adapter): the acquisition ends with one message and the instrument is idle
// with Connect and Reconnect offered. Then a fresh instrument on the port, the
// tool bar's Reconnect, acquire again, and save: every record on disk.
TEST_F(RoadFixture, UnpluggedDuringAcquisitionThenReconnectToAFreshInstrument)
{
    QTemporaryDir files;
    SimulatorOptions options;
    options.frameIntervalMs = 20;
    auto unplugged = std::make_unique<SimulatorLine>(LineEnd::KilledProcess, options, files.path());
    ASSERT_TRUE(unplugged->isOpen());
    ComPortTable::setDevicePath(comNumber, unplugged->portPath());
    startProgram();
    scripted.answerOpen({smallCal});
    connectThroughTheDialog();
    TNereon* device = instrument();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->isConnected());

    clickIcon(*device);
    const size_t shownBefore = scripted.messages().size();
    when([&] { return recordsStored() >= 6; }, [&] { unplugged->pull(); });
    // Stop, should the hang-up not end the run.
    QElapsedTimer clock;
    clock.start();
    when([clock] { return clock.elapsed() > 20000; }, [this] { desktop().Desktop_StopCollect->trigger(); });
    desktop().Desktop_AcquireContinuous->trigger();
    ASSERT_TRUE(waitUntil([&] { return !device->busy; }, 15000)) << "the hang-up ended the acquisition";
    EXPECT_LT(clock.elapsed(), 20000) << "only Stop ended the acquisition";
    EXPECT_FALSE(device->isConnected());
    const int beforeUnplug = recordsStored();
    EXPECT_GE(beforeUnplug, 6);
    delay(300);
    QStringList shown;
    for (size_t i = shownBefore; i < scripted.messages().size(); ++i)
        shown << scripted.messages()[i].text;
    EXPECT_EQ(shown.size(), 1) << "one message for the hang-up: " << qPrintable(shown.join(" | "));
    EXPECT_EQ(
        scripted.shown(QStringLiteral("Error: The port Com9 closed. Continuous acquisition")).size(), 1);
    clickIcon(*device);
    EXPECT_TRUE(desktop().Desktop_Connect->isEnabled());
    EXPECT_TRUE(desktop().Desktop_Reconnect->isEnabled());

    // The instrument is back (a fresh one on the same port): Reconnect, acquire.
    unplugged.reset();
    ComPortTable::setDevicePath(comNumber, sim.portPath());
    watchTerminal(*device);
    desktop().Desktop_Reconnect->trigger();
    ASSERT_TRUE(device->isConnected()) << "Reconnect after the hang-up";
    EXPECT_EQ(sim.commandLines().count(QStringLiteral("ID")), 1) << "Reconnect identifies the instrument";
    ASSERT_TRUE(promptShown()) << "the identity ends at the instrument's prompt";
    clickIcon(*device);
    EXPECT_TRUE(acquireOnce(*device));
    EXPECT_EQ(recordsStored(), beforeUnplug + 2) << "records after Reconnect";

    // Save from the graph: every record, before and after the hang-up.
    QAction* save = graphAction(QStringLiteral("Graph_SaveData"));
    ASSERT_NE(save, nullptr);
    scripted.answerSave(dataFile(QStringLiteral("Cast3.DAT")));
    save->trigger();
    EXPECT_EQ(
        dataLines(dataFile(QStringLiteral("Cast3A.DAT"))) + dataLines(dataFile(QStringLiteral("Cast3B.DAT"))),
        recordsStored());
    EXPECT_FALSE(dataCollection->hasUnsavedData());
}

} // namespace

namespace {

// A download from the explorer, and the tool bar's Disconnect while it runs:
// either the instrument counts as busy (Disconnect refused, the file comes
// whole) or the transfer ends at once with a message and no file passed off
// as complete. Removing the instrument afterwards and quitting stay sound.
TEST_F(RoadFixture, DisconnectDuringADownload)
{
    startProgram();
    scripted.answerOpen({smallCal});
    connectThroughTheDialog();
    TNereon* device = instrument();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->isConnected());

    const QByteArray contents = patternBytes(128 * 150);
    nereon.putFile(QStringLiteral("CAST01.BIN"), contents);
    nereon.setBlockInterval(40); // about 6 s for the whole file
    TLumExplorerForm* explorer = openExplorer(*device, QStringLiteral("CAST01.BIN"));
    ASSERT_NE(explorer, nullptr);
    clickFile(*explorer, QStringLiteral("CAST01.BIN"));
    ASSERT_EQ(explorer->selectedNames(), QStringList(QStringLiteral("CAST01.BIN")));

    TempFolder downloads;
    const QString target = downloads.filePath(QStringLiteral("CAST01.BIN"));
    scripted.answerFolder(downloads.path());
    bool disconnectOffered = false;
    QElapsedTimer sinceDisconnect;
    std::size_t messagesBefore = 0;
    when([&] { return nereon.ymodemBlocksSent() >= 10; },
        [&] {
            clickIcon(*device);
            disconnectOffered = desktop().Desktop_Disconnect->isEnabled();
            sinceDisconnect.start();
            messagesBefore = scripted.messages().size();
            desktop().Desktop_Disconnect->trigger();
        });
    // Should the transfer never end, the user quits: that ends every wait.
    bool gaveUp = false;
    when([&] { return sinceDisconnect.isValid() && sinceDisconnect.elapsed() > 15000; },
        [&] {
            gaveUp = true;
            applicationClosing = true;
        });
    explorer->Explorer_GetFile->trigger();
    ASSERT_TRUE(sinceDisconnect.isValid())
        << "the download ran long enough to press Disconnect; blocks sent: " << nereon.ymodemBlocksSent()
        << ", last message: "
        << (scripted.messages().empty() ? std::string() : scripted.messages().back().text.toStdString());
    EXPECT_FALSE(gaveUp) << "the download never ended after Disconnect";
    const bool wholeFile = readFile(target) == contents;
    if (disconnectOffered && !device->isConnected()) {
        // The transfer was ended: the user hears of it, and no partial file
        // stands under the instrument's name.
        EXPECT_FALSE(wholeFile && nereon.ymodemBlocksSent() < 150);
        EXPECT_FALSE(QFileInfo::exists(target) && !wholeFile)
            << "a partial download left under the file's name: " << readFile(target).size() << " bytes";
        EXPECT_GT(scripted.messages().size(), messagesBefore) << "the ended transfer was reported";
    } else {
        // Disconnect refused while the transfer ran: the file came whole.
        EXPECT_TRUE(device->isConnected());
        EXPECT_TRUE(wholeFile);
    }
    applicationClosing = false;
    // Nothing was acquired on this connection: there is no raw capture to save.
    EXPECT_TRUE(scripted.shown(QStringLiteral("Raw data has been captured")).isEmpty());

    // The instrument can be removed and the program quit without harm.
    clickIcon(*device);
    device->disconnect();
    desktop().LumIconViewSelectItem();
    desktop().Desktop_DeleteLumIcon->trigger();
    EXPECT_EQ(instrument(), nullptr);
    scripted.answerWhen(QStringLiteral("An instrument is still busy"), ButtonYes);
    desktop().close();
    EXPECT_TRUE(applicationClosing);
}

} // namespace

namespace {

const char* const childVariable = "LUMORA_ROAD_CHILD";

// Run as a separate process by the test below, on the same data folder and
// settings: a new desktop file saved with the instrument in it, then
// continuous acquisition until the process is killed.
TEST_F(RoadFixture, ChildAcquiresUntilKilled)
{
    if (!qEnvironmentVariableIsSet(childVariable))
        GTEST_SKIP() << "runs only as the crash test's child";
    ComPortTable::setDevicePath(comNumber, QString()); // Com9 as Config/ComPorts.ini maps it
    startProgram();
    scripted.answerSave(QString::fromLocal8Bit(qgetenv(childVariable)));
    desktop().Desktop_SaveConfigurationAs->trigger();
    scripted.answerOpen({smallCal});
    connectThroughTheDialog();
    TNereon* device = instrument();
    ASSERT_NE(device, nullptr);
    desktop().Desktop_SaveConfiguration->trigger();
    clickIcon(*device);
    desktop().Desktop_AcquireContinuous->trigger();
    ADD_FAILURE() << "the acquisition ended before the kill";
}

// kill -9 of the program in the middle of an acquisition, then a start that
// recovers: the same desktop file with the instrument, and every acquired
// record offered for saving, each file once, with its instrument.
TEST_F(RoadFixture, KilledMidAcquisitionThenAStartThatRecovers)
{
    ASSERT_TRUE(writeFile(ComPortTable::userFilePath(), "Com9=" + sim.portPath().toLocal8Bit() + "\n"));
    ComPortTable::setDevicePath(comNumber, QString());
    const QString cruise = QDir(getDataDir()).filePath(QStringLiteral("Config/Cruise.lum"));
    nereon.setFrameInterval(20);
    // Only what this crash leaves is to be offered (earlier tests of this
    // program share the data folder).
    for (const QString& name : tempFiles())
        QFile::remove(TDataSet::tempFolder() + name);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // the same data folder and settings
    env.insert(QString::fromLatin1(childVariable), cruise);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=RoadFixture.ChildAcquiresUntilKilled")});
    ASSERT_TRUE(child.waitForStarted());
    const bool acquiring = sim.waitFor([&] { return nereon.acks() >= 20; }, 30s);
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished());
    ASSERT_TRUE(acquiring) << "the child acquired";
    const int acked = nereon.acks();
    const int sent = nereon.framesSent();

    // The next start: the recovery form lists what the crash left.
    std::vector<TTempFileInfo> offered;
    TempFolder saved;
    when([] { return ConfirmExistingForm && ConfirmExistingForm->isVisible(); },
        [&] {
            TConfirmExistingForm& form = *ConfirmExistingForm;
            for (int row = 0; row < form.rowCount(); ++row) {
                offered.push_back(form.rowFile(row));
                form.setChoice(row, TConfirmExistingForm::choiceSave);
                scripted.answerSave(saved.filePath(form.rowFile(row).fileName));
            }
            form.Button_OKClick();
            if (form.isVisible())
                form.reject();
        });
    startProgram();
    ASSERT_FALSE(offered.empty()) << "the recovery form was shown";

    // The desktop file the crashed run used, with its instrument.
    ASSERT_NE(desktop().config(), nullptr);
    EXPECT_EQ(desktop().config()->fileName().toStdString(), cruise.toStdString());
    EXPECT_NE(instrument(), nullptr) << "the instrument's icon is back";

    // Each channel's live file once, with its instrument; nothing empty; one
    // device type for every file of the one instrument.
    QStringList names;
    for (const TTempFileInfo& file : offered) {
        names << file.fileName;
        EXPECT_EQ(file.serial.toStdString(), "NX0042") << qPrintable(file.fileName);
        EXPECT_EQ(file.deviceType.toStdString(), offered.front().deviceType.toStdString())
            << qPrintable(file.fileName);
        EXPECT_GT(QFileInfo(saved.filePath(file.fileName)).size(), 0) << qPrintable(file.fileName);
    }
    EXPECT_TRUE(names.contains(QStringLiteral("NX0042A.DAT"))) << qPrintable(names.join(' '));
    EXPECT_TRUE(names.contains(QStringLiteral("NX0042B.DAT"))) << qPrintable(names.join(' '));
    // Every acknowledged frame's record was recovered, and none twice.
    const int recovered = dataLines(saved.filePath(QStringLiteral("NX0042A.DAT")))
        + dataLines(saved.filePath(QStringLiteral("NX0042B.DAT")));
    EXPECT_GE(recovered, acked);
    EXPECT_LE(recovered, sent);
    EXPECT_EQ(tempFiles(), QStringList());
}

} // namespace
