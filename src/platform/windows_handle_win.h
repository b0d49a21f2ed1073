#pragma once
// A handle of a kernel object (a file, a process, a mutex) that closes itself (Windows only).

#include <windows.h>

#include <utility>

namespace ruvelta {

class WindowsHandle {
public:
    WindowsHandle() = default;
    // Takes what the system gave; both of its ways of saying that it gave none (null and INVALID_HANDLE_VALUE) hold
    // nothing.
    explicit WindowsHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~WindowsHandle() { close(); }
    WindowsHandle(WindowsHandle&& other) noexcept : handle_(other.release()) {}
    WindowsHandle& operator=(WindowsHandle&& other) noexcept
    {
        if (this != &other) {
            close();
            handle_ = other.release();
        }
        return *this;
    }

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr; }
    // The caller closes it from now on.
    HANDLE release() { return std::exchange(handle_, nullptr); }
    // False when the system could not close it: for a file written through it, its last writes may be lost.
    bool close() { return !handle_ || CloseHandle(std::exchange(handle_, nullptr)); }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace ruvelta
