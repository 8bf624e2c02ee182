// The Nereon through a connection's whole life on the simulated instrument:
// the port opened again (a second Connect, Disconnect and Reconnect) keeps
// the listener that catches the data frames; a port that closes under a
// download or an acquisition ends it at once with a message; and the PC
// follows any standard rate the instrument's "Baud" command switches to.
#include "NereonFixture.h"
#include "support/WaitUntil.h"

#include "base/Global.h"
#include "base/Progress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

// Ends a wait that the code under test would never end by itself, so a fault
// fails the test instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(std::function<void()> rescue, std::chrono::milliseconds after = 15s)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this, rescue = std::move(rescue)] {
            fired_ = true;
            rescue();
        });
        timer_.start(after);
    }
    bool fired() const { return fired_; }

private:
    QTimer timer_;
    bool fired_ = false;
};

// The bytes received so far: a download grows beside its file until whole.
qint64 partReceived(const QString& path)
{
    const QFileInfo target(path);
    qint64 size = 0;
    for (const QFileInfo& f :
        target.dir().entryInfoList({target.fileName() + QStringLiteral(".*")}, QDir::Files))
        size = std::max(size, f.size());
    return size;
}

bool anyMessageContains(const ScriptedDialogs& dialogs, const QString& text)
{
    for (const ShownMessage& m : dialogs.messages())
        if (m.text.contains(text))
            return true;
    return false;
}

// ---- the port opened again keeps the listener

struct ReopenCase {
    const char* name;
    void (*reopen)(TNereon& device);
};

class ReopenedPort : public NereonOnSimulator, public ::testing::WithParamInterface<ReopenCase> { };

TEST_P(ReopenedPort, StillCatchesTheDataFrames)
{
    ASSERT_TRUE(connectAndIdentify());
    GetParam().reopen(*device);
    ASSERT_TRUE(device->isConnected());
    ASSERT_TRUE(device->identify());
    if (!acquireThreeSamplesOnTwoChannels())
        return;
    EXPECT_FALSE(device->busy);
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        ASSERT_NE(channelSet(channel), nullptr);
        EXPECT_EQ(channelSet(channel)->getCount(), 3);
    }
    EXPECT_EQ(nereon.acks(), 6);
}

INSTANTIATE_TEST_SUITE_P(Reopens, ReopenedPort,
    ::testing::Values(
        // The connect dialog's Connect on a device whose port is open.
        ReopenCase{"ConnectAgainWhileOpen", [](TNereon& d) { d.connect(false); }},
        // Disconnect, then the desktop's Reconnect.
        ReopenCase{"DisconnectThenReconnect",
            [](TNereon& d) {
                d.disconnect();
                d.connect(false);
            }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a port that closes under a download

enum class DownloadKind { CountedBlocks, YModem };

struct ClosedDownloadCase {
    const char* name;
    DownloadKind kind;
};

class DownloadOnClosingPort : public NereonOnSimulator,
                              public ::testing::WithParamInterface<ClosedDownloadCase> { };

TEST_P(DownloadOnClosingPort, EndsAtOnceWithAMessageAndTheDeviceGoesSafely)
{
    ASSERT_TRUE(connectAndIdentify());
    const DownloadKind kind = GetParam().kind;
    const QByteArray contents(40000, 'x');
    const QString path = testDataDir() + QStringLiteral("/BIG.DAT");
    QFile::remove(path);
    if (kind == DownloadKind::YModem) {
        nereon.putFile(QStringLiteral("BIG.DAT"), contents);
        nereon.stallYModemAfter(3);
    } else {
        sim.putFile(QStringLiteral("BIG.DAT"), contents);
        sim.setLineRate(8000);
    }
    bool busyWhileTransferring = false;
    whenever(
        [&] { return kind == DownloadKind::YModem ? nereon.yModemStalled() : partReceived(path) >= 2000; },
        [&] {
            busyWhileTransferring = device->isBusy();
            port->close();
        });
    Watchdog watchdog([] { applicationClosing = true; });
    const bool received = kind == DownloadKind::YModem
        ? device->receiveFile(path, int(contents.size()), true)
        : device->TDevice::receiveFile(path, int(contents.size()), true);
    EXPECT_FALSE(watchdog.fired()) << "the download did not end when its port closed";
    applicationClosing = false;
    EXPECT_FALSE(received);
    EXPECT_TRUE(busyWhileTransferring) << "Disconnect must be refused while a transfer runs";
    EXPECT_FALSE(device->isBusy());
    EXPECT_TRUE(anyMessageContains(
        scripted, QStringLiteral("Error: The port Com10 closed during the transfer of ") + path))
        << (scripted.messages().empty() ? std::string("no message")
                                        : scripted.messages().back().text.toStdString());
    EXPECT_NE(progressWindow().result(), IProgress::Running);
    // Nothing of the transfer stays queued on the closed port.
    EXPECT_EQ(port->queueDescription(), QString());
    device.reset(); // under AddressSanitizer: no command of the device is touched after it
}

INSTANTIATE_TEST_SUITE_P(Downloads, DownloadOnClosingPort,
    ::testing::Values(ClosedDownloadCase{"CountedBlocks", DownloadKind::CountedBlocks},
        ClosedDownloadCase{"YModem", DownloadKind::YModem}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a port that closes under an acquisition

struct ClosedAcquisitionCase {
    const char* name;
    int commandId;
    bool continuous;
};

class AcquisitionOnClosingPort : public NereonOnSimulator,
                                 public ::testing::WithParamInterface<ClosedAcquisitionCase> { };

TEST_P(AcquisitionOnClosingPort, EndsAndLeavesTheDeviceIdle)
{
    ASSERT_TRUE(connectAndIdentify());
    nereon.setChannels(1);
    nereon.setPixels(12);
    nereon.setFrameInterval(20);
    device->acquisitionSettings->logParamsSampleInterval = 0;
    device->acquisitionSettings->logParamsSampleCount = GetParam().continuous ? 1 : 1000;
    whenever([&] { return channelSet(0) && channelSet(0)->getCount() >= 3; }, [&] { port->close(); });
    Watchdog watchdog([this] { device->stopRequested = true; });
    device->runMenuCommand(device->baseCommand(GetParam().commandId));
    EXPECT_FALSE(watchdog.fired()) << "the acquisition did not end when its port closed";
    EXPECT_FALSE(device->busy) << "a busy device can neither be stopped nor connected again";
    if (GetParam().continuous) {
        EXPECT_TRUE(anyMessageContains(scripted, QStringLiteral("Error: The port Com10 closed.")));
    }
    // It connects again and acquires.
    ASSERT_TRUE(connectAndIdentify());
    device->acquisitionSettings->logParamsSampleCount = 1;
    const int before = channelSet(0)->getCount();
    device->runMenuCommand(device->baseCommand(idAcquireOnce));
    EXPECT_EQ(channelSet(0)->getCount(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(Acquisitions, AcquisitionOnClosingPort,
    ::testing::Values(ClosedAcquisitionCase{"Once", idAcquireOnce, false},
        ClosedAcquisitionCase{"Continuously", idAcquireContinuously, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- "Baud" sent directly: the PC follows the instrument

class DirectBaudCommand : public NereonOnSimulator, public ::testing::WithParamInterface<int> { };

TEST_P(DirectBaudCommand, SwitchesThePortToTheInstrumentsNewRate)
{
    ASSERT_TRUE(connectAndIdentify());
    const int rate = GetParam();
    TCommand* baud = device->commandTable->findCommand(QStringLiteral("Baud"));
    ASSERT_NE(baud, nullptr);
    const QByteArray line = "Baud " + QByteArray::number(rate) + "\r";
    device->TDevice::sendCommand(baud, line.constData(), int(line.size()), true);
    ASSERT_TRUE(lumora::test::waitUntil([&] { return port->baud() == rate && port->isOpen(); }, 5s))
        << "the port stayed at " << port->baud();
    // The link holds at the new rate.
    EXPECT_TRUE(device->identify());
    EXPECT_EQ(device->serial, QStringLiteral("NX0042"));
}

// Rates the instrument takes that the baud-rate dialog does not offer.
INSTANTIATE_TEST_SUITE_P(Rates, DirectBaudCommand, ::testing::Values(4800, 2400, 1200));

} // namespace
