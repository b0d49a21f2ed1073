/*
 * Redirects one imported function by overwriting its pointer in the import address table of the
 * running executable. The constructor looks the slot up by library and function name, keeps the
 * old pointer and writes the replacement; the destructor writes the old pointer back. Calls that
 * don't go through this table, such as those made by other modules, are not redirected.
 */
#include "import_hook.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ruvelta::test {

namespace {

// The import address table entry through which this program calls library!function.
void** importSlot(const char* library, const char* function)
{
    auto* const base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); module->Name;
         ++module) {
        if (_stricmp(reinterpret_cast<const char*>(base + module->Name), library) != 0)
            continue;
        // The two arrays run in parallel: the first still holds the names, the second the
        // addresses the loader filled in, so the name at index 3 belongs to the slot at index 3.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal carries no name, so its value must not be followed as an
            // offset.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

void write(void** slot, void* value)
{
    DWORD previous = 0;
    // The table may lie in read-only memory, where the plain store would fault.
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, previous, &previous);
}

}  // namespace

ImportHook::ImportHook(const char* library, const char* function, void* replacement)
    : slot_(importSlot(library, function))
{
    if (!slot_) {
        ADD_FAILURE() << "this program does not import " << function << " from " << library;
        return;
    }
    original_ = *slot_;
    write(slot_, replacement);
}

ImportHook::~ImportHook()
{
    if (slot_)
        write(slot_, original_);
}

}  // namespace ruvelta::test
