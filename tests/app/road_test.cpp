// The whole program on a user's road, against the simulated instrument on a
// pseudo-terminal: the forms the entry point makes, driven through their
// actions and dialogs as a user would, checked for what a user would check.
#include "RoadFixture.h"

#include "desktop/ui/PreferencesWindow.h"
#include "devices/ui/LumExplorer.h"
#include "nereon/ui/NereonProcFrame.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QElapsedTimer>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

const QString smallCal = QStringLiteral(LUMORA_SOURCE_DIR "/tests/nereon/data/small.cal");

// Data lines of a .DAT file (a file may hold several header blocks, one per format).
int dataLines(const QString& path)
{
    int lines = 0;
    bool inData = false;
    for (const QByteArray& line : readFile(path).split('\r')) {
        const QByteArray text = line.trimmed();
        if (text.startsWith('['))
            inData = text == "[Data]";
        else if (inData && !text.isEmpty())
            ++lines;
    }
    return lines;
}

QString dataFile(const QString& name)
{
    return QDir(getDataDir()).filePath(QStringLiteral("Data/") + name);
}

QStringList tempFiles()
{
    return QDir(TDataSet::tempFolder()).entryList(QDir::Files);
}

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
        acksWhenAnswered = nereon.acks();
    };
    int acksAtChange = 0;
    when([&] { return nereon.acks() >= 4; },
        [&] {
            acksAtChange = nereon.acks();
            when([] { return PreferencesWindow->isVisible(); },
                [] {
                    TNereonProcFrame& frame = *PreferencesWindow->processingFrame();
                    frame.levelButtons->button(0)->click();
                    frame.CheckBox_Apply->setChecked(false);
                    PreferencesWindow->Button_OKClick();
                });
            desktop().Desktop_Preferences->trigger();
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
    desktop().Desktop_Reconnect->trigger();
    ASSERT_TRUE(device->isConnected());
    EXPECT_EQ(sim.commandLines().count(QStringLiteral("ID")), 1) << "Reconnect identifies the instrument";
    EXPECT_EQ(device->serial, QStringLiteral("NX0042"));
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
    clickIcon(*device);
    desktop().Desktop_LumExplorer->trigger();
    ASSERT_TRUE(waitUntil([&] { return device->explorerForm != nullptr; }, 5000)) << "the explorer opened";
    auto* explorer = dynamic_cast<TLumExplorerForm*>(device->explorerForm.get());
    ASSERT_NE(explorer, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const TExplorerEntry& entry : explorer->entries())
                if (entry.name == QStringLiteral("CAST01.BIN"))
                    return true;
            return false;
        },
        5000))
        << "the explorer lists the instrument's file";
    explorer->selectNames({QStringLiteral("CAST01.BIN")});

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
    ASSERT_TRUE(sinceDisconnect.isValid()) << "the download ran long enough to press Disconnect";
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
