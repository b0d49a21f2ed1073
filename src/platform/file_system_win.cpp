/*
 * Carries out the file and folder operations through the Windows API, passing UTF-16 paths on as
 * wide text. Share modes do much of the work: they let a reader refuse a file that is being
 * written, keep others out of a NewFile until it is closed, and let several processes hold one
 * SharedAppendFile. Failures that throw take their reason from GetLastError, which is saved first
 * wherever another system call comes in between. A NewFile is written, then completed or kept;
 * while handle_ is set, its destructor deletes the temporary file.
 */
#include "platform/file_system.h"

#include "platform/error.h"
#include "platform/file_system_internal.h"
#include "platform/system_owned_win.h"
#include "platform/text_codec.h"
#include "platform/wide_text_win.h"
#include "platform/windows_error.h"
#include "platform/windows_handle_win.h"

#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>

namespace ruvelta {

namespace {

// WriteFile takes a 32-bit length, so the bytes go out in chunks of at most 16 MiB, capped before
// the cast so that no size is cut off: 40 MiB goes as 16, 16 and 8. A write that reports success
// but takes nothing counts as failure, or the loop would never end.
bool writeAll(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 24));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// The system gives 64-bit sizes and times as two halves.
std::uint64_t combined(DWORD high, DWORD low)
{
    // The high half is widened before the shift, which would otherwise push its bits out of 32.
    // High 1 and low 5 give 4,294,967,301.
    return (std::uint64_t{high} << 32) | low;
}

// Seconds since 1970 for a file time (100 ns units since 1601).
std::time_t unixTime(FILETIME when)
{
    constexpr std::uint64_t kUnitsPerSecond = 10'000'000;
    constexpr std::uint64_t kFrom1601To1970 = 11'644'473'600ULL * kUnitsPerSecond;
    const std::uint64_t units = combined(when.dwHighDateTime, when.dwLowDateTime);
    // Times before 1970 become 0, since the unsigned subtraction would wrap to a huge value. A
    // time 25,000,000 units after the start of 1970 gives 2, the half second being dropped.
    return units < kFrom1601To1970 ? 0 : static_cast<std::time_t>((units - kFrom1601To1970) / kUnitsPerSecond);
}

}  // namespace

bool folderExists(const std::u16string& path)
{
    const DWORD attributes = GetFileAttributesW(asWide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isReparsePoint(const std::u16string& path)
{
    const DWORD attributes = GetFileAttributesW(asWide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool fileExists(const std::u16string& path)
{
    const DWORD attributes = GetFileAttributesW(asWide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool fileIsPresent(const std::u16string& path)
{
    const DWORD attributes = GetFileAttributesW(asWide(path));
    // Any attributes at all mean that something is there; the error code is meaningful only when
    // the query failed.
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return false;
    throw cannotOpenFile(path, windowsErrorText(error));
}

std::optional<FileStamp> fileStamp(const std::u16string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(asWide(path), GetFileExInfoStandard, &data)
        || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    // The time stays in the system's 100 ns units since 1601, because stamps are only compared
    // with each other. It is not interchangeable with FolderEntry::modified, which holds seconds
    // since 1970.
    return FileStamp{
        combined(data.nFileSizeHigh, data.nFileSizeLow),
        static_cast<std::int64_t>(combined(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime))};
}

// The open shares reading only, so it clashes with a holder that has write or delete access and
// fails with a sharing violation. Any other failure, such as a missing file, gives false. The
// handle's destructor ends a successful probe on return.
bool heldForWriting(const std::u16string& path)
{
    const WindowsHandle probe(
        CreateFileW(asWide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    return !probe.valid() && GetLastError() == ERROR_SHARING_VIOLATION;
}

// False also when the folder already exists.
bool createFolder(const std::u16string& path)
{
    return CreateDirectoryW(asWide(path), nullptr);
}

bool deleteFile(const std::u16string& path)
{
    return DeleteFileW(asWide(path));
}

// Without a replace flag the system refuses an existing target by itself, so no separate check is
// needed.
bool moveFile(const std::u16string& from, const std::u16string& to)
{
    return MoveFileW(asWide(from), asWide(to));
}

std::vector<FolderEntry> listFolder(const std::u16string& folder, std::u16string_view pattern)
{
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAW found{};
    const std::u16string query = joinPath(folder, pattern);
    const HANDLE first = FindFirstFileExW(asWide(query), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (first == INVALID_HANDLE_VALUE)
        return entries;
    // Takes over the search handle only after the check above, so FindClose is never called on an
    // invalid one, and closes it on every way out.
    const SystemOwned<HANDLE, FindClose> search(first);
    // FindFirstFileExW has already filled found with the first entry, so the body runs before the
    // next one is asked for.
    do {
        std::u16string name(asUtf16(found.cFileName));
        // The system also matches the pattern against short 8.3 names ("LONGNA~1.TXT"); only long names count.
        if (name == u"." || name == u".." || !matchesPattern(name, pattern))
            continue;
        entries.push_back({std::move(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                           combined(found.nFileSizeHigh, found.nFileSizeLow), unixTime(found.ftLastWriteTime)});
    } while (FindNextFileW(search.get(), &found));
    return entries;
}

void readFileInPieces(const std::u16string& path, const std::function<bool(std::string_view)>& onPiece,
                      OtherWriters others)
{
    // Sharing for reading only: the open fails while another program holds the file open for writing.
    const DWORD share =
        others == OtherWriters::Allowed ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ;
    const WindowsHandle file(CreateFileW(asWide(path), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid())
        throw cannotOpenFile(path, windowsErrorText(GetLastError()));
    // A read of 0 bytes marks the end, so an empty file never reaches onPiece. The view passed on
    // is valid only during that call, as the next read reuses the buffer. If onPiece throws, the
    // handle's destructor still closes the file.
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            throw cannotOpenFile(path, windowsErrorText(GetLastError()));
        if (got == 0 || !onPiece(std::string_view(buffer.data(), got)))
            return;
    }
}

// Write-through makes the call return only once the move has reached the disk.
void moveOver(const std::u16string& from, const std::u16string& to)
{
    if (!MoveFileExW(asWide(from), asWide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw cannotCreateFile(to, windowsErrorText(GetLastError()));
}

struct NewFile::Handle {
    explicit Handle(HANDLE opened) : file(opened) {}
    WindowsHandle file;
};

NewFile::NewFile(const std::u16string& folder, const std::u16string& nameForErrors) : nameForErrors_(nameForErrors)
{
    wchar_t temporary[MAX_PATH + 1] = {};
    // With 0 as its number, the call picks an unused name and creates an empty file under it,
    // which reserves the name. That is why the open below uses CREATE_ALWAYS on an existing file.
    if (!GetTempFileNameW(asWide(folder), L"rvt", 0, temporary)) {
        const DWORD error = GetLastError();
        throw cannotCreateFile(nameForErrors,
                               folderExists(folder) ? windowsErrorText(error) : missingFolderReason(folder));
    }
    temporary_ = asUtf16(temporary);
    // Share mode 0 keeps every other open out while the content is incomplete.
    handle_ = std::make_unique<Handle>(
        CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle_->file.valid()) {
        const DWORD error = GetLastError();
        // A constructor that throws gets no destructor call, so the reserved file is deleted here.
        // The error is saved before that, as deleting may change it.
        DeleteFileW(temporary);
        handle_.reset();
        throw cannotCreateFile(nameForErrors, windowsErrorText(error));
    }
}

NewFile::~NewFile()
{
    if (!handle_)
        return;
    // The file was opened without sharing, so it cannot be deleted until its own handle is closed.
    handle_->file.close();
    DeleteFileW(asWide(temporary_));
}

void NewFile::write(std::string_view bytes)
{
    if (!handle_)
        throw cannotCreateFile(nameForErrors_, u"the file was already closed");
    if (!writeAll(handle_->file.get(), bytes))
        throw cannotCreateFile(nameForErrors_, windowsErrorText(GetLastError()));
    size_ += bytes.size();
}

// Needs handle_ to be set, so call it before a successful complete, not after. Once handle_ is
// dropped the destructor leaves the file alone, and the returned name is the caller's way to find
// it.
std::u16string NewFile::keepAsIs()
{
    handle_->file.close();
    handle_.reset();
    return temporary_;
}

bool NewFile::complete(const std::u16string& path, bool replace)
{
    // Closed by the first call; a caller whose name was taken tries another.
    if (handle_->file.valid() && !(FlushFileBuffers(handle_->file.get()) && handle_->file.close()))
        throw cannotCreateFile(path, windowsErrorText(GetLastError()));
    // The handle must be closed by now, since its share mode would block the rename. With replace
    // false the flag is left out, so an existing target makes the move fail.
    if (MoveFileExW(asWide(temporary_), asWide(path),
                    MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0))) {
        handle_.reset();
        return true;
    }
    const DWORD error = GetLastError();
    // The name is taken: handle_ stays set with its file closed, so the caller can call again with
    // another name, skipping the flush, or let the destructor delete the temporary file.
    if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
        return false;
    throw cannotCreateFile(path, windowsErrorText(error));
}

struct SharedAppendFile::Handle {
    explicit Handle(HANDLE opened) : file(opened) {}
    WindowsHandle file;
};

SharedAppendFile::SharedAppendFile(const std::u16string& path) : path_(path)
{
    // Full sharing lets other processes append, read or delete while this is open. OPEN_ALWAYS
    // keeps existing content and creates a missing file; FILE_READ_ATTRIBUTES is what size()
    // needs.
    handle_ = std::make_unique<Handle>(CreateFileW(asWide(path), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle_->file.valid())
        throw cannotCreateFile(path, windowsErrorText(GetLastError()));
}

// Defined here, where Handle is a complete type, as unique_ptr needs that to delete it.
SharedAppendFile::~SharedAppendFile() = default;

// Append-only access does not make appends atomic everywhere (Wine seeks, then writes), so the writers take turns
// through a lock on one byte far beyond any end of the file, where it keeps no reader from the content.
void SharedAppendFile::append(std::string_view bytes)
{
    const HANDLE file = handle_->file.get();
    OVERLAPPED turn{};
    turn.OffsetHigh = 0x7FFFFFFF;
    // Without the fail-immediately flag this waits until the current holder unlocks. The lock
    // covers one byte at offset 0x7FFFFFFF00000000, which must be the same for all writers, or
    // they would not exclude each other.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn))
        throw cannotCreateFile(path_, windowsErrorText(GetLastError()));
    const LARGE_INTEGER none{};
    // The end is sought under the lock, as another writer may have moved it: if the file grew from
    // 100 to 120 bytes during the wait, this append starts at 120.
    const bool written = SetFilePointerEx(file, none, nullptr, FILE_END) && writeAll(file, bytes);
    // Saved before unlocking, which may change the last error. The unlock comes before the throw,
    // so a failed append does not leave the other writers waiting.
    const DWORD error = GetLastError();
    UnlockFileEx(file, 0, 1, 0, &turn);
    if (!written)
        throw cannotCreateFile(path_, windowsErrorText(error));
}

// A failed query gives 0 too, so 0 does not prove that the file is empty.
std::uint64_t SharedAppendFile::size() const
{
    LARGE_INTEGER size{};
    return GetFileSizeEx(handle_->file.get(), &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

// Also builds the search query in listFolder, where name is the pattern: "logs" and "*.txt" give
// "logs\*.txt". The separator is added whatever folder ends with, so an empty folder would point
// at the root of the current drive.
std::u16string joinPath(const std::u16string& folder, std::u16string_view name)
{
    std::u16string path = folder;
    path += u'\\';
    path += name;
    return path;
}

}  // namespace ruvelta
