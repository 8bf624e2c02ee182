// Waiting for replies on the simulated instrument through the real port,
// reader thread and queue: a wait for a step that a reply chain queues later
// lasts while the chain runs; every wait shows the busy cursor; a wait whose
// command nothing pending could report still ends.
#include "DeviceFixture.h"

#include "base/BusyCursor.h"

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

class ChainedWait : public DeviceOnSimulator, public ::testing::WithParamInterface<int> { };

// Get Directory queues the listing's steps one by one as their replies come;
// the listing's end is queued last.
TEST_P(ChainedWait, ForTheListingsEndLastsWhileTheListingRuns)
{
    ASSERT_TRUE(connectDevice());
    sim.setReplyDelay(GetParam());
    for (int i = 0; i < 5; ++i)
        sim.putFile(QStringLiteral("FILE%1.DAT").arg(i), QByteArray(100 + i, 'x'));
    device->buildAndSendCommand(device->cmdGetDirectory, QStringLiteral("*.*"), QString(), 0, false);
    EXPECT_EQ(device->waitForReply(device->cmdDirFileDone), idDirFileDone);
    EXPECT_EQ(explorerLog->entries.size(), 5);
    EXPECT_FALSE(explorerLog->summary.isEmpty());
}

// Milliseconds before the instrument answers: within one polling step of the
// wait, and over several.
INSTANTIATE_TEST_SUITE_P(ReplyDelays, ChainedWait, ::testing::Values(0, 200));

TEST_F(DeviceOnSimulator, AWaitNothingPendingCouldReportEndsUnanswered)
{
    ASSERT_TRUE(connectDevice());
    // Never queued, nothing pending that could queue it: no reply can come.
    EXPECT_EQ(device->waitForReply(device->cmdDirFileDone), 0);
}

TEST_F(DeviceOnSimulator, EveryWaitForAReplyShowsTheBusyCursor)
{
    ASSERT_TRUE(connectDevice());
    std::vector<bool> shown;
    bool busyWhileWaiting = false;
    setBusyCursorHook([&](bool busy) { shown.push_back(busy); });
    sim.setReplyDelay(100);
    whenever([&] { return device->awaitedId != 0; }, [&] { busyWhileWaiting = TBusyCursor::isBusy(); });
    EXPECT_TRUE(device->identify());
    setBusyCursorHook({});
    EXPECT_TRUE(busyWhileWaiting);
    EXPECT_EQ(shown, (std::vector<bool>{true, false}));
    EXPECT_FALSE(TBusyCursor::isBusy());
}

} // namespace
