#include "link/CommPrimitives.h"

#include "platform/ComPortTable.h"
#include "support/Pty.h"
#include "support/ScriptedDialogs.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <thread>

using namespace lumora;
using lumora::test::DialogsGuard;
using lumora::test::Pty;
using lumora::test::ScriptedDialogs;
using lumora::test::SlaveSettings;

namespace {

class CommPrimitives : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.isOpen());
        ComPortTable::setDevicePath(12, pty.slavePath());
    }
    void TearDown() override
    {
        closeCommPort(handle);
        ComPortTable::clearOverrides();
    }

    SlaveSettings openWith(int baud, const char* settings, uint8_t flow = 0)
    {
        closeCommPort(handle);
        EXPECT_TRUE(openCommPort(handle, 12, baud, QString::fromLatin1(settings), flow, true));
        return pty.slaveSettings();
    }

    Pty pty;
    ScriptedDialogs boxes;
    DialogsGuard guard{boxes};
    int handle = invalidHandle;
};

} // namespace

TEST(CommMode, ParsesModeTexts)
{
    struct Case {
        const char* text;
        bool ok;
        int baud;
        char parity;
        int dataBits;
        int stopBits;
        bool xonXoff;
        bool rtsCts;
    };
    const Case cases[] = {
        {"9600,N,8,1", true, 9600, 'N', 8, 1, false, false},
        {"14400,e,7,2", true, 14400, 'E', 7, 2, false, false},
        {"115200,O,8,1,x", true, 115200, 'O', 8, 1, true, false},
        {"57600,M,5,1,p", true, 57600, 'M', 5, 1, false, true},
        {"2400,S,6,2", true, 2400, 'S', 6, 2, false, false},
        // Refused: N,8,1 at the text's baud (or 9600).
        {"9600,Q,8,1", false, 9600, 'N', 8, 1, false, false},
        {"19200,N,9,1", false, 19200, 'N', 8, 1, false, false},
        {"19200,N,8,1.5", false, 19200, 'N', 8, 1, false, false},
        {"19200,N,8,1,z", false, 19200, 'N', 8, 1, false, false},
        {"4800,E,7", false, 4800, 'N', 8, 1, false, false},
        {"fast,N,8,1", false, 9600, 'N', 8, 1, false, false},
        {"", false, 9600, 'N', 8, 1, false, false},
    };
    for (const Case& c : cases) {
        CommMode mode;
        mode.parity = 'X';
        EXPECT_EQ(parseCommMode(QString::fromLatin1(c.text), mode), c.ok) << c.text;
        EXPECT_EQ(mode.baud, c.baud) << c.text;
        EXPECT_EQ(mode.parity, c.parity) << c.text;
        EXPECT_EQ(mode.dataBits, c.dataBits) << c.text;
        EXPECT_EQ(mode.stopBits, c.stopBits) << c.text;
        EXPECT_EQ(mode.xonXoff, c.xonXoff) << c.text;
        EXPECT_EQ(mode.rtsCts, c.rtsCts) << c.text;
    }
}

TEST(CommMode, ModeTextAndLineFlags)
{
    EXPECT_EQ(commModeText(9600, QStringLiteral("N,8,1"), 0), "9600,N,8,1");
    EXPECT_EQ(commModeText(9600, QStringLiteral("N,8,1"), 1), "9600,N,8,1,x");
    EXPECT_EQ(commModeText(38400, QStringLiteral("E,7,2"), 2), "38400,E,7,2,p");

    // Character size and parity, which a pseudo-terminal does not keep.
    struct Case {
        const char* text;
        uint32_t cflag;
        uint32_t iflag;
    };
    const Case cases[] = {
        {"9600,N,8,1", CS8, 0},
        {"9600,E,7,1", CS7 | PARENB, 0},
        {"9600,O,7,2", CS7 | PARENB | PARODD | CSTOPB, 0},
        {"9600,M,8,1", CS8 | PARENB | PARODD | CMSPAR, 0},
        {"9600,S,6,1", CS6 | PARENB | CMSPAR, 0},
        {"9600,N,5,1,p", CS5 | CRTSCTS, 0},
        {"9600,N,8,1,x", CS8, IXON | IXOFF},
    };
    for (const Case& c : cases) {
        CommMode mode;
        ASSERT_TRUE(parseCommMode(QString::fromLatin1(c.text), mode));
        const CommLineFlags flags = commLineFlags(mode);
        EXPECT_EQ(flags.cflag, c.cflag) << c.text;
        EXPECT_EQ(flags.iflag, c.iflag) << c.text;
    }
}

TEST_F(CommPrimitives, OpensRawAtTheAskedSpeed)
{
    for (int baud : {9600, 14400, 57600, 115200, 250000}) {
        const SlaveSettings applied = openWith(baud, "N,8,1");
        EXPECT_EQ(applied.outputSpeed, static_cast<uint32_t>(baud));
        EXPECT_EQ(applied.inputSpeed, static_cast<uint32_t>(baud));
        EXPECT_EQ(applied.cflag & CSIZE, static_cast<uint32_t>(CS8));
        EXPECT_EQ(applied.cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_NE(applied.cflag & CREAD, 0u);
        EXPECT_NE(applied.cflag & CLOCAL, 0u);
        // Raw: no translation, no echo, no signals, no software flow control.
        EXPECT_EQ(applied.iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | BRKINT), 0u);
        EXPECT_EQ(applied.oflag & OPOST, 0u);
        EXPECT_EQ(applied.lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(applied.vmin, 0);
        EXPECT_EQ(applied.vtime, 0);
    }
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(CommPrimitives, AppliesStopBitsParitySenseAndFlowControl)
{
    SlaveSettings applied = openWith(9600, "O,8,2", 2);
    EXPECT_NE(applied.cflag & CSTOPB, 0u);
    EXPECT_NE(applied.cflag & PARODD, 0u);
    EXPECT_NE(applied.cflag & CRTSCTS, 0u);
    EXPECT_EQ(applied.iflag & (IXON | IXOFF), 0u);

    applied = openWith(9600, "N,8,1", 1);
    EXPECT_EQ(applied.iflag & (IXON | IXOFF), static_cast<uint32_t>(IXON | IXOFF));
    EXPECT_EQ(applied.cflag & (CRTSCTS | CSTOPB), 0u);

    // A refused mode text falls back to N,8,1 and still opens.
    applied = openWith(4800, "Z,8,1");
    EXPECT_EQ(applied.outputSpeed, 4800u);
    EXPECT_EQ(applied.cflag & (CSTOPB | PARODD | CRTSCTS), 0u);
}

TEST_F(CommPrimitives, WritesAndReadsThroughTheLine)
{
    openWith(115200, "N,8,1");
    QByteArray all(256, 0);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    EXPECT_TRUE(writeCommPort(handle, "", 0));
    EXPECT_TRUE(writeCommPort(handle, all.constData(), 256));
    EXPECT_EQ(pty.readExactly(256), all) << "CR, LF and control bytes pass unchanged";

    // Larger than the line's buffer: the write waits for room and loses nothing.
    QByteArray big(200'000, 0);
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    QByteArray received;
    std::thread reader([&] { received = pty.readExactly(big.size(), std::chrono::milliseconds(20000)); });
    EXPECT_TRUE(writeCommPort(handle, big.constData(), static_cast<int>(big.size())));
    reader.join();
    EXPECT_EQ(received, big);

    ASSERT_TRUE(pty.write(all));
    QByteArray got;
    for (int tries = 0; tries < 200 && got.size() < 256; ++tries) {
        int waiting = 0;
        ASSERT_TRUE(commInputCount(handle, waiting, true));
        if (waiting == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        char buffer[512];
        int count = sizeof buffer;
        ASSERT_TRUE(readCommPort(handle, buffer, count));
        EXPECT_LE(count, waiting);
        got.append(buffer, count);
    }
    EXPECT_EQ(got, all);

    // Nothing waiting: a read returns at once with 0 bytes.
    char buffer[8];
    int count = 8;
    EXPECT_TRUE(readCommPort(handle, buffer, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(commInputCount(handle), 0);
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(CommPrimitives, BreakSucceedsOnTheLine)
{
    openWith(9600, "N,8,1");
    EXPECT_TRUE(startCommBreak(handle));
    EXPECT_TRUE(clearCommBreak(handle));
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(CommPrimitives, OpenIsExclusiveAndCloseReleasesIt)
{
    openWith(9600, "N,8,1");
    int second = invalidHandle;
    EXPECT_FALSE(openCommPort(second, 12, 9600, QStringLiteral("N,8,1"), 0, false));
    closeCommPort(second);
    EXPECT_TRUE(boxes.messages().empty()) << "reportErrors false shows nothing";

    EXPECT_FALSE(openCommPort(second, 12, 9600, QStringLiteral("N,8,1"), 0, true));
    closeCommPort(second);
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].caption, "System Error: Could Not Open Comm Port");
    EXPECT_TRUE(boxes.messages()[0].text.startsWith("Error# 16: ")) << qPrintable(boxes.messages()[0].text);

    EXPECT_TRUE(closeCommPort(handle));
    EXPECT_EQ(handle, invalidHandle);
    EXPECT_TRUE(openCommPort(second, 12, 9600, QStringLiteral("N,8,1"), 0, true));
    closeCommPort(second);
}

TEST_F(CommPrimitives, HungUpLineFailsReads)
{
    openWith(9600, "N,8,1");
    pty.closeMaster();
    int waiting = 0;
    char buffer[8];
    int count = 8;
    const bool ok
        = commInputCount(handle, waiting, false) && readCommPort(handle, buffer, count, false) && count > 0;
    EXPECT_FALSE(ok);
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(CommPrimitives, MissingPortsAndNonTerminals)
{
    int other = invalidHandle;
    EXPECT_FALSE(openCommPort(other, 14, 9600, QStringLiteral("N,8,1"), 0, true));
    EXPECT_EQ(other, invalidHandle);
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].caption, "System Error: Could Not Open Comm Port");

    // A plain file is not a serial line: refused at reading its state.
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QFile(plain).open(QIODevice::WriteOnly);
    ComPortTable::setDevicePath(14, plain);
    EXPECT_FALSE(openCommPort(other, 14, 9600, QStringLiteral("N,8,1"), 0, true));
    EXPECT_EQ(boxes.messages().back().caption, "System Error: Could Not Get Comm State");
    closeCommPort(other);
}

TEST_F(CommPrimitives, ExistsNeverOpensThePort)
{
    EXPECT_TRUE(commPortExists(12));
    openWith(9600, "N,8,1");
    EXPECT_TRUE(commPortExists(12)) << "an open port still exists";
    ComPortTable::setDevicePath(13, QStringLiteral("/dev/no-such-serial-device"));
    EXPECT_FALSE(commPortExists(13));
}

TEST(ComPortTableTest, OverridesTakeTheirNumbersOutOfTheAutomaticList)
{
    ComPortTable::clearOverrides();
    const QMap<int, QString> automatic = ComPortTable::table();
    ComPortTable::setDevicePath(1, QStringLiteral("/dev/pts/fake"));
    const QMap<int, QString> table = ComPortTable::table();
    EXPECT_EQ(table.value(1), "/dev/pts/fake");
    // Every automatic node is still listed, under another number.
    for (const QString& path : automatic.values())
        EXPECT_TRUE(table.values().contains(path)) << qPrintable(path);
    ComPortTable::setDevicePath(1, QString());
    EXPECT_EQ(ComPortTable::table(), automatic);
}

// ---- RTS only while transmitting

namespace {

// Records the line calls, passing them on; each RTS change notes how many
// bytes had reached the other end of the line by then.
class RecordingRts {
public:
    RecordingRts(Pty& pty, bool driverSupportsRs485) : pty_(pty), previous_(rtsControl())
    {
        const RtsControl real = defaultRtsControl();
        rtsControl().driverToggles = [this, real, driverSupportsRs485](int handle) {
            calls.push_back("rs485");
            return real.driverToggles(handle) || driverSupportsRs485;
        };
        rtsControl().setRts = [this, real](int handle, bool raised) {
            received += pty_.readAvailable();
            calls.push_back(QByteArray(raised ? "up@" : "down@") + QByteArray::number(received.size()));
            real.setRts(handle, raised);
        };
        rtsControl().drain = [this, real](int handle) {
            calls.push_back("drain");
            real.drain(handle);
        };
    }
    ~RecordingRts() { rtsControl() = previous_; }
    RecordingRts(const RecordingRts&) = delete;
    RecordingRts& operator=(const RecordingRts&) = delete;

    std::vector<QByteArray> calls;
    QByteArray received;

private:
    Pty& pty_;
    RtsControl previous_;
};

} // namespace

TEST_F(CommPrimitives, RtsIsRaisedOnlyWhileTransmitting)
{
    using Calls = std::vector<QByteArray>;
    const struct {
        const char* what;
        bool driverSupportsRs485;
        uint8_t flowControl;
        Calls atOpen;
        Calls perWrite;
    } cases[] = {
        // A pseudo-terminal, like many USB adapters, has no RS-485 mode: RTS
        // goes down at once, up before the first byte and down after the last.
        {"without the driver's RS-485 mode", false, 0, {"rs485", "down@0"}, {"up@0", "drain", "down@5"}},
        {"the driver toggles RTS itself", true, 0, {"rs485"}, {}},
        {"RTS/CTS handshake owns RTS", false, 2, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingRts rts(pty, c.driverSupportsRs485);
        closeCommPort(handle);
        ASSERT_TRUE(openCommPort(handle, 12, 9600, QStringLiteral("N,8,1"), c.flowControl, true));
        EXPECT_EQ(rts.calls, c.atOpen);
        rts.calls.clear();
        ASSERT_TRUE(writeCommPort(handle, "hello", 5));
        EXPECT_EQ(rts.calls, c.perWrite);
        rts.received += pty.readExactly(5 - rts.received.size());
        EXPECT_EQ(rts.received, "hello");
        rts.calls.clear();
        EXPECT_TRUE(writeCommPort(handle, "", 0));
        EXPECT_TRUE(rts.calls.empty()) << "nothing to send, nothing raised";
        closeCommPort(handle);
    }
    EXPECT_TRUE(boxes.messages().empty());
}
