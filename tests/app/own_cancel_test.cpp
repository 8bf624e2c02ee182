// The whole program with two instruments, one of them upgrading its firmware:
// a Stop or a progress window's Cancel ends only the transfer it was given
// for, the firmware goes to the flash memory whole, nothing asked of an
// instrument meanwhile runs inside the upgrade, and the next transfer of the
// instrument whose download was ended starts afresh.
#include "RoadFixture.h"

#include "support/PrintQString.h"

#include "base/ui/ProgressForm.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <cstdlib>

using namespace lumora;
using namespace lumora::test;

namespace {

const QString firmwareCaption = QStringLiteral("Writing NXBIOS.AHX to Flash Memory");
const QString receiveCaption = QStringLiteral("Receive File from Instrument");
// (The simulated controller's reset answers nothing the family waits for.)
const QString resetUnanswered = QStringLiteral("Firmware upgrade warning: these steps failed:\rtt8CmdReset");

bool windowShows(const QString& caption)
{
    return ProgressForm && ProgressForm->isVisible() && ProgressForm->windowTitle() == caption;
}

} // namespace

class OwnCancelRoad : public RoadFixture {
protected:
    void SetUp() override
    {
        RoadFixture::SetUp();
        QDir(appDir.path()).mkpath(QStringLiteral("Devices/TT8"));
        QDir(appDir.path()).mkpath(QStringLiteral("Devices/Nereon"));
        // About 17 kB of S-records, as a real firmware file holds.
        firmware = "S00F00004E5842494F532E41485800B3\r\n"
            + QByteArray("S1130000285F245F2212226A000424290008237C2A\r\n").repeated(400) + "S9030000FC\r\n";
        ASSERT_TRUE(writeFile(appDir.filePath(QStringLiteral("Devices/TT8/FlashKey.RHX")), flashKey));
        firmwareFile = appDir.filePath(QStringLiteral("Devices/Nereon/NXBIOS.AHX"));
        ASSERT_TRUE(writeFile(firmwareFile, firmware));
        setenv("LUMORA_APP_DIR", appDir.path().toLocal8Bit().constData(), 1);
        sim.setFlashKeyImage(flashKey);
    }

    void TearDown() override
    {
        RoadFixture::TearDown();
        unsetenv("LUMORA_APP_DIR");
    }

    // Runs `action` at the first event served once `condition` holds: every
    // pump of events of a raw stream, between two of its pieces, checks it.
    void atOnceWhen(const std::function<bool()>& condition, const std::function<void()>& action)
    {
        whenever(condition, action, timers_.get(), 0);
    }

    // The user upgrades the first instrument's firmware, choosing the file.
    void upgradeFirmware(TNereon& device)
    {
        scripted.answerOpen({firmwareFile});
        device.runMenuCommand(device.baseCommand(idUpgradeFirmware));
    }

    // The upgrade wrote the firmware whole and locked the flash again.
    void expectTheFirmwareWhole() const
    {
        EXPECT_TRUE(sim.receivedAt(57600).contains(firmware)) << "the firmware streamed whole";
        EXPECT_EQ(sim.flashImage().size(), firmware.size());
        EXPECT_TRUE(sim.flashImage() == firmware) << "the flash holds the whole firmware";
        EXPECT_FALSE(sim.flashUnlocked());
    }

    const QString calibrationFolder = QDir(getDataDir()).filePath(QStringLiteral("Nereon/Calibration"));
    const QByteArray flashKey = "S00F00004B45592E52485800000000C5\r\nS9030000FC\r\n";
    QByteArray firmware;
    QString firmwareFile;
    TempFolder appDir;
};

// NX0043's calibration download runs while NX0042 upgrades its firmware: the
// desktop's Stop with NX0043 selected while the firmware streams, or the
// progress window's Cancel while it shows NX0043's download, ends that
// download alone; the flash write goes on whole. NX0043's next download then
// comes whole.
TEST_F(OwnCancelRoad, AStopOrCancelOfOneInstrumentsDownloadLeavesAnothersFlashWriteWhole)
{
    OtherInstrument otherInstrument;
    NereonSimulator& other = otherInstrument.nereon;
    TNereon* first = nullptr;
    TNereon* second = nullptr;
    ASSERT_NO_FATAL_FAILURE(startBothConnected(first, second));
    const QString target = calibrationFolder + QStringLiteral("/NX0043.CAL");

    enum class End { Stop, Cancel };
    const struct {
        const char* what;
        End end;
    } rows[] = {{"the desktop's Stop while the firmware streams", End::Stop},
        {"the progress window's Cancel between the streams", End::Cancel}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QByteArray slow(240000, '\0'); // long enough to outlast the upgrade on a loaded machine
        for (int i = 0; i < slow.size(); ++i)
            slow[i] = char('A' + i % 26);
        other.putFile(QStringLiteral("NX0043.CAL"), slow);
        other.setBlockInterval(10);
        sim.clearRecord();
        const int blocks = other.ymodemBlocksSent();

        bool upgraded = false;
        bool ended = false;
        // A few blocks in, the user starts the upgrade of the first instrument.
        when([&] { return other.ymodemBlocksSent() >= blocks + 3; },
            [&] {
                if (row.end == End::Stop) {
                    atOnceWhen(
                        [&] {
                            return windowShows(firmwareCaption) && ProgressForm->ProgressBar1->value() > 0;
                        },
                        [&] {
                            EXPECT_TRUE(second->isTransferring());
                            iconCollection->setAllSelected(false);
                            clickIcon(*second);
                            desktop().Desktop_StopCollect->trigger();
                            ended = true;
                        });
                } else {
                    // The flash-key program has gone; the window shows the download again.
                    when(
                        [&] {
                            return !first->workThatMustEnd().isEmpty()
                                && sim.receivedAt(57600).size() >= flashKey.size()
                                && windowShows(receiveCaption);
                        },
                        [&] {
                            EXPECT_EQ(ProgressForm->Label1->text(), target);
                            ProgressForm->Button_Cancel->click();
                            ended = true;
                        });
                }
                upgradeFirmware(*first);
                upgraded = true;
            });
        const std::size_t before = scripted.messages().size();
        scripted.answerText(QStringLiteral("NX0043.CAL"));
        second->runMenuCommand(second->baseCommand(idLoadCalibrationFromInstrument));
        ASSERT_TRUE(upgraded);
        EXPECT_TRUE(ended) << "the user ended the download during the upgrade";
        expectTheFirmwareWhole();
        QStringList told = scripted.shownSince(before);
        told.removeAll(resetUnanswered);
        EXPECT_EQ(told, QStringList(QStringLiteral("Download of ") + target + QStringLiteral(" cancelled.")));
        EXPECT_FALSE(first->isTransferring());
        EXPECT_FALSE(second->isTransferring());
        EXPECT_FALSE(readFile(target).startsWith("ABCDEFGHIJ")) << "no part of the cancelled download stays";
    }

    // The next download of the instrument whose download was ended is not
    // born cancelled: it comes whole.
    const QByteArray calibration = readFile(calibrationFile).replace("NX0042", "NX0043");
    ASSERT_FALSE(calibration.isEmpty());
    other.putFile(QStringLiteral("NX0043.CAL"), calibration);
    other.setBlockInterval(0);
    const std::size_t before = scripted.messages().size();
    scripted.answerText(QStringLiteral("NX0043.CAL"));
    second->runMenuCommand(second->baseCommand(idLoadCalibrationFromInstrument));
    EXPECT_EQ(scripted.shownSince(before), QStringList());
    EXPECT_EQ(readFile(target), calibration) << "the download came whole";
    EXPECT_EQ(
        calibrationAssociations().getCalFile(QStringLiteral("Nereon"), QStringLiteral("NX0043")), target);
}

// While NX0042 writes its flash, a command asked of NX0043 does not run
// inside the upgrade (where it would hold the flash write still for as long
// as it lasted): it is refused with the reason, nothing reaches NX0043, and
// once the upgrade has ended the same command runs.
TEST_F(OwnCancelRoad, ACommandForAnotherInstrumentDuringAFlashWriteIsRefusedAndRunsAfterIt)
{
    OtherInstrument otherInstrument;
    TNereon* first = nullptr;
    TNereon* second = nullptr;
    ASSERT_NO_FATAL_FAILURE(startBothConnected(first, second));

    bool asked = false;
    QByteArray heardDuringTheUpgrade;
    atOnceWhen([&] { return windowShows(firmwareCaption) && ProgressForm->ProgressBar1->value() > 0; },
        [&] {
            asked = true;
            iconCollection->setAllSelected(false);
            clickIcon(*second);
            desktop().Desktop_AcquireOnce->trigger();
            heardDuringTheUpgrade = otherInstrument.line.received();
        });
    const std::size_t before = scripted.messages().size();
    const QByteArray heardBefore = otherInstrument.line.received();
    upgradeFirmware(*first);
    ASSERT_TRUE(asked);
    expectTheFirmwareWhole();
    QStringList told = scripted.shownSince(before);
    told.removeAll(resetUnanswered);
    ASSERT_EQ(told.size(), 1) << told.join('|').toStdString();
    EXPECT_TRUE(told.first().startsWith(QStringLiteral("NX0042 is upgrading its firmware")))
        << told.first().toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("ask again"))) << told.first().toStdString();
    EXPECT_EQ(heardDuringTheUpgrade, heardBefore) << "nothing reached NX0043 during the upgrade";
    EXPECT_FALSE(otherInstrument.line.received().mid(heardBefore.size()).contains("Acquire"));

    // Asked again once the upgrade has ended, the command runs.
    const int records = recordsStored();
    clickIcon(*second);
    ASSERT_TRUE(acquireOnce(*second));
    EXPECT_TRUE(otherInstrument.nereon.lastAcquire().startsWith("Acquire"))
        << otherInstrument.nereon.lastAcquire().toStdString();
    EXPECT_GT(recordsStored(), records) << "the acquisition's frames came";
}
