#include "link/ThreadComm.h"

#include "base/Global.h"
#include "base/Progress.h"
#include "base/Waits.h"
#include "link/CommPrimitives.h"
#include "link/MainThreadBell.h"
#include "link/PortClasses.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace lumora {

namespace {

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until `done` holds or `end` has passed; true when it holds.
template <class Done>
bool spinUntil(Done done, std::chrono::steady_clock::time_point end)
{
    while (!done()) {
        for (int i = 0; i < 64; ++i)
            cpuRelax();
        if (std::chrono::steady_clock::now() >= end)
            return done();
    }
    return true;
}

int handOversRunning = 0;                 // main thread only; nested event loops may stack them
TThreadComm* innermostHandOver = nullptr; // main thread only: the hand-over whose handler runs now

bool onMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

std::shared_ptr<TThreadComm> TThreadComm::start(int handle, TPort* port)
{
    prepareMainThreadBell(); // ports open on the main thread
    std::shared_ptr<TThreadComm> thread(new TThreadComm(handle, port));
    // The running thread holds its own reference: an abandoned thread ends
    // (and frees itself) on its own.
    thread->thread_ = std::thread([self = thread] {
        self->execute();
        self->setBusy(false);
        std::lock_guard lock(self->endMutex_);
        self->finished_ = true;
        self->ended_.notify_all();
    });
    return thread;
}

TThreadComm::TThreadComm(int handle, TPort* port)
    : handle_(handle)
    , isFile_(port->isFilePort())
    , port_(port)
    , buffer_(std::make_unique<uint8_t[]>(ringSize))
    , wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{ }

TThreadComm::~TThreadComm()
{
    if (thread_.joinable())
        thread_.detach(); // only reached by the thread's own last reference
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void TThreadComm::stop()
{
    stop_.store(true);
    {
        std::lock_guard lock(callMutex_);
    }
    callChanged_.notify_all();
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
}

bool TThreadComm::isAnyHandOverRunning()
{
    return handOversRunning > 0;
}

void TThreadComm::waitForEnd()
{
    // An event served below may close or reopen the port, which lets go of
    // this thread: it stays alive until the wait is over.
    const std::shared_ptr<TThreadComm> self = shared_from_this();
    const bool pump = QCoreApplication::instance() && onMainThread();
    std::unique_lock lock(endMutex_);
    while (!finished_) {
        if (pump) {
            lock.unlock();
            const WaitScope pumping;
            QCoreApplication::processEvents();
            lock.lock();
        }
        ended_.wait_for(lock, std::chrono::milliseconds(5));
    }
    lock.unlock();
    if (thread_.joinable())
        thread_.join();
}

void TThreadComm::abandon()
{
    stop();
    port_ = nullptr;
    if (thread_.joinable())
        thread_.detach();
}

void TThreadComm::touch()
{
    activityTick_ = nowMs();
}

bool TThreadComm::stopRequested() const
{
    return stop_.load() || applicationClosing.load();
}

void TThreadComm::execute()
{
    {
        std::lock_guard lock(port_->lock());
        touch();
    }
    totalRead_ = 0;
    while (!stopRequested())
        poll();
}

// One pass: read what there is, then feed one batch of held bytes (or wait),
// then decide what to hand over.
void TThreadComm::poll()
{
    readPort();
    if (stopRequested())
        return;

    if (fedIndex_ + 1 < static_cast<int>(ring_.count())) {
        feedHeldBytes();
    } else if (ring_.freeSpace() <= readThreshold) {
        fullRingPasses.fetch_add(1, std::memory_order_relaxed);
        // Every held byte is fed and no room is left to read: a reply in
        // progress is longer than the ring.
        if (isFile_) {
            if (growRingForReplay())
                return; // the next pass reads on
            reportCutReply();
            if (!endReplay())
                return;
        } else {
            waitWithFullRing();
            if (stopRequested())
                return;
        }
    } else if (isFile_) {
        // The file is exhausted: report the end until the device lets go.
        if (!endReplay())
            return;
    } else if (lineGone_.load()) {
        // Every byte that came before the hang-up has been handed over.
        reportLineGone();
        return;
    } else {
        waitForInput();
        if (stopRequested())
            return;
        std::lock_guard lock(port_->lock());
        const int64_t elapsed = std::clamp<int64_t>(nowMs() - activityTick_, 0, INT32_MAX);
        state_ = port_->checkTimeout(static_cast<int>(elapsed));
    }
    if (!stopRequested())
        decide();
}

int TThreadComm::readPort()
{
    const uint32_t room = ring_.freeSpace();
    if (room <= readThreshold)
        return 0; // bytes wait in the driver until hand-overs free space
    int count = static_cast<int>(room);
    if (isFile_) {
        int handle = handle_;
        const bool ok = readFileBytes(handle, buffer_.get(), count, false);
        noteReadResult(ok, "System Error: Could Not Read From File", errno);
    } else {
        int waiting = 0;
        int handle = handle_;
        if (!commInputCount(handle, waiting, false)) {
            noteReadResult(false, "System Error: Could Not Get Comm Port Input Buffer Size", errno);
            count = 0;
        } else if (waiting > 0) {
            const bool ok = readCommPort(handle, buffer_.get(), count, false);
            noteReadResult(ok, "System Error: Could Not Read From Port", errno);
        } else {
            count = 0;
        }
    }
    if (count <= 0)
        return 0;
    // The bytes have left the line: the raw capture keeps them even when a
    // stop ends this pass before they are handed over.
    capture(buffer_.get(), count);
    if (stopRequested())
        return 0;

    if (isFile_) {
        if (!showProgress())
            return 0;
        totalRead_ += count;
    }
    ring_.write(buffer_.get(), static_cast<uint32_t>(count));
    return count;
}

void TThreadComm::capture(const uint8_t* bytes, int count)
{
    if (!port_)
        return;
    std::lock_guard lock(port_->lock());
    if (FILE* file = port_->captureFile()) {
        const bool ok = std::fwrite(bytes, 1, static_cast<size_t>(count), file) == static_cast<size_t>(count);
        if (ok) {
            port_->setCaptured();
            captureHeld_ = true;
        } else if (!captureFailing_) {
            showSystemError(QStringLiteral("System Error: Could Not Write to File"));
        }
        captureFailing_ = !ok;
    }
}

// Hands the captured bytes still in the stream's buffer to the system, so
// that what a hand-over passes on is in the capture file before the program
// acts on it: a crash after that loses nothing of it. No sync to the disk:
// the system keeps the bytes when only the program dies.
void TThreadComm::writeOutCapture()
{
    if (!captureHeld_ || !port_)
        return;
    captureHeld_ = false;
    std::lock_guard lock(port_->lock());
    if (FILE* file = port_->captureFile()) {
        const bool ok = std::fflush(file) == 0;
        if (!ok && !captureFailing_)
            showSystemError(QStringLiteral("System Error: Could Not Write to File"));
        captureFailing_ = !ok;
    }
}

void TThreadComm::noteReadResult(bool ok, const char* caption, int error)
{
    if (!ok && !isFile_ && isLineGoneError(error)) {
        // Nothing will ever come again: the port closes once the bytes in
        // hand are handed over.
        lineGone_.store(true);
        return;
    }
    // Any other failure may pass: one box per run of failures.
    if (!ok && !readFailing_)
        showSystemError(QString::fromLatin1(caption), error);
    readFailing_ = !ok;
}

void TThreadComm::noteLineGone()
{
    lineGone_.store(true);
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
}

// Tells the port on the main thread, once, that its line is gone; the port
// closes (and stops this thread) there. Until then nothing is read.
void TThreadComm::reportLineGone()
{
    if (!lineGoneReported_) {
        lineGoneReported_ = true;
        if (debugEnabled)
            debugLog(QStringLiteral("The line hung up"));
        callOnMainThread([this] {
            if (port_)
                port_->lineLost();
        });
    }
    pauseFor(idlePauseMs);
}

// Feeds held bytes until one gives a result other than 0 (or than "in
// progress" inside a reply under way), every held byte has been fed, or a
// batch is done. Equivalent to one byte per pass: a byte with result 0 needs
// nothing from `decide` but the failed flags' release.
void TThreadComm::feedHeldBytes()
{
    const int held = static_cast<int>(ring_.count());
    // Locals: the matcher lives in another unit, so members would be reloaded
    // and stored around every call.
    TPort* const port = port_;
    int fedIndex = fedIndex_;
    int state = 0;
    int fed = 0;
    std::lock_guard lock(port->lock());
    for (;;) {
        ++fedIndex;
        state = port->checkMatch(ring_.peek(static_cast<uint32_t>(fedIndex)));
        if (fedIndex + 1 >= held || ++fed >= feedBatch)
            break;
        // Inside a reply already under way (a counted binary block, a long
        // line) another "in progress" needs nothing from `decide` either, and
        // the bytes its pattern only absorbs are taken in one step.
        if (state == TMatchInfo::InProgress && lastCode_ == TMatchInfo::InProgress) {
            fedIndex += absorbHeld(fedIndex + 1, held);
            if (fedIndex + 1 >= held)
                break;
            continue;
        }
        if (state != 0)
            break;
        if (restart_) {
            port->clearFailedMatches();
            restart_ = false;
        }
        lastCode_ = 0;
    }
    fedIndex_ = fedIndex;
    state_ = state;
    touch();
}

// Offers the held bytes from offset `from` on to the reply in progress, piece
// by piece of the ring; returns how many it absorbed. Port lock held.
int TThreadComm::absorbHeld(int from, int held)
{
    int taken = 0;
    while (from + taken < held) {
        uint32_t length = 0;
        const uint8_t* bytes = ring_.piece(
            static_cast<uint32_t>(from + taken), static_cast<uint32_t>(held - from - taken), &length);
        const int absorbed = port_->absorb(bytes, static_cast<int>(length));
        taken += absorbed;
        if (absorbed < static_cast<int>(length))
            break;
    }
    return taken;
}

void TThreadComm::waitForInput()
{
    pollfd fds[2] = {{handle_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int64_t start = nowMs();
    setBusy(false);
    const int ready = ::poll(fds, 2, idlePauseMs);
    setBusy(true);
    if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        // The line hung up (an adapter pulled, the far end closed): nothing
        // will arrive. Bytes still waiting are read first.
        int waiting = 0;
        int handle = handle_;
        if (!commInputCount(handle, waiting, false) || waiting <= 0)
            lineGone_.store(true);
        else
            pauseFor(static_cast<int>(std::max<int64_t>(0, idlePauseMs - (nowMs() - start))));
    }
}

// The rest of the reply waits in the driver. Waiting on the line would end at
// once (bytes are waiting), so this waits out the idle pause, then lets the
// reply's command time out as on a silent line.
void TThreadComm::waitWithFullRing()
{
    if (!pauseFor(idlePauseMs))
        return;
    std::lock_guard lock(port_->lock());
    const int64_t elapsed = std::clamp<int64_t>(nowMs() - activityTick_, 0, INT32_MAX);
    state_ = port_->checkTimeout(static_cast<int>(elapsed));
}

// A replayed file is read to its end whatever its line length: the ring (and
// the hand-over buffer with it) doubles. False at the limit.
bool TThreadComm::growRingForReplay()
{
    const uint64_t doubled = uint64_t(ring_.capacity()) * 2;
    if (doubled > replayRingLimit.load())
        return false;
    const auto size = static_cast<uint32_t>(doubled);
    auto buffer = std::make_unique<uint8_t[]>(size);
    if (!ring_.grow(size))
        return false;
    buffer_ = std::move(buffer);
    bufferSize_ = size;
    return true;
}

void TThreadComm::reportCutReply()
{
    if (cutReported_)
        return;
    cutReported_ = true;
    const QString text = QStringLiteral("Error: a line of ") + port_->name()
        + QStringLiteral(" is longer than %1 bytes. The file is read only up to byte %2.")
              .arg(ring_.capacity())
              .arg(totalRead_ - ring_.count());
    if (debugEnabled)
        debugLog(text);
    callOnMainThread([text] { showMessage(text, QStringLiteral("Lumora"), MessageIcon::Error); });
}

// The end of a replayed file, repeated every pause until the device lets go.
bool TThreadComm::endReplay()
{
    if (!pauseFor(endOfFilePauseMs) || !finishProgress())
        return false;
    state_ = codeReplayEnded;
    if (debugEnabled)
        debugLog(QStringLiteral("Killing port"));
    return deliverData();
}

bool TThreadComm::pauseFor(int milliseconds)
{
    if (milliseconds > 0) {
        pollfd wake{wakeFd_, POLLIN, 0};
        setBusy(false);
        ::poll(&wake, 1, milliseconds);
        setBusy(true);
    }
    return !stopRequested();
}

void TThreadComm::clearFailedMatches()
{
    std::lock_guard lock(port_->lock());
    port_->clearFailedMatches();
    restart_ = false;
}

void TThreadComm::decide()
{
    const int held = static_cast<int>(ring_.count());
    switch (state_) {
    case TMatchInfo::Failed:
        // A pattern failed after progress: feed the held bytes again from the
        // first, with the failed pattern disabled until a byte gives 0.
        restart_ = true;
        fedIndex_ = -1;
        lastCode_ = 0;
        break;
    case TMatchInfo::InProgress:
        if (lastCode_ == 0 && fedIndex_ > 0) {
            // A reply starts at the current byte: what came before is plain data.
            --fedIndex_;
            if (!deliverData())
                return;
            if (restart_)
                clearFailedMatches();
            ++fedIndex_;
        }
        lastCode_ = TMatchInfo::InProgress;
        break;
    case 0:
        if (restart_)
            clearFailedMatches();
        lastCode_ = 0;
        if (held > 0 && fedIndex_ == held - 1)
            deliverData();
        break;
    default:
        if (state_ > 0 && lastCode_ == 0 && fedIndex_ > 0) {
            // A reply complete on its first byte: earlier bytes go first, as plain data.
            --fedIndex_;
            if (!deliverData())
                return;
            ++fedIndex_;
        }
        lastCode_ = state_;
        if (!deliverData())
            return;
        if (restart_)
            clearFailedMatches();
        lastCode_ = 0;
        break;
    }
}

bool TThreadComm::deliverData()
{
    writeOutCapture();
    return callOnMainThread([this] { deliverOnMainThread(); });
}

// Main thread, while the reader waits: hands over the bytes fed so far (or
// just the code, for a negative one).
void TThreadComm::deliverOnMainThread()
{
    if (lastCode_ < 0) {
        if (IDataHandler* handler = port_ ? port_->dataHandler() : nullptr)
            handler->handleData(nullptr, 0, lastCode_);
    } else {
        while (fedIndex_ >= 0 && !stopRequested()) {
            const int n = std::min(fedIndex_ + 1, static_cast<int>(bufferSize_));
            const int fedBefore = fedIndex_;
            const uint32_t heldBefore = ring_.count();
            IDataHandler* handler = port_ ? port_->dataHandler() : nullptr;
            uint32_t moved = 0;
            if (handler) {
                moved = ring_.read(buffer_.get(), static_cast<uint32_t>(n));
                handler->handleData(buffer_.get(), n, lastCode_);
            } else {
                moved = ring_.read(nullptr, static_cast<uint32_t>(n));
            }
            // The bytes handed over must be exactly the ones fed: anything else
            // means a piece of the stream went astray.
            if (debugEnabled
                && (moved != static_cast<uint32_t>(n) || fedIndex_ != fedBefore
                    || ring_.count() != heldBefore - moved))
                debugLog(QStringLiteral("Problem."));
            fedIndex_ -= n;
        }
    }
    if (port_) {
        std::lock_guard lock(port_->lock());
        touch();
    }
}

bool TThreadComm::showProgress()
{
    const int64_t total = totalRead_;
    return callOnMainThread(
        [total] { progressWindow().setProgress(static_cast<int>(std::min<int64_t>(total, INT32_MAX))); });
}

bool TThreadComm::finishProgress()
{
    // The end repeats until the device lets go: it rings once.
    const bool ring = !endAnnounced_;
    endAnnounced_ = true;
    return callOnMainThread([ring] {
        progressWindow().finish();
        if (ring)
            dialogs().beep(); // the replay ran while the user may have looked elsewhere
    });
}

bool TThreadComm::callOnMainThread(std::function<void()> call)
{
    if (!QCoreApplication::instance()) {
        call(); // no event loop to hand over to
        return true;
    }
    // Read before the call is posted: the hand-over moves `fedIndex_` and the ring.
    const bool moreInHand = isFile_ || fedIndex_ + 1 < static_cast<int>(ring_.count());
    {
        std::lock_guard lock(callMutex_);
        if (stopRequested())
            return false;
        call_ = std::move(call);
        callState_ = CallState::Posted;
    }
    // A main thread still spinning after the previous call takes this one
    // itself. Both sides write their flag before reading the other's, so at
    // least one of them sees the call: it is never left unserved (and a call
    // found twice runs once, see `runOnePostedCall`).
    if (!mainWaiting_.load())
        postToMainThread([self = shared_from_this()] { self->runPostedCall(); });
    postedCalls.fetch_add(1, std::memory_order_relaxed);
    if (moreInHand)
        waitUntilCallDone();

    std::unique_lock lock(callMutex_);
    for (;;) {
        if (callState_ == CallState::Cancelled)
            return false; // dropped by the main thread after a stop
        if (callState_ == CallState::Done) {
            callState_ = CallState::Idle;
            // A handler that closed the port stopped (and may have abandoned)
            // this thread: nothing of the port may be touched after it.
            return !stopRequested();
        }
        if (callState_ == CallState::Posted && stop_.load()) {
            callState_ = CallState::Cancelled;
            call_ = nullptr;
            return false;
        }
        // The timeout only re-checks `applicationClosing`, which does not notify.
        callChanged_.wait_for(lock, std::chrono::milliseconds(100));
        if (callState_ == CallState::Posted && applicationClosing.load()) {
            callState_ = CallState::Cancelled;
            call_ = nullptr;
            return false;
        }
    }
}

// With more bytes in hand the next hand-over follows at once, and most return
// within microseconds: a short spin saves the two context switches of a sleep.
// The caller then waits on the condition as usual.
void TThreadComm::waitUntilCallDone()
{
    spinUntil([this] { return callState_.load() == CallState::Done || stop_.load(); },
        std::chrono::steady_clock::now() + doneSpin);
}

void TThreadComm::runPostedCall()
{
    const auto burstEnd = std::chrono::steady_clock::now() + burstLimit;
    while (runOnePostedCall() && awaitNextCall(burstEnd)) { }
}

// Runs the posted call; false when there was none (cancelled by a stop, or
// already taken) or when the port may be gone after it.
bool TThreadComm::runOnePostedCall()
{
    std::function<void()> call;
    {
        std::unique_lock lock(callMutex_);
        if (callState_ != CallState::Posted)
            return false;
        if (stop_.load()) {
            // The program has begun to stop this thread (a close, a reopening),
            // perhaps from the very wait that serves this call: the call
            // belongs to a reading the port has done with.
            callState_ = CallState::Cancelled;
            call_ = nullptr;
            lock.unlock();
            callChanged_.notify_all();
            return false;
        }
        callState_ = CallState::Running;
        call = std::move(call_);
    }
    handingOver_ = true;
    ++handOversRunning;
    TThreadComm* const outer = std::exchange(innermostHandOver, this);
    call();
    innermostHandOver = outer;
    --handOversRunning;
    handingOver_ = false;
    // The held bytes go before this thread may touch the ring again. Every
    // byte fed has been handed over by now, unless a stop cut the hand-over
    // short (the thread then ends). The mark goes with this hand-over, used
    // or not.
    if (std::exchange(dropHeld_, false) && fedIndex_ < 0)
        ring_.read(nullptr, ring_.count());
    {
        std::lock_guard lock(callMutex_);
        callState_ = CallState::Done;
    }
    callChanged_.notify_all();
    if (afterHandOver_) {
        const std::function<void()> after = std::move(afterHandOver_);
        afterHandOver_ = nullptr;
        after();
        return false;
    }
    return !stop_.load();
}

// While the reader works on bytes in hand its next call comes soon: wait for
// it by spinning, within the burst's end. True when a call is posted.
bool TThreadComm::awaitNextCall(std::chrono::steady_clock::time_point burstEnd)
{
    const auto end = std::min(burstEnd, std::chrono::steady_clock::now() + nextCallSpin);
    mainWaiting_.store(true);
    spinUntil(
        [this] { return callState_.load() == CallState::Posted || !busy_.load() || stop_.load(); }, end);
    mainWaiting_.store(false);
    // Read after the flag is down: a call posted meanwhile is seen here or rang the bell.
    if (callState_.load() != CallState::Posted)
        return false;
    if (std::chrono::steady_clock::now() < burstEnd)
        return true;
    // The burst is over: the call waits for the next turn of the event loop.
    postToMainThread([self = shared_from_this()] { self->runPostedCall(); });
    return false;
}

void TThreadComm::runAfterHandOver(std::function<void()> action)
{
    afterHandOver_ = std::move(action);
}

bool TThreadComm::runAfterInnermostHandOver(std::function<void()> action)
{
    if (!innermostHandOver || !onMainThread())
        return false;
    TThreadComm& thread = *innermostHandOver;
    if (thread.afterHandOver_) {
        thread.afterHandOver_ = [first = std::move(thread.afterHandOver_), action = std::move(action)] {
            first();
            action();
        };
    } else {
        thread.afterHandOver_ = std::move(action);
    }
    return true;
}

void TThreadComm::discardInputDuringHandOver()
{
    if (innermostHandOver && onMainThread())
        innermostHandOver->discardInput();
}

// This thread waits for the hand-over: its handle and ring are the main
// thread's meanwhile. The line is read until it has been quiet for a few
// byte times: a block the far end was sending again as the wait ended goes
// whole, not only the part of it the driver held at that instant (on a real
// line its rest is still on the wire, and would arrive after the answer as a
// piece of a block). A sender sends one block before it waits for an answer,
// so the line falls quiet within a long block's time; one that keeps sending
// holds the main thread here no longer than that.
void TThreadComm::discardInput()
{
    if (isFile_ || !port_ || stop_.load())
        return;
    dropHeld_ = true;
    using namespace std::chrono;
    // Ten bits a byte on the line.
    const auto byteTime = microseconds(10'000'000 / std::max(port_->baud(), 50));
    const auto quiet = std::max<microseconds>(settleQuietMin, settleQuietBytes * byteTime);
    const auto end
        = steady_clock::now() + std::max<microseconds>(settleLimitMin, settleLimitBytes * byteTime);
    uint8_t scratch[4096];
    for (;;) {
        int handle = handle_;
        int waiting = 0;
        if (!commInputCount(handle, waiting, false))
            return;
        if (waiting > 0) {
            int count = std::min(waiting, static_cast<int>(sizeof scratch));
            if (!readCommPort(handle, scratch, count, false) || count <= 0)
                return;
            capture(scratch, count);
        }
        const auto now = steady_clock::now();
        if (now >= end)
            return;
        if (waiting > 0)
            continue;
        pollfd line{handle_, POLLIN, 0};
        const auto wait = duration_cast<milliseconds>(std::min<steady_clock::duration>(quiet, end - now));
        const int ready = ::poll(&line, 1, static_cast<int>(std::max<int64_t>(1, wait.count())));
        if (ready <= 0 || !(line.revents & POLLIN))
            return; // quiet for the whole time (or the line hung up: the reader finds out)
    }
}

} // namespace lumora
