// The instrument simulator itself, driven through raw pseudo-terminal I/O, so
// the device tests that rely on it rest on checked ground.
#include "support/InstrumentSimulator.h"
#include "support/SimulatorLine.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

using lumora::test::InstrumentSimulator;
using lumora::test::LineEnd;
using lumora::test::SimulatorLine;
using lumora::test::SimulatorOptions;
using namespace std::chrono_literals;

namespace {

// The code-under-test side of the link, reduced to open, write and read.
class RawTerminal {
public:
    // Opens the pseudo-terminal read-write, non-blocking and without making it the controlling
    // terminal, then sets raw mode at 9600. If the open fails, fd_ is negative and isOpen reports
    // it.
    explicit RawTerminal(const QString& path)
        : fd_(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        setSpeed(B9600);
    }
    // Closes the descriptor only when the open succeeded.
    ~RawTerminal()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }
    // cfmakeraw turns off echo, line editing and CR/LF translation, so the tests read and write
    // exactly the bytes on the line. Both directions get the same speed, applied at once with
    // TCSANOW. The tests change speed mid-run to talk at a rate other than the simulator's.
    void setSpeed(speed_t speed)
    {
        termios mode{};
        tcgetattr(fd_, &mode);
        cfmakeraw(&mode);
        cfsetispeed(&mode, speed);
        cfsetospeed(&mode, speed);
        tcsetattr(fd_, TCSANOW, &mode);
    }
    // ASSERT_EQ in a void method fails the test on a short write and returns from write. tcdrain
    // waits until the bytes have gone out, so a setSpeed right after cannot apply to bytes still
    // queued.
    void write(const QByteArray& bytes)
    {
        ASSERT_EQ(::write(fd_, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
        tcdrain(fd_);
    }
    // Reads until `until` appears in what was read, or the deadline passes.
    QByteArray readUntil(const QByteArray& until, std::chrono::milliseconds timeout = 3000ms)
    {
        QByteArray bytes;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Each pass waits at most 20 ms in poll, so the deadline is checked at least that often.
        // On timeout the bytes read so far are returned, which is how the tests show that nothing
        // came.
        while (!bytes.contains(until) && std::chrono::steady_clock::now() < deadline) {
            pollfd in{fd_, POLLIN, 0};
            if (::poll(&in, 1, 20) <= 0)
                continue;
            // A hang-up or error on the line is remembered and ends the read at once, because poll
            // would go on reporting it on every pass.
            if (in.revents & (POLLHUP | POLLERR)) {
                hungUp_ = true;
                break;
            }
            char buffer[4096];
            // The descriptor is non-blocking, so a read of zero or -1 bytes adds nothing and the
            // loop carries on.
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0)
                bytes.append(buffer, n);
        }
        return bytes;
    }
    bool hungUp() const { return hungUp_; }

private:
    int fd_ = -1;
    bool hungUp_ = false;
};

// Members are built in declaration order, so the simulator exists and has a port path before the
// terminal opens it.
class SimulatorTest : public ::testing::Test {
protected:
    InstrumentSimulator sim;
    RawTerminal terminal{sim.portPath()};
    // Both ends must be open, or the test body does not run.
    void SetUp() override { ASSERT_TRUE(sim.isOpen() && terminal.isOpen()); }
};

TEST_F(SimulatorTest, WakesAndIdentifiesOnlyAtItsOwnRate)
{
    // At 19200 the wake-up byte is not understood, so no Ready comes within 300 ms. The simulator
    // still records the byte under that rate, as checked further down.
    terminal.setSpeed(B19200);
    terminal.write("\x03");
    EXPECT_FALSE(terminal.readUntil("Ready", 300ms).contains("Ready"));

    // At 9600 the same byte brings Ready framed by CR LF on both sides.
    terminal.setSpeed(B9600);
    terminal.write("\x03");
    EXPECT_TRUE(terminal.readUntil("Ready").contains("\r\nReady\r\n"));
    terminal.write("ID\r");
    // The reply starts with the echo of the command, its CR sent back as CR LF, and ends at the
    // prompt.
    const QByteArray reply = terminal.readUntil("Nereon>");
    EXPECT_TRUE(reply.startsWith("ID\r\n"));
    EXPECT_TRUE(reply.contains("Model: NX8\r\nSerial: NX0042\r\n"));

    // Only the wake-up at 9600 counts, and only the completed line ID is logged as a command.
    EXPECT_EQ(sim.wakeUpBauds(), std::vector<int>{9600});
    EXPECT_EQ(sim.receivedAt(19200), QByteArray("\x03"));
    EXPECT_EQ(sim.commandLines(), QStringList{"ID"});
}

TEST_F(SimulatorTest, ScriptedFailures)
{
    // The first wake-up is ignored and the second is answered.
    sim.ignoreWakeUps(1);
    terminal.write("\x03");
    EXPECT_FALSE(terminal.readUntil("Ready", 300ms).contains("Ready"));
    terminal.write("\x03");
    EXPECT_TRUE(terminal.readUntil("Ready").contains("Ready"));

    // One reply is garbled: after the echo's CR LF comes a run of '#' instead of the model text.
    sim.garbleReplies(1);
    terminal.write("ID\r");
    const QByteArray broken = terminal.readUntil("\r\n#######", 1000ms);
    EXPECT_TRUE(broken.contains("\r\n#######"));
    EXPECT_FALSE(broken.contains("Model"));

    // With a 300 ms reply delay, the check asks for at least 250 ms, a bound below the delay.
    sim.setReplyDelay(300);
    const auto start = std::chrono::steady_clock::now();
    terminal.write("\x03");
    EXPECT_TRUE(terminal.readUntil("Ready").contains("Ready"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);

    sim.setReplyDelay(0);
    // A silent simulator sends nothing back, not even the echo, so the read returns empty even
    // though a wake-up and a command were sent.
    sim.setSilent(true);
    terminal.write("\x03ID\r");
    EXPECT_TRUE(terminal.readUntil("Ready", 300ms).isEmpty());

    // After vanish, the terminal's read ends on a hang-up and does not simply time out.
    sim.vanish();
    terminal.readUntil("never", 1000ms);
    EXPECT_TRUE(terminal.hungUp());
}

TEST_F(SimulatorTest, PicoDosFileCommands)
{
    // The names are given in lower case. The listing shows them in upper case, in padded name and
    // extension columns, sorted by name, with sizes grouped by thousands and a fixed date and
    // free-space figure.
    sim.putFile("data.raw", QByteArray(2500, 'x'));
    sim.putFile("cal.txt", "abc");

    terminal.write("Dir *.*\r");
    const QByteArray listing = terminal.readUntil("Nereon>");
    EXPECT_TRUE(listing.contains("Directory of C:"));
    EXPECT_TRUE(listing.contains("CAL      TXT          3 26-12-14 10:15\r\n"));
    EXPECT_TRUE(listing.contains("DATA     RAW      2,500 26-12-14 10:15\r\n"));
    EXPECT_TRUE(listing.contains("\r\n    2 File(s)    1,234,567 bytes free\r\n"));

    // The echo of the command is its length plus one (CR becomes CR LF).
    const QByteArray type = "Type CAL.TXT, 0\r";
    terminal.write(type);
    const QByteArray download = terminal.readUntil("Nereon>");
    // Apart from the echo, the reply is exactly the file's contents, then CR LF and the prompt.
    EXPECT_EQ(download, type + "\nabc\r\nNereon>");

    // Capture gives its own prompt after the command and after each captured line.
    terminal.write("Capture NEW.TXT\r");
    EXPECT_TRUE(terminal.readUntil("Capture>").endsWith("Capture>"));
    terminal.write("line 1\r");
    EXPECT_TRUE(terminal.readUntil("Capture>").endsWith("Capture>"));
    // This byte ends the capture and returns to the main prompt. The stored file keeps each line's
    // CR but gains no LF, and it is found under the lower-case name.
    terminal.write("\x1A");
    terminal.readUntil("Nereon>");
    EXPECT_EQ(sim.file("new.txt"), QByteArray("line 1\r"));

    // After the rename and the delete, the names are still listed in upper case and in sorted
    // order.
    terminal.write("Ren NEW.TXT OLD.TXT\r");
    terminal.readUntil("Nereon>");
    terminal.write("Del CAL.TXT\r");
    terminal.readUntil("Nereon>");
    EXPECT_EQ(sim.fileNames(), (QStringList{"DATA.RAW", "OLD.TXT"}));
}

TEST_F(SimulatorTest, MonitorLoadsAtItsLoadRateAndWritesFlash)
{
    // The key image set here is the one whose load lets flash be written later in the test.
    sim.setFlashKeyImage("S0KEY\r\n");
    terminal.write("tom8\r");
    EXPECT_TRUE(terminal.readUntil(">").contains("Copyright"));
    // Each load asks for S records at 9600, switches to 57600 to send the image, and waits until
    // the simulator has the image at that rate. Only then does it go back to 9600 for the closing
    // '%'. Switching back earlier could put part of the image on the line at the wrong rate.
    const auto load = [&](const QByteArray& image) {
        terminal.write("Lo ;B3\r");
        EXPECT_TRUE(terminal.readUntil("  %").endsWith("Waiting for S Records ...  %"));
        terminal.setSpeed(B57600);
        terminal.write(image);
        sim.waitFor([&] { return sim.receivedAt(57600).endsWith(image); }, 3000ms);
        terminal.setSpeed(B9600);
        terminal.write("%");
    };
    load("S0KEY\r\n");
    EXPECT_TRUE(terminal.readUntil("load successful").contains("load successful"));
    // Running the loaded key asks protect, enable or quit. Enabling unlocks flash and reprints the
    // monitor's banner.
    terminal.write("G\r");
    EXPECT_TRUE(terminal.readUntil("[Q] ? ").endsWith("(P)rotect / (E)nable / (Q)uit [Q] ? "));
    terminal.write("E\r");
    EXPECT_TRUE(terminal.readUntil("\r\n>").contains("TOM8 V2,  PIC V1,  Copyright 1997\r\n"));
    EXPECT_TRUE(sim.flashUnlocked());

    // With flash unlocked, a second load asks before writing, and Y writes while printing
    // asterisks. Flash then holds only the second image, but the 57600 record holds both loads in
    // order.
    load("S1FIRMWARE\r\n");
    EXPECT_TRUE(terminal.readUntil("(Y/N) ").endsWith("Ok to write flash between above addresses? (Y/N) "));
    terminal.write("Y\r");
    EXPECT_TRUE(terminal.readUntil("*\r\n").contains("***\r\n"));
    EXPECT_EQ(sim.flashImage(), QByteArray("S1FIRMWARE\r\n"));
    EXPECT_EQ(sim.receivedAt(57600), QByteArray("S0KEY\r\nS1FIRMWARE\r\n"));
}

// A Stop in the middle of a prompted run aborts it; what follows starts the
// next command line, so a late answer to a frame garbles that command and it
// is refused. The program keeps a log of every command line as it arrived.
TEST(SimulatorStop, ALateAnswerStartsTheNextCommandLine)
{
    // Runs once for each way the line can end. The killed-process case needs the simulator
    // program's path, so it is skipped when LUMORA_SIMULATOR_PATH is not defined.
    for (const LineEnd end : {LineEnd::ClosedEnd, LineEnd::KilledProcess}) {
        SCOPED_TRACE(end);
#ifndef LUMORA_SIMULATOR_PATH
        if (end == LineEnd::KilledProcess)
            continue;
#endif
        QTemporaryDir folder;
        SimulatorOptions options;
        options.channels = 1;
        SimulatorLine line(end, options, folder.path());
        ASSERT_TRUE(line.isOpen());
        RawTerminal terminal(line.portPath());
        ASSERT_TRUE(terminal.isOpen());
        // Starts a prompted run on one channel. The 300 ms read only lets the first frame and its
        // question arrive.
        terminal.write("Acquire s 100,0,,0,-2,2,1,1,2047,1,0,1\r");
        terminal.readUntil("never", 300ms); // the first frame and its "?"
        // The stop aborts the run and brings back the main prompt.
        terminal.write("\x03");
        EXPECT_TRUE(terminal.readUntil("Aborting\r\nNereon>").endsWith("Aborting\r\nNereon>"));
        // The late answer has no CR, so it joins the following Sleep into one command line, which
        // is refused.
        terminal.write("Y\x01");
        terminal.write("Sleep\r");
        EXPECT_TRUE(terminal.readUntil("Nereon>").contains("Unknown command"));
        // This second Sleep is a whole line, and it makes the third entry of the log.
        terminal.write("Sleep\r");
        // An in-process simulator is asked for its command log directly. For a separate process,
        // only its log file can be read.
        if (InstrumentSimulator* sim = line.simulator()) {
            EXPECT_TRUE(sim->waitFor([&] { return sim->commandLines().size() == 3; }, 2000ms));
            EXPECT_EQ(sim->commandLines(),
                (QStringList{"Acquire s 100,0,,0,-2,2,1,1,2047,1,0,1", "Y\x01Sleep", "Sleep"}));
            continue;
        }
        // Each line of the log: the time ("hh:mm:ss.zzz"), a blank, the command line.
        QStringList logged;
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        // The log file is read again from the start every 20 ms, until three lines show or 2 s
        // pass.
        while (logged.size() < 3 && std::chrono::steady_clock::now() < deadline) {
            QFile log(line.logPath());
            logged.clear();
            if (log.open(QIODevice::ReadOnly))
                for (const QByteArray& text : log.readAll().split('\n'))
                    if (!text.isEmpty())
                        logged << QString::fromLatin1(text.mid(13));
            ::usleep(20 * 1000);
        }
        // In the file, the control byte appears as the escaped text "\x01", not as the raw byte.
        EXPECT_EQ(logged, (QStringList{"Acquire s 100,0,,0,-2,2,1,1,2047,1,0,1", "Y\\x01Sleep", "Sleep"}));
    }
}

} // namespace
