// The machine-wide lock on Windows: a holder that is killed mid-job leaves it free; the named mutex that earlier
// versions took, which any user could make first with a descriptor of their own, no longer stands in the way; a file
// that another program keeps open without sharing is a lock that cannot be had, not another session's.

#include "platform/machine_lock.h"
#include "platform/wide_text_win.h"
#include "platform/work_paths.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace ruvelta::test {
namespace {

using namespace std::chrono_literals;

constexpr char kHeldPathVariable[] = "RUVELTA_TEST_HOLD_LOCK";

// Run by the test below in a process of its own: takes the lock and waits to be killed.
TEST(MachineLockHolder, TakesTheLockAndWaitsToBeKilled)
{
    const char* path = std::getenv(kHeldPathVariable);
    if (!path)
        GTEST_SKIP() << "only in the process that the test below starts";
    const MachineLockAttempt lock = MachineLock::tryTake(std::filesystem::path(path).u16string());
    ASSERT_TRUE(lock);
    Sleep(INFINITE);
}

TEST(MachineLock, AHolderThatIsKilledLeavesItFree)
{
    const TempFolder base;
    std::filesystem::create_directories(base.path() / "Pavesca");
    const std::u16string path = WorkPaths::under(base.u16()).jobLock;
    SetEnvironmentVariableA(kHeldPathVariable, std::filesystem::path(path).string().c_str());
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\" --gtest_filter=MachineLockHolder.*";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION holder{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &holder));
    SetEnvironmentVariableA(kHeldPathVariable, nullptr);
    const bool held =
        waitUntil([&] { return MachineLock::tryTake(path).refusal == MachineLock::Refusal::heldElsewhere; }, 20s);

    TerminateProcess(holder.hProcess, 1);
    WaitForSingleObject(holder.hProcess, INFINITE);
    CloseHandle(holder.hThread);
    CloseHandle(holder.hProcess);
    ASSERT_TRUE(held) << "the other process never held it";

    EXPECT_TRUE(MachineLock::tryTake(path));
}

// Earlier versions locked with a mutex in the Global namespace, whose name any user could take first.
TEST(MachineLock, TheMutexOfEarlierVersionsHeldByAnotherUserStopsNoJob)
{
    const TempFolder base;
    std::filesystem::create_directories(base.path() / "Pavesca");
    const std::u16string path = WorkPaths::under(base.u16()).jobLock;
    const HANDLE squatter = CreateMutexW(nullptr, TRUE, L"Global\\Ruvelta-Jobs-36195C7D-4ED9-49C6-B486-98E5A1DB6C5D");
    ASSERT_NE(squatter, nullptr);

    EXPECT_TRUE(MachineLock::tryTake(path));
    CloseHandle(squatter);
}

TEST(MachineLock, AFileKeptOpenWithoutSharingIsALockThatCannotBeHad)
{
    const TempFolder base;
    base.write("Pavesca/carpeta.ruvelta", "");
    const std::u16string path = WorkPaths::under(base.u16()).jobLock;
    const HANDLE reader = CreateFileW(wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);

    const MachineLockAttempt attempt = MachineLock::tryTake(path);
    CloseHandle(reader);

    EXPECT_FALSE(attempt);
    EXPECT_EQ(attempt.refusal, MachineLock::Refusal::unavailable);
    EXPECT_NE(attempt.why.find(path), std::u16string::npos);
    EXPECT_TRUE(MachineLock::tryTake(path)) << "once the reader is gone";
}

}  // namespace
}  // namespace ruvelta::test
