#pragma once
// An owner of anything the system hands out together with the function that gives it back (Windows only): local
// memory, WinHTTP handles, certificate contexts and chains, SSPI credentials and contexts, drawing objects, references
// to COM objects. It gives back what it holds when it goes, so a throw between the taking and the giving back loses
// nothing. A handle kept in a pointer holds nothing when null; an SSPI handle, a structure, holds whatever it was
// given.
//   using CertificateContext = SystemOwned<PCCERT_CONTEXT, CertFreeCertificateContext>;

#include <type_traits>
#include <utility>

namespace ruvelta {

template <typename Handle, auto giveBack>
class SystemOwned {
    static constexpr bool kPointer = std::is_pointer_v<Handle>;

public:
    SystemOwned() = default;
    explicit SystemOwned(Handle handle) : handle_(handle), held_(true) {}
    ~SystemOwned() { reset(); }
    SystemOwned(SystemOwned&& other) noexcept : handle_(other.handle_), held_(std::exchange(other.held_, false)) {}
    SystemOwned& operator=(SystemOwned&& other) noexcept
    {
        if (this != &other) {
            reset();
            handle_ = other.handle_;
            held_ = std::exchange(other.held_, false);
        }
        return *this;
    }

    const Handle& get() const { return handle_; }
    // A COM object's methods, through its reference.
    Handle operator->() const requires kPointer { return handle_; }
    // For the calls that take the handle through a pointer (SSPI's); not for putting another one in.
    Handle* pointer() { return &handle_; }
    bool valid() const
    {
        if constexpr (kPointer)
            return held_ && handle_ != nullptr;
        else
            return held_;
    }

    // Gives back what it holds, then holds nothing.
    void reset()
    {
        if (valid()) {
            // A handle kept in a pointer goes back by value; an SSPI handle, through a pointer to it.
            if constexpr (kPointer)
                giveBack(handle_);
            else
                giveBack(&handle_);
        }
        handle_ = Handle{};
        held_ = false;
    }

    // For a call that hands a handle out through a pointer: what was held is given back first, and whatever the
    // call puts there is held (for a pointer handle, unless it stays null).
    Handle* receive() requires kPointer
    {
        reset();
        held_ = true;
        return &handle_;
    }

private:
    Handle handle_{};
    bool held_ = false;
};

// A reference to a COM object, given back through the object's own Release.
template <typename Interface>
void releaseReference(Interface* object)
{
    object->Release();
}
template <typename Interface>
using ComReference = SystemOwned<Interface*, releaseReference<Interface>>;

}  // namespace ruvelta
