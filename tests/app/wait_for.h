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

}  // namespace ruvelta::test
