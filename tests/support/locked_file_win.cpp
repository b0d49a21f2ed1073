#include "support/locked_file.h"

#include "platform/wide_text_win.h"

#include <stdexcept>

#include <windows.h>

namespace ruvelta::test {

// A file that this process keeps open for writing while letting others only read, as a program still writing it
// would. Share modes are checked per handle, not per process, so the program's read (which refuses other writers)
// fails here just as it would against another process.
UnopenableFile::UnopenableFile(const std::u16string& path, const std::string& content) : path_(path)
{
    const HANDLE file = CreateFileW(asWide(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create the held file");
    DWORD written = 0;
    if (!WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr)) {
        CloseHandle(file);
        throw std::runtime_error("cannot write the held file");
    }
    handle_ = file;
}

UnopenableFile::~UnopenableFile()
{
    CloseHandle(static_cast<HANDLE>(handle_));
}

bool UnopenableFile::stillThere() const
{
    return GetFileAttributesW(asWide(path_)) != INVALID_FILE_ATTRIBUTES;
}

// A file that this process keeps open for reading, sharing only reading, as a viewer might: others can still read
// it, but nothing can delete or replace it meanwhile.
UnreplaceableFile::UnreplaceableFile(const std::u16string& path) : path_(path)
{
    const HANDLE file = CreateFileW(asWide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    active_ = file != INVALID_HANDLE_VALUE;
    handle_ = file;
}

UnreplaceableFile::~UnreplaceableFile()
{
    if (active_)
        CloseHandle(static_cast<HANDLE>(handle_));
}

BlockedFile::BlockedFile(const std::u16string& path, const std::string& content) : path_(path)
{
    handle_ = new UnopenableFile(path, content);
}

BlockedFile::~BlockedFile()
{
    delete static_cast<UnopenableFile*>(handle_);
}

}  // namespace ruvelta::test
