#pragma once
// Work that the system offers no way to interrupt (a name lookup, proxy discovery), run so that it never holds the
// caller beyond a limit: on a thread of its own, left to end by itself once the limit has passed.

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace ruvelta {

// Runs work on a detached thread and waits for its result until deadline, calling whileWaiting every few tens of
// milliseconds meanwhile. Returns the result, or nothing when the deadline came first; work's exception is thrown
// here. work must own everything it uses.
template <typename Work>
auto awaitDetached(Work work, std::chrono::steady_clock::time_point deadline, const std::function<void()>& whileWaiting)
    -> std::optional<decltype(work())>
{
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    std::thread(std::move(task)).detach();
    while (result.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        if (whileWaiting)
            whileWaiting();
    }
    return result.get();
}

}  // namespace ruvelta
