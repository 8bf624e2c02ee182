// The controller's firmware upgrade against the simulated TOM8 monitor: the
// whole byte sequence, rate by rate, as the instrument received it.
#include "DeviceFixture.h"
#include "support/WatchedFifo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

const QByteArray flashKeyImage = "S00F00004B45592E52485800000000C5\r\nS9030000FC\r\n";
const QByteArray firmwareImage
    = "S00F00004E5842494F532E41485800B3\r\nS1130000285F245F2212226A000424290008237C2A\r\n"
      "S9030000FC\r\n";

class FirmwareTest : public DeviceOnSimulator {
protected:
    void SetUp() override
    {
        // The program folder holds the flash-key program (its name in another case).
        QDir(appDir.path()).mkpath("Devices/TT8");
        QDir(appDir.path()).mkpath("Devices/Nereon");
        write(appDir.filePath("Devices/TT8/flashkey.rhx"), flashKeyImage);
        firmware = appDir.filePath("Devices/Nereon/NXBIOS.AHX");
        write(firmware, firmwareImage);
        setenv("LUMORA_APP_DIR", appDir.path().toLocal8Bit().constData(), 1);
        DeviceOnSimulator::SetUp();
        sim.setFlashKeyImage(flashKeyImage);
        ASSERT_TRUE(device->connect(false));
        sim.clearRecord();
    }
    void TearDown() override
    {
        DeviceOnSimulator::TearDown();
        unsetenv("LUMORA_APP_DIR");
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void upgrade() { device->executeCommand(device->baseCommand(idUpgradeFirmware)); }

    QTemporaryDir appDir;
    QString firmware;
};

// The bytes received, one entry per run at one rate.
std::vector<std::pair<int, QByteArray>> runs(const InstrumentSimulator& sim)
{
    std::vector<std::pair<int, QByteArray>> out;
    for (const auto& segment : sim.segments()) {
        if (!out.empty() && out.back().first == segment.baud)
            out.back().second += segment.bytes;
        else
            out.emplace_back(segment.baud, segment.bytes);
    }
    return out;
}

TEST_F(FirmwareTest, WholeSequenceInTheMonitorsOrder)
{
    scripted.answerOpen({firmware});
    bool busyDuringUpgrade = false;
    bool menuEnabledDuringUpgrade = true;
    TestDevice* d = device.get();
    InstrumentSimulator* s = &sim;
    whenever([s] { return s->receivedAt(57600).size() > 0; },
        [d, &busyDuringUpgrade, &menuEnabledDuringUpgrade] {
            busyDuringUpgrade = d->busy;
            menuEnabledDuringUpgrade = d->commandTable->commandsEnabled();
        });
    // The hourglass through every step and every pause between them.
    int busyLooks = 0;
    int withoutHourglass = 0;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!d->busy)
            return;
        ++busyLooks;
        withoutHourglass += TBusyCursor::isBusy() ? 0 : 1;
    });
    look.start();
    upgrade();
    look.stop();
    EXPECT_GT(busyLooks, 10);
    EXPECT_EQ(withoutHourglass, 0);
    EXPECT_FALSE(TBusyCursor::isBusy());
    // The reset is written last and not waited for.
    EXPECT_TRUE(sim.waitFor([&] { return sim.resets() == 1; }, 3000ms));

    const std::vector<std::pair<int, QByteArray>> expected = {
        {9600, "Baud 9600\rtom8\rtom8\rLo ;B3\r"},
        {57600, flashKeyImage},
        {9600, "%G\rE\rLo ;B3\r"},
        {57600, firmwareImage},
        {9600, "%Y\rLo ;B3\r"},
        {57600, flashKeyImage},
        {9600, "%G\rP\rG 0\r"},
    };
    EXPECT_EQ(runs(sim), expected);
    EXPECT_EQ(sim.flashImage(), firmwareImage);
    EXPECT_FALSE(sim.flashUnlocked());
    EXPECT_EQ(sim.resets(), 1);
    EXPECT_TRUE(scripted.messages().empty());
    EXPECT_TRUE(busyDuringUpgrade);
    EXPECT_FALSE(menuEnabledDuringUpgrade);
    EXPECT_FALSE(device->busy);
    EXPECT_EQ(port->baud(), 9600);
    EXPECT_TRUE(port->isComOpen());
    // The dialog started in the family's folder and offered firmware files.
    ASSERT_EQ(scripted.fileRequests().size(), 1u);
    EXPECT_EQ(scripted.fileRequests()[0].initialDir, appDir.filePath("Devices/Nereon"));
    EXPECT_EQ(scripted.fileRequests()[0].filters, QStringList{"Firmware files (*.ahx *.AHX)"});
}

TEST_F(FirmwareTest, NoFileChosenSendsNothing)
{
    scripted.answerOpen({});
    upgrade();
    delay(100);
    EXPECT_TRUE(sim.received().isEmpty());
    EXPECT_TRUE(scripted.messages().empty());
}

TEST_F(FirmwareTest, MissingFlashKeyIsNamed)
{
    QFile::remove(appDir.filePath("Devices/TT8/flashkey.rhx"));
    scripted.answerOpen({firmware});
    upgrade();
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_TRUE(scripted.messages()[0].text.contains("FlashKey.RHX"))
        << scripted.messages()[0].text.toStdString();
    EXPECT_TRUE(sim.received().isEmpty());
}

TEST_F(FirmwareTest, SilentBaudCommandStopsBeforeTheMonitor)
{
    scripted.answerOpen({firmware});
    sim.setSilent(true);
    upgrade();
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages()[0].text, "Firmware upgrade error: Could not change baud rate to 9600.");
    EXPECT_EQ(sim.received(), QByteArray("Baud 9600\r"));
    EXPECT_FALSE(device->busy);
}

TEST_F(FirmwareTest, FailedStepsAreListedAndTheLockStillRuns)
{
    scripted.answerOpen({firmware});
    sim.setFlashKeyImage({}); // the monitor takes the key for firmware: no key menu
    upgrade();
    ASSERT_EQ(scripted.messages().size(), 1u);
    const QString warning = scripted.messages()[0].text;
    EXPECT_TRUE(warning.startsWith("Firmware upgrade warning:")) << warning.toStdString();
    EXPECT_TRUE(warning.contains("tt8CmdGoFlashKey"));
    EXPECT_TRUE(warning.contains("tt8CmdFlashKeyLock"));
    // The lock step was sent all the same.
    EXPECT_TRUE(sim.waitFor([&] { return sim.receivedAt(9600).endsWith("%G\rP\rG 0\r"); }, 3000ms));
}

// An image that fails to read part-way (its medium gone) fails its step, and
// the list of failed steps is the one message, saying why.
TEST_F(FirmwareTest, AnImageThatFailsToReadIsOneFailedStep)
{
    QByteArray image;
    while (image.size() < 400000) // long enough to be read in many pieces
        image += "S1130000285F245F2212226A000424290008237C2A\r\n";
    write(firmware, image);
    scripted.answerOpen({firmware});
    TestDevice* d = device.get();
    const int size = static_cast<int>(image.size());
    const QString folder = appDir.path();
    // Part-way through the image (the flash key's few bytes never match).
    whenever(
        [d, size] {
            return d->transferFile >= 0 && d->transferRemaining > 10000
                && d->transferRemaining < size - 10000;
        },
        [d, folder] {
            const int gone = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
            ::dup2(gone, d->transferFile); // every read from here on fails
            ::close(gone);
        });
    upgrade();
    ASSERT_EQ(scripted.messages().size(), 1u);
    const QString warning = scripted.messages()[0].text;
    EXPECT_TRUE(warning.startsWith("Firmware upgrade warning:")) << qPrintable(warning);
    EXPECT_TRUE(
        warning.contains("Writing NXBIOS.AHX to Flash Memory (" + firmware + " could not be read: Error# "))
        << qPrintable(warning);
    EXPECT_LT(sim.flashImage().size(), image.size());
    // The lock step was sent all the same.
    EXPECT_TRUE(sim.waitFor([&] { return sim.receivedAt(9600).endsWith("%G\rP\rG 0\r"); }, 3000ms));
}

// An image that is no file by the time it is streamed (a FIFO put in its
// place) is never opened, so nothing waits for a writer: its step fails with
// the reason, and the lock step still runs.
TEST_F(FirmwareTest, AnImageThatIsNoLongerAFileIsOneFailedStep)
{
    scripted.answerOpen({firmware});
    std::unique_ptr<WatchedFifo> fifo;
    InstrumentSimulator* s = &sim;
    const QString image = firmware;
    // Once the flash key is streamed: the image was found, and is read next.
    whenever([s] { return s->receivedAt(57600).size() >= flashKeyImage.size(); },
        [&fifo, image] {
            QFile::remove(image);
            fifo = std::make_unique<WatchedFifo>(image);
        });
    upgrade();
    ASSERT_TRUE(fifo && fifo->isMade());
    EXPECT_FALSE(fifo->wasOpenedForReading());
    ASSERT_EQ(scripted.messages().size(), 1u);
    const QString warning = scripted.messages()[0].text;
    EXPECT_TRUE(warning.contains(
        "Writing NXBIOS.AHX to Flash Memory (" + firmware + " could not be read: not a regular file)"))
        << qPrintable(warning);
    EXPECT_TRUE(sim.flashImage().isEmpty());
    EXPECT_TRUE(sim.waitFor([&] { return sim.receivedAt(9600).endsWith("%G\rP\rG 0\r"); }, 3000ms));
}

TEST_F(FirmwareTest, SecondUpgradeReusesTheDialog)
{
    scripted.answerOpen({});
    upgrade();
    scripted.answerOpen({});
    upgrade();
    ASSERT_EQ(scripted.fileRequests().size(), 2u);
    EXPECT_EQ(scripted.fileRequests()[1].initialDir, scripted.fileRequests()[0].initialDir);
}

} // namespace
