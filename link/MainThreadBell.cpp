/*
 * Keeps a process-wide queue of calls guarded by a mutex, with an eventfd counter as the wake-up
 * signal: ring appends a call and bumps the counter from any thread, and a notifier on the main
 * thread drains the counter and runs the queued calls there.
 */
#include "link/MainThreadBell.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace lumora {

namespace {

class MainThreadBell {
public:
    MainThreadBell()
        : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
        , notifier_(new QSocketNotifier(fd_, QSocketNotifier::Read, QCoreApplication::instance()))
    {
        // The notifier is created on the main thread and parented to the application, so activated
        // fires on the main thread.
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { answer(); });
    }

    void ring(std::function<void()> call)
    {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        const uint64_t one = 1;
        // Rings that arrive before the main thread answers add up in the eventfd counter, and one
        // read in answer resets it to zero, so one activation serves them all.
        [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
    }

private:
    void answer()
    {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(fd_, &count, sizeof count);
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard lock(mutex_);
            // Calls are taken out under the lock and run after it is released, so a call that
            // posts again does not deadlock on mutex_.
            calls.swap(calls_);
        }
        // A call may open a nested event loop; the bell rings there again for
        // calls that arrive meanwhile.
        for (const std::function<void()>& call : calls)
            call();
    }

    std::mutex mutex_;
    std::vector<std::function<void()>> calls_;
    const int fd_;
    QSocketNotifier* notifier_;
};

std::atomic<MainThreadBell*> bell{nullptr};

} // namespace

void prepareMainThreadBell()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Only the main thread passes this test, so the check-then-store cannot race with a second
    // creation.
    if (bell.load() || !app || QThread::currentThread() != app->thread())
        return;
    bell.store(new MainThreadBell); // lives as long as the process
}

void postToMainThread(std::function<void()> call)
{
    if (MainThreadBell* b = bell.load()) {
        b->ring(std::move(call));
        return;
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

} // namespace lumora
