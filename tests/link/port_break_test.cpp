// The serial break: held with the reader stopped, ended by Cancel, and never
// let loose on a line that is not the one it began on.
#include "PortTestSupport.h"

#include "base/Progress.h"
#include "link/PortClasses.h"
#include "platform/ComPortTable.h"
#include "support/Pty.h"
#include "support/ScriptedDialogs.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int comNumber = 9;

class PortBreak : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.isOpen());
        ComPortTable::setDevicePath(comNumber, pty.slavePath());
        ports = std::make_unique<TPortArray>(8);
        port = ports->findPort(QStringLiteral("Com%1").arg(comNumber));
        ASSERT_NE(port, nullptr);
        device.attach(port);
    }
    void TearDown() override
    {
        ports.reset();
        ComPortTable::clearOverrides();
    }

    Pty pty;
    ScriptedDialogs boxes;
    DialogsGuard guard{boxes};
    RecordingDevice device;
    std::unique_ptr<TPortArray> ports;
    TPort* port = nullptr;
};

} // namespace

TEST_F(PortBreak, EndsEarlyOnCancelAndRestartsTheThread)
{
    ASSERT_TRUE(port->open());
    QTimer::singleShot(300, [] { progressWindow().cancel(); });
    const auto start = Clock::now();
    port->sendBreak(30000);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3000ms);
    EXPECT_TRUE(port->hasThread());
    ASSERT_TRUE(pty.write("after"));
    EXPECT_TRUE(waitUntil([&] { return device.allBytes() == "after"; }));
}

// The break's window is modeless: the port may be closed, or closed and
// opened again, while the break lasts. The break then leaves that port as
// it is: no reader on a closed line, no second reader beside the new one.
TEST_F(PortBreak, APortClosedOrReopenedDuringABreakKeepsWhatItHasThen)
{
    const struct {
        const char* what;
        bool reopen;
    } cases[] = {{"closed", false}, {"closed and opened again", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(port->open());
        const int descriptors = openDescriptors();
        QTimer::singleShot(200, [&] {
            port->close();
            if (c.reopen)
                port->open();
        });
        QTimer::singleShot(600, [] { progressWindow().cancel(); });
        port->sendBreak(30000);
        EXPECT_EQ(port->isOpen(), c.reopen);
        EXPECT_EQ(port->hasThread(), c.reopen);
        if (c.reopen) {
            device.handOvers.clear();
            ASSERT_TRUE(pty.write("after"));
            EXPECT_TRUE(waitUntil([&] { return device.allBytes() == "after"; }));
            EXPECT_TRUE(waitUntil([&] { return openDescriptors() == descriptors; }));
        }
        port->close();
        EXPECT_FALSE(port->hasThread());
    }
}
