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
        : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
        , m_notifier(new QSocketNotifier(m_fd, QSocketNotifier::Read, QCoreApplication::instance()))
    {
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { answer(); });
    }

    void ring(std::function<void()> call)
    {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
    }

private:
    void answer()
    {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_fd, &count, sizeof count);
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard lock(m_mutex);
            calls.swap(m_calls);
        }
        // A call may open a nested event loop; the bell rings there again for
        // calls that arrive meanwhile.
        for (const std::function<void()>& call : calls)
            call();
    }

    std::mutex m_mutex;
    std::vector<std::function<void()>> m_calls;
    const int m_fd;
    QSocketNotifier* m_notifier;
};

std::atomic<MainThreadBell*> bell{nullptr};

} // namespace

void prepareMainThreadBell()
{
    QCoreApplication* app = QCoreApplication::instance();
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
