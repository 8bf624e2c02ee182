// Waiting in tests for something the event loop or another thread brings
// about: events keep being served meanwhile.
#pragma once

#include "base/Global.h"

#include <chrono>
#include <functional>

namespace lumora::test {

// Serves events until the condition holds or the deadline passes; false when it passed.
inline bool waitUntil(const std::function<bool()>& condition,
    std::chrono::milliseconds deadline = std::chrono::milliseconds(10000))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        delay(5);
    }
    return true;
}

inline bool waitUntil(const std::function<bool()>& condition, int deadlineMs)
{
    return waitUntil(condition, std::chrono::milliseconds(deadlineMs));
}

} // namespace lumora::test
