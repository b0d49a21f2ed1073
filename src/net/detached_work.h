#pragma once
// Work that the system offers no way to interrupt (a name lookup, proxy discovery), run so that it never holds the
// caller beyond a limit: on a thread of its own, left to end by itself once the limit has passed.

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace ruvelta {

// Waits for result until deadline, calling whileWaiting every few tens of milliseconds meanwhile. False when the
// deadline came first.
template <typename Result>
bool awaitResult(const std::future<Result>& result, std::chrono::steady_clock::time_point deadline,
                 const std::function<void()>& whileWaiting)
{
    while (result.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (whileWaiting)
            whileWaiting();
    }
    return true;
}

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
    if (!awaitResult(result, deadline, whileWaiting))
        return std::nullopt;
    return result.get();
}

// As awaitDetached, but with at most one such thread at a time: while work left to end by itself is still running,
// no other starts (a stuck system call would otherwise gather threads), and the answer is nothing at once.
template <typename Result>
class SingleDetachedWork {
public:
    template <typename Work>
    std::optional<Result> await(Work work, std::chrono::steady_clock::time_point deadline,
                                const std::function<void()>& whileWaiting)
    {
        if (busy())
            return std::nullopt;
        std::packaged_task<Result()> task(std::move(work));
        running_ = task.get_future();
        std::thread(std::move(task)).detach();
        if (!awaitResult(running_, deadline, whileWaiting))
            return std::nullopt;
        return running_.get();  // leaves running_ without a state: nothing runs
    }

    // Whether work abandoned at its deadline still runs.
    bool busy() const
    {
        return running_.valid() && running_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    }

private:
    std::future<Result> running_;
};

}  // namespace ruvelta
