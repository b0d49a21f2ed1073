#pragma once
// Functions of system libraries that the program looks up at run time (Windows only). The library comes from the
// system folder and nowhere else: nothing placed beside the program can stand in for it.

#include <windows.h>

namespace ruvelta {

// The function, or null when the library or the function is not there. The library stays loaded.
template <class Function>
Function systemFunction(const wchar_t* library, const char* name)
{
    const HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        return nullptr;
    // GetProcAddress answers with one generic function type; the caller names the real one.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace ruvelta
