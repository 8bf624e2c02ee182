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
#include "nereon/Calibration.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace lumora;
using namespace lumora::test;

namespace {

constexpr char CAN = 0x18;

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

    // The transfer's cancel is the last of it on the line.
    const QByteArray heard = sim.received();
    const qsizetype cancel = heard.lastIndexOf(QByteArray(2, CAN));
    ASSERT_GE(cancel, 0) << "the transfer was cancelled by its protocol";
    const QByteArray after = heard.mid(cancel + 2);
    const qsizetype acquire = after.indexOf("Acquire");
    ASSERT_GE(acquire, 0);
    // (A prompted run's answers, 'Y' 0x01, follow the Acquire.)
    for (const char byte : after.left(acquire + 20))
        EXPECT_TRUE(byte == '\r' || (byte >= 0x20 && byte < 0x7F))
            << "byte 0x" << std::hex << int(uint8_t(byte)) << " after the cancel in: " << after.toStdString();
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
    clickIcon(*device);
    ASSERT_TRUE(acquireOnce(*device)) << "the graph window opens with the first record";
    auto* terminal = dynamic_cast<QWidget*>(device->getItemWindow()->getForm());
    ASSERT_NE(terminal, nullptr);
    QAction* terminalStop = actionOf(terminal, QStringLiteral("Stop Sampling"));
    QAction* graphStop = graphAction(QStringLiteral("Graph_StopCollect"));
    ASSERT_TRUE(terminalStop && graphStop);
    const QString bigFile = QStringLiteral("CAST02.BIN");
    nereon.putFile(bigFile, patternBytes(60000));
    nereon.setBlockInterval(5);
    const struct {
        const char* road;
        std::function<void()> stop;
    } stops[] = {
        {"the terminal's Stop Sampling", [&] { terminalStop->trigger(); }},
        {"the graph window's Stop Sampling", [&] { graphStop->trigger(); }},
        {"the desktop's Stop Sampling",
            [&] {
                clickIcon(*device);
                desktop().Desktop_StopCollect->trigger();
            }},
    };
    for (const auto& road : stops) {
        SCOPED_TRACE(road.road);
        terminal->close(); // the user watches no terminal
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
        ASSERT_TRUE(waitUntil([&] { return stopped && !device->isTransferring() && !device->busy; }, 20000));
        EXPECT_EQ(scripted.shownSince(before),
            QStringList(QStringLiteral("Download of ") + saveFolder.filePath(bigFile)
                + QStringLiteral(" cancelled.")));
        EXPECT_EQ(QDir(saveFolder.path()).entryList(QDir::Files | QDir::Hidden), QStringList())
            << "no part is left";

        // The next Acquire Once reaches the instrument whole and gives its frames.
        const int records = recordsStored();
        clickIcon(*device);
        ASSERT_TRUE(acquireOnce(*device));
        EXPECT_TRUE(nereon.lastAcquire().startsWith("Acquire")) << nereon.lastAcquire().toStdString();
        EXPECT_GT(recordsStored(), records) << "the acquisition's frames came";
        EXPECT_EQ(scripted.shownSince(before).size(), 1)
            << scripted.shownSince(before).join('|').toStdString();

        const QByteArray heard = sim.received();
        const qsizetype cancel = heard.lastIndexOf(QByteArray(2, CAN));
        ASSERT_GE(cancel, 0) << "the receive was cancelled by its protocol";
        const QByteArray after = heard.mid(cancel + 2);
        const qsizetype acquire = after.indexOf("Acquire");
        ASSERT_GE(acquire, 0);
        for (const char byte : after.left(acquire + 20))
            EXPECT_TRUE(byte == '\r' || (byte >= 0x20 && byte < 0x7F))
                << "byte 0x" << std::hex << int(uint8_t(byte))
                << " after the cancel in: " << after.toStdString();
        EXPECT_EQ(heard.count('\x03'), 0) << "no Stop byte broke into the transfer";
    }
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
    ASSERT_TRUE(waitUntil([&] { return !device->busy && scripted.messages().size() > before; }, 10000))
        << sim.received().toStdString() << "|" << scripted.shownSince(0).join('|').toStdString();
    EXPECT_EQ(scripted.shownSince(before),
        QStringList(QStringLiteral(
            "Error: NX0042 did not take the command Acquire: it answered \"Unknown command\".")));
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
