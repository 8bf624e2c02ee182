// Connecting, identifying and waiting for replies, on the instrument simulator
// through the real port, reader thread and queue. Every wait here ends by
// itself (reply, time-out, disconnect or closing); the test's own deadlines
// only catch a wait that would not.
#include "DeviceFixture.h"

#include "devices/ui/CommandWindow.h"

#include <QLineEdit>
#include <QPushButton>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using ConnectTest = DeviceOnSimulator;

TEST_F(ConnectTest, WakesAndIdentifies)
{
    ASSERT_TRUE(device->connect(false));
    EXPECT_TRUE(device->connected);
    EXPECT_TRUE(device->isConnected());
    EXPECT_EQ(sim.wakeUpsReceived(), 1); // answered at once: no second Ctrl-C
    ASSERT_TRUE(device->identify());
    EXPECT_EQ(device->model, "NX8");
    EXPECT_EQ(device->serial, "NX0042");
    EXPECT_TRUE(device->sawCode(nxReplySerial));
    EXPECT_GE(device->initializations, 1); // the port's opening initialised the device
}

TEST_F(ConnectTest, WakeUpRetriesStopAtTheFirstAnswer)
{
    sim.ignoreWakeUps(1);
    EXPECT_TRUE(device->connect(false));
    EXPECT_EQ(sim.wakeUpsReceived(), 2);
}

TEST_F(ConnectTest, SilentInstrumentIsNotConnected)
{
    sim.setSilent(true);
    const auto start = Clock::now();
    EXPECT_FALSE(device->connect(false));
    const auto took = Clock::now() - start;
    EXPECT_EQ(sim.receivedAt(9600), QByteArray("\x03\x03\x03"));
    EXPECT_GE(took, 700ms); // three wake-ups of 250 ms of silence each
    EXPECT_LT(took, 5000ms);
}

TEST_F(ConnectTest, ForcedConnectCountsTheFirstWakeUp)
{
    sim.setSilent(true);
    EXPECT_TRUE(device->connect(true));
    EXPECT_EQ(sim.receivedAt(9600), QByteArray("\x03"));
}

TEST_F(ConnectTest, BaudSearchFollowsTheTableOrder)
{
    sim.setBaud(38400);
    int found = 0;
    for (int rate : device->idInfo->baudRates) {
        device->setBaud(rate);
        if (device->connect(false) && device->identify()) {
            found = rate;
            break;
        }
    }
    EXPECT_EQ(found, 38400);
    std::vector<int> tried;
    for (const auto& segment : sim.segments())
        if (tried.empty() || tried.back() != segment.baud)
            tried.push_back(segment.baud);
    EXPECT_EQ(tried, (std::vector<int>{9600, 19200, 38400}));
    EXPECT_EQ(sim.receivedAt(9600), QByteArray("\x03\x03\x03"));
    EXPECT_EQ(device->serial, "NX0042");
}

TEST_F(ConnectTest, BrokenIdReplyFailsIdentification)
{
    ASSERT_TRUE(device->connect(false));
    sim.garbleReplies(1);
    EXPECT_FALSE(device->identify());
    EXPECT_TRUE(device->serial.isEmpty());
}

// ---- waits

using WaitTest = DeviceOnSimulator;

TCommand* idCommand(TestDevice& device)
{
    return device.idInfo->identifyCommands->getCommand(0);
}

TEST_F(WaitTest, EndsByReply)
{
    ASSERT_TRUE(device->connect(false));
    EXPECT_EQ(device->sendCommand(idCommand(*device), nullptr, 0, true), nxIdentifyCommandId);
    EXPECT_EQ(device->awaitedId, 0);
}

TEST_F(WaitTest, EndsByTimeOutOfSilence)
{
    ASSERT_TRUE(device->connect(false));
    sim.setSilent(true);
    const auto start = Clock::now();
    EXPECT_EQ(device->sendCommand(idCommand(*device), nullptr, 0, true), 0);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 900ms); // the ID command's 1000 ms of silence
    EXPECT_LT(took, 5000ms);
    // The time-out is handed over too, right after the wait has seen it.
    TestDevice* d = device.get();
    EXPECT_TRUE(waitUntil([d] { return d->sawCode(-nxIdentifyCommandId); }, 3000ms));
}

TEST_F(WaitTest, EndsByDisconnect)
{
    ASSERT_TRUE(device->connect(false));
    sim.setReplyDelay(20000);
    idCommand(*device)->setTimeout(10000); // a time-out can not pass for the end sought here
    TestDevice* d = device.get();
    whenever([d] { return d->awaitedId != 0; }, [d] { d->disconnect(); });
    const auto start = Clock::now();
    EXPECT_EQ(device->sendCommand(idCommand(*device), nullptr, 0, true), 0);
    EXPECT_LT(Clock::now() - start, 5000ms); // well before the command's own time-out
    EXPECT_FALSE(port->isOpen());
}

TEST_F(WaitTest, EndsByClosing)
{
    ASSERT_TRUE(device->connect(false));
    sim.setReplyDelay(20000);
    idCommand(*device)->setTimeout(10000); // a time-out can not pass for the end sought here
    TestDevice* d = device.get();
    whenever([d] { return d->awaitedId != 0; }, [] { applicationClosing = true; });
    const auto start = Clock::now();
    EXPECT_EQ(device->sendCommand(idCommand(*device), nullptr, 0, true), 0);
    EXPECT_LT(Clock::now() - start, 5000ms);
    applicationClosing = false;
}

TEST_F(WaitTest, EndsWhenThePortVanishes)
{
    ASSERT_TRUE(device->connect(false));
    sim.setReplyDelay(20000);
    TestDevice* d = device.get();
    InstrumentSimulator* s = &sim;
    whenever([d] { return d->awaitedId != 0; }, [s] { s->vanish(); });
    const auto start = Clock::now();
    EXPECT_EQ(device->sendCommand(idCommand(*device), nullptr, 0, true), 0);
    EXPECT_LT(Clock::now() - start, 5000ms);
}

TEST_F(WaitTest, CommandWithoutRepliesIsWrittenNotQueued)
{
    ASSERT_TRUE(device->connect(false));
    TCommand plain(QStringLiteral("Plain"), QByteArray("PARAMS\r"), 11073, cmdSend, 0);
    EXPECT_EQ(device->sendCommand(&plain, nullptr, 0, true), -1);
    EXPECT_FALSE(port->isQueued(&plain));
    EXPECT_TRUE(sim.waitFor([&] { return sim.commandLines().contains("PARAMS"); }, 3000ms));
}

TEST_F(WaitTest, OlderTimeOutLeavesTheNewerWaitRunning)
{
    ASSERT_TRUE(device->connect(false));
    // An older command that will time out first, while the device waits for ID.
    TCommand older(QStringLiteral("Older"), QByteArray(), 11082, cmdSend, 300);
    older.addMatch("never answered", 11082, true);
    device->sendCommand(&older, nullptr, 0, false);
    sim.setReplyDelay(800);
    EXPECT_EQ(device->sendCommand(idCommand(*device), nullptr, 0, true), nxIdentifyCommandId);
    TestDevice* d = device.get();
    EXPECT_TRUE(waitUntil([d] { return d->sawCode(-11082); }, 3000ms));
}

TEST_F(WaitTest, AWaitStartedAfterSendingKeepsNoEarlierOutcome)
{
    ASSERT_TRUE(device->connect(false)); // a wait that succeeded
    EXPECT_TRUE(device->replySucceeded);
    sim.setSilent(true);
    TCommand* id = idCommand(*device);
    device->sendCommand(id, nullptr, 0, false);
    const auto start = Clock::now();
    EXPECT_EQ(device->waitForReply(id), 0); // this command's own time-out
    EXPECT_GE(Clock::now() - start, 500ms);
    EXPECT_EQ(device->awaitedId, 0);
}

TEST_F(WaitTest, TheFamilysHandlerRunsInsideTheGuardedHandOver)
{
    ASSERT_TRUE(device->connect(false));
    ASSERT_TRUE(device->identify());
    ASSERT_FALSE(device->handOvers.empty());
    for (const DeviceHandOver& h : device->handOvers)
        EXPECT_TRUE(h.guarded) << h.code;
}

// ---- commands from the menu

class MenuCommandTest : public DeviceOnSimulator {
protected:
    void SetUp() override
    {
        DeviceOnSimulator::SetUp();
        setCommandForm(&form);
    }
    void TearDown() override
    {
        setCommandForm(nullptr);
        DeviceOnSimulator::TearDown();
    }
    TCommandForm form;
};

TEST_F(MenuCommandTest, ParametersFromTheFormAreSentAndWaitedFor)
{
    ASSERT_TRUE(device->connect(false));
    TCommandForm* f = &form;
    whenever([f] { return f->isVisible(); },
        [f] {
            ASSERT_EQ(f->fieldCount(), 6);
            f->fieldEdit(2)->setText(QStringLiteral("9600"));
            f->okButton()->click();
        });
    EXPECT_EQ(device->runMenuCommand(device->baudCommand), 11033);
    EXPECT_EQ(form.windowTitle(), "Nereon \"Baud\" command");
    EXPECT_EQ(form.okButton()->text(), "Execute");
    EXPECT_TRUE(sim.commandLines().contains("BAUD 9600 "));
}

TEST_F(MenuCommandTest, CancelledFormSendsNothing)
{
    ASSERT_TRUE(device->connect(false));
    sim.clearRecord();
    TCommandForm* f = &form;
    whenever([f] { return f->isVisible(); }, [f] { f->cancelButton()->click(); });
    EXPECT_EQ(device->runMenuCommand(device->baudCommand), 0);
    delay(100);
    EXPECT_TRUE(sim.received().isEmpty());
}

TEST_F(MenuCommandTest, MenuClickRunsTheCommandOnlyWhileConnected)
{
    const TCommandMenuItem* root = device->getCommandMenu();
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(device->commandTable->commandsEnabled());
    ASSERT_TRUE(device->connect(false));
    EXPECT_TRUE(device->commandTable->commandsEnabled());
    device->busy = true;
    EXPECT_FALSE(device->commandTable->commandsEnabled());
    device->busy = false;
}

TEST_F(MenuCommandTest, LongBreakResetAsksFirst)
{
    device->executeCommand(device->baseCommand(idLongBreakReset)); // closed port: no question
    EXPECT_TRUE(scripted.messages().empty());
    ASSERT_TRUE(device->connect(false));
    scripted.answer(ButtonNo);
    device->executeCommand(device->baseCommand(idLongBreakReset));
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(
        scripted.messages()[0].text, "This will take 30 seconds and reset the instrument\rAre you sure?");
    EXPECT_TRUE(port->isComOpen());
}

} // namespace
