#include "link/ThreadComm.h"

#include "base/Global.h"
#include "base/Progress.h"
#include "link/CommPrimitives.h"
#include "link/MainThreadBell.h"
#include "link/PortClasses.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lumora {

namespace {

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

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
    thread->m_thread = std::thread([self = thread] {
        self->execute();
        std::lock_guard lock(self->m_endMutex);
        self->m_finished = true;
        self->m_ended.notify_all();
    });
    return thread;
}

TThreadComm::TThreadComm(int handle, TPort* port)
    : m_handle(handle)
    , m_isFile(port->isFilePort())
    , m_port(port)
    , m_buffer(std::make_unique<uint8_t[]>(ringSize))
    , m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

TThreadComm::~TThreadComm()
{
    if (m_thread.joinable())
        m_thread.detach(); // only reached by the thread's own last reference
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void TThreadComm::stop()
{
    m_stop.store(true);
    {
        std::lock_guard lock(m_callMutex);
    }
    m_callChanged.notify_all();
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
}

void TThreadComm::waitForEnd()
{
    const bool pump = QCoreApplication::instance() && onMainThread();
    std::unique_lock lock(m_endMutex);
    while (!m_finished) {
        if (pump) {
            lock.unlock();
            QCoreApplication::processEvents();
            lock.lock();
        }
        m_ended.wait_for(lock, std::chrono::milliseconds(5));
    }
    lock.unlock();
    if (m_thread.joinable())
        m_thread.join();
}

void TThreadComm::abandon()
{
    stop();
    m_port = nullptr;
    if (m_thread.joinable())
        m_thread.detach();
}

void TThreadComm::touch()
{
    m_activityTick = nowMs();
}

bool TThreadComm::stopRequested() const
{
    return m_stop.load() || applicationClosing.load();
}

void TThreadComm::execute()
{
    {
        std::lock_guard lock(m_port->lock());
        touch();
    }
    m_totalRead = 0;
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

    if (m_fedIndex + 1 < static_cast<int>(m_ring.count())) {
        feedHeldBytes();
    } else if (m_isFile) {
        // The file is exhausted: report the end until the device lets go.
        if (!pauseFor(endOfFilePauseMs) || !finishProgress())
            return;
        m_state = codeReplayEnded;
        if (debugEnabled)
            debugLog(QStringLiteral("Killing port"));
        if (!deliverData())
            return;
    } else {
        waitForInput();
        if (stopRequested())
            return;
        std::lock_guard lock(m_port->lock());
        const int64_t elapsed = std::clamp<int64_t>(nowMs() - m_activityTick, 0, INT32_MAX);
        m_state = m_port->checkTimeout(static_cast<int>(elapsed));
    }
    if (!stopRequested())
        decide();
}

int TThreadComm::readPort()
{
    const uint32_t room = m_ring.freeSpace();
    if (room <= readThreshold)
        return 0; // bytes wait in the driver until hand-overs free space
    int count = static_cast<int>(room);
    if (m_isFile) {
        int handle = m_handle;
        const bool ok = readFileBytes(handle, m_buffer.get(), count, false);
        noteReadResult(ok, "System Error: Could Not Read From File", errno);
    } else {
        int waiting = 0;
        int handle = m_handle;
        if (!commInputCount(handle, waiting, false)) {
            noteReadResult(false, "System Error: Could Not Get Comm Port Input Buffer Size", errno);
            count = 0;
        } else if (waiting > 0) {
            const bool ok = readCommPort(handle, m_buffer.get(), count, false);
            noteReadResult(ok, "System Error: Could Not Read From Port", errno);
        } else {
            count = 0;
        }
    }
    if (count <= 0)
        return 0;
    // The bytes have left the line: the raw capture keeps them even when a
    // stop ends this pass before they are handed over.
    capture(count);
    if (stopRequested())
        return 0;

    if (m_isFile) {
        if (!showProgress())
            return 0;
        m_totalRead += count;
    }
    m_ring.write(m_buffer.get(), static_cast<uint32_t>(count));
    return count;
}

void TThreadComm::capture(int count)
{
    if (!m_port)
        return;
    std::lock_guard lock(m_port->lock());
    if (FILE* file = m_port->captureFile()) {
        const bool ok
            = std::fwrite(m_buffer.get(), 1, static_cast<size_t>(count), file) == static_cast<size_t>(count);
        if (ok)
            m_port->setCaptured();
        else if (!m_captureFailing)
            showSystemError(QStringLiteral("System Error: Could Not Write to File"));
        m_captureFailing = !ok;
    }
}

void TThreadComm::noteReadResult(bool ok, const char* caption, int error)
{
    // An unplugged adapter fails every pass: one box per run of failures.
    if (!ok && !m_readFailing)
        showSystemError(QString::fromLatin1(caption), error);
    m_readFailing = !ok;
}

// Feeds held bytes until one gives a result other than 0, every held byte
// has been fed, or a batch is done. Equivalent to one byte per pass: a byte
// with result 0 needs nothing from `decide` but the failed flags' release.
void TThreadComm::feedHeldBytes()
{
    const int held = static_cast<int>(m_ring.count());
    // Locals: the matcher lives in another unit, so members would be reloaded
    // and stored around every call.
    TPort* const port = m_port;
    int fedIndex = m_fedIndex;
    int state = 0;
    int fed = 0;
    std::lock_guard lock(port->lock());
    for (;;) {
        ++fedIndex;
        state = port->checkMatch(m_ring.peek(static_cast<uint32_t>(fedIndex)));
        if (state != 0 || fedIndex + 1 >= held || ++fed >= feedBatch)
            break;
        if (m_restart) {
            port->clearFailedMatches();
            m_restart = false;
        }
        m_lastCode = 0;
    }
    m_fedIndex = fedIndex;
    m_currentByte = m_ring.peek(static_cast<uint32_t>(fedIndex));
    m_state = state;
    touch();
}

void TThreadComm::waitForInput()
{
    pollfd fds[2] = {{m_handle, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    const int64_t start = nowMs();
    const int ready = ::poll(fds, 2, idlePauseMs);
    if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        // The line hung up: nothing will arrive. Count it as a failed read and
        // sit out the rest of the pause instead of spinning.
        noteReadResult(false, "System Error: Could Not Read From Port", EIO);
        pauseFor(static_cast<int>(std::max<int64_t>(0, idlePauseMs - (nowMs() - start))));
    }
}

bool TThreadComm::pauseFor(int milliseconds)
{
    if (milliseconds > 0) {
        pollfd wake{m_wakeFd, POLLIN, 0};
        ::poll(&wake, 1, milliseconds);
    }
    return !stopRequested();
}

void TThreadComm::clearFailedMatches()
{
    std::lock_guard lock(m_port->lock());
    m_port->clearFailedMatches();
    m_restart = false;
}

void TThreadComm::decide()
{
    const int held = static_cast<int>(m_ring.count());
    switch (m_state) {
    case TMatchInfo::Failed:
        // A pattern failed after progress: feed the held bytes again from the
        // first, with the failed pattern disabled until a byte gives 0.
        m_restart = true;
        m_fedIndex = -1;
        m_lastCode = 0;
        break;
    case TMatchInfo::InProgress:
        if (m_lastCode == 0 && m_fedIndex > 0) {
            // A reply starts at the current byte: what came before is plain data.
            --m_fedIndex;
            if (!deliverData())
                return;
            if (m_restart)
                clearFailedMatches();
            ++m_fedIndex;
        }
        m_lastCode = TMatchInfo::InProgress;
        break;
    case 0:
        if (m_restart)
            clearFailedMatches();
        m_lastCode = 0;
        if (held > 0 && m_fedIndex == held - 1)
            deliverData();
        break;
    default:
        if (m_state > 0 && m_lastCode == 0 && m_fedIndex > 0) {
            // A reply complete on its first byte: earlier bytes go first, as plain data.
            --m_fedIndex;
            if (!deliverData())
                return;
            ++m_fedIndex;
        }
        m_lastCode = m_state;
        if (!deliverData())
            return;
        if (m_restart)
            clearFailedMatches();
        m_lastCode = 0;
        break;
    }
}

bool TThreadComm::deliverData()
{
    return callOnMainThread([this] { deliverOnMainThread(); });
}

// Main thread, while the reader waits: hands over the bytes fed so far (or
// just the code, for a negative one).
void TThreadComm::deliverOnMainThread()
{
    if (m_lastCode < 0) {
        if (IDataHandler* handler = m_port ? m_port->dataHandler() : nullptr)
            handler->handleData(nullptr, 0, m_lastCode);
    } else {
        while (m_fedIndex >= 0 && !stopRequested()) {
            const int n = std::min(m_fedIndex + 1, static_cast<int>(ringSize));
            IDataHandler* handler = m_port ? m_port->dataHandler() : nullptr;
            if (handler) {
                m_ring.read(m_buffer.get(), static_cast<uint32_t>(n));
                handler->handleData(m_buffer.get(), n, m_lastCode);
            } else {
                m_ring.read(nullptr, static_cast<uint32_t>(n));
            }
            m_fedIndex -= n;
        }
    }
    if (m_port) {
        std::lock_guard lock(m_port->lock());
        touch();
    }
}

bool TThreadComm::showProgress()
{
    const int64_t total = m_totalRead;
    return callOnMainThread([total] { progressWindow().setProgress(static_cast<int>(std::min<int64_t>(total, INT32_MAX))); });
}

bool TThreadComm::finishProgress()
{
    return callOnMainThread([] { progressWindow().finish(); });
}

bool TThreadComm::callOnMainThread(std::function<void()> call)
{
    if (!QCoreApplication::instance()) {
        call(); // no event loop to hand over to
        return true;
    }
    {
        std::lock_guard lock(m_callMutex);
        if (stopRequested())
            return false;
        m_call = std::move(call);
        m_callState = CallState::Posted;
    }
    postToMainThread([self = shared_from_this()] { self->runPostedCall(); });

    std::unique_lock lock(m_callMutex);
    for (;;) {
        if (m_callState == CallState::Done) {
            m_callState = CallState::Idle;
            // A handler that closed the port stopped (and may have abandoned)
            // this thread: nothing of the port may be touched after it.
            return !stopRequested();
        }
        if (m_callState == CallState::Posted && m_stop.load()) {
            m_callState = CallState::Cancelled;
            m_call = nullptr;
            return false;
        }
        // The timeout only re-checks `applicationClosing`, which does not notify.
        m_callChanged.wait_for(lock, std::chrono::milliseconds(100));
        if (m_callState == CallState::Posted && applicationClosing.load()) {
            m_callState = CallState::Cancelled;
            m_call = nullptr;
            return false;
        }
    }
}

void TThreadComm::runPostedCall()
{
    std::function<void()> call;
    {
        std::lock_guard lock(m_callMutex);
        if (m_callState != CallState::Posted)
            return; // cancelled by a stop before it started
        m_callState = CallState::Running;
        call = std::move(m_call);
    }
    m_handingOver = true;
    call();
    m_handingOver = false;
    {
        std::lock_guard lock(m_callMutex);
        m_callState = CallState::Done;
    }
    m_callChanged.notify_all();
    if (m_afterHandOver) {
        const std::function<void()> after = std::move(m_afterHandOver);
        m_afterHandOver = nullptr;
        after();
    }
}

void TThreadComm::runAfterHandOver(std::function<void()> action)
{
    m_afterHandOver = std::move(action);
}

} // namespace lumora
