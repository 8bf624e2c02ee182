// An instrument that goes away from its side of the line (its end of the
// pseudo-terminal closed, or its simulator process killed) while the Nereon
// is doing something: whatever it did ends, the port closes as Disconnect
// closes it, the device is idle and disconnected, the user sees one message,
// and a fresh instrument on the port connects again.
#include "NereonFixture.h"
#include "support/SimulatorLine.h"
#include "support/TempFiles.h"
#include "support/WaitUntil.h"

#include "base/Global.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <functional>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

// The number and the name must pick the same port: startLine maps comNumber to the simulator's
// path and then finds the TPort by portName, and every expected message names Com11.
constexpr int comNumber = 11;
const QString portName = QStringLiteral("Com11");

// Declared ahead because each Road function takes the fixture, which is only defined after Road.
class LineLostFixture;

// One road: how the simulator runs, what the device does, when the line is
// pulled (checked while it does it), and what the one message says.
struct Road {
    const char* name;
    SimulatorOptions options;
    std::function<void(LineLostFixture&)> prepare;
    std::function<bool(LineLostFixture&)> run; // the operation's own result, where it has one
    // Polled through whenever while run is in progress; the first time it returns true the line is
    // pulled, so it must turn true only partway through the operation.
    std::function<bool(LineLostFixture&)> underWay;
    // The single message the test expects from the road must start with this text.
    QString message;
};

// One test case: a road paired with one of the two ways the instrument's side of the line is lost.
struct RoadCase {
    Road road;
    LineEnd end;
};

// Lets gtest show a failing case as its road name and line end.
void PrintTo(const RoadCase& c, std::ostream* out)
{
    *out << c.road.name << " " << c.end;
}

class LineLostFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        testDataDir();
        ASSERT_TRUE(files.isValid() && downloads.isValid());
        // The collection owns every set; the global dataCollection points at it so records() can
        // find them, and TearDown clears the global before freeing the collection.
        sets = std::make_unique<TDataCollection>(TDataCollection::Ownership::OwnsAll);
        dataCollection = sets.get();
        setCalibrationAssociations(&associations);
        // The dialogs in place before are kept so TearDown can put them back.
        previousDialogs = setDialogs(&scripted);
        setExplorerFactory(
            [log = explorerLog](TDevice*) { return std::make_unique<RecordingExplorer>(log); });
        TNereonProcOptions defaults;
        // Each processing parameter goes back to the value of a default-built TNereonProcOptions,
        // so every case starts from the same values; TearDown sets level 4 again.
        for (int i = 0; i < TNereonProcOptions::parameterCount; ++i)
            nereonProcessingOptions().setParameterValue(i, defaults.getParameterValue(i));
        nereonProcessingOptions().setLevel(0);
    }

    void TearDown() override
    {
        // Torn down in reverse of use: the device before the collection, dialogs and ports it
        // uses, the global portArray before the array it points to, and the simulator line after
        // the ports.
        device.reset();
        dataCollection = nullptr;
        sets.reset();
        setExplorerFactory(nullptr);
        setCalibrationAssociations(nullptr);
        setDialogs(previousDialogs);
        portArray = nullptr;
        ports.reset();
        line.reset();
        // Clears the path that startLine gave comNumber.
        ComPortTable::setDevicePath(comNumber, QString());
        applicationClosing = false;
        nereonWindows() = TNereonWindows{};
        nereonProcessingOptions().setLevel(4);
    }

    // A simulator on the port, then the Nereon on it.
    void startLine(LineEnd end, const SimulatorOptions& options)
    {
        line = std::make_unique<SimulatorLine>(end, options, files.path());
        ASSERT_TRUE(line->isOpen());
        ComPortTable::setDevicePath(comNumber, line->portPath());
        // Only the first call builds the ports and the device; the second, for the fresh
        // instrument, keeps the same TPort and TNereon and only points comNumber at the new
        // simulator's path.
        if (!ports) {
            ports = std::make_unique<TPortArray>(8);
            portArray = ports.get();
            port = ports->findPort(portName);
            ASSERT_NE(port, nullptr);
            device = std::make_unique<TNereon>();
            device->setAcquisitionMode(acqMemoryOnly);
            device->setPort(port);
        }
    }

    bool connectAndIdentify()
    {
        // Initialization runs only once both connect and identify succeed; a failure of either
        // returns false at once.
        if (!device->connect(false) || !device->identify())
            return false;
        device->initialize(false, true);
        return true;
    }

    int records() const
    {
        // The set is looked up under the simulator's serial NX0042; before the first record
        // arrives it does not exist and the count is 0.
        auto* set = dataCollection->find(QStringLiteral("NX0042"), QStringLiteral("NX0042"), 0);
        return set ? set->getCount() : 0;
    }

    // The download target sits alone in the downloads directory, which the test later expects to
    // hold no files at all.
    QString download() const { return downloads.filePath(QStringLiteral("BIG.BIN")); }

    QTemporaryDir files;
    QTemporaryDir downloads;
    std::unique_ptr<SimulatorLine> line;
    std::unique_ptr<TPortArray> ports;
    TPort* port = nullptr;
    std::unique_ptr<TDataCollection> sets;
    FakeAssociations associations;
    std::unique_ptr<TNereon> device;
    ScriptedDialogs scripted;
    IDialogs* previousDialogs = nullptr;
    std::shared_ptr<RecordingExplorer::Log> explorerLog = std::make_shared<RecordingExplorer::Log>();
    // A command named Never with id 11099 that sends Ver; CommandWaitingForItsReply adds its
    // match, and awaitedId reaching 11099 marks that road as under way.
    TCommand neverAnswered{QStringLiteral("Never"), QByteArray("Ver\r"), 11099, cmdSend, 60000};
    // Set by the showSetup hook; SetupReadingParameters expects it still false after the line is
    // lost.
    bool setupShown = false;
    // Byte count of the upload file, set in Upload's preparation for its underWay check.
    int uploadSize = 0;
};

// Prefixes of the expected message: the first for an operation ended by the lost line, the second
// for a file transfer.
const QString lineLostText = QStringLiteral("Error: The port Com11 closed: the line to ");
const QString transferText = QStringLiteral("Error: The port Com11 closed during the transfer of ");

// 40000 bytes served as BIG.BIN to both downloads.
const QByteArray bigFile(40000, 'x');

// One channel of 12 pixels with a frame every 50 ms, for the three acquisition roads.
SimulatorOptions acquiring()
{
    SimulatorOptions o;
    o.channels = 1;
    o.pixels = 12;
    o.frameIntervalMs = 50;
    return o;
}

// A simulator holding bigFile under name, with the given line rate and block interval; the counted
// download uses 4000 and 0, the Y-modem one 0 and 100.
SimulatorOptions holding(const QString& name, int lineRate, int blockIntervalMs)
{
    SimulatorOptions o;
    o.files[name] = bigFile;
    o.lineRate = lineRate;
    o.blockIntervalMs = blockIntervalMs;
    return o;
}

// Sets the simulator's delay before each reply, in ms.
SimulatorOptions slowReplies(int ms)
{
    SimulatorOptions o;
    o.replyDelayMs = ms;
    return o;
}

void noPreparation(LineLostFixture&)
{ }

// Nine roads; everyRoad runs each one on both line ends.
const Road roads[] = {
    {"ContinuousAcquisition", acquiring(),
        [](LineLostFixture& f) {
            f.device->acquisitionSettings->logParamsOutFmt = -2;
            f.device->acquisitionSettings->logParamsSampleInterval = 0;
            // Continuous acquisition takes one sample per pass, while the two single acquisitions
            // below ask for 1000 samples.
            f.device->acquisitionSettings->logParamsSampleCount = 1;
        },
        [](LineLostFixture& f) {
            f.device->runMenuCommand(f.device->baseCommand(idAcquireContinuously));
            // A menu command gives no result of its own, so run reports true and the test rests on
            // the state checks after it.
            return true;
        },
        [](LineLostFixture& f) { return f.records() >= 2; },
        QStringLiteral("Error: The port Com11 closed. Continuous acquisition from ")},
    {"AcquireOnce", acquiring(),
        [](LineLostFixture& f) {
            f.device->acquisitionSettings->logParamsOutFmt = -2;
            f.device->acquisitionSettings->logParamsSampleCount = 1000;
        },
        [](LineLostFixture& f) {
            f.device->runMenuCommand(f.device->baseCommand(idAcquireOnce));
            return true;
        },
        [](LineLostFixture& f) { return f.records() >= 2; }, lineLostText},
    // A collection whose command nobody waits for (sent from a hand-over or
    // a window): only the lost line itself can end it.
    {"CollectionNobodyWaitsFor", acquiring(),
        [](LineLostFixture& f) {
            f.device->acquisitionSettings->logParamsOutFmt = -2;
            f.device->acquisitionSettings->logParamsSampleCount = 1000;
        },
        [](LineLostFixture& f) {
            f.device->buildAndSendCommand(f.device->cmdAcquire, QString(), QString(), 0, false);
            // Sent without waiting, so run itself waits up to 20 s for the device to go idle; it
            // ends true only if the lost line made it idle in that time.
            return waitUntil([&f] { return !f.device->isBusy(); }, 20s);
        },
        [](LineLostFixture& f) { return f.records() >= 2; }, lineLostText},
    {"CountedDownload", holding(QStringLiteral("BIG.BIN"), 4000, 0), noPreparation,
        [](LineLostFixture& f) {
            // TDevice:: picks the base counted-block download over TNereon's own receiveFile; a
            // download cut short returns false, which run turns into true.
            return !f.device->TDevice::receiveFile(f.download(), int(bigFile.size()), true);
        },
        [](LineLostFixture& f) {
            // Under way once the transfer is open and more than 2000 bytes have arrived, that is
            // transferRemaining below 40000 - 2000 = 38000.
            return f.device->transferFile >= 0 && f.device->transferRemaining < int(bigFile.size()) - 2000;
        },
        transferText},
    {"YModemDownload", holding(QStringLiteral("BIG.BIN"), 0, 100), noPreparation,
        [](LineLostFixture& f) { return !f.device->receiveFile(f.download(), int(bigFile.size()), true); },
        [](LineLostFixture& f) { return f.device->xyModem->isFileOpen(); }, transferText},
    {"Upload", slowReplies(30),
        [](LineLostFixture& f) {
            QByteArray lines;
            for (int i = 0; i < 400; ++i)
                lines += "line " + QByteArray::number(i) + "\r\n";
            f.uploadSize = int(lines.size());
            ASSERT_TRUE(writeFile(f.files.filePath(QStringLiteral("UP.TXT")), lines));
        },
        [](LineLostFixture& f) { return !f.device->sendFile(f.files.filePath(QStringLiteral("UP.TXT"))); },
        [](LineLostFixture& f) {
            // More than 200 bytes sent: with 3890 bytes, transferRemaining below 3690.
            return f.device->transferFile >= 0 && f.device->transferRemaining < f.uploadSize - 200;
        },
        transferText},
    {"ScriptSend", slowReplies(30), noPreparation,
        [](LineLostFixture& f) {
            // 300 lines of ver sent as the script RUN.CMD; the road is under way while the device
            // awaits idSendFileData.
            return !f.device->sendScript(QStringList(300, QStringLiteral("ver")), "RUN.CMD");
        },
        [](LineLostFixture& f) { return f.device->awaitedId == idSendFileData; }, transferText},
    {"CommandWaitingForItsReply", SimulatorOptions{},
        [](LineLostFixture& f) { f.neverAnswered.addMatch("never answered", 11099, true); },
        [](LineLostFixture& f) {
            // The road expects sendCommand to return 0 once the line is lost under the unanswered
            // command.
            return f.device->TDevice::sendCommand(&f.neverAnswered, nullptr, 0, true) == 0;
        },
        [](LineLostFixture& f) { return f.device->awaitedId == 11099; }, lineLostText},
    {"SetupReadingParameters", slowReplies(100),
        [](LineLostFixture& f) {
            // The hook only records that setup would open, so the test can see whether a dialog
            // came up.
            nereonWindows().showSetup = [&f](TNereon*, TNereonSettings*, bool) { f.setupShown = true; };
        },
        [](LineLostFixture& f) {
            f.device->runMenuCommand(f.device->baseCommand(idSetupAcquisition));
            return !f.setupShown; // no dialog over half-read settings
        },
        [](LineLostFixture& f) { return f.device->awaitedId != 0; }, lineLostText},
};

class LineLost : public LineLostFixture, public ::testing::WithParamInterface<RoadCase> { };

TEST_P(LineLost, EndsTheOperationClosesThePortAndReconnects)
{
    const Road& road = GetParam().road;
    const LineEnd end = GetParam().end;
    // Starts the simulator this road needs on the chosen line end.
    startLine(end, road.options);
    ASSERT_TRUE(connectAndIdentify());
    road.prepare(*this);
    // Messages shown before the road started are left out of the count below.
    const size_t before = scripted.messages().size();
    bool pulled = false;
    QObject watches;
    whenever([&] { return road.underWay(*this); },
        [&] {
            pulled = true;
            // Ends the instrument's side as this case's LineEnd says: its pseudo-terminal end
            // closed or its process killed.
            line->pull();
        },
        &watches);
    // Ends a road the hang-up does not end, so a fault fails instead of hanging.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] { applicationClosing = true; });
    // 40 s leaves room beyond the 20 s that CollectionNobodyWaitsFor waits by itself.
    rescue.start(40s);
    const bool ended = road.run(*this);
    // Still active means run returned before the timer set applicationClosing.
    EXPECT_TRUE(rescue.isActive()) << "the operation ended only by the rescue";
    rescue.stop();
    // Cleared whichever way run ended, before the checks and the reconnect.
    applicationClosing = false;
    ASSERT_TRUE(pulled) << "the line was pulled while the operation ran";
    EXPECT_TRUE(ended);

    // Closed and idle, as after Disconnect.
    EXPECT_TRUE(waitUntil([&] { return !port->isOpen(); }, 5s));
    // The closed port must also have no thread left, as after Disconnect.
    EXPECT_FALSE(port->hasThread());
    EXPECT_FALSE(device->isConnected());
    EXPECT_FALSE(device->isBusy());
    // -1 is the value for no transfer, where the transfer roads read transferFile >= 0 as one
    // running.
    EXPECT_EQ(device->transferFile, -1);
    // One message, the one that says what ended; no box per failed read or write.
    delay(300);
    const std::vector<ShownMessage> shown(
        scripted.messages().begin() + std::ptrdiff_t(before), scripted.messages().end());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.startsWith(road.message)) << shown[0].text.toStdString();
    EXPECT_EQ(shown[0].icon, MessageIcon::Error);
    // Nothing of a download stays under its name or beside it.
    EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files), QStringList());

    // The instrument is back: a fresh one on the port connects and answers.
    line.reset();
    // A fresh simulator with default options; startLine keeps the existing port and device.
    startLine(end, SimulatorOptions{});
    ASSERT_TRUE(connectAndIdentify());
    EXPECT_TRUE(device->isConnected());
    EXPECT_EQ(device->serial, QStringLiteral("NX0042"));
}

// 9 roads times 2 line ends gives 18 cases.
std::vector<RoadCase> everyRoad()
{
    std::vector<RoadCase> cases;
    for (const Road& road : roads)
        for (LineEnd end : {LineEnd::ClosedEnd, LineEnd::KilledProcess})
            cases.push_back({road, end});
    return cases;
}

// Names each case by road and end, as in Upload_KilledProcess.
INSTANTIATE_TEST_SUITE_P(Roads, LineLost, ::testing::ValuesIn(everyRoad()), [](const auto& info) {
    return std::string(info.param.road.name)
        + (info.param.end == LineEnd::ClosedEnd ? "_ClosedEnd" : "_KilledProcess");
});

} // namespace
