/*
 * Drives FolderWatch against a real temporary folder and counts its callbacks. After one callback
 * the watch stays quiet, however many writes follow, until rearm(), the "look" of the test names,
 * makes it ready for the next change. Counts are read after a pause, so that a surplus callback
 * has time to show. A folder that does not exist gives an inactive watch, on which rearm() does
 * nothing.
 */
#include "platform/folder_watch_win.h"

#include "support/temp_folder.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace ruvelta {
namespace {

using namespace std::chrono_literals;

// A file written the way a large export is: appended to, a row at a time, held open.
void appendRows(const std::filesystem::path& file, int rows)
{
    std::ofstream out(file, std::ios::binary | std::ios::app);
    for (int i = 0; i < rows; ++i) {
        out << "R1,fila,\r\n";
        // Hands each row to the system as a write of its own; left in the stream's buffer, the
        // rows would arrive as a few large writes and make no burst.
        out.flush();
        std::this_thread::sleep_for(1ms);
    }
}

struct Watched {
    test::TempFolder folder;
    std::atomic<int> calls = 0;
    // Declared last, so it is built once the folder exists and destroyed first, before the counter
    // that its callback increments.
    FolderWatch watch{folder.u16(), [this] { ++calls; }};

    // Long enough for a notification the system still owes to arrive.
    int callsAfterAWhile()
    {
        std::this_thread::sleep_for(300ms);
        return calls;
    }
};

TEST(FolderWatch, AFileBeingWrittenIsCalledBackOnceUntilTheLookAndAgainForWhatComesAfterIt)
{
    Watched watched;
    ASSERT_TRUE(watched.watch.active());
    const auto file = watched.folder.path() / "cartera.txt";

    appendRows(file, 200);
    ASSERT_TRUE(test::waitUntil([&] { return watched.calls > 0; }, 10s)) << "no call for a file being written";
    appendRows(file, 200);
    EXPECT_EQ(watched.callsAfterAWhile(), 1) << "a burst of writes before the look was called back more than once";

    watched.watch.rearm();
    // Still 1: rearm() must not report rows that were written before it.
    EXPECT_EQ(watched.callsAfterAWhile(), 1) << "the writes before the look were called back after it";
    appendRows(file, 50);
    EXPECT_TRUE(test::waitUntil([&] { return watched.calls == 2; }, 10s)) << "a write after the look went untold";
    EXPECT_EQ(watched.callsAfterAWhile(), 2);
}

TEST(FolderWatch, ALookWithoutACallBackLeavesTheNextBurstAtOneCall)
{
    Watched watched;
    ASSERT_TRUE(watched.watch.active());
    // The watch is already armed here; a second arming must not add up to two callbacks for the
    // burst below.
    watched.watch.rearm();  // the slow look, with nothing called back
    watched.folder.write("cartera.txt", "R1,uno,\r\n");
    ASSERT_TRUE(test::waitUntil([&] { return watched.calls > 0; }, 10s)) << "no call for a new file";
    appendRows(watched.folder.path() / "cartera.txt", 100);
    EXPECT_EQ(watched.callsAfterAWhile(), 1);
}

TEST(FolderWatch, AFolderThatIsNotThereIsNotWatched)
{
    test::TempFolder folder;
    std::atomic<int> calls = 0;
    FolderWatch watch(folder.u16() + u"\\falta", [&] { ++calls; });
    EXPECT_FALSE(watch.active());
    watch.rearm();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace ruvelta
