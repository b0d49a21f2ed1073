#pragma once
// Polls a condition until it holds: for what another thread or process does while this one waits. The limit only
// ends a wait for something that never happens; `meanwhile` runs between polls (a window's thread answers its
// messages there).

#include <chrono>
#include <thread>

namespace ruvelta::test {

template <class Condition, class Meanwhile = void (*)()>
bool waitUntil(
    Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30), Meanwhile meanwhile = [] {})
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        meanwhile();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace ruvelta::test
