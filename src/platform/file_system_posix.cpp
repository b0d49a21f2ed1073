/*
 * Carries out the file and folder operations through POSIX calls, turning each UTF-16 path into
 * UTF-8 on the way to the system. Simple queries and changes answer with a bool or an empty
 * result, while reading, writing and replacing throw an error whose reason comes from errno. A
 * NewFile goes from its constructor through any number of writes to complete or keepAsIs; a
 * handle_ that is still set tells the destructor that the temporary file is its to delete.
 * SharedAppendFile instead keeps one descriptor open for its whole life.
 */
#include "platform/file_system.h"

#include "platform/error.h"
#include "platform/file_system_internal.h"
#include "platform/text_codec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace ruvelta {

namespace {

// Callers take c_str() of the returned temporary within the call itself, as it is gone at the end
// of that expression.
std::string native(const std::u16string& path)
{
    return toUtf8(path);
}

std::u16string errnoText(int error)
{
    return systemReasonText(fromUtf8(std::strerror(error)));
}

// Follows symbolic links, so callers see the target's type, size and time. On failure errno holds
// the reason, which fileIsPresent relies on.
bool statPath(const std::u16string& path, struct stat& info)
{
    return ::stat(native(path).c_str(), &info) == 0;
}

// Sole owner of a descriptor, with -1 for none. Copying is barred because two owners would close
// the same number twice, and by then it may belong to another file.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Gives the descriptor up without closing it, so that the caller can check what close returns;
    // the destructor ignores that result.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A write may take fewer bytes than offered, so the rest is offered again: of 100 bytes with 60
// taken, the next round starts at byte 60. An interrupted call is repeated. Empty input succeeds
// without a system call.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

bool folderExists(const std::u16string& path)
{
    struct stat info {};
    return statPath(path, info) && S_ISDIR(info.st_mode);
}

// Uses lstat, which looks at the link itself; stat would report on what it leads to.
bool isReparsePoint(const std::u16string& path)
{
    struct stat info {};
    return ::lstat(native(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool fileExists(const std::u16string& path)
{
    struct stat info {};
    return statPath(path, info) && !S_ISDIR(info.st_mode);
}

bool fileIsPresent(const std::u16string& path)
{
    struct stat info {};
    if (statPath(path, info))
        return !S_ISDIR(info.st_mode);
    // ENOENT means that a name in the path is missing, ENOTDIR that a file stands where a folder
    // is needed, as in "notes.txt/a". Either way there is no file at the path.
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    throw cannotOpenFile(path, errnoText(errno));
}

std::optional<FileStamp> fileStamp(const std::u16string& path)
{
    struct stat info {};
    if (!statPath(path, info) || S_ISDIR(info.st_mode))
        return std::nullopt;
    // Seconds and nanoseconds become one number, widened to 64 bits before multiplying: 2 s and 5
    // ns give 2,000,000,005.
    constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
    return FileStamp{static_cast<std::uint64_t>(info.st_size),
                     std::int64_t{info.st_mtim.tv_sec} * kNanosecondsPerSecond + info.st_mtim.tv_nsec};
}

bool heldForWriting(const std::u16string&)
{
    return false;
}

// False also when the folder already exists. The process's umask takes its bits away from 0777.
bool createFolder(const std::u16string& path)
{
    return ::mkdir(native(path).c_str(), 0777) == 0;
}

bool deleteFile(const std::u16string& path)
{
    return ::unlink(native(path).c_str()) == 0;
}

// RENAME_NOREPLACE makes the check for an existing target and the rename one step; a plain rename
// would silently replace the target.
bool moveFile(const std::u16string& from, const std::u16string& to)
{
    return ::renameat2(AT_FDCWD, native(from).c_str(), AT_FDCWD, native(to).c_str(), RENAME_NOREPLACE) == 0;
}

std::vector<FolderEntry> listFolder(const std::u16string& folder, std::u16string_view pattern)
{
    std::vector<FolderEntry> entries;
    DIR* dir = ::opendir(native(folder).c_str());
    if (!dir)
        return entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::u16string wideName = fromUtf8(name);
        if (!matchesPattern(wideName, pattern))
            continue;
        // An entry that cannot be queried (a dangling link) is still listed: opening it will say what is wrong.
        struct stat info {};
        // Has to come before the name is moved into the entry below. For a link the size and time
        // are those of its target.
        const bool queried = statPath(joinPath(folder, wideName), info);
        const bool isFolder = queried && S_ISDIR(info.st_mode);
        entries.push_back({std::move(wideName), isFolder,
                           queried && !isFolder ? static_cast<std::uint64_t>(info.st_size) : 0,
                           queried ? info.st_mtime : 0});
    }
    ::closedir(dir);
    return entries;
}

// POSIX has no share modes, so a file that another program is writing cannot be refused here.
void readFileInPieces(const std::u16string& path, const std::function<bool(std::string_view)>& onPiece,
                      OtherWriters /*others*/)
{
    FileDescriptor fd(::open(native(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw cannotOpenFile(path, errnoText(errno));
    // A read may fill less than the buffer without being at the end; a result of 0 marks that.
    // With full reads, 150,000 bytes arrive as 65,536, 65,536 and 18,928. An empty file never
    // reaches onPiece, and each piece is valid only during its call, since the next read
    // overwrites the buffer.
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw cannotOpenFile(path, errnoText(errno));
        if (got == 0 || !onPiece(std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            return;
    }
}

void moveOver(const std::u16string& from, const std::u16string& to)
{
    if (::rename(native(from).c_str(), native(to).c_str()) != 0)
        throw cannotCreateFile(to, errnoText(errno));
}

struct SharedAppendFile::Handle {
    explicit Handle(int opened) : fd(opened) {}
    FileDescriptor fd;
};

// O_APPEND puts every write at the end of the file as one piece, whoever else appends.
SharedAppendFile::SharedAppendFile(const std::u16string& path) : path_(path)
{
    const int fd = ::open(native(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw cannotCreateFile(path, errnoText(errno));
    handle_ = std::make_unique<Handle>(fd);
}

// Defined here, where Handle is a complete type, as unique_ptr needs that to delete it.
SharedAppendFile::~SharedAppendFile() = default;

void SharedAppendFile::append(std::string_view bytes)
{
    if (!writeAll(handle_->fd.get(), bytes))
        throw cannotCreateFile(path_, errnoText(errno));
}

// A failed query gives 0 too, so 0 does not prove that the file is empty.
std::uint64_t SharedAppendFile::size() const
{
    struct stat info {};
    return ::fstat(handle_->fd.get(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

struct NewFile::Handle {
    explicit Handle(int opened) : fd(opened) {}
    FileDescriptor fd;
};

NewFile::NewFile(const std::u16string& folder, const std::u16string& nameForErrors) : nameForErrors_(nameForErrors)
{
    // mkstemp overwrites the six X's in place with a unique ending and creates the file, so it
    // needs a writable buffer, and temporary_ is taken from it only afterwards.
    std::string temporary = native(joinPath(folder, u".new-XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        // Saved first, because the folderExists check below makes a system call that may change
        // errno.
        const int error = errno;
        throw cannotCreateFile(nameForErrors, folderExists(folder) ? errnoText(error) : missingFolderReason(folder));
    }
    handle_ = std::make_unique<Handle>(fd);
    temporary_ = fromUtf8(temporary);
    ::fchmod(fd, 0644);
}

NewFile::~NewFile()
{
    if (handle_)
        ::unlink(native(temporary_).c_str());
}

void NewFile::write(std::string_view bytes)
{
    if (!handle_)
        throw cannotCreateFile(nameForErrors_, u"the file was already closed");
    if (!writeAll(handle_->fd.get(), bytes))
        throw cannotCreateFile(nameForErrors_, errnoText(errno));
    // Counted only after the whole piece was written; a failed write adds nothing, even if part of
    // it reached the file.
    size_ += bytes.size();
}

// Needs handle_ to be set, so it must not follow a successful complete or an earlier keepAsIs.
// After a complete that found the name taken, the descriptor is already -1 and is not closed
// again. Dropping handle_ stops the destructor from deleting the file.
std::u16string NewFile::keepAsIs()
{
    if (handle_->fd.get() >= 0)
        ::close(handle_->fd.release());
    handle_.reset();
    return temporary_;
}

bool NewFile::complete(const std::u16string& path, bool replace)
{
    // Closed by the first call; a caller whose name was taken tries another.
    if (handle_->fd.get() >= 0 && (::fsync(handle_->fd.get()) != 0 || ::close(handle_->fd.release()) != 0))
        throw cannotCreateFile(path, errnoText(errno));
    // The content was synced before this point, so the final name is not given to data still
    // waiting to be written. When the name is taken and replace is false, handle_ stays set: the
    // caller can try another name, or the destructor removes the temporary file.
    const int renamed = replace
        ? ::rename(native(temporary_).c_str(), native(path).c_str())
        : ::renameat2(AT_FDCWD, native(temporary_).c_str(), AT_FDCWD, native(path).c_str(), RENAME_NOREPLACE);
    if (renamed == 0) {
        handle_.reset();
        return true;
    }
    if (!replace && errno == EEXIST)
        return false;
    throw cannotCreateFile(path, errnoText(errno));
}

// The separator is added whatever folder ends with. An empty folder would give a path from the
// root, "/a.txt"; for the current folder pass ".", as folderOf returns for a bare name.
std::u16string joinPath(const std::u16string& folder, std::u16string_view name)
{
    std::u16string path = folder;
    path += u'/';
    path += name;
    return path;
}

}  // namespace ruvelta
