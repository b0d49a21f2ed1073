#include "support/locked_file.h"

#include "platform/text_codec.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace ruvelta::test {

// There are no share modes here: the name is a link that points nowhere, so it lists as a file but cannot be
// opened.
UnopenableFile::UnopenableFile(const std::u16string& path, const std::string& /*content*/) : path_(path)
{
    const std::string native = toUtf8(path);
    if (::symlink((native + ".nowhere").c_str(), native.c_str()) != 0)
        throw std::runtime_error("cannot create the dangling link");
}

UnopenableFile::~UnopenableFile() = default;

bool UnopenableFile::stillThere() const
{
    struct stat info {};
    return ::lstat(toUtf8(path_).c_str(), &info) == 0;
}

namespace {

std::string folderOf(const std::u16string& path)
{
    const std::string native = toUtf8(path);
    return native.substr(0, native.rfind('/'));
}

}  // namespace

// A file is replaced by writing a new one beside it, so a folder that refuses new entries protects it. The
// superuser ignores folder permissions, so it gets no such file.
UnreplaceableFile::UnreplaceableFile(const std::u16string& path) : path_(path)
{
    active_ = ::geteuid() != 0 && ::chmod(folderOf(path).c_str(), 0555) == 0;
}

UnreplaceableFile::~UnreplaceableFile()
{
    if (active_)
        ::chmod(folderOf(path_).c_str(), 0755);
}

BlockedFile::BlockedFile(const std::u16string& path, const std::string& content) : path_(path)
{
    const std::filesystem::path folder(toUtf8(path));
    std::filesystem::create_directory(folder);
    std::ofstream(folder / "contenido") << content;
}

BlockedFile::~BlockedFile()
{
    std::filesystem::remove_all(toUtf8(path_));
}

}  // namespace ruvelta::test
