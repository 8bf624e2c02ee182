// The whole program on the roads where an instrument offers a file the
// program did not ask for now: a "Sending:" that arrives once Exit has begun
// letting the instruments go (another instrument's firmware upgrade holds the
// Exit open), and a YS typed in the terminal. Nothing starts once the
// instruments are being let go: the offer is refused at once by its protocol,
// the instrument is back at its prompt before its Sleep, and every wait the
// Exit waits for ends. A typed YS is received as the menu's is.
#include "RoadFixture.h"
#include "UpgradeFolder.h"

#include "support/PrintQString.h"

#include "base/Progress.h"
#include "base/ui/ProgressForm.h"
#include "devices/ui/TerminalForm.h"

#include <QFileInfo>
#include <QPlainTextEdit>

#include <optional>

using namespace lumora;
using namespace lumora::test;

namespace {

const QString stillBusy = QStringLiteral("An instrument is still busy");
const QByteArray firmwareImage = firmwareImageOf(600);

class GateStart : public RoadFixture {
protected:
    // The program folder holds the flash-key program and a firmware file.
    void prepareUpgrade()
    {
        upgradeFolder.emplace(firmwareImage);
        ASSERT_TRUE(upgradeFolder->isWritten());
    }
    QString firmware() const { return upgradeFolder->firmware(); }

    // The user types the line into the instrument's terminal window and presses Return.
    static void typeInTheTerminal(TDevice& device, const QString& line)
    {
        auto* terminal = dynamic_cast<TTerminalForm*>(device.getItemWindow());
        ASSERT_NE(terminal, nullptr);
        QTest::keyClicks(terminal->textView(), line);
        QTest::keyClick(terminal->textView(), Qt::Key_Return);
    }

    // What the instrument heard ends in its Sleep, once, taken whole, with
    // the protocol's cancel before it.
    void expectCancelThenSleep(int sleepsBefore)
    {
        EXPECT_TRUE(sim.waitFor([&] { return nereon.sleeps() == sleepsBefore + 1; }, std::chrono::seconds(5)))
            << "the Sleep arrived whole, as a command line of its own: " << sim.received().toStdString();
        const QByteArray heard = sim.received();
        const qsizetype sleep = heard.indexOf("Sleep\r");
        ASSERT_NE(sleep, -1) << heard.toStdString();
        EXPECT_EQ(heard.mid(sleep), QByteArray("Sleep\r")) << "nothing after Sleep";
        EXPECT_NE(heard.left(sleep).indexOf("\x18\x18"), -1) << "the send was cancelled before the Sleep";
    }

    // The user is about to exit: Yes to the question about the busy
    // instrument, No to letting unsaved data go. What the instrument hears is
    // recorded from here; returns the Sleeps it has had so far.
    int answerTheExit()
    {
        scripted.answerWhen(stillBusy, ButtonYes);
        scripted.answerWhen(QStringLiteral("Unsaved data"), ButtonNo);
        const int sleeps = nereon.sleeps();
        sim.clearRecord();
        return sleeps;
    }

    std::optional<UpgradeFolder> upgradeFolder;
};

using OfferAfterTheGate = GateStart;

// Exit while another instrument upgrades its firmware (so the Exit waits for
// it), and only then the instrument's "Sending:": it is answered CAN CAN at
// once, no folder is asked for, no receive starts; the user's Stop on the
// instrument is not refused and finds it at its prompt; the upgrade ends, the
// program closes, and the instrument takes its Sleep whole. The send is typed
// in the terminal: the menu's YS is not started on any instrument while
// another writes its flash, and its late offer is answered at the same place
// as a typed one's.
TEST_F(OfferAfterTheGate, IsRefusedAtOnceAndTheInstrumentTakesItsSleep)
{
    prepareUpgrade();
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    OtherInstrument other;
    other.line.setFlashKeyImage(flashKeyImage);
    TNereon* upgrading = connectOther(device);
    ASSERT_NE(upgrading, nullptr);
    const QString file = QStringLiteral("F50.BIN");
    nereon.putFile(file, patternBytes(3000));
    // The instrument's answer comes late: the Exit is under way by then.
    sim.setReplyDelay(600);
    const int sleepsBefore = answerTheExit();

    bool exited = false;
    bool asked = false;
    bool stopped = false;
    bool refused = false;
    QElapsedTimer sinceExit;
    // Once the instrument has the line, the user exits.
    when([&] { return sim.received().contains(file.toLatin1() + "\r"); },
        [&] {
            exited = true;
            sinceExit.start();
            desktop().close();
        });
    // The offer has come by now; whatever the icon shows, the user stops the
    // instrument, and a transfer that runs ends.
    when([&] { return exited && sinceExit.elapsed() > 1500; },
        [&] {
            stopped = true;
            clickIcon(*device);
            desktop().Desktop_StopCollect->trigger();
            refused = device->isTransferring();
        });
    // A user left waiting pulls the instrument's cable: the only end a wait
    // nothing can end would have.
    bool pulled = false;
    when([&] { return exited && sinceExit.elapsed() > 15000 && !applicationClosing; },
        [&] {
            pulled = true;
            sim.vanish();
        });
    // While the other instrument loads its firmware, the user asks for the file.
    when(
        [&] {
            return !upgrading->workThatMustEnd().isEmpty() && other.line.received().count("Lo ;B3\r") >= 2;
        },
        [&] {
            asked = true;
            scripted.answerFolder(saveFolder.path());
            typeInTheTerminal(*device, QStringLiteral("YS ") + file);
        });
    scripted.answerOpen({firmware()});
    upgrading->runMenuCommand(upgrading->baseCommand(idUpgradeFirmware));
    ASSERT_TRUE(asked && exited) << "the user asked for the file (" << asked << ") and exited (" << exited
                                 << ") during the upgrade; told "
                                 << scripted.shownSince(0).join('|').toStdString()
                                 << ", the instrument heard " << sim.received().toStdString()
                                 << ", the upgrading one heard "
                                 << other.line.received().right(200).toStdString();
    ASSERT_TRUE(waitUntil([] { return applicationClosing.load(); }, 30000))
        << "the program closed; the instrument heard " << sim.received().toStdString();
    EXPECT_FALSE(pulled) << "the Exit ended without the cable pulled";
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(refused) << "the Stop was not refused";
    EXPECT_TRUE(scripted.folderCaptions().isEmpty()) << "no folder was asked for";
    EXPECT_EQ(other.line.flashImage(), firmwareImage) << "the upgrade ran to its end";
    EXPECT_FALSE(other.line.flashUnlocked());
    expectCancelThenSleep(sleepsBefore);
    const QByteArray heard = sim.received();
    EXPECT_EQ(heard.count("\x18\x18"), 1) << "the offer was answered once: " << heard.toStdString();
    EXPECT_FALSE(heard.contains('C')) << "no receive started: " << heard.toStdString();
    EXPECT_EQ(QDir(saveFolder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// YS typed in the terminal is received as the menu's is: the folder is asked
// for, the progress window shows the file, and the file arrives whole. A
// second one, slower, is under way when the user exits: the question is
// asked, and Yes ends the send by CAN CAN before the Sleep; no part of the
// file is left.
TEST_F(GateStart, AYSTypedInTheTerminalIsReceivedAndAnExitEndsIt)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    const QString file = QStringLiteral("F50.BIN");
    const QByteArray contents = patternBytes(3000);
    nereon.putFile(file, contents);

    scripted.answerFolder(saveFolder.path());
    QString shown;
    when([&] { return device->isTransferring() && ProgressForm && ProgressForm->isVisible(); },
        [&] { shown = ProgressForm->windowTitle() + QLatin1Char('|') + ProgressForm->Label1->text(); });
    typeInTheTerminal(*device, QStringLiteral("YS ") + file);
    ASSERT_TRUE(waitUntil([&] { return readFile(saveFolder.filePath(file)) == contents; }, 20000))
        << "the file arrived whole; asked " << scripted.folderCaptions().join('|').toStdString() << ", told "
        << scripted.shownSince(0).join('|').toStdString();
    EXPECT_EQ(scripted.folderCaptions().size(), 1) << "the folder was asked for";
    EXPECT_TRUE(shown.contains(file)) << "the progress window showed the receive: " << shown.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !device->busy && !device->isTransferring(); }, 5000));

    // The next one, slower, and an Exit during it.
    const QString big = QStringLiteral("BIG.BIN");
    nereon.putFile(big, patternBytes(60000));
    nereon.setBlockInterval(100);
    scripted.answerFolder(saveFolder.path());
    const int sleepsBefore = answerTheExit();
    bool exited = false;
    bool asked = false;
    when([&] { return nereon.ymodemBlocksSent() >= 3 && device->isTransferring(); },
        [&] {
            exited = true;
            const std::size_t before = scripted.messages().size();
            desktop().close();
            asked = !scripted.shownSince(before).filter(stillBusy).isEmpty();
        });
    const int blocksBefore = nereon.ymodemBlocksSent();
    typeInTheTerminal(*device, QStringLiteral("YS ") + big);
    ASSERT_TRUE(waitUntil([&] { return exited || nereon.ymodemBlocksSent() > blocksBefore + 100; }, 20000));
    ASSERT_TRUE(exited) << "the receive ran";
    EXPECT_TRUE(asked) << "Exit asked about the receive";
    ASSERT_TRUE(waitUntil([] { return applicationClosing.load(); }, 20000)) << "the program closed";
    expectCancelThenSleep(sleepsBefore);
    EXPECT_FALSE(QFileInfo::exists(saveFolder.filePath(big))) << "no part is left";
}

} // namespace

namespace {

// A calibration download stopped before the instrument offered its file: the
// sender hears CAN CAN once, and its offer, arriving after the Stop, starts
// nothing and asks nothing. The next send, typed in the terminal, is received
// whole: nothing of the stopped one is left in the way.
TEST_F(GateStart, AnOfferAnsweredByAnEarlierCancelStartsNothingAndTheNextSendIsReceived)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    nereon.putFile(QStringLiteral("NX0042.CAL"), readFile(calibrationFile));
    const QString file = QStringLiteral("F50.BIN");
    const QByteArray contents = patternBytes(2000);
    nereon.putFile(file, contents);
    sim.setReplyDelay(600); // the offer comes after the Stop
    sim.clearRecord();
    bool stopped = false;
    when([&] { return sim.received().contains("YS NX0042.CAL\r"); },
        [&] {
            stopped = true;
            clickIcon(*device);
            desktop().Desktop_StopCollect->trigger();
        });
    scripted.answerText(QStringLiteral("NX0042.CAL"));
    device->runMenuCommand(device->baseCommand(idLoadCalibrationFromInstrument));
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(waitUntil([&] { return !device->busy && !device->isTransferring(); }, 5000));
    waitUntil([] { return false; }, 1500); // the offer and the instrument's prompt come meanwhile
    EXPECT_TRUE(scripted.folderCaptions().isEmpty()) << "the late offer asked nothing";
    EXPECT_FALSE(device->isTransferring());
    EXPECT_EQ(sim.received().count("\x18\x18"), 1) << sim.received().toStdString();
    const QByteArray afterAsking = sim.received().mid(sim.received().indexOf("YS NX0042.CAL\r") + 14);
    EXPECT_EQ(afterAsking, QByteArray("\x18\x18")) << "no receive started";

    sim.setReplyDelay(0);
    scripted.answerFolder(saveFolder.path());
    typeInTheTerminal(*device, QStringLiteral("YS ") + file);
    EXPECT_TRUE(waitUntil([&] { return readFile(saveFolder.filePath(file)) == contents; }, 20000))
        << "the next send arrived whole; told " << scripted.shownSince(0).join('|').toStdString();
    EXPECT_EQ(scripted.folderCaptions().size(), 1);
}

} // namespace
