#include "platform/machine_lock.h"

#include "platform/error.h"
#include "platform/wide_text_win.h"
#include "platform/windows_error.h"
#include "platform/windows_handle_win.h"

#include <windows.h>
#include <sddl.h>

namespace ruvelta {

namespace {

// Everyone may wait on the mutex and release it; only the system and administrators may do more. Without a
// descriptor of its own the mutex would get its creator's default one, which other users cannot open.
constexpr wchar_t kShared[] = L"D:(A;;0x00100001;;;WD)(A;;GA;;;SY)(A;;GA;;;BA)";
constexpr DWORD kNeededAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;

Error cannotTake(const std::u16string& name, DWORD code)
{
    return Error(u"The lock \"" + name + u"\" that keeps two sessions from sending at once cannot be taken. "
                 + windowsErrorText(code));
}

}  // namespace

std::optional<MachineLock> MachineLock::tryTake(const std::u16string& name)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kShared, SDDL_REVISION_1, &descriptor, nullptr))
        throw cannotTake(name, GetLastError());
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const std::wstring globalName = L"Global\\" + wide(name);
    // Asking only for the rights the descriptor gives everyone opens a mutex that another user made.
    WindowsHandle mutex(CreateMutexExW(&attributes, globalName.c_str(), 0, kNeededAccess));
    const DWORD created = GetLastError();
    LocalFree(descriptor);
    if (!mutex.valid())
        throw cannotTake(name, created);
    const DWORD outcome = WaitForSingleObject(mutex.get(), 0);
    if (outcome == WAIT_OBJECT_0 || outcome == WAIT_ABANDONED)  // abandoned: its holder ended without releasing
        return MachineLock(Held(mutex.release(), [](void* held) {
            const WindowsHandle taken(held);
            ReleaseMutex(taken.get());
        }));
    const DWORD failure = GetLastError();
    if (outcome == WAIT_TIMEOUT)
        return std::nullopt;
    throw cannotTake(name, failure);
}

}  // namespace ruvelta
