#pragma once
// Polls a condition for up to five seconds: for what another thread sees of this one's last steps, such as a
// server seeing a connection close.

#include <chrono>
#include <thread>

namespace ruvelta::test {

template <class Condition>
bool eventually(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace ruvelta::test
