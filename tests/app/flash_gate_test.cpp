// The whole program with two instruments while one of them writes its
// firmware to flash memory: whatever the user asks meanwhile by a road that
// does not go through the command menu (the desktop's Explorer and Setup, the
// Connect dialog, keys typed into the upgrading instrument's terminal) reaches no
// instrument. It is refused with the reason, the firmware goes to the flash
// memory whole, and once the upgrade has ended the same road works again.
#include "RoadFixture.h"
#include "UpgradeFolder.h"

#include "support/PrintQString.h"

#include "base/ui/ProgressForm.h"
#include "devices/ui/TerminalForm.h"
#include "nereon/ui/NereonSetup.h"

#include <QPlainTextEdit>
#include <QProgressBar>

#include <optional>

using namespace lumora;
using namespace lumora::test;

namespace {

const QString firmwareCaption = QStringLiteral("Writing NXBIOS.AHX to Flash Memory");
// (The simulated controller's reset answers nothing the family waits for.)
const QString resetUnanswered = QStringLiteral("Firmware upgrade warning: these steps failed:\rtt8CmdReset");
const QByteArray firmwareImage = firmwareImageOf(400);

bool firmwareStreaming()
{
    return ProgressForm && ProgressForm->isVisible() && ProgressForm->windowTitle() == firmwareCaption
        && ProgressForm->ProgressBar1->value() > 0;
}

class FlashGate : public RoadFixture {
protected:
    void SetUp() override
    {
        upgradeFolder.emplace(firmwareImage);
        ASSERT_TRUE(upgradeFolder->isWritten());
        RoadFixture::SetUp();
        sim.setFlashKeyImage(flashKeyImage);
    }

    void TearDown() override
    {
        RoadFixture::TearDown();
        upgradeFolder.reset();
    }

    // Runs `action` at the first event served once the firmware streams:
    // every pump of events of the raw stream, between two of its pieces,
    // checks it.
    void whileTheFirmwareStreams(const std::function<void()>& action)
    {
        whenever(firmwareStreaming, action, timers_.get(), 0);
    }

    // The user upgrades the instrument's firmware, choosing the file.
    void upgradeFirmware(TNereon& device)
    {
        scripted.answerOpen({upgradeFolder->firmware()});
        device.runMenuCommand(device.baseCommand(idUpgradeFirmware));
    }

    // The upgrade wrote the firmware whole and locked the flash again.
    void expectTheFirmwareWhole() const
    {
        EXPECT_TRUE(sim.flashImage() == firmwareImage)
            << "the flash holds the whole firmware; heard at 57600 baud: "
            << sim.receivedAt(57600).right(300).toStdString();
        EXPECT_FALSE(sim.flashUnlocked());
    }

    // At the load rate the instrument heard the three streams and nothing else.
    void expectOnlyTheStreams() const
    {
        EXPECT_EQ(sim.receivedAt(57600), flashKeyImage + firmwareImage + flashKeyImage);
    }

    // What the program told since `before`, the upgrade's own warning left out.
    QStringList toldSince(std::size_t before) const
    {
        QStringList told = scripted.shownSince(before);
        told.removeAll(resetUnanswered);
        return told;
    }

    // The refusal, naming the upgrading instrument: told once.
    static void expectRefusedOnce(const QStringList& told)
    {
        ASSERT_EQ(told.size(), 1) << told.join('|').toStdString();
        EXPECT_TRUE(told.first().startsWith(QStringLiteral("NX0042 is upgrading its firmware")))
            << told.first().toStdString();
        EXPECT_TRUE(told.first().endsWith(
            QStringLiteral("Nothing else is started on any instrument until it has ended: ask again then.")))
            << told.first().toStdString();
    }

    // The user types the text into the instrument's terminal window.
    static void typeInTheTerminal(TDevice& device, const QString& text)
    {
        auto* terminal = dynamic_cast<TTerminalForm*>(device.getItemWindow());
        ASSERT_NE(terminal, nullptr);
        QTest::keyClicks(terminal->textView(), text);
    }

    std::optional<UpgradeFolder> upgradeFolder;
};

// Keys typed into the upgrading instrument's terminal while its firmware
// streams: not one of them reaches its line, where the monitor would take
// them as part of the firmware. The user is told once, not for every key.
TEST_F(FlashGate, KeysTypedForTheUpgradingInstrumentStayOffItsLine)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    sim.clearRecord();
    bool typed = false;
    whileTheFirmwareStreams([&] {
        typed = true;
        typeInTheTerminal(*device, QStringLiteral("Dir"));
    });
    const std::size_t before = scripted.messages().size();
    upgradeFirmware(*device);
    ASSERT_TRUE(typed);
    expectTheFirmwareWhole();
    expectOnlyTheStreams();
    expectRefusedOnce(toldSince(before));
    EXPECT_TRUE(device->isConnected());
    EXPECT_FALSE(device->isTransferring());
}

// Roads to another instrument: nothing reaches its line while the flash
// write runs, and the same road works once it has ended.
TEST_F(FlashGate, ARoadToAnotherInstrumentDuringTheFlashWriteIsRefusedAndWorksAfterIt)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    OtherInstrument other;

    // The Connect dialog's Connect for the other instrument's port.
    {
        bool asked = false;
        whileTheFirmwareStreams([&] {
            asked = true;
            connectThroughTheDialog(false, nullptr, QStringLiteral("Com8"));
        });
        const std::size_t before = scripted.messages().size();
        upgradeFirmware(*device);
        ASSERT_TRUE(asked);
        expectTheFirmwareWhole();
        waitUntil([] { return false; }, 300); // whatever was written has arrived
        EXPECT_EQ(other.line.received(), QByteArray()) << "nothing reached the other instrument";
        expectRefusedOnce(toldSince(before));
        int devices = 0;
        for (int i = 0; i < iconCollection->count(); ++i)
            devices += dynamic_cast<TDevice*>(iconCollection->at(i)) ? 1 : 0;
        EXPECT_EQ(devices, 1) << "no device was left made for the refused Connect";
    }

    // Once the upgrade has ended, the same Connect connects.
    TNereon* second = connectOther(device);
    ASSERT_NE(second, nullptr);
    waitUntil([] { return false; }, 300); // the connect's last bytes have arrived

    // The desktop's Explorer and Setup for the connected other instrument.
    // (A setup dialog shown, against the rule, is closed as a user would.)
    whenever(
        [] { return NXSetupForm && NXSetupForm->isVisible(); }, [] { NXSetupForm->reject(); }, timers_.get());
    enum class Road { Explorer, Setup };
    const struct {
        const char* what;
        Road road;
    } rows[] = {{"the desktop's Explorer", Road::Explorer}, {"the desktop's Setup", Road::Setup}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        bool asked = false;
        const QByteArray heardBefore = other.line.received();
        whileTheFirmwareStreams([&] {
            asked = true;
            iconCollection->setAllSelected(false);
            clickIcon(*second);
            (row.road == Road::Explorer ? desktop().Desktop_LumExplorer : desktop().Desktop_Setup)->trigger();
        });
        const std::size_t before = scripted.messages().size();
        upgradeFirmware(*device);
        ASSERT_TRUE(asked);
        expectTheFirmwareWhole();
        waitUntil([] { return false; }, 300); // whatever was written has arrived
        EXPECT_EQ(other.line.received(), heardBefore) << "nothing reached the other instrument";
        expectRefusedOnce(toldSince(before));
    }
}

// The desktop's Disconnect with both instruments selected while one of them
// writes its flash: neither is let go inside the upgrade. The upgrading one
// gets no Sleep in the middle of its firmware and keeps its port; the other
// hears nothing. Each is refused with the reason.
TEST_F(FlashGate, ADisconnectDuringTheFlashWriteLetsNoInstrumentGo)
{
    OtherInstrument other;
    TNereon* device = nullptr;
    TNereon* second = nullptr;
    ASSERT_NO_FATAL_FAILURE(startBothConnected(device, second));
    waitUntil([] { return false; }, 300); // the connect's last bytes have arrived
    sim.clearRecord();
    const QByteArray heardBefore = other.line.received();
    bool asked = false;
    whileTheFirmwareStreams([&] {
        asked = true;
        iconCollection->setAllSelected(false);
        clickIcon(*device);
        clickIcon(*second, Qt::ControlModifier);
        desktop().Desktop_Disconnect->trigger();
    });
    const std::size_t before = scripted.messages().size();
    upgradeFirmware(*device);
    ASSERT_TRUE(asked);
    expectTheFirmwareWhole();
    expectOnlyTheStreams();
    EXPECT_EQ(sim.received().count("Sleep"), 0);
    waitUntil([] { return false; }, 300); // whatever was written has arrived
    EXPECT_EQ(other.line.received(), heardBefore) << "nothing reached the other instrument";
    EXPECT_TRUE(device->isConnected());
    EXPECT_TRUE(second->isConnected());
    const QStringList told = toldSince(before);
    EXPECT_FALSE(told.isEmpty());
    for (const QString& text : told)
        EXPECT_TRUE(text.startsWith(QStringLiteral("NX0042 is upgrading its firmware")))
            << text.toStdString();
}

// A send typed into the other instrument's terminal while the firmware
// streams: the keys go out (they wait for nothing), but the file the
// instrument then offers is not received inside the upgrade. The sender
// hears the protocol's cancel at once, no folder is asked for, and the user
// is told why.
TEST_F(FlashGate, AFileTheOtherInstrumentOffersDuringTheFlashWriteIsNotReceived)
{
    OtherInstrument other;
    TNereon* device = nullptr;
    TNereon* second = nullptr;
    ASSERT_NO_FATAL_FAILURE(startBothConnected(device, second));
    waitUntil([] { return false; }, 300); // the connect's last bytes have arrived
    const QString file = QStringLiteral("F50.BIN");
    other.nereon.putFile(file, patternBytes(3000));
    other.line.clearRecord();
    scripted.answerFolder(saveFolder.path());
    bool typed = false;
    whileTheFirmwareStreams([&] {
        typed = true;
        auto* terminal = dynamic_cast<TTerminalForm*>(second->getItemWindow());
        ASSERT_NE(terminal, nullptr);
        QTest::keyClicks(terminal->textView(), QStringLiteral("YS ") + file);
        QTest::keyClick(terminal->textView(), Qt::Key_Return);
    });
    const std::size_t before = scripted.messages().size();
    upgradeFirmware(*device);
    ASSERT_TRUE(typed);
    expectTheFirmwareWhole();
    expectOnlyTheStreams();
    ASSERT_TRUE(waitUntil([&] { return other.line.received().contains("\x18\x18"); }, 3000))
        << "the offer was cancelled: " << other.line.received().toStdString();
    const QByteArray heard = other.line.received();
    EXPECT_EQ(heard.mid(heard.indexOf("YS F50.BIN\r") + 11), QByteArray("\x18\x18")) << "no receive started";
    EXPECT_TRUE(scripted.folderCaptions().isEmpty()) << "no folder was asked for";
    expectRefusedOnce(toldSince(before));
    EXPECT_FALSE(second->isTransferring());
    EXPECT_EQ(QDir(saveFolder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

} // namespace
