// The reader thread end to end: bytes from a pseudo-terminal or a replayed
// file, through the ring and the reply matching, to a recording handler on
// the main thread.
#include "PortTestSupport.h"

#include "base/Progress.h"
#include "link/MainThreadBell.h"
#include "link/PortClasses.h"
#include "link/ThreadComm.h"
#include "platform/ComPortTable.h"
#include "support/Pty.h"
#include "support/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int comNumber = 9;

std::vector<std::pair<QByteArray, int>> pieces(const RecordingDevice& device)
{
    std::vector<std::pair<QByteArray, int>> result;
    for (const HandOver& h : device.handOvers)
        result.emplace_back(h.bytes, h.code);
    return result;
}

class ReaderThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.isOpen());
        ComPortTable::setDevicePath(comNumber, pty.slavePath());
        ports = std::make_unique<TPortArray>(8);
        port = ports->findPort(QStringLiteral("Com%1").arg(comNumber));
        ASSERT_NE(port, nullptr);
    }
    void TearDown() override
    {
        ports.reset();
        ComPortTable::clearOverrides();
    }

    // A file port for the bytes, with the device attached.
    TPort* replayPort(const QByteArray& content)
    {
        const QString path = dir.filePath(QStringLiteral("replay.raw"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        TPort* filePort = ports->addFilePort(path);
        EXPECT_NE(filePort, nullptr);
        device.attach(filePort);
        return filePort;
    }

    bool replayEnded() const { return device.hasCode(-3); }

    // Commands live as long as the fixture, beyond the ports that queue them.
    TCommand* command(const char* name, int id, const char* pattern, int replyId, int timeoutMs)
    {
        commands.push_back(
            std::make_unique<TCommand>(QString::fromLatin1(name), QByteArray(), id, 0, timeoutMs));
        commands.back()->addMatch(QByteArray(pattern), replyId, true);
        return commands.back().get();
    }

    Pty pty;
    QTemporaryDir dir;
    ScriptedDialogs boxes;
    DialogsGuard guard{boxes};
    RecordingDevice device;
    std::vector<std::unique_ptr<TCommand>> commands;
    std::unique_ptr<TPortArray> ports;
    TPort* port = nullptr;
};

} // namespace

TEST_F(ReaderThread, BackTracksAfterAFailedPatternOnAReplay)
{
    auto abc = command("Get", 1, "abc", 7, 2000);
    TPort* filePort = replayPort("ababcyy");
    filePort->addCommand(abc);
    ASSERT_TRUE(filePort->open());
    ASSERT_TRUE(waitUntil([&] { return replayEnded(); }));

    using Piece = std::pair<QByteArray, int>;
    EXPECT_THAT(pieces(device),
        ::testing::ElementsAre(Piece{"ab", 0}, Piece{"abc", 7}, Piece{"yy", 0}, Piece{"", -3}));
    EXPECT_EQ(device.finished(), std::vector<int>{1});
    // The device let go at the end: the replay port left the array.
    for (int i = 0; i < ports->count(); ++i)
        EXPECT_FALSE(ports->port(i)->isFilePort());
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(ReaderThread, ReplayEndingInsideAReplyReportsMinusOneThenTheEnd)
{
    auto abc = command("Get", 1, "abc", 7, 2000);
    TPort* filePort = replayPort("xxab");
    filePort->addCommand(abc);
    ASSERT_TRUE(filePort->open());
    ASSERT_TRUE(waitUntil([&] { return replayEnded(); }));

    using Piece = std::pair<QByteArray, int>;
    EXPECT_THAT(pieces(device), ::testing::ElementsAre(Piece{"xx", 0}, Piece{"", -1}, Piece{"", -3}));
    EXPECT_EQ(progressWindow().result(), IProgress::Finished);
}

TEST_F(ReaderThread, ReplayPassesEveryByteUnchanged)
{
    QByteArray content;
    for (int i = 0; i < 300'000; ++i)
        content += static_cast<char>((i * 7) ^ (i >> 8));
    replayPort(content)->open();
    ASSERT_TRUE(waitUntil([&] { return replayEnded(); }, 30000));
    EXPECT_EQ(device.allBytes(), content);
}

TEST_F(ReaderThread, ReplyCompleteOnItsFirstByteFollowsTheEarlierBytes)
{
    auto prompt = command("", 1, "?", 9, 0); // an unnamed listener for the prompt
    device.attach(port);
    port->addCommand(prompt);
    ASSERT_TRUE(port->open());
    ASSERT_TRUE(pty.write("ab?"));
    ASSERT_TRUE(waitUntil([&] { return device.hasCode(9); }));

    using Piece = std::pair<QByteArray, int>;
    EXPECT_THAT(pieces(device), ::testing::ElementsAre(Piece{"ab", 0}, Piece{"?", 9}));
    EXPECT_TRUE(device.finished().empty()) << "an unnamed listener is never reported";
}

TEST_F(ReaderThread, BackTracksOnALiveLineAcrossReads)
{
    auto abc = command("Get", 1, "abc", 7, 5000);
    device.attach(port);
    port->addCommand(abc);
    ASSERT_TRUE(port->open());
    for (const char* piece : {"a", "b", "a", "b", "c"}) {
        ASSERT_TRUE(pty.write(piece));
        delay(20);
    }
    ASSERT_TRUE(waitUntil([&] { return device.hasCode(7); }));
    using Piece = std::pair<QByteArray, int>;
    EXPECT_THAT(pieces(device), ::testing::ElementsAre(Piece{"ab", 0}, Piece{"abc", 7}));
}

TEST_F(ReaderThread, TimeOutCountsFromTheLastByte)
{
    constexpr int timeoutMs = 400;
    auto abc = command("Get", 6, "abc", 7, timeoutMs);
    device.attach(port);
    ASSERT_TRUE(port->open());
    const auto queued = Clock::now();
    port->addCommand(abc);
    // Unclaimed bytes keep the port active for well over the time-out.
    Clock::time_point lastWrite;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(pty.write("z"));
        lastWrite = Clock::now();
        delay(100);
    }
    ASSERT_TRUE(waitUntil([&] { return device.hasCode(-6); }, 10000));

    const HandOver& timeOut = device.handOvers.back();
    EXPECT_EQ(timeOut.code, -6);
    EXPECT_TRUE(timeOut.bytes.isEmpty());
    EXPECT_GE(timeOut.at - lastWrite, std::chrono::milliseconds(timeoutMs));
    EXPECT_LT(timeOut.at - lastWrite, std::chrono::milliseconds(timeoutMs + 3000));
    EXPECT_GE(timeOut.at - queued, std::chrono::milliseconds(700 + timeoutMs));
    EXPECT_EQ(device.allBytes(), "zzzzzzzz");
    EXPECT_EQ(device.finished(), std::vector<int>{-6});
}

TEST_F(ReaderThread, TimeOutBeforeAnyByteGoesToTheHandler)
{
    auto abc = command("Get", 5, "abc", 7, 200);
    device.attach(port);
    ASSERT_TRUE(port->open());
    port->addCommand(abc);
    ASSERT_TRUE(waitUntil([&] { return device.hasCode(-5); }));
    ASSERT_EQ(device.handOvers.size(), 1u);
    EXPECT_TRUE(device.handOvers[0].bytes.isEmpty());
    EXPECT_FALSE(port->isQueued(abc));
}

TEST_F(ReaderThread, TimeOutInsideAReplyThenHandsOverTheHeldBytes)
{
    auto abc = command("Get", 4, "abc", 7, 300);
    device.attach(port);
    ASSERT_TRUE(port->open());
    port->addCommand(abc);
    ASSERT_TRUE(pty.write("xab"));
    ASSERT_TRUE(waitUntil([&] { return device.allBytes() == "xab"; }));
    using Piece = std::pair<QByteArray, int>;
    EXPECT_THAT(pieces(device), ::testing::ElementsAre(Piece{"x", 0}, Piece{"", -4}, Piece{"ab", 0}));
}

TEST_F(ReaderThread, CloseFromInsideAHandOver)
{
    device.attach(port);
    int calls = 0;
    device.onData = [&](const HandOver&) {
        ++calls;
        EXPECT_TRUE(port->close()); // must neither deadlock nor wait for itself
        delay(50);                  // a nested loop inside the handler still works
    };
    ASSERT_TRUE(port->open());
    ASSERT_TRUE(pty.write("first"));
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    EXPECT_FALSE(port->isOpen());
    EXPECT_FALSE(port->hasThread());
    pty.write("second");
    delay(200);
    EXPECT_EQ(calls, 1);

    // The port opens again and works.
    device.onData = nullptr;
    ASSERT_TRUE(port->open());
    ASSERT_TRUE(pty.write("third"));
    EXPECT_TRUE(waitUntil([&] { return device.allBytes().endsWith("third"); }));
}

TEST_F(ReaderThread, CloseWhileTheMainThreadWaitsElsewhere)
{
    // Bytes keep arriving while the main thread sits in nested waits; closing
    // from a timer in the middle of it must end cleanly.
    device.attach(port);
    ASSERT_TRUE(port->open());
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        while (writing)
            pty.write(QByteArray(512, 'q'), 50ms);
    });
    QTimer::singleShot(150, [&] { port->close(); });
    delay(400);
    writing = false;
    writer.join();
    EXPECT_FALSE(port->hasThread());
    EXPECT_FALSE(device.allBytes().isEmpty());
}

TEST_F(ReaderThread, WritesReachTheLine)
{
    device.attach(port);
    ASSERT_TRUE(port->open());
    EXPECT_EQ(device.initializations, 1);
    EXPECT_GE(device.statusUpdates, 1);
    port->write("ID\r", 3);
    EXPECT_EQ(pty.readExactly(3), "ID\r");
}

// The far end hangs up (an adapter pulled, an instrument gone): what came
// before is handed over, then the port closes as Disconnect closes it and
// tells its device once. The reader raises no box of its own.
TEST_F(ReaderThread, AnUnpluggedLineClosesThePortAndTellsTheDevice)
{
    device.attach(port);
    ASSERT_TRUE(port->open());
    ASSERT_TRUE(pty.write("last words"));
    ASSERT_TRUE(waitUntil([&] { return device.allBytes() == "last words"; }));
    pty.closeMaster();
    ASSERT_TRUE(waitUntil([&] { return !port->isOpen(); }));
    EXPECT_FALSE(port->hasThread());
    delay(400); // several idle passes of a reader that would still run
    EXPECT_EQ(device.linesLost, 1);
    EXPECT_TRUE(boxes.messages().empty());
}

// The line hangs up while the main thread is busy elsewhere, and before the
// reader's notice is served the program closes the port (Disconnect) or
// opens it again (Reconnect, the adapter back). Closed by the program, the
// port has done with the old line: the notice never reaches the device, and
// a reopened port keeps its new reader.
TEST_F(ReaderThread, ANoticeOfTheOldLineIsDroppedOnceTheProgramClosesOrReopensThePort)
{
    const struct {
        const char* what;
        bool reopen;
    } cases[] = {{"closed", false}, {"reopened", true}};
    device.attach(port);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(round);
            auto line = std::make_unique<Pty>();
            ASSERT_TRUE(line->isOpen());
            ComPortTable::setDevicePath(comNumber, line->slavePath());
            ASSERT_TRUE(port->open());
            device.linesLost = 0;

            // No event is served until the port is closed or reopened.
            const uint64_t postedBefore = TThreadComm::postedCalls.load();
            line->closeMaster();
            ASSERT_TRUE(awaitPostedCall(postedBefore)) << "the reader saw the hang-up";

            auto fresh = std::make_unique<Pty>();
            ComPortTable::setDevicePath(comNumber, fresh->slavePath());
            if (c.reopen) {
                ASSERT_TRUE(port->open());
                EXPECT_TRUE(port->hasThread());
            } else {
                port->close();
                EXPECT_FALSE(port->hasThread());
            }
            delay(100); // the old reader's notices would be served here
            EXPECT_EQ(device.linesLost, 0);
            EXPECT_EQ(port->isOpen(), c.reopen);
            if (c.reopen) {
                // The new line's reader hands its bytes over.
                device.handOvers.clear();
                ASSERT_TRUE(fresh->write("fresh"));
                EXPECT_TRUE(waitUntil([&] { return device.allBytes() == "fresh"; }));
                port->close();
            }
            line.reset();
        }
    }
    EXPECT_TRUE(boxes.messages().empty());
}

namespace {

// Whether a thread of this process sits in a read of a pipe.
bool aThreadReadsAPipe()
{
    const QString tasks = QStringLiteral("/proc/self/task/");
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile wchan(tasks + task + QStringLiteral("/wchan"));
        if (wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("pipe_read"))
            return true;
    }
    return false;
}

// Whether the kernel names where this process's threads wait; some hide it
// ("0" for every thread).
bool kernelNamesWaits()
{
    const QString tasks = QStringLiteral("/proc/self/task/");
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile wchan(tasks + task + QStringLiteral("/wchan"));
        if (wchan.open(QIODevice::ReadOnly)) {
            const QByteArray where = wchan.readAll().trimmed();
            if (!where.isEmpty() && where != "0")
                return true;
        }
    }
    return false;
}

// A replay file that is a pipe: the reader sits in a read that a stop does
// not end, until the pipe's last writer lets go. The program's wait for that
// reader serves events all the while.
class HeldPipe {
public:
    explicit HeldPipe(const QString& path) : path_(path)
    {
        QFile::remove(path_);
        const QByteArray name = QFile::encodeName(path_);
        if (::mkfifo(name.constData(), 0600) == 0)
            writer_ = ::open(name.constData(), O_RDWR | O_CLOEXEC); // holds the read open
    }
    ~HeldPipe() { release({}); }
    HeldPipe(const HeldPipe&) = delete;
    HeldPipe& operator=(const HeldPipe&) = delete;

    bool isOpen() const { return writer_ >= 0; }
    // The reader's read ends; the next opening finds a plain file holding `content`.
    void release(const QByteArray& content)
    {
        if (writer_ < 0)
            return;
        QFile::remove(path_);
        QFile file(path_);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        file.close();
        ::close(writer_);
        writer_ = -1;
    }

private:
    QString path_;
    int writer_ = -1;
};

} // namespace

// An event served while the port waits for its reader to stop (Connect
// clicked while a Disconnect waits, a reopening inside an opening's own
// wait) cannot open the port: the shutdown would close what it opened. It is
// told the port is busy, and the shutdown under way ends as asked. A close
// served there still works, and the opening that waited goes on.
TEST_F(ReaderThread, APortBeingShutDownIsNotOpenedFromAnEventServedInTheWait)
{
    const struct {
        const char* what;
        bool outerOpens;
        bool innerOpens;
    } cases[] = {
        {"an opening inside a close's wait", false, true},
        {"an opening inside an opening's wait", true, true},
        {"a close inside an opening's wait", true, false},
    };
    prepareMainThreadBell(); // its descriptor stays: counted before the rounds
    const QByteArray content = "replayed";
    TPort* filePort = replayPort(content);
    device.detachAtEnd = false;
    const QString path = filePort->name();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(round);
            auto pipe = std::make_unique<HeldPipe>(path);
            ASSERT_TRUE(pipe->isOpen());
            const int descriptors = openDescriptors(); // the pipe's writer among them
            ASSERT_TRUE(filePort->open());
            // A reader stopped before its first read would end at once.
            // (Where the kernel does not say, the wait's full time stands in.)
            if (!waitUntil(aThreadReadsAPipe, 2000)) {
                ASSERT_FALSE(kernelNamesWaits()) << "the reader never reached its read";
            }
            device.handOvers.clear();

            bool waiting = false;
            bool servedInWait = false;
            bool innerOpened = false;
            int innerError = 0;
            // Rung as the reader's own calls are; the pipe lets go from a
            // posted event, which a nested wait below the bell still serves.
            postToMainThread([&] {
                servedInWait = waiting;
                QMetaObject::invokeMethod(
                    qApp, [&] { pipe->release(content); }, Qt::QueuedConnection);
                if (c.innerOpens) {
                    innerOpened = filePort->open();
                    innerError = filePort->openError();
                } else {
                    filePort->close();
                }
            });
            waiting = true;
            bool outerOpened = false;
            if (c.outerOpens)
                outerOpened = filePort->open();
            else
                filePort->close();
            waiting = false;

            EXPECT_TRUE(servedInWait);
            if (c.innerOpens) {
                EXPECT_FALSE(innerOpened);
                EXPECT_EQ(innerError, EBUSY);
            }
            EXPECT_EQ(outerOpened, c.outerOpens);
            EXPECT_EQ(filePort->isOpen(), c.outerOpens);
            EXPECT_EQ(filePort->hasThread(), c.outerOpens);
            if (!c.outerOpens) {
                // Nothing left behind (once calls the reader posted are
                // dropped), and the port opens again.
                EXPECT_TRUE(waitUntil([&] { return openDescriptors() == descriptors - 1; }));
                ASSERT_TRUE(filePort->open());
            }
            // One reader, on the new handle, hands the bytes over.
            EXPECT_TRUE(waitUntil([&] { return device.allBytes() == content && replayEnded(); }));
            filePort->close();
            EXPECT_FALSE(filePort->hasThread());
            EXPECT_TRUE(waitUntil([&] { return openDescriptors() == descriptors - 1; }));
        }
    }
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(ReaderThread, HandOversOfOtherPortsRunInsideAWaitingHandler)
{
    Pty otherLine;
    ComPortTable::setDevicePath(comNumber + 1, otherLine.slavePath());
    ports->scanComPorts();
    TPort* other = ports->findPort(QStringLiteral("Com%1").arg(comNumber + 1));
    ASSERT_NE(other, nullptr);
    RecordingDevice otherDevice;
    otherDevice.attach(other);
    ASSERT_TRUE(other->open());

    device.attach(port);
    bool sawOtherInside = false;
    device.onData = [&](const HandOver&) {
        // This port's reader waits for us; the other port's must not.
        EXPECT_TRUE(otherLine.write("inner"));
        sawOtherInside = waitUntil([&] { return otherDevice.allBytes() == "inner"; }, 5000);
    };
    ASSERT_TRUE(port->open());
    ASSERT_TRUE(pty.write("outer"));
    ASSERT_TRUE(waitUntil([&] { return !device.handOvers.empty(); }));
    EXPECT_TRUE(sawOtherInside);
    otherDevice.detach();
}

namespace {

// A progress window that runs an action when the replay first reports.
class ActingProgress : public IProgress {
public:
    std::function<void()> onProgress;
    int reports = 0;
    void start(const QString&, const QString&, int, bool, const QString&) override { }
    void setRemaining(int) override { }
    void setProgress(int) override
    {
        ++reports;
        if (auto action = std::exchange(onProgress, nullptr))
            action();
    }
    void finish() override { result_ = Finished; }
    void cancel() override { result_ = Cancelled; }
    int result() const override { return result_; }
    void setResult(int result) override { result_ = result; }
    void showModeless() override { }
    void hide() override { }

private:
    int result_ = Running;
};

} // namespace

TEST_F(ReaderThread, BytesReadInThePassOfAStopReachTheRawCapture)
{
    ActingProgress progress;
    setProgressWindow(&progress);
    TPort* filePort = replayPort("read just before the stop");
    const QString capture = dir.filePath("stop.raw");
    filePort->startRawCapture(capture);
    // The port closes while the pass that read the bytes is still under way.
    progress.onProgress = [filePort] { filePort->close(); };
    ASSERT_TRUE(filePort->open());
    ASSERT_TRUE(waitUntil([&] { return !filePort->hasThread(); }));
    filePort->stopRawCapture();
    setProgressWindow(nullptr);

    QFile file(capture);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().endsWith("[Raw]\rread just before the stop"));
    EXPECT_TRUE(device.handOvers.empty()) << "the stop came before any hand-over";
}

// A replay the program closes (Disconnect, the device letting go) before its
// reader's first report is served: neither that report nor anything else the
// reader posted runs inside the close.
TEST_F(ReaderThread, AReplayClosedByTheProgramServesNothingItsReaderPostedBefore)
{
    ActingProgress progress;
    setProgressWindow(&progress);
    const auto restore = qScopeGuard([] { setProgressWindow(nullptr); });
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TPort* filePort = replayPort("posted before the close");
        const uint64_t postedBefore = TThreadComm::postedCalls.load();
        ASSERT_TRUE(filePort->open());
        ASSERT_TRUE(awaitPostedCall(postedBefore)) << "the reader read the file";
        filePort->close();
        delay(100); // the reader's posted calls would be served here
        EXPECT_EQ(progress.reports, 0);
        EXPECT_TRUE(device.handOvers.empty());
        device.detach(); // the replay port goes with its device
        progress.reports = 0;
        device.handOvers.clear();
    }
}

// ---- replies longer than the ring

namespace {

QByteArray longLine(int length)
{
    QByteArray line("L");
    for (int i = 0; line.size() < length; ++i)
        line += static_cast<char>('0' + i % 10);
    return line + "\r\n";
}

} // namespace

// A replayed file is read to its end whatever its line length: a row longer
// than the ring reaches the handler whole, with its reply id, and the replay
// ends with a beep.
TEST_F(ReaderThread, ReplayHandsOverALineLongerThanTheRingWhole)
{
    const struct {
        const char* what;
        int length;
    } cases[] = {{"just over the ring", int(TThreadComm::ringSize) + 10}, {"several rings", 300'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        device.handOvers.clear();
        const int beepsBefore = boxes.beeps();
        auto row = command("Row", 1, "L%*%~", 11, 2000);
        const QByteArray line = longLine(c.length);
        TPort* filePort = replayPort("head\r\n" + line + "tail");
        filePort->addCommand(row);
        ASSERT_TRUE(filePort->open());
        ASSERT_TRUE(waitUntil([&] { return replayEnded(); }, 30000));
        ASSERT_GE(device.handOvers.size(), 2u);
        std::vector<QByteArray> replies;
        for (const HandOver& h : device.handOvers)
            if (h.code == 11)
                replies.push_back(h.bytes);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0], line.left(line.size() - 1)) << "up to the CR that ends the pattern";
        EXPECT_EQ(device.allBytes(), "head\r\n" + line + "tail");
        EXPECT_TRUE(boxes.messages().empty());
        EXPECT_EQ(boxes.beeps(), beepsBefore + 1) << "one beep at the end, not one per pause";
    }
}

// Beyond the longest line the reader takes, the cut is reported, never
// passed off as the file's end.
TEST_F(ReaderThread, ReplayLineBeyondTheLimitIsReportedAsCut)
{
    const uint32_t limit = TThreadComm::replayRingLimit.load();
    TThreadComm::replayRingLimit = 2 * TThreadComm::ringSize;
    auto row = command("Row", 1, "L%*%~", 11, 2000);
    TPort* filePort = replayPort("head\r\n" + longLine(3 * int(TThreadComm::ringSize)) + "tail");
    filePort->addCommand(row);
    ASSERT_TRUE(filePort->open());
    const bool ended = waitUntil([&] { return replayEnded(); }, 30000);
    TThreadComm::replayRingLimit = limit;
    ASSERT_TRUE(ended);
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_TRUE(boxes.messages()[0].text.startsWith("Error: a line of "));
    EXPECT_TRUE(boxes.messages()[0].text.endsWith("The file is read only up to byte 6.")) << "after head";
    EXPECT_FALSE(device.hasCode(11));
}

// A live reply longer than the ring: the rest waits in the driver while the
// reader thread sleeps, until the command times out; then every byte comes.
TEST_F(ReaderThread, LiveReplyLongerThanTheRingWaitsWithoutSpinning)
{
    auto row = command("Row", 4, "L%*%~", 11, 1500);
    device.attach(port);
    ASSERT_TRUE(port->open());
    port->addCommand(row);
    const QByteArray line = longLine(int(TThreadComm::ringSize) + 2000);
    ASSERT_TRUE(pty.write(line));
    // Once the ring is full, each pass of the reader waits the idle pause: count
    // the passes for a while. A spinning reader makes thousands, even on a
    // loaded machine that gives it only a slice of a core.
    ASSERT_TRUE(waitUntil([&] { return TThreadComm::fullRingPasses.load() > 0; }, 10000));
    const uint64_t passesBefore = TThreadComm::fullRingPasses.load();
    const auto wallBefore = Clock::now();
    delay(800);
    const uint64_t passes = TThreadComm::fullRingPasses.load() - passesBefore;
    const auto wallMs
        = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - wallBefore).count();
    EXPECT_LE(passes, uint64_t(wallMs / TThreadComm::idlePauseMs + 5)) << "the reader thread spins";

    ASSERT_TRUE(waitUntil([&] { return device.allBytes() == line; }, 10000));
    EXPECT_TRUE(device.hasCode(-4)) << "the command timed out";
    EXPECT_FALSE(device.hasCode(11));
}
