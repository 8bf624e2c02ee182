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
// modal dialogs, waits), serves it. A
// stop request cancels a hand-over that has not started yet; one that has
// started always runs to its end.
#pragma once

#include "link/CircularBuffer.h"

#include <atomic>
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

    // Starts reading `handle` (a serial line, or a file when the port is a
    // file port) for `port`.
    static std::shared_ptr<TThreadComm> start(int handle, TPort* port);
    ~TThreadComm();

    TThreadComm(const TThreadComm&) = delete;
    TThreadComm& operator=(const TThreadComm&) = delete;

    // Sets the stop flag and wakes the thread; does not wait.
    void stop();
    bool isStopping() const { return m_stop.load(); }
    // Main thread: true while it runs one of this thread's hand-overs
    // (possibly in a nested event loop below the handler).
    bool isHandingOver() const { return m_handingOver; }
    // Main thread: waits for the thread to end, serving events meanwhile.
    void waitForEnd();
    // Main thread, inside this thread's own hand-over: lets the thread end by
    // itself once the hand-over returns. It never touches the port again.
    void abandon();
    // Main thread, inside this thread's own hand-over: runs `action` once the
    // hand-over has returned (a replay port deleting itself).
    void runAfterHandOver(std::function<void()> action);

    // Restarts the inactivity clock. Called with the port's lock held.
    void touch();

private:
    TThreadComm(int handle, TPort* port);

    void execute();
    void poll();
    int readPort();
    void capture(int count);
    void feedHeldBytes();
    void waitForInput();
    void decide();
    bool deliverData();
    void deliverOnMainThread();
    bool showProgress();
    bool finishProgress();

    bool stopRequested() const;
    bool pauseFor(int milliseconds);
    void noteReadResult(bool ok, const char* caption, int error);
    void clearFailedMatches();

    // Runs `call` on the main thread and waits for it; false when the thread
    // was stopped before the call started.
    bool callOnMainThread(std::function<void()> call);
    void runPostedCall();

    enum class CallState { Idle, Posted, Running, Done, Cancelled };

    std::atomic<bool> m_stop{false};
    const int m_handle;
    const bool m_isFile;
    TPort* m_port; // null once abandoned
    int m_fedIndex = -1;  // offset of the last byte fed; -1 = none
    int m_lastCode = 0;
    int m_state = 0;
    uint8_t m_currentByte = 0;
    bool m_restart = false;
    int64_t m_activityTick = 0; // monotonic ms; under the port's lock
    int64_t m_totalRead = 0;
    bool m_readFailing = false;
    bool m_captureFailing = false;
    QCircularBuffer m_ring{ringSize};
    std::unique_ptr<uint8_t[]> m_buffer;
    int m_wakeFd = -1; // an eventfd that stop() signals to end a wait at once

    // The main-thread call in progress.
    std::mutex m_callMutex;
    std::condition_variable m_callChanged;
    CallState m_callState = CallState::Idle;
    std::function<void()> m_call;
    bool m_handingOver = false; // main thread only
    std::function<void()> m_afterHandOver; // main thread only

    std::mutex m_endMutex;
    std::condition_variable m_ended;
    bool m_finished = false;
    std::thread m_thread;
};

} // namespace lumora
