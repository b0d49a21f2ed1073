#include "platform/machine_lock.h"

#include "platform/wide_text_win.h"
#include "platform/windows_error.h"
#include "platform/windows_handle_win.h"

#include <windows.h>

namespace ruvelta {

namespace {

MachineLockAttempt unavailable(const std::u16string& path, DWORD code)
{
    return {std::nullopt, MachineLock::Refusal::unavailable,
            u"The lock file \"" + path + u"\" that keeps two sessions from sending at once cannot be used. "
                + windowsErrorText(code)};
}

}  // namespace

MachineLockAttempt MachineLock::tryTake(const std::u16string& path)
{
    // Reading is all that a lock needs, and all that users may do with the installer's placeholder. Others may go on
    // reading it (an installer, a virus scanner); nobody may delete or rename it while a job holds it.
    WindowsHandle file(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, nullptr));
    if (!file.valid())
        return unavailable(path, GetLastError());
    OVERLAPPED whole{};
    if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        const DWORD failure = GetLastError();
        if (failure == ERROR_LOCK_VIOLATION || failure == ERROR_IO_PENDING)
            return {std::nullopt, Refusal::heldElsewhere, {}};
        return unavailable(path, failure);
    }
    // Closing the handle lets the lock go, whichever way the process ends.
    return {MachineLock(Held(file.release(), [](void* held) { const WindowsHandle taken(held); })), Refusal::none, {}};
}

}  // namespace ruvelta
