#pragma once
// Files and folders. Paths are UTF-16 in the platform's own form.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvelta {

struct FolderEntry {
    std::u16string name;  // bare name, no folder
    bool isFolder = false;
    std::uint64_t size = 0;    // bytes, for a file
    std::time_t modified = 0;  // last write
};

bool folderExists(const std::u16string& path);
bool fileExists(const std::u16string& path);  // an existing file, not a folder; false also when the system cannot tell

// Whether a file (not a folder) is at path, for callers that must not take "cannot tell" for "absent": false only
// when the system says that the file or its folder is not there. Throws Error "Cannot open file ..." with the
// system's reason for any other failure (access denied, a network path that does not answer).
bool fileIsPresent(const std::u16string& path);

// What tells one version of a file from the next without opening it.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t lastWrite = 0;  // in the system's own units
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path, or nothing when there is no file there or it cannot be queried. The file is not
// opened, so this never stands in the way of a program writing it.
std::optional<FileStamp> fileStamp(const std::u16string& path);

// Whether another program holds the file open for writing (or for deleting), so that what is on disk may not be
// complete yet. The probe is a read open that refuses writers, closed at once. Natively, where files have no share
// modes, nothing can tell: false.
bool heldForWriting(const std::u16string& path);

// Whether the entry at path is itself a link to somewhere else (a junction, a symbolic link, another reparse point):
// what is done in it would happen where it leads. False when there is nothing there.
bool isReparsePoint(const std::u16string& path);

// Creates one folder level; false when it could not be made.
bool createFolder(const std::u16string& path);

bool deleteFile(const std::u16string& path);

// Moves a file; fails (false) when the target exists.
bool moveFile(const std::u16string& from, const std::u16string& to);

// Entries of a folder whose names match a pattern with '*' wildcards, letter case ignored, hidden and system
// entries included, in the order the file system gives them. A missing folder gives no entry.
std::vector<FolderEntry> listFolder(const std::u16string& folder, std::u16string_view pattern);

// Whether a read lets other programs go on writing the file: a file being written is refused unless its reader takes
// it as it is now (a log that others append to).
enum class OtherWriters { Refused, Allowed };
// The whole file. Throws Error "Cannot open file ..." when it cannot be opened or read.
std::string readWholeFile(const std::u16string& path, OtherWriters others = OtherWriters::Refused);
// The file from its start, a piece at a time (at most 64 KiB each), until its end or until onPiece returns false; a
// large file is so never held whole. The file is closed again when this returns. Throws as readWholeFile does.
void readFileInPieces(const std::u16string& path, const std::function<bool(std::string_view)>& onPiece,
                      OtherWriters others = OtherWriters::Refused);

// Writes the bytes to a temporary file in the target's folder and moves it over the target.
// Throws Error "Cannot create file ..." naming the target when that fails (naming the folder when it is missing);
// the target is then untouched.
void replaceFile(const std::u16string& path, std::string_view bytes);

// Moves a file over another one, replacing it; the target stays as it was when that fails. Throws Error
// "Cannot create file ..." naming the target, with the system's reason.
void moveOver(const std::u16string& from, const std::u16string& to);

// A file written piece by piece under a temporary name in a folder, which takes its real name only once complete:
// nobody ever sees it half written. Until then it is removed again whatever happens.
class NewFile {
public:
    // Creates the temporary file in folder. Throws Error "Cannot create file ..." naming nameForErrors.
    NewFile(const std::u16string& folder, const std::u16string& nameForErrors);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Throws Error "Cannot create file ...".
    void write(std::string_view bytes);
    // How many bytes the writes have put in it so far.
    std::uint64_t size() const { return size_; }
    // Until it is completed or kept; a write after that throws Error.
    bool isOpen() const { return handle_ != nullptr; }

    // Flushes the file to disk and gives it its name: replacing a file of that name, or (replace false) failing
    // with false when one is there. Throws Error "Cannot create file ..." naming path for any other failure.
    bool complete(const std::u16string& path, bool replace);

    // Closes the file and leaves it under its temporary name, for bytes that must not be lost when complete
    // fails; returns that name.
    std::u16string keepAsIs();

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::u16string temporary_;
    std::u16string nameForErrors_;
    std::uint64_t size_ = 0;
};

// Files of a folder whose names match pattern and sort before firstKept, letter case ignored, are deleted: for files
// named by the date and time they were made. The newestAlwaysKept last names stay whatever they say, so that a clock
// far ahead cannot take every file. A file that cannot be deleted stays.
void removeFilesNamedBefore(const std::u16string& folder, std::u16string_view pattern, std::u16string_view firstKept,
                            std::size_t newestAlwaysKept = 0);

// A file that several processes append to at once: each append lands whole at the end, never inside another's.
class SharedAppendFile {
public:
    // Opens path for appending, creating it when missing. Throws Error "Cannot create file ...".
    explicit SharedAppendFile(const std::u16string& path);
    ~SharedAppendFile();
    SharedAppendFile(const SharedAppendFile&) = delete;
    SharedAppendFile& operator=(const SharedAppendFile&) = delete;
    // Adds the bytes at the file's end in one write. Throws Error "Cannot create file ...".
    void append(std::string_view bytes);
    // The file's size now, every writer's appends included.
    std::uint64_t size() const;

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::u16string path_;
};

// The folder part of a path, either separator; "." for a bare name.
std::u16string folderOf(const std::u16string& path);

// folder + separator + name.
std::u16string joinPath(const std::u16string& folder, std::u16string_view name);

}  // namespace ruvelta
