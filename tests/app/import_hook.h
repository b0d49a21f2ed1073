#pragma once
// Puts a function of the test's own in place of one that this program imports from a system library, for as long
// as the hook lives. It shows what the program hands to Windows where Wine gives nothing back to look at (Wine 8
// takes a shutdown block reason but cannot be asked for it) or where the real call would reach outside the test
// (opening a browser).

#include <windows.h>

namespace ruvelta::test {

class ImportHook {
public:
    // Fails the test when this program does not import the function from that library.
    ImportHook(const char* library, const char* function, void* replacement);
    ~ImportHook();
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;

    template <class Function>
    Function* original() const
    {
        return reinterpret_cast<Function*>(original_);
    }

private:
    void** slot_ = nullptr;
    void* original_ = nullptr;
};

}  // namespace ruvelta::test
