// The reader thread of one open port. It reads the port (a serial line as
// bytes arrive, a file from start to end) into a 64 KiB ring, copies what it
// reads to the port's raw capture file, feeds the bytes one by one to the
// reply matching of the commands queued on the port, and hands each piece
// over, with its code, to the port's data handler on the main thread.
//
// The hand-over is synchronous: this thread waits until the handler has
// returned, because the handler queues the next command of a chain before the
// next byte is offered. The call is announced to the main thread through a
// socket notifier, so every event loop there, nested ones included (`delay`,
// modal dialogs, waits), serves it. While this thread has bytes in hand (a
// replayed file, a burst from the line), hand-overs follow each other within
// microseconds: both sides then wait a moment by spinning instead of sleeping,
// and the main thread takes the next call without the notifier, for at most
// a few milliseconds before it serves its own events again. A
// stop request cancels every call to the main thread (a hand-over, a report,
// the news of a hung-up line) that has not started yet, even one the wait for
// this thread's end would serve; one that has started always runs to its end.
#pragma once

#include "link/CircularBuffer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace lumora {

class TPort;

class TThreadComm : public std::enable_shared_from_this<TThreadComm> {
public:
    static constexpr uint32_t ringSize = 65536;
    static constexpr uint32_t readThreshold = 4096; // read only while more than this is free
    static constexpr int idlePauseMs = 50;          // silent serial line
    static constexpr int endOfFilePauseMs = 100;    // replayed file exhausted
    static constexpr int feedBatch = 4096;          // bytes fed per lock hold (stop checks between)
    // Dropping what the far end repeated during a wait on the user: the line
    // counts as settled once quiet for this many byte times (and at least the
    // minimum, for adapters that pass bytes on in bursts); it is read for at
    // most this many byte times (a long block's) or the minimum.
    static constexpr int settleQuietBytes = 20;
    static constexpr std::chrono::milliseconds settleQuietMin{50};
    static constexpr int settleLimitBytes = 2 * 1029;
    static constexpr std::chrono::milliseconds settleLimitMin{500};
    // A replayed file's reply (a transposed data row) may outgrow the ring:
    // the ring then doubles, up to this size; a longer one is reported as
    // cut. Tests lower it.
    static inline std::atomic<uint32_t> replayRingLimit{64u << 20};
    // Passes of any reader thread's loop made with the ring full and every
    // held byte fed: such a pass can only wait. Tests count them.
    static inline std::atomic<uint64_t> fullRingPasses{0};
    // Calls any reader thread has posted (and announced) to the main thread.
    // Tests count them.
    static inline std::atomic<uint64_t> postedCalls{0};

    // Starts reading `handle` (a serial line, or a file when the port is a
    // file port) for `port`.
    static std::shared_ptr<TThreadComm> start(int handle, TPort* port);
    ~TThreadComm();

    TThreadComm(const TThreadComm&) = delete;
    TThreadComm& operator=(const TThreadComm&) = delete;

    // Sets the stop flag and wakes the thread; does not wait.
    void stop();
    bool isStopping() const { return stop_.load(); }
    // Main thread: true while it runs one of this thread's hand-overs
    // (possibly in a nested event loop below the handler).
    bool isHandingOver() const { return handingOver_; }
    // Main thread: true while it runs a hand-over of any port (the reader
    // thread waits for it). A modal question asked there would leave that
    // line unserved until it is answered.
    static bool isAnyHandOverRunning();
    // Main thread: waits for the thread to end, serving events meanwhile.
    void waitForEnd();
    // Main thread, inside this thread's own hand-over: lets the thread end by
    // itself once the hand-over returns. It never touches the port again.
    void abandon();
    // Main thread, inside this thread's own hand-over: runs `action` once the
    // hand-over has returned (a replay port deleting itself).
    void runAfterHandOver(std::function<void()> action);
    // Main thread, inside a hand-over of any port: runs `action` once the
    // innermost hand-over has returned, in the loop that served it, before
    // that loop goes on. False outside a hand-over.
    static bool runAfterInnermostHandOver(std::function<void()> action);
    // Main thread, inside a hand-over whose handler waited on the user: the
    // far end may have repeated itself meanwhile (a sender repeats a block it
    // has no answer to). What the line of that hand-over's port brought since
    // the piece handed over, held here, waiting in the driver or still coming
    // until the line falls quiet, is dropped (the raw capture keeps it), so
    // that what the handler sends next answers only what follows. Nothing
    // happens outside a hand-over or for a replay.
    static void discardInputDuringHandOver();

    // Any thread: the line is gone (a write failed because the far end hung
    // up). The thread hands over what it holds, then tells the port.
    void noteLineGone();

    // Restarts the inactivity clock. Called with the port's lock held.
    void touch();
    // True while the thread waits for input with nothing in hand: every reply
    // it matched has been handed over and its handler has returned.
    bool isWaitingForInput() const { return !busy_.load(); }

private:
    TThreadComm(int handle, TPort* port);

    void execute();
    void poll();
    int readPort();
    void capture(const uint8_t* bytes, int count);
    void discardInput();
    void writeOutCapture();
    void feedHeldBytes();
    int absorbHeld(int from, int held);
    void waitForInput();
    void waitWithFullRing();
    bool growRingForReplay();
    void reportCutReply();
    bool endReplay();
    void decide();
    bool deliverData();
    void deliverOnMainThread();
    bool showProgress();
    bool finishProgress();

    bool stopRequested() const;
    bool pauseFor(int milliseconds);
    void noteReadResult(bool ok, const char* caption, int error);
    void reportLineGone();
    void clearFailedMatches();

    // Runs `call` on the main thread and waits for it; false when the thread
    // was stopped before the call started.
    bool callOnMainThread(std::function<void()> call);
    void runPostedCall();

    bool runOnePostedCall();
    bool awaitNextCall(std::chrono::steady_clock::time_point burstEnd);
    void waitUntilCallDone();
    void setBusy(bool busy) { busy_.store(busy); }

    enum class CallState { Idle, Posted, Running, Done, Cancelled };

    // How long one side spins for the other before it sleeps, and how long the
    // main thread keeps taking calls before it serves its own events again.
    static constexpr std::chrono::microseconds doneSpin{100};
    static constexpr std::chrono::microseconds nextCallSpin{500};
    static constexpr std::chrono::milliseconds burstLimit{10};

    std::atomic<bool> stop_{false};
    const int handle_;
    const bool isFile_;
    TPort* port_;       // null once abandoned
    int fedIndex_ = -1; // offset of the last byte fed; -1 = none
    int lastCode_ = 0;
    int state_ = 0;
    bool restart_ = false;
    int64_t activityTick_ = 0; // monotonic ms; under the port's lock
    int64_t totalRead_ = 0;
    bool readFailing_ = false;
    bool captureFailing_ = false;
    bool captureHeld_ = false;          // captured bytes may still sit in the stream's buffer
    std::atomic<bool> lineGone_{false}; // the line hung up: nothing will arrive
    bool lineGoneReported_ = false;
    QCircularBuffer ring_{ringSize};
    std::unique_ptr<uint8_t[]> buffer_; // as large as the ring: a hand-over passes a reply whole
    uint32_t bufferSize_ = ringSize;
    bool cutReported_ = false;
    bool endAnnounced_ = false; // the end of a replay was rung
    int wakeFd_ = -1;           // an eventfd that stop() signals to end a wait at once

    // The main-thread call in progress.
    std::mutex callMutex_;
    std::condition_variable callChanged_;
    std::atomic<CallState> callState_{CallState::Idle};
    std::atomic<bool> busy_{true};         // working on bytes in hand, not in a blocking wait
    std::atomic<bool> mainWaiting_{false}; // the main thread spins for the next call
    std::function<void()> call_;
    bool handingOver_ = false; // main thread only
    // Main thread only: the hand-over's handler dropped what came meanwhile;
    // set and cleared within one hand-over (see `runOnePostedCall`).
    bool dropHeld_ = false;
    std::function<void()> afterHandOver_; // main thread only

    std::mutex endMutex_;
    std::condition_variable ended_;
    bool finished_ = false;
    std::thread thread_;
};

} // namespace lumora
