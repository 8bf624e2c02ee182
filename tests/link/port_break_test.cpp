// The serial break: held with the reader stopped, ended by Cancel, and never
// let loose on a line that is not the one it began on.
#include "PortTestSupport.h"

#include "base/Progress.h"
#include "link/PortClasses.h"
#include "link/ThreadComm.h"
#include "platform/ComPortTable.h"
#include "support/Pty.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int comNumber = 9;
constexpr int otherComNumber = 10;

// Each break set or cleared in this process, with the line its descriptor
// led to at that moment ("set /dev/pts/4"; "set (closed)").
std::mutex breakCallsMutex;
std::vector<std::string> breakCallsMade;

// A break request the line refuses once, with this error, as a line that
// hung up (or one that fails otherwise) would. No request: none refused.
std::atomic<unsigned long> refusedRequest{0};
std::atomic<int> refusalError{0};

std::vector<std::string> takeBreakCalls()
{
    std::lock_guard lock(breakCallsMutex);
    return std::exchange(breakCallsMade, {});
}

void noteBreakCall(int fd, unsigned long request)
{
    char target[256] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = fd >= 0 ? ::readlink(link.c_str(), target, sizeof target - 1) : -1;
    std::string line = length > 0 ? std::string(target, static_cast<size_t>(length)) : "(closed)";
    const std::string gone = " (deleted)"; // a hung-up pseudo-terminal is still that line
    if (line.ends_with(gone))
        line.resize(line.size() - gone.size());
    std::lock_guard lock(breakCallsMutex);
    breakCallsMade.push_back((request == TIOCSBRK ? "set " : "clear ") + line);
}

} // namespace

// Every ioctl of the program passes here on its way to the system, so the
// test sees which line a break reached (a pseudo-terminal shows none).
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    using Ioctl = int (*)(int, unsigned long, ...);
    static const auto system = reinterpret_cast<Ioctl>(::dlsym(RTLD_NEXT, "ioctl"));
    if (request == TIOCSBRK || request == TIOCCBRK) {
        noteBreakCall(fd, request);
        unsigned long refused = request;
        if (refusedRequest.compare_exchange_strong(refused, 0)) {
            errno = refusalError.load();
            return -1;
        }
    }
    return system(fd, request, argument);
}

namespace {

QStringList threadsOfThisProcess()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// Whether one of the threads sits waiting on a lock. Where the kernel does
// not say what a thread waits in, the deadline itself stands in.
bool oneWaitsOnALock(const QStringList& threads)
{
    const auto deadline = Clock::now() + 2s;
    bool told = false;
    while (Clock::now() < deadline) {
        for (const QString& thread : threads) {
            QFile call(QStringLiteral("/proc/self/task/") + thread + QStringLiteral("/syscall"));
            if (!call.open(QIODevice::ReadOnly))
                continue;
            const QByteArray number = call.readAll().split(' ').value(0).trimmed();
            told = told || !number.isEmpty();
            if (number == QByteArray::number(SYS_futex))
                return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return !told;
}

HeadlessProgress& breakWindow()
{
    return dynamic_cast<HeadlessProgress&>(progressWindow());
}

class PortBreak : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.isOpen());
        ComPortTable::setDevicePath(comNumber, pty.slavePath());
        ComPortTable::setDevicePath(otherComNumber, pty.slavePath());
        ports = std::make_unique<TPortArray>(8);
        port = ports->findPort(QStringLiteral("Com%1").arg(comNumber));
        otherPort = ports->findPort(QStringLiteral("Com%1").arg(otherComNumber));
        ASSERT_NE(port, nullptr);
        ASSERT_NE(otherPort, nullptr);
        device.attach(port);
        takeBreakCalls();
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
    TPort* otherPort = nullptr; // another instrument's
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
    const std::string line = pty.slavePath().toStdString();
    EXPECT_EQ(takeBreakCalls(), (std::vector<std::string>{"set " + line, "clear " + line}));
    EXPECT_TRUE(port->hasThread());
    ASSERT_TRUE(pty.write("after"));
    EXPECT_TRUE(waitUntil([&] { return device.allBytes() == "after"; }));
    EXPECT_TRUE(boxes.messages().empty());
}

// The break serves events as its window starts, while it waits for the
// reader to stop, while it holds, and while a failure box is shown. A
// Disconnect or the reader's news of a hang-up served there closes the line,
// a Reconnect opens it again, and another instrument's port opened meanwhile
// may take its descriptor number. The break then leaves the port as it is:
// no break set or cleared on a closed or reused descriptor, no box for it,
// no reader on a closed line, no second reader beside a new one.
TEST_F(PortBreak, APortClosedOrReopenedDuringABreakKeepsWhatItHasThen)
{
    enum class Point { WindowStart, ReaderWait, Hold, ClearFailureBox };
    enum class Change { Close, HangUp, CloseForAnotherLine, Reopen };
    const struct {
        const char* what;
        Point point;
        Change change;
    } cases[] = {
        {"closed as the window starts", Point::WindowStart, Change::Close},
        {"hung up, the news served as the window starts", Point::WindowStart, Change::HangUp},
        {"closed as the window starts, another line taking its number", Point::WindowStart,
            Change::CloseForAnotherLine},
        {"closed and opened again as the window starts", Point::WindowStart, Change::Reopen},
        {"closed in the wait for the reader", Point::ReaderWait, Change::Close},
        {"closed in the wait for the reader, another line taking its number", Point::ReaderWait,
            Change::CloseForAnotherLine},
        {"closed during the hold", Point::Hold, Change::Close},
        {"closed during the hold, another line taking its number", Point::Hold, Change::CloseForAnotherLine},
        {"closed and opened again during the hold", Point::Hold, Change::Reopen},
        {"closed while a failed clear is reported", Point::ClearFailureBox, Change::Close},
        {"closed while a failed clear is reported, another line taking its number", Point::ClearFailureBox,
            Change::CloseForAnotherLine},
    };
    size_t boxesBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QObject scope; // takes this case's timers with it
        Pty line;
        Pty otherLine;
        ComPortTable::setDevicePath(comNumber, line.slavePath());
        ComPortTable::setDevicePath(otherComNumber, otherLine.slavePath());
        const QStringList threadsBefore = threadsOfThisProcess();
        const std::set<int> before = descriptorsOn(line.slavePath());
        ASSERT_TRUE(port->open());
        std::set<int> handles = descriptorsOn(line.slavePath());
        for (const int fd : before)
            handles.erase(fd);
        ASSERT_EQ(handles.size(), 1u);
        const int handle = *handles.begin();
        QStringList readerThreads = threadsOfThisProcess();
        for (const QString& thread : threadsBefore)
            readerThreads.removeAll(thread);
        const int descriptors = openDescriptors();
        device.linesLost = 0;
        boxes.whileShown = nullptr;
        takeBreakCalls();

        bool changed = false;
        Point changedAt = c.point;
        bool otherTookTheNumber = false;
        std::unique_lock heldReader(port->lock(), std::defer_lock);
        const auto change = [&](Point at) {
            changed = true;
            changedAt = at;
            if (heldReader.owns_lock())
                heldReader.unlock();
            port->close();
            if (c.change == Change::Reopen)
                port->open();
            if (c.change == Change::CloseForAnotherLine) {
                EXPECT_TRUE(otherPort->open());
                otherTookTheNumber = descriptorsOn(otherLine.slavePath()).count(handle) == 1;
            }
        };
        // Where an event is served, told by what the break has done by then.
        const auto pointNow = [&] {
            if (!breakWindow().isVisible())
                return Point::WindowStart;
            return port->hasThread() ? Point::ReaderWait : Point::Hold;
        };
        const auto inBreak = [&] { return breakWindow().isVisible() && !port->hasThread(); };

        switch (c.point) {
        case Point::WindowStart:
            if (c.change == Change::HangUp) {
                // The news waits for the first event the break serves.
                const uint64_t postedBefore = TThreadComm::postedCalls.load();
                line.closeMaster();
                ASSERT_TRUE(awaitPostedCall(postedBefore)) << "the reader saw the hang-up";
            } else {
                QMetaObject::invokeMethod(
                    &scope, [&] { change(pointNow()); }, Qt::QueuedConnection);
            }
            break;
        case Point::ReaderWait:
            // The reader stops only once it has the port's lock: the wait
            // for it serves events until the change lets go of the lock.
            heldReader.lock();
            ASSERT_TRUE(oneWaitsOnALock(readerThreads)) << "the reader never waited for the port's lock";
            whenever([&] { return breakWindow().isVisible(); }, [&] { change(pointNow()); }, &scope);
            break;
        case Point::Hold:
            whenever(
                inBreak, [&] { change(pointNow()); }, &scope);
            break;
        case Point::ClearFailureBox:
            // The line, still there, refuses to clear the break.
            refusedRequest = TIOCCBRK;
            refusalError = EINVAL;
            whenever(
                inBreak, [] { progressWindow().cancel(); }, &scope);
            boxes.whileShown = [&](const ShownMessage& box) {
                if (!changed && box.caption == u"System Error: Could Not Clear Comm Port Break")
                    change(Point::ClearFailureBox);
            };
            break;
        }
        // Cancel, for a break that would otherwise go on holding.
        QTimer::singleShot(3000, &scope, [] { progressWindow().cancel(); });
        port->sendBreak(30000);
        if (heldReader.owns_lock())
            heldReader.unlock();
        boxes.whileShown = nullptr;

        if (c.change == Change::HangUp) {
            EXPECT_EQ(device.linesLost, 1);
        } else {
            EXPECT_TRUE(changed);
            EXPECT_EQ(changedAt, c.point);
        }
        if (c.change == Change::CloseForAnotherLine) {
            EXPECT_TRUE(otherTookTheNumber) << "the other line has the descriptor number " << handle;
            EXPECT_TRUE(otherPort->hasThread());
        }
        const std::string own = line.slavePath().toStdString();
        std::vector<std::string> calls;
        if (c.point == Point::Hold || c.point == Point::ClearFailureBox)
            calls.push_back("set " + own);
        if (c.point == Point::ClearFailureBox)
            calls.push_back("clear " + own);
        EXPECT_EQ(takeBreakCalls(), calls);
        std::vector<std::string> captions;
        for (size_t i = boxesBefore; i < boxes.messages().size(); ++i)
            captions.push_back(boxes.messages()[i].caption.toStdString());
        EXPECT_EQ(captions,
            c.point == Point::ClearFailureBox
                ? std::vector<std::string>{"System Error: Could Not Clear Comm Port Break"}
                : std::vector<std::string>{});

        const bool reopened = c.change == Change::Reopen;
        EXPECT_EQ(port->isOpen(), reopened);
        EXPECT_EQ(port->hasThread(), reopened);
        if (reopened) {
            // One reader, the new opening's own, reads the line.
            device.handOvers.clear();
            ASSERT_TRUE(line.write("after"));
            EXPECT_TRUE(waitUntil([&] { return device.allBytes() == "after"; }));
            EXPECT_TRUE(waitUntil([&] { return openDescriptors() == descriptors; }));
        }
        port->close();
        otherPort->close();
        EXPECT_FALSE(port->hasThread());
        boxesBefore = boxes.messages().size();
    }
}

// A line that hangs up during a break (unseen, the reader being stopped)
// refuses to set or clear it. That is no fault of the break's to show: the
// lost line is the one thing the user hears of, from the reader the break
// hands the port back to. A line still there that refuses keeps its box.
TEST_F(PortBreak, ALineLostAtABreakIsReportedOnlyAsLost)
{
    enum class Fault { HangUpInTheHold, Refused };
    const struct {
        const char* what;
        Fault fault;
        unsigned long request;
        int error;
        bool lost;
        const char* box;
    } cases[] = {
        {"hung up during the hold", Fault::HangUpInTheHold, 0, 0, true, nullptr},
        {"clear refused, I/O error", Fault::Refused, TIOCCBRK, EIO, true, nullptr},
        {"clear refused, no such device or address", Fault::Refused, TIOCCBRK, ENXIO, true, nullptr},
        {"clear refused, no such device", Fault::Refused, TIOCCBRK, ENODEV, true, nullptr},
        {"set refused, I/O error", Fault::Refused, TIOCSBRK, EIO, true, nullptr},
        {"clear refused on a live line", Fault::Refused, TIOCCBRK, EINVAL, false,
            "System Error: Could Not Clear Comm Port Break"},
        {"set refused on a live line", Fault::Refused, TIOCSBRK, EINVAL, false,
            "System Error: Could Not Start Comm Port Break"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QObject scope; // takes this case's timers with it
        Pty line;
        ComPortTable::setDevicePath(comNumber, line.slavePath());
        ASSERT_TRUE(port->open());
        device.linesLost = 0;
        device.handOvers.clear();
        const size_t boxesBefore = boxes.messages().size();
        takeBreakCalls();
        refusedRequest = c.request;
        refusalError = c.error;
        const bool setRefused = c.request == TIOCSBRK && c.lost;
        whenever([&] { return breakWindow().isVisible() && !port->hasThread(); },
            [&] {
                if (c.fault == Fault::HangUpInTheHold)
                    line.closeMaster();
                progressWindow().cancel();
            },
            &scope);
        // Cancel, for a break that would otherwise go on holding.
        QTimer::singleShot(3000, &scope, [] { progressWindow().cancel(); });
        port->sendBreak(30000);
        refusedRequest = 0;

        const std::string own = line.slavePath().toStdString();
        std::vector<std::string> calls{"set " + own};
        if (!setRefused)
            calls.push_back("clear " + own); // a gone line's break is not cleared
        EXPECT_EQ(takeBreakCalls(), calls);
        if (c.lost) {
            EXPECT_TRUE(waitUntil([&] { return device.linesLost == 1; })) << "the lost line is told";
            EXPECT_TRUE(waitUntil([&] { return !port->isOpen() && !port->hasThread(); }));
        } else {
            // Still read, by one reader.
            ASSERT_TRUE(line.write("after"));
            EXPECT_TRUE(waitUntil([&] { return device.allBytes() == "after"; }));
            EXPECT_TRUE(port->hasThread());
        }
        delay(100); // a lost line told twice would be told by now
        EXPECT_EQ(device.linesLost, c.lost ? 1 : 0);
        std::vector<std::string> captions;
        for (size_t i = boxesBefore; i < boxes.messages().size(); ++i)
            captions.push_back(boxes.messages()[i].caption.toStdString());
        EXPECT_EQ(captions, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
        port->close();
    }
}
