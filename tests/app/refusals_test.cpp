// The whole program on the roads where it must refuse what the user asked
// for, and say so once: a Connect or a command while a Disconnect is still
// under way, a download into a file that cannot be made, a save or an open
// of what is no regular file, a save that wrote nothing, a calibration file
// that does not load. Each road is walked twice, as a user who tries again
// would, and what comes after works.
#include "RoadFixture.h"
#include "support/ReadFifo.h"

#include "nereon/Calibration.h"

#include <QElapsedTimer>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

// Disconnect, and at once (in its pause after "Sleep") Connect through the
// dialog, then the same with Acquire: each is refused with one message and
// nothing reaches the instrument after "Sleep". Once the Disconnect has
// ended, Reconnect connects and an acquisition stores its records.
TEST_F(RoadFixture, AConnectOrACommandDuringADisconnectIsToldOnceAndTheNextConnectWorks)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);

    for (const bool byDialog : {true, false, true}) {
        SCOPED_TRACE(byDialog ? "Connect through the dialog" : "Acquire");
        sim.clearRecord();
        const std::size_t before = scripted.messages().size();
        bool inThePause = false;
        bool clicked = false;
        when([&] { return device->isDisconnecting(); },
            [&] {
                inThePause = device->getPort()->isComOpen();
                if (byDialog) {
                    when([] { return Form_Connect && Form_Connect->isVisible(); },
                        [&] {
                            clicked = true;
                            Form_Connect->Button_ConnectClick();
                            if (Form_Connect->isVisible())
                                Form_Connect->Button_CloseClick();
                        });
                    desktop().Desktop_Connect->trigger();
                } else {
                    clicked = true;
                    desktop().Desktop_AcquireOnce->trigger();
                }
            });
        clickIcon(*device);
        desktop().Desktop_Disconnect->trigger();
        EXPECT_TRUE(inThePause);
        EXPECT_TRUE(clicked);
        EXPECT_EQ(scripted.shownSince(before), QStringList(stillDisconnecting));
        EXPECT_EQ(sim.received(), QByteArray("Sleep\r")) << "nothing after Sleep";
        EXPECT_FALSE(device->isConnected());
        EXPECT_FALSE(device->isBusy());
        EXPECT_FALSE(device->getPort()->hasThread());

        sim.clearRecord();
        watchTerminal(*device);
        clickIcon(*device);
        desktop().Desktop_Reconnect->trigger();
        ASSERT_TRUE(device->isConnected()) << "Reconnect once the Disconnect has ended";
        ASSERT_TRUE(promptShown());
        const int records = recordsStored();
        clickIcon(*device);
        EXPECT_TRUE(acquireOnce(*device));
        EXPECT_EQ(recordsStored(), records + 2);
        EXPECT_EQ(scripted.messages().size(), before + 1);
    }
}

// The Disconnect's question about the raw capture (kept in the user's
// folder by a save, with bytes since) is another of its waits: a Reconnect
// or an Acquire the user gives while it is open is refused the same way,
// and the Disconnect then ends as it began.
TEST_F(RoadFixture, AReconnectOrACommandWhileTheDisconnectAsksIsToldOnce)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    nereon.putFile(QStringLiteral("CAST01.BIN"), patternBytes(128));
    int round = 0;
    for (const bool byReconnect : {true, false}) {
        SCOPED_TRACE(byReconnect ? "Reconnect" : "Acquire");
        // Records saved, which keeps the capture beside them, then bytes
        // since: the listing the explorer asks for.
        clickIcon(*device);
        ASSERT_TRUE(acquireOnce(*device));
        const QString saved = QStringLiteral("Cast7%1").arg(round++);
        scripted.answerSave(dataFile(saved + QStringLiteral(".DAT")));
        graphAction(QStringLiteral("Graph_SaveData"))->trigger();
        ASSERT_EQ(device->getPort()->captureName(), dataFile(saved + QStringLiteral(".raw")));
        ASSERT_NE(openExplorer(*device, QStringLiteral("CAST01.BIN")), nullptr);
        ASSERT_TRUE(device->getPort()->rawCaptureNeedsSaving());
        const std::size_t before = scripted.messages().size();
        scripted.whileOpen = [&](const QString& text) {
            if (!text.startsWith(QStringLiteral("Raw data has been captured")))
                return;
            clickIcon(*device);
            if (byReconnect)
                desktop().Desktop_Reconnect->trigger();
            else
                desktop().Desktop_AcquireOnce->trigger();
        };
        sim.clearRecord();
        clickIcon(*device);
        desktop().Desktop_Disconnect->trigger();
        scripted.whileOpen = nullptr;
        EXPECT_EQ(scripted.shownSince(before),
            QStringList(
                {QStringLiteral("Raw data has been captured for NX0042. Save it?"), stillDisconnecting}));
        EXPECT_EQ(sim.received(), QByteArray("Sleep\r")) << "nothing after Sleep";
        EXPECT_FALSE(device->isConnected());
        EXPECT_FALSE(device->getPort()->hasThread());

        watchTerminal(*device);
        clickIcon(*device);
        desktop().Desktop_Reconnect->trigger();
        ASSERT_TRUE(device->isConnected());
        ASSERT_TRUE(promptShown());
    }
}

// A download from the explorer onto a file that cannot be made (one made
// read-only, a FIFO at its name): the instrument hears the cancel before any
// box opens, the box names the file and the reason, and what stood there
// stays. The next download into a folder of the user's own comes whole. A
// folder dropped on the explorer is told, as the menu tells it, and nothing
// reaches the instrument.
TEST_F(RoadFixture, ADownloadOntoAFileThatCannotBeMadeIsCancelledFirstAndTheNextComesWhole)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    const QByteArray contents = patternBytes(128 * 12);
    nereon.putFile(QStringLiteral("CAST01.BIN"), contents);
    TLumExplorerForm* explorer = openExplorer(*device, QStringLiteral("CAST01.BIN"));
    ASSERT_NE(explorer, nullptr);

    TempFolder refused;
    const QString readOnly = refused.filePath(QStringLiteral("read-only/CAST01.BIN"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(readOnly).path()));
    ASSERT_TRUE(writeFile(readOnly, "kept"));
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner));
    const QString fifoPath = refused.filePath(QStringLiteral("fifo/CAST01.BIN"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fifoPath).path()));
    const ReadFifo fifo(fifoPath);
    ASSERT_TRUE(fifo.isMade());
    scripted.answerWhen(QStringLiteral("The file "), ButtonYes); // replace what is there
    bool cancelledFirst = false;
    // While the first box about the file is open, the cancel reaches the
    // instrument (a write before the box, read on the instrument's side a
    // moment later); one sent after the box would never show here.
    scripted.whileOpen = [&](const QString& text) {
        if (text.contains(QStringLiteral("CAST01.BIN")) && !text.startsWith(QStringLiteral("The file ")))
            cancelledFirst
                = cancelledFirst || sim.waitFor([&] { return sim.received().contains("\x18\x18"); }, 2s);
    };
    for (const QString& target : {readOnly, fifoPath}) {
        SCOPED_TRACE(target.toStdString());
        sim.clearRecord();
        cancelledFirst = false;
        const std::size_t before = scripted.messages().size();
        clickFile(*explorer, QStringLiteral("CAST01.BIN"));
        scripted.answerFolder(QFileInfo(target).path());
        explorer->Explorer_GetFile->trigger();
        EXPECT_TRUE(cancelledFirst) << "CAN CAN was on the line when the box opened";
        const std::vector<ShownMessage>& shown = scripted.messages();
        const auto told = std::find_if(
            shown.begin() + static_cast<std::ptrdiff_t>(before), shown.end(), [](const ShownMessage& m) {
                return m.caption == QStringLiteral("System Error: Could Not Open File");
            });
        ASSERT_NE(told, shown.end());
        EXPECT_TRUE(told->text.contains(target)) << told->text.toStdString();
        EXPECT_TRUE(told + 1 != shown.end()
            && (told + 1)->text == QStringLiteral("File Error -- aborting file receive."));
        EXPECT_TRUE(device->isConnected());
        EXPECT_FALSE(device->isBusy());
    }
    EXPECT_EQ(readFile(readOnly), "kept");
    EXPECT_TRUE(fifo.isStillAFifo());
    EXPECT_FALSE(fifo.wasWritten());

    TempFolder downloads;
    for (int round = 0; round < 2; ++round) {
        clickFile(*explorer, QStringLiteral("CAST01.BIN"));
        scripted.answerFolder(downloads.path());
        explorer->Explorer_GetFile->trigger();
        EXPECT_EQ(readFile(downloads.filePath(QStringLiteral("CAST01.BIN"))), contents) << "round " << round;
    }

    TempFolder local;
    ASSERT_TRUE(QDir().mkpath(local.filePath(QStringLiteral("FOLDER"))));
    for (int round = 0; round < 2; ++round) {
        sim.clearRecord();
        const std::size_t before = scripted.messages().size();
        QMimeData dropped;
        dropped.setUrls({QUrl::fromLocalFile(local.filePath(QStringLiteral("FOLDER")))});
        explorer->dropData(&dropped, false);
        EXPECT_EQ(scripted.shownSince(before),
            QStringList(QStringLiteral("Error: ") + local.filePath(QStringLiteral("FOLDER"))
                + QStringLiteral(" is not a regular file.")));
        EXPECT_FALSE(sim.received().contains("Capture")) << "the instrument heard of the folder";
    }
}

// A save while acquiring, with a FIFO where one channel's file would go:
// one message names it, the other channel and the capture are saved, and the
// channel goes on in its own live file while the acquisition goes on. A save
// whose every data file is refused leaves the capture where it was; the
// next save moves it. Open File of the FIFO is told and makes no graph.
TEST_F(RoadFixture, ASaveOrAnOpenOfWhatIsNoFileIsToldAndTheCollectionGoesOn)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    const ReadFifo fifo(dataFile(QStringLiteral("Cast4B.DAT")));
    ASSERT_TRUE(fifo.isMade());
    scripted.answerWhen(QStringLiteral("Files with the base name"), ButtonYes);

    nereon.setFrameInterval(20);
    std::size_t before = 0;
    int recordsAtSave = 0;
    when([&] { return recordsStored() >= 4; },
        [&] {
            before = scripted.messages().size();
            scripted.answerSave(dataFile(QStringLiteral("Cast4.DAT")));
            graphAction(QStringLiteral("Graph_SaveData"))->trigger();
            recordsAtSave = recordsStored();
            when([&] { return recordsStored() >= recordsAtSave + 4; },
                [&] { desktop().Desktop_StopCollect->trigger(); });
        });
    QElapsedTimer clock;
    clock.start();
    when([clock] { return clock.elapsed() > 20000; }, [this] { desktop().Desktop_StopCollect->trigger(); });
    clickIcon(*device);
    desktop().Desktop_AcquireContinuous->trigger();
    ASSERT_TRUE(waitUntil([&] { return !device->busy; }, 25000));
    EXPECT_LT(clock.elapsed(), 20000) << "the acquisition went on after the save";
    EXPECT_EQ(
        scripted.shown(QStringLiteral("Error: Not a regular file\n") + dataFile(QStringLiteral("Cast4B.DAT")))
            .size(),
        1);
    EXPECT_TRUE(fifo.isStillAFifo());
    EXPECT_FALSE(fifo.wasWritten());
    EXPECT_TRUE(QFileInfo::exists(dataFile(QStringLiteral("Cast4A.DAT"))));
    EXPECT_TRUE(QFileInfo::exists(dataFile(QStringLiteral("Cast4.raw"))));
    TDataSet* channelB = nullptr;
    for (int i = 0; i < dataCollection->count(); ++i)
        if (dataCollection->at(i)->getDataFilePath().endsWith(QStringLiteral("B.DAT")))
            channelB = dataCollection->at(i);
    ASSERT_NE(channelB, nullptr);
    EXPECT_TRUE(channelB->getDataFilePath().startsWith(TDataSet::tempFolder()))
        << "B goes on in its own live file";
    EXPECT_GT(channelB->getCount(), recordsAtSave / 2);

    // Every data file refused (each made read-only), twice: the capture stays.
    for (const QString& name : {QStringLiteral("Cast5A.DAT"), QStringLiteral("Cast5B.DAT")}) {
        ASSERT_TRUE(writeFile(dataFile(name), "kept"));
        ASSERT_TRUE(QFile::setPermissions(dataFile(name), QFileDevice::ReadOwner));
    }
    const QString capture = device->getPort()->captureName();
    for (int round = 0; round < 2; ++round) {
        scripted.answerSave(dataFile(QStringLiteral("Cast5.DAT")));
        graphAction(QStringLiteral("Graph_SaveData"))->trigger();
        EXPECT_EQ(device->getPort()->captureName(), capture) << "round " << round;
        EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("Cast5.raw"))));
        EXPECT_EQ(readFile(dataFile(QStringLiteral("Cast5A.DAT"))), "kept");
    }
    EXPECT_TRUE(dataCollection->hasUnsavedData());
    scripted.answerSave(dataFile(QStringLiteral("Cast6.DAT")));
    graphAction(QStringLiteral("Graph_SaveData"))->trigger();
    EXPECT_EQ(device->getPort()->captureName(), dataFile(QStringLiteral("Cast6.raw")));
    EXPECT_FALSE(dataCollection->hasUnsavedData());

    // Open File of the FIFO, twice: told, no graph made, nothing waited on.
    const int icons = iconCollection->count();
    for (int round = 0; round < 2; ++round) {
        before = scripted.messages().size();
        scripted.answerOpen({dataFile(QStringLiteral("Cast4B.DAT"))});
        desktop().Desktop_OpenFile->trigger();
        EXPECT_EQ(scripted.shownSince(before),
            QStringList(QStringLiteral("Error: ") + dataFile(QStringLiteral("Cast4B.DAT"))
                + QStringLiteral(" is not a regular file.")));
        EXPECT_EQ(iconCollection->count(), icons);
    }
}

// Load Calibration from PC with a file that does not load (a FIFO): one
// message, and the instrument keeps the calibration it had; the next
// Reconnect loads that one without a word.
TEST_F(RoadFixture, ACalibrationFileThatDoesNotLoadKeepsTheOneTheInstrumentHad)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(calibrationAssociations().getCalFile(QStringLiteral("Nereon"), QStringLiteral("NX0042")),
        calibrationFile);

    TempFolder picked;
    const ReadFifo fifo(picked.filePath(QStringLiteral("NX0042.cal")));
    ASSERT_TRUE(fifo.isMade());
    for (int round = 0; round < 2; ++round) {
        const std::size_t before = scripted.messages().size();
        scripted.answerOpen({picked.filePath(QStringLiteral("NX0042.cal"))});
        device->runMenuCommand(device->baseCommand(idLoadCalibrationFromPc));
        const QStringList told = scripted.shownSince(before);
        EXPECT_EQ(told.size(), 1) << qPrintable(told.join(QStringLiteral(" | ")));
        EXPECT_EQ(calibrationAssociations().getCalFile(QStringLiteral("Nereon"), QStringLiteral("NX0042")),
            calibrationFile)
            << "round " << round;
    }

    const std::size_t before = scripted.messages().size();
    clickIcon(*device);
    desktop().Desktop_Disconnect->trigger();
    clickIcon(*device);
    desktop().Desktop_Reconnect->trigger();
    ASSERT_TRUE(device->isConnected());
    EXPECT_EQ(scripted.shownSince(before), QStringList());
}

// Open File of a file that holds no record (empty, or notes under a data
// file's name), twice: told once each time, and no graph comes of it. A data
// file opens into its graph afterwards.
TEST_F(RoadFixture, OpenFileOfAFileWithoutRecordsIsToldAndMakesNoGraph)
{
    startProgram();
    ASSERT_TRUE(writeFile(dataFile(QStringLiteral("Empty.DAT")), ""));
    ASSERT_TRUE(writeFile(dataFile(QStringLiteral("Notes.DAT")), "Cast 7 skipped: swell too high.\r\n"));
    const int icons = iconCollection->count();
    for (const QString& name : {QStringLiteral("Empty.DAT"), QStringLiteral("Notes.DAT")}) {
        for (int round = 0; round < 2; ++round) {
            const std::size_t before = scripted.messages().size();
            scripted.answerOpen({dataFile(name)});
            desktop().Desktop_OpenFile->trigger();
            EXPECT_EQ(scripted.shownSince(before),
                QStringList(
                    QStringLiteral("Error: ") + dataFile(name) + QStringLiteral(" holds no data records.")))
                << qPrintable(name) << " round " << round;
            EXPECT_EQ(iconCollection->count(), icons);
        }
    }

    const QString records = dataFile(QStringLiteral("Cast8A.DAT"));
    ASSERT_TRUE(writeFile(records,
        "[Header]\rDevice Type=Nereon\rSerial=NX0042\rChannel=A\rProcess=0\rWavelengths=2\r"
        "[ColumnHeadings]\rTime,Temperature,Voltage,Depth,Averaged,IntTime,Dark,Saturated,400.0,410.0\r"
        "[Data]\r45000.5,12,5,0,1,64,0,0,100,200\r45000.6,12,5,0,1,64,0,0,110,210\r"));
    scripted.answerOpen({records});
    scripted.answerOpen({calibrationFile}); // asked for with the first record
    desktop().Desktop_OpenFile->trigger();
    EXPECT_EQ(iconCollection->count(), icons + 1);
}

} // namespace
