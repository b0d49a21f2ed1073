/*
 * Checks who closes a Windows file handle, using real files opened without sharing: a second open
 * that fails shows the first handle is still open, and one that succeeds shows it was closed.
 */
#include "platform/windows_handle_win.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <utility>

namespace ruvelta {
namespace {

// Opened sharing nothing: while any handle to the file is open, another open fails.
WindowsHandle openAlone(const std::filesystem::path& file)
{
    return WindowsHandle(
        CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool held(const std::filesystem::path& file)
{
    // When the probe does open the file, its handle closes as this function returns, so asking
    // does not hold the file for the next probe.
    const WindowsHandle other = openAlone(file);
    // Any other failure, such as a missing file, would also read as held, so it is reported here.
    EXPECT_TRUE(other.valid() || GetLastError() == ERROR_SHARING_VIOLATION) << "cannot open " << file.string();
    return !other.valid();
}

TEST(WindowsHandle, TheFileStaysOpenUntilItsLastOwnerEndsAndAMoveClosesNothing)
{
    test::TempFolder folder;
    const auto first = folder.write("first.txt", "1");
    const auto second = folder.write("second.txt", "2");
    {
        WindowsHandle owner = openAlone(first);
        ASSERT_TRUE(owner.valid());
        WindowsHandle next(std::move(owner));
        EXPECT_FALSE(owner.valid());
        EXPECT_TRUE(next.valid());
        EXPECT_TRUE(held(first)) << "the move closed the file";

        // The temporary gives up its handle to next, so its end must not close the second file.
        next = openAlone(second);
        EXPECT_FALSE(held(first)) << "the handle that was replaced stayed open";
        EXPECT_TRUE(held(second));
    }
    EXPECT_FALSE(held(second)) << "the last owner's end left the file open";
}

TEST(WindowsHandle, ReleasedItIsTheCallersToClose)
{
    test::TempFolder folder;
    const auto file = folder.write("released.txt", "r");
    HANDLE released = nullptr;
    {
        WindowsHandle owner = openAlone(file);
        ASSERT_TRUE(owner.valid());
        released = owner.release();
    }
    EXPECT_TRUE(held(file)) << "the owner closed what it had given up";
    EXPECT_TRUE(WindowsHandle(released).close());
    EXPECT_FALSE(held(file));
}

}  // namespace
}  // namespace ruvelta
