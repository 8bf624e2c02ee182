// Waiting in tests for something the event loop or another thread brings
// about: events keep being served meanwhile.
#pragma once

#include "base/Global.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace lumora::test {

// Serves events for a while as the application's own loop does: not a wait
// of the program's (`delay` is one), so work that waits for the program's
// waits to unwind runs here.
inline void serveEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Serves events until the condition holds or the deadline passes; false when it passed.
inline bool waitUntil(const std::function<bool()>& condition,
    std::chrono::milliseconds deadline = std::chrono::milliseconds(10000))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        serveEvents(5);
    }
    return true;
}

inline bool waitUntil(const std::function<bool()>& condition, int deadlineMs)
{
    return waitUntil(condition, std::chrono::milliseconds(deadlineMs));
}

// Runs `action` from the event loop once `condition` holds (checked every
// `intervalMs`), so a test can act while the code under test sits in a wait or a
// dialog of its own. An `owner` that goes first takes the watch with it.
inline void whenever(const std::function<bool()>& condition, const std::function<void()>& action,
    QObject* owner = nullptr, int intervalMs = 10)
{
    auto* timer = new QTimer(owner);
    timer->setInterval(intervalMs);
    QObject::connect(timer, &QTimer::timeout, [timer, condition, action] {
        if (!condition())
            return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}

} // namespace lumora::test
