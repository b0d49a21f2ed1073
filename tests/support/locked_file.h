#pragma once
// Files that the program finds but cannot use, the way another program's hold on them would make it.

#include <string>

namespace ruvelta::test {

// A file in a folder that cannot be opened for reading.
class UnopenableFile {
public:
    UnopenableFile(const std::u16string& path, const std::string& content);
    ~UnopenableFile();
    UnopenableFile(const UnopenableFile&) = delete;
    UnopenableFile& operator=(const UnopenableFile&) = delete;

    bool stillThere() const;

private:
    std::u16string path_;
    void* handle_ = nullptr;
};

// An existing file that can be read but not replaced, for as long as this object lives. Not every platform and
// user can arrange that: active() tells.
class UnreplaceableFile {
public:
    explicit UnreplaceableFile(const std::u16string& path);
    ~UnreplaceableFile();
    UnreplaceableFile(const UnreplaceableFile&) = delete;
    UnreplaceableFile& operator=(const UnreplaceableFile&) = delete;

    bool active() const { return active_; }

private:
    std::u16string path_;
    void* handle_ = nullptr;
    bool active_ = false;
};

// A file that another program holds so that the program can neither read nor replace it (on Windows: open for
// writing, as a program still writing it holds it), or natively, with no share modes, a folder in its place.
class BlockedFile {
public:
    BlockedFile(const std::u16string& path, const std::string& content);
    ~BlockedFile();
    BlockedFile(const BlockedFile&) = delete;
    BlockedFile& operator=(const BlockedFile&) = delete;

private:
    std::u16string path_;
    void* handle_ = nullptr;
};

}  // namespace ruvelta::test
