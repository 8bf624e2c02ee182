// The whole program ending file transfers: the user's Stop ends a download
// from the instrument by the transfer's own cancel, nothing of the transfer
// follows that cancel on the line, and the next command reaches the
// instrument whole; a transfer refused on one instrument ends nothing of
// another's; a calibration's download names the file the user asked for,
// never the private folder it is received into; the progress window's Cancel
// ends a download that the modal connect dialog started.
#include "RoadFixture.h"

#include "support/PrintQString.h"

#include "base/ui/ProgressForm.h"
#include "devices/ui/ScriptEdit.h"
#include "nereon/Calibration.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <cstdlib>

using namespace lumora;
using namespace lumora::test;

namespace {

constexpr char CAN = 0x18;

// The transfer's cancel (CAN CAN) is the last of it on the line: what the
// instrument hears next, up to the Acquire that followed, is command text.
void expectTheNextAcquireWholeAfterTheCancel(const QByteArray& heard)
{
    const qsizetype cancel = heard.lastIndexOf(QByteArray(2, CAN));
    ASSERT_GE(cancel, 0) << "the transfer was cancelled by its protocol";
    const QByteArray after = heard.mid(cancel + 2);
    const qsizetype acquire = after.indexOf("Acquire");
    ASSERT_GE(acquire, 0);
    // (A prompted run's answers, 'Y' 0x01, follow the Acquire.)
    for (const char byte : after.left(acquire + 20))
        EXPECT_TRUE(byte == '\r' || (byte >= 0x20 && byte < 0x7F))
            << "byte 0x" << std::hex << int(uint8_t(byte)) << " after the cancel in: " << after.toStdString();
}

class TransferCancelRoad : public RoadFixture {
protected:
    const QString folder = QDir(getDataDir()).filePath(QStringLiteral("Nereon/Calibration"));
    const QString target = folder + QStringLiteral("/NX0042.CAL");

    // What the calibration folder holds, hidden entries included.
    QStringList calibrationFolder() const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // A file of `size` bytes that takes a while on the line: 128 bytes a block.
    void offerSlowFile(int size)
    {
        QByteArray contents(size, '\0');
        for (int i = 0; i < size; ++i)
            contents[i] = char('A' + i % 26);
        nereon.putFile(QStringLiteral("NX0042.CAL"), contents);
        nereon.setBlockInterval(5);
    }
};

TEST_F(TransferCancelRoad, StopDuringACalibrationDownloadEndsItAndTheNextAcquireArrivesWhole)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    watchTerminal(*device);
    offerSlowFile(60000);
    const QByteArray earlier = "an earlier calibration";
    QDir().mkpath(folder);
    ASSERT_TRUE(writeFile(target, earlier));

    // About 20 kB in, the user presses Stop Sampling on the desktop.
    clickIcon(*device);
    bool stopped = false;
    when([&] { return nereon.ymodemBlocksSent() >= 160; },
        [&] {
            stopped = true;
            EXPECT_TRUE(device->isTransferring());
            desktop().Desktop_StopCollect->trigger();
        });
    const std::size_t before = scripted.messages().size();
    scripted.answerText(QStringLiteral("NX0042.CAL"));
    QElapsedTimer took;
    took.start();
    device->runMenuCommand(device->baseCommand(idLoadCalibrationFromInstrument));
    ASSERT_TRUE(stopped);
    EXPECT_LT(took.elapsed(), 10000) << "the download ended at the Stop";
    EXPECT_FALSE(device->isTransferring());
    EXPECT_EQ(scripted.shownSince(before),
        QStringList(QStringLiteral("Download of ") + target + QStringLiteral(" cancelled.")));
    EXPECT_EQ(readFile(target), earlier) << "the earlier file stays";
    EXPECT_EQ(calibrationFolder(), QStringList(QStringLiteral("NX0042.CAL"))) << "no part, nothing staged";

    // The next Acquire Once reaches the instrument whole and gives its frames.
    ASSERT_TRUE(promptShown());
    const int records = recordsStored();
    clickIcon(*device);
    ASSERT_TRUE(acquireOnce(*device));
    EXPECT_TRUE(nereon.lastAcquire().startsWith("Acquire")) << nereon.lastAcquire().toStdString();
    EXPECT_GT(recordsStored(), records) << "the acquisition's frames came";

    const QByteArray heard = sim.received();
    expectTheNextAcquireWholeAfterTheCancel(heard);
    EXPECT_EQ(heard.mid(heard.lastIndexOf("YS ")).count('\x03'), 0) << "no Stop byte broke into the transfer";
}

// A receive the instrument starts from the command menu (Direct File
// Commands > YS...) is the instrument's transfer as a Get File is: while it
// runs the instrument is in use; the terminal's, the graph window's and the
// desktop's Stop end it at once by the protocol's cancel and say so; and with
// the terminal closed, the desktop's Acquire that follows reaches the
// instrument whole and gives its frames.
TEST_F(TransferCancelRoad, EveryStopEndsAReceiveFromTheMenuAndTheNextAcquireArrivesWhole)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    // (Acquired without acquireOnce's watchdog, whose late Stop would reach the receives below.)
    clickIcon(*device);
    desktop().Desktop_AcquireOnce->trigger();
    ASSERT_TRUE(waitUntil([&] { return recordsStored() > 0 && !device->busy; }, 5000))
        << "the graph window opens with the first record";
    StopSampling stopSampling;
    ASSERT_NO_FATAL_FAILURE(findStopSampling(*device, stopSampling));
    const QString bigFile = QStringLiteral("CAST02.BIN");
    nereon.putFile(bigFile, patternBytes(60000));
    nereon.setBlockInterval(5);
    const struct {
        const char* road;
        std::function<void()> stop;
    } stops[] = {
        {"the terminal's Stop Sampling", [&] { stopSampling.terminal->trigger(); }},
        {"the graph window's Stop Sampling", [&] { stopSampling.graph->trigger(); }},
        {"the desktop's Stop Sampling",
            [&] {
                clickIcon(*device);
                desktop().Desktop_StopCollect->trigger();
            }},
    };
    for (const auto& road : stops) {
        SCOPED_TRACE(road.road);
        stopSampling.terminalWindow->close(); // the user watches no terminal
        sim.clearRecord();
        const std::size_t before = scripted.messages().size();
        const int blocksBefore = nereon.ymodemBlocksSent();
        bool stopped = false;
        when([&] { return nereon.ymodemBlocksSent() >= blocksBefore + 50; },
            [&] {
                stopped = true;
                EXPECT_TRUE(device->isInUse()) << "the receive holds the instrument";
                clickIcon(*device);
                EXPECT_FALSE(desktop().Desktop_DeleteLumIcon->isEnabled());
                road.stop();
            });
        receiveFromTheMenu(bigFile, saveFolder.path());
        ASSERT_TRUE(waitUntil([&] { return stopped && !device->isTransferring() && !device->busy; }, 20000))
            << "stopped " << stopped << ", transferring " << device->isTransferring() << ", busy "
            << device->busy << ", blocks " << nereon.ymodemBlocksSent() - blocksBefore << ", told "
            << scripted.shownSince(before).join('|').toStdString() << ", heard "
            << sim.received().toStdString();
        EXPECT_EQ(scripted.shownSince(before),
            QStringList(QStringLiteral("Download of ") + saveFolder.filePath(bigFile)
                + QStringLiteral(" cancelled.")));
        EXPECT_EQ(QDir(saveFolder.path()).entryList(QDir::Files | QDir::Hidden), QStringList())
            << "no part is left";

        // The next Acquire Once reaches the instrument whole and gives its frames.
        const int records = recordsStored();
        clickIcon(*device);
        desktop().Desktop_AcquireOnce->trigger();
        EXPECT_TRUE(nereon.lastAcquire().startsWith("Acquire")) << nereon.lastAcquire().toStdString();
        EXPECT_TRUE(waitUntil([&] { return recordsStored() > records && !device->busy; }, 5000))
            << "the acquisition's frames came";
        EXPECT_EQ(scripted.shownSince(before).size(), 1)
            << scripted.shownSince(before).join('|').toStdString();

        const QByteArray heard = sim.received();
        expectTheNextAcquireWholeAfterTheCancel(heard);
        EXPECT_EQ(heard.count('\x03'), 0) << "no Stop byte broke into the transfer";
    }
}

// A receive from the menu is watched from its start: its wait begins as the
// hand-over that started it returns, before the loop that served it goes on,
// so nothing that loop serves next (a click of the user's) finds the file
// coming while the instrument is neither busy nor in use.
TEST_F(TransferCancelRoad, AReceiveFromTheMenuIsWatchedFromTheMomentItStarts)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    const QString file = QStringLiteral("CAST03.BIN");
    const QByteArray contents = patternBytes(128 * 20);
    nereon.putFile(file, contents);
    bool probed = false;
    bool watched = false;
    scripted.whileChoosingFolder = [&] {
        // Inside the hand-over that starts the receive: served next by its loop.
        QTimer::singleShot(0, [&] {
            probed = true;
            watched = device->busy && device->isInUse() && device->isTransferring();
        });
    };
    receiveFromTheMenu(file, saveFolder.path());
    EXPECT_TRUE(waitUntil([&] { return probed && !device->isTransferring() && !device->busy; }, 20000));
    scripted.whileChoosingFolder = nullptr;
    EXPECT_TRUE(watched) << "the receive was watched before anything else was served";
    EXPECT_EQ(readFile(saveFolder.filePath(file)), contents);
}

// A script saved to the instrument and a file sent to it are typed into the
// instrument's capture line by line: every Stop (the script editor's Stop
// Script, the desktop's Stop Sampling, the progress window's Cancel) ends the
// capture after the last whole line, never types the Stop's byte into it, and
// says how far the send came; a send cut short never counts as sent (Save and
// Run runs nothing). The next command arrives whole.
TEST_F(TransferCancelRoad, EveryStopEndsAScriptOrAFileSentAfterItsLastWholeLine)
{
    TNereon* device = nullptr;
    TLumExplorerForm* explorer = startWithExplorer(device);
    ASSERT_NE(explorer, nullptr);
    TScriptEditForm* editor = openScriptEditor(device);
    editor->setText(QStringLiteral("Ver\n").repeated(200));
    const QString upload = saveFolder.filePath(QStringLiteral("UPLOAD.CMD"));
    ASSERT_TRUE(writeFile(upload, QByteArray("Ver\r\n").repeated(200)));

    enum class Send { Script, ScriptAndRun, File };
    const std::function<void()> editorStop = [&] { editor->Script_Stop->trigger(); };
    const std::function<void()> desktopStop = [&] {
        clickIcon(*device);
        desktop().Desktop_StopCollect->trigger();
    };
    const std::function<void()> cancel
        = [] { QTest::mouseClick(ProgressForm->Button_Cancel, Qt::LeftButton); };
    const struct {
        const char* road;
        Send send;
        std::function<void()> stop;
        const char* told;
    } rows[] = {
        {"the editor's Stop Script during Save to Device", Send::Script, editorStop, "The script LONG.CMD"},
        {"the desktop's Stop Sampling during Save and Run", Send::ScriptAndRun, desktopStop,
            "The script LONG.CMD"},
        {"the progress window's Cancel during Save to Device", Send::Script, cancel, "The script LONG.CMD"},
        {"the desktop's Stop Sampling during Send File", Send::File, desktopStop, "The file "},
        {"the progress window's Cancel during Send File", Send::File, cancel, "The file "},
    };
    sim.setReplyDelay(50);
    scripted.answerWhen(QStringLiteral("Overwrite file"), ButtonYes); // what an earlier row left there
    for (const auto& row : rows) {
        SCOPED_TRACE(row.road);
        sim.clearRecord();
        watchTerminal(*device);
        const std::size_t before = scripted.messages().size();
        bool stopped = false;
        when([&] { return device->busy && sim.received().count("Ver\r") >= 10; },
            [&] {
                stopped = true;
                row.stop();
            });
        if (row.send == Send::File) {
            scripted.answerOpen({upload});
            explorer->Explorer_SendFile->trigger();
        } else {
            scripted.answerText(QStringLiteral("LONG.CMD"));
            (row.send == Send::Script ? editor->Script_SaveToDevice : editor->Script_SaveRun)->trigger();
        }
        ASSERT_TRUE(waitUntil([&] { return stopped && !device->busy && !device->isTransferring(); }, 20000))
            << stopped << device->busy << device->isTransferring()
            << scripted.shownSince(before).join('|').toStdString();
        // Told once, with how many lines went; as many as the instrument took.
        QStringList told = scripted.shownSince(before);
        told.removeAll(QStringLiteral("Overwrite file UPLOAD.CMD?"));
        ASSERT_EQ(told.size(), 1) << told.join('|').toStdString();
        EXPECT_TRUE(told.first().startsWith(QString::fromLatin1(row.told))) << told.first().toStdString();
        EXPECT_TRUE(told.first().contains(QStringLiteral("was not sent whole")))
            << told.first().toStdString();
        const QByteArray heard = sim.received();
        const int linesSent = int(heard.count("Ver\r"));
        EXPECT_TRUE(told.first().contains(QString::number(linesSent) + QStringLiteral(" ")))
            << told.first().toStdString() << " for " << linesSent << " lines sent";
        // The capture ended right after the last whole line; no Stop byte went into it.
        EXPECT_TRUE(
            sim.waitFor([&] { return sim.received().endsWith("Ver\r\x1A"); }, std::chrono::seconds(2)))
            << sim.received().right(40).toStdString();
        EXPECT_EQ(heard.count('\x03'), 0);
        if (row.send != Send::File) {
            EXPECT_EQ(heard.count("LONG.CMD\r"), 1) << "a script cut short is not run";
        }

        // The next command arrives whole, once the instrument has answered the end of its capture.
        ASSERT_TRUE(promptShown());
        const int records = recordsStored();
        clickIcon(*device);
        desktop().Desktop_AcquireOnce->trigger();
        EXPECT_TRUE(nereon.lastAcquire().startsWith("Acquire")) << nereon.lastAcquire().toStdString();
        EXPECT_TRUE(waitUntil([&] { return recordsStored() > records; }, 5000))
            << "the acquisition's frames came";
        ASSERT_TRUE(promptShown());
    }
}

// A firmware upgrade writing the flash is not cut by a Stop: the user is told
// so, and the upgrade runs to its end with the flash locked again.
TEST_F(TransferCancelRoad, AStopDuringAFirmwareUpgradesFlashWriteIsToldAndTheUpgradeEnds)
{
    TempFolder appDir;
    QDir(appDir.path()).mkpath(QStringLiteral("Devices/TT8"));
    QDir(appDir.path()).mkpath(QStringLiteral("Devices/Nereon"));
    const QByteArray flashKey = "S00F00004B45592E52485800000000C5\r\nS9030000FC\r\n";
    const QByteArray firmware = "S00F00004E5842494F532E41485800B3\r\n"
        + QByteArray("S1130000285F245F2212226A000424290008237C2A\r\n").repeated(40) + "S9030000FC\r\n";
    ASSERT_TRUE(writeFile(appDir.filePath(QStringLiteral("Devices/TT8/FlashKey.RHX")), flashKey));
    const QString firmwareFile = appDir.filePath(QStringLiteral("Devices/Nereon/NXBIOS.AHX"));
    ASSERT_TRUE(writeFile(firmwareFile, firmware));
    setenv("LUMORA_APP_DIR", appDir.path().toLocal8Bit().constData(), 1);
    const auto restore = qScopeGuard([] { unsetenv("LUMORA_APP_DIR"); });
    sim.setFlashKeyImage(flashKey);
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);

    bool stopped = false;
    qsizetype heardAtStop = 0;
    when([&] { return sim.received().count("Lo ;B3\r") >= 2 && !device->workThatMustEnd().isEmpty(); },
        [&] {
            stopped = true;
            heardAtStop = sim.received().size();
            clickIcon(*device);
            desktop().Desktop_StopCollect->trigger();
        });
    const std::size_t before = scripted.messages().size();
    scripted.answerOpen({firmwareFile});
    device->runMenuCommand(device->baseCommand(idUpgradeFirmware));
    ASSERT_TRUE(stopped);
    QStringList told = scripted.shownSince(before);
    // (The simulated controller's reset answers nothing the family waits for.)
    told.removeAll(QStringLiteral("Firmware upgrade warning: these steps failed:\rtt8CmdReset"));
    ASSERT_EQ(told.size(), 1) << told.join('|').toStdString();
    EXPECT_TRUE(told.first().startsWith(QStringLiteral("NX0042 is upgrading its firmware")))
        << told.first().toStdString();
    EXPECT_EQ(sim.flashImage(), firmware);
    EXPECT_FALSE(sim.flashUnlocked());
    EXPECT_EQ(sim.received().mid(heardAtStop).count('\x03'), 0) << "no Stop byte reached the monitor";
}

// A command of the program's own that the instrument refuses is told,
// whether or not a terminal shows the instrument's answers.
TEST_F(TransferCancelRoad, ACommandTheInstrumentRefusesIsToldWithNoTerminalOpen)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    if (auto* terminal = dynamic_cast<QWidget*>(device->getItemWindow()->getForm()))
        terminal->close();
    // A stray byte on the line ahead of the Acquire garbles it.
    device->getPort()->write("\x15", 1);
    clickIcon(*device);
    const std::size_t before = scripted.messages().size();
    desktop().Desktop_AcquireOnce->trigger();
    ASSERT_TRUE(waitUntil([&] { return !device->busy && scripted.messages().size() > before; }, 10000));
    // Named by the line the program wrote, which the instrument echoed before refusing it.
    const QByteArray heard = sim.received();
    const qsizetype acquire = heard.lastIndexOf("Acquire ");
    ASSERT_GE(acquire, 0);
    const QByteArray line = heard.mid(acquire, heard.indexOf('\r', acquire) - acquire);
    EXPECT_EQ(scripted.shownSince(before),
        QStringList(QStringLiteral("Error: NX0042 did not take the command \"") + QString::fromLatin1(line)
            + QStringLiteral("\": it answered \"Unknown command\".")));

    // A line the user types is the terminal's to show.
    const std::size_t typed = scripted.messages().size();
    device->getPort()->write("Acquire\x15 s\r", 12);
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(scripted.shownSince(typed), QStringList());
}

TEST_F(TransferCancelRoad, ATransferRefusedDuringOneInstrumentsDisconnectLeavesAnothersDownloadWhole)
{
    TNereon* first = nullptr;
    TLumExplorerForm* explorer = startWithExplorer(first);
    ASSERT_NE(explorer, nullptr);

    OtherInstrument otherInstrument;
    NereonSimulator& other = otherInstrument.nereon;
    TNereon* second = connectOther(first);
    ASSERT_NE(second, nullptr);

    // The second instrument's calibration comes slowly enough for the first's
    // Disconnect to run meanwhile.
    const QByteArray calibration = readFile(calibrationFile).replace("NX0042", "NX0043");
    ASSERT_FALSE(calibration.isEmpty());
    other.putFile(QStringLiteral("NX0043.CAL"), calibration);
    other.setBlockInterval(100);
    const QString sent = saveFolder.filePath(QStringLiteral("SENT.TXT"));
    ASSERT_TRUE(writeFile(sent, "a file for the first instrument\r\n"));

    // Part-way, the user disconnects the first instrument, and while that
    // Disconnect is under way sends it a file from its explorer.
    bool refused = false;
    when([&] { return other.ymodemBlocksSent() >= 3; },
        [&] {
            when([&] { return first->isDisconnecting(); },
                [&] {
                    scripted.answerOpen({sent});
                    explorer->Explorer_SendFileExecute();
                    refused = true;
                });
            iconCollection->setAllSelected(false);
            clickIcon(*first);
            desktop().Desktop_Disconnect->trigger();
        });
    const std::size_t before = scripted.messages().size();
    scripted.answerText(QStringLiteral("NX0043.CAL"));
    second->runMenuCommand(second->baseCommand(idLoadCalibrationFromInstrument));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(first->isConnected());
    EXPECT_EQ(readFile(folder + QStringLiteral("/NX0043.CAL")), calibration) << "the download came whole";
    EXPECT_EQ(calibrationAssociations().getCalFile(QStringLiteral("Nereon"), QStringLiteral("NX0043")),
        folder + QStringLiteral("/NX0043.CAL"));
    EXPECT_EQ(scripted.shownSince(before), QStringList(stillDisconnecting))
        << "the refusal is told once, and nothing else";
    EXPECT_FALSE(sim.received().contains("Capture")) << "the refused file never went";
}

// The user sees the calibration arrive under the name asked for: the progress
// window and the box that ends a download the user cancelled, or one the
// instrument stopped sending, name the calibration file, and the next receive
// is named by its own file again.
TEST_F(TransferCancelRoad, ACalibrationDownloadNamesTheFileAskedForNeverItsPrivateFolder)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    offerSlowFile(30000);
    enum class End { Cancel, Stalled };
    const struct {
        const char* what;
        End end;
        QString told;
    } rows[] = {
        {"the user's Cancel", End::Cancel,
            QStringLiteral("Download of ") + target + QStringLiteral(" cancelled.")},
        {"the instrument stopped sending", End::Stalled,
            QStringLiteral("Download of ") + target
                + QStringLiteral(" failed: the instrument stopped sending.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QString caption;
        QString message;
        bool ended = false;
        const int blocks = nereon.ymodemBlocksSent();
        const QStringList folderBefore = calibrationFolder();
        if (row.end == End::Stalled)
            nereon.stallYModemAfter(20);
        when([&] { return nereon.ymodemBlocksSent() >= blocks + 20; },
            [&] {
                caption = ProgressForm->windowTitle();
                message = ProgressForm->Label1->text();
                ended = true;
                if (row.end == End::Cancel)
                    ProgressForm->Button_Cancel->click();
            });
        const std::size_t before = scripted.messages().size();
        scripted.answerText(QStringLiteral("NX0042.CAL"));
        device->runMenuCommand(device->baseCommand(idLoadCalibrationFromInstrument));
        nereon.stallYModemAfter(0);
        ASSERT_TRUE(ended);
        EXPECT_EQ(caption, QStringLiteral("Receive File from Instrument"));
        EXPECT_EQ(message, target);
        const QStringList told = scripted.shownSince(before);
        EXPECT_TRUE(told.contains(row.told)) << qPrintable(told.join(QStringLiteral(" | ")));
        for (const QString& text : told)
            EXPECT_FALSE(text.contains(QStringLiteral(".download-"))) << qPrintable(text);
        EXPECT_EQ(calibrationFolder(), folderBefore) << "no part, nothing staged";
        EXPECT_EQ(device->xyModem->shownName(), QString()) << "the next receive names its own file";
    }
}

// The connect dialog runs modally while it loads the instrument's
// calibration: the progress window comes above it, within the user's reach,
// and its Cancel ends the download there. The next transfer, with no dialog
// running, leaves the other windows usable.
TEST_F(TransferCancelRoad, CancelEndsACalibrationDownloadTheConnectDialogStarted)
{
    startProgram();
    offerSlowFile(60000);
    const QStringList folderBefore = calibrationFolder();
    bool clicked = false;
    QWidget* modalAtClick = nullptr;
    bool dialogRunning = false;
    int blocksAtClick = 0;
    when([&] { return nereon.ymodemBlocksSent() >= 40 && ProgressForm->isVisible(); },
        [&] {
            dialogRunning = Form_Connect && Form_Connect->isVisible();
            // A window other than the active modal one is blocked: a user's
            // click would not reach it (a simulated one would).
            modalAtClick = QApplication::activeModalWidget();
            blocksAtClick = nereon.ymodemBlocksSent();
            QTest::mouseClick(ProgressForm->Button_Cancel, Qt::LeftButton);
            clicked = true;
        });
    connectThroughTheDialog(true);
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(dialogRunning) << "the connect dialog ran meanwhile";
    EXPECT_EQ(modalAtClick, ProgressForm) << "the progress window was not blocked by the dialog";
    EXPECT_LT(nereon.ymodemBlocksSent(), blocksAtClick + 40) << "the download ended at the click";
    const QByteArray heard = sim.received();
    ASSERT_GE(heard.lastIndexOf("YS "), 0);
    EXPECT_TRUE(heard.mid(heard.lastIndexOf("YS ")).contains(QByteArray(2, CAN)))
        << "the instrument's send was cancelled by its protocol";
    EXPECT_EQ(calibrationFolder(), folderBefore) << "no part, nothing staged";
    EXPECT_EQ(scripted.shown(QStringLiteral("cancelled")),
        QStringList(QStringLiteral("Download of ") + target + QStringLiteral(" cancelled.")));

    // A download by the menu, with no dialog running, keeps the window modeless.
    TNereon* device = instrument();
    ASSERT_TRUE(device && device->isConnected());
    nereon.setBlockInterval(0);
    Qt::WindowModality shownAs = Qt::ApplicationModal;
    bool shown = false;
    when([&] { return ProgressForm->isVisible(); },
        [&] {
            shown = true;
            shownAs = ProgressForm->windowModality();
        });
    scripted.answerText(QStringLiteral("NX0042.CAL"));
    device->runMenuCommand(device->baseCommand(idLoadCalibrationFromInstrument));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shownAs, Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
