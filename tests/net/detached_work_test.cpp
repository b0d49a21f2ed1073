// Work the system cannot interrupt: the caller is let go at the limit, and a stuck piece of work is never joined by
// another.

#include "net/detached_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace ruvelta::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(SingleDetachedWork, StartsNoSecondWorkWhileOneLeftAtItsLimitStillRuns)
{
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::atomic<int> started = 0;
    const auto stuck = [&started, released] {
        ++started;
        released.wait();
        return 1;
    };
    SingleDetachedWork<int> runner;
    int waits = 0;

    EXPECT_EQ(runner.await(stuck, Clock::now() + 100ms, [&] { ++waits; }), std::nullopt);
    EXPECT_GT(waits, 0) << "the caller had its turns meanwhile";
    EXPECT_TRUE(runner.busy());
    const auto quick = [&started] {
        ++started;
        return 2;
    };
    EXPECT_EQ(runner.await(quick, Clock::now() + 1s, {}), std::nullopt) << "no second thread";
    EXPECT_EQ(started, 1);

    release->set_value();
    while (runner.busy())
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(runner.await([] { return 3; }, Clock::now() + 5s, {}), 3) << "once the first ended, work starts again";
    EXPECT_FALSE(runner.busy());
}

}  // namespace
}  // namespace ruvelta::test
