#pragma once
// Waits for a condition, handling this thread's messages meanwhile (its windows must answer the others' messages).

#include "app/window_base.h"

#include <chrono>
#include <thread>

namespace ruvelta::test {

template <class Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        dispatchWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Waits for a condition on a thread that has no window to answer for (a test server's, while the window's job
// waits on it); the limit only ends a wait for something that never happens.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace ruvelta::test
