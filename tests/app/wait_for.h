#pragma once
// Waits for a condition while this thread's windows answer the messages that others send them.

#include "../support/wait_until.h"
#include "app/window_base.h"

#include <chrono>

namespace ruvelta::test {

template <class Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit)
{
    return waitUntil(condition, limit, [] { dispatchWaitingMessages(); });
}

// Lets this thread's windows run for a while, answering what arrives, as the program does between clicks.
inline void letWindowsRun(std::chrono::milliseconds span)
{
    waitFor([] { return false; }, span);
}

}  // namespace ruvelta::test
