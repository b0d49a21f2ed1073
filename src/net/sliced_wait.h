#pragma once
// Waiting for the transport's asynchronous operations in short slices, so the caller's wait callback (the window's
// repaint) gets its turn, and giving up an operation whose deadline passes.

#include "net/http_transport.h"
#include "net/transport_error.h"

#include <utility>  // before Asio: its coroutine header uses std::exchange without including it

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <type_traits>

namespace ruvelta {

inline constexpr std::chrono::milliseconds kWaitSlice{30};

// A completion context that never runs out of work, and so never stops: no wait has to restart it. One that runs out
// posts itself a wake-up on Windows, which costs two more calls into Wine's server at the end of every wait.
struct CompletionContext {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> neverIdle =
        boost::asio::make_work_guard(io);
};

// Runs handlers until done is set; for an operation that was just cancelled, and so ends promptly.
inline void settle(boost::asio::io_context& context, const bool& done)
{
    while (!done)
        context.run_one_for(kWaitSlice);
}

// Runs the asynchronous operations of an exchange in short slices, so the caller's wait callback gets its turn,
// and abandons an operation whose deadline passes.
class SlicedWait {
public:
    using Clock = std::chrono::steady_clock;

    SlicedWait(boost::asio::io_context& context, const WaitCallback& whileWaiting)
        : context_(context),
          whileWaiting_(whileWaiting),
          lastCall_(Clock::now())
    {}

    struct Outcome {
        boost::system::error_code error;
        std::size_t bytes = 0;  // for reads and writes
    };

    // start(handler) begins one operation; cancel() makes a pending one give up. Returns the operation's outcome as
    // soon as its handler has run.
    template <typename Start, typename Cancel>
    Outcome run(Start start, Clock::time_point deadline, Cancel cancel, const char* timeoutMessage)
    {
        bool done = false;
        Outcome outcome;
        start([&done, &outcome](boost::system::error_code error, auto&&... result) {
            outcome.error = error;
            if constexpr (sizeof...(result) == 1
                          && (std::is_same_v<std::decay_t<decltype(result)>, std::size_t> && ...))
                outcome.bytes = (result, ...);
            done = true;
        });
        until(done, deadline, cancel, timeoutMessage);
        return outcome;
    }

    // Runs handlers one at a time, so the wait never lasts to the end of a slice, until done is set by the handler of
    // an operation already started.
    template <typename Cancel>
    void until(const bool& done, Clock::time_point deadline, Cancel cancel, const char* timeoutMessage)
    {
        try {
            while (!done) {
                const auto now = Clock::now();
                if (now >= deadline)
                    throw TransportError(TransportFailure::timeLimit, timeoutMessage);
                context_.run_one_for(std::min<Clock::duration>(kWaitSlice, deadline - now));
                letCallerWait();
            }
        } catch (...) {
            // The context outlives this wait, and the operation's handler refers to what its starter is about to
            // drop: it must have run before the wait ends.
            cancel();
            settle(context_, done);
            throw;
        }
    }

    // Gives the caller its turn, at most once a slice.
    void letCallerWait()
    {
        if (!whileWaiting_ || Clock::now() - lastCall_ < kWaitSlice)
            return;
        lastCall_ = Clock::now();
        whileWaiting_();
    }

private:
    boost::asio::io_context& context_;
    const WaitCallback& whileWaiting_;
    Clock::time_point lastCall_;
};

}  // namespace ruvelta
