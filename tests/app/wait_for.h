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

}  // namespace ruvelta::test
