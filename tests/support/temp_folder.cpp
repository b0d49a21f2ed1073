/*
 * Creates a uniquely named folder under the system's temporary directory, writes and reads files
 * in it byte for byte, and deletes the whole tree in the destructor.
 */
#include "support/temp_folder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ruvelta::test {

namespace fs = std::filesystem;

TempFolder::TempFolder()
{
    // Tells apart folders made within one clock tick, also by different threads.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::ostringstream name;
    name << "ruvelta-test-" << stamp << '-' << counter++;
    path_ = fs::temp_directory_path() / name.str();
    fs::create_directories(path_);
}

TempFolder::~TempFolder()
{
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::u16string TempFolder::u16() const
{
    return path_.u16string();
}

fs::path TempFolder::write(const std::string& relative, const std::string& bytes) const
{
    const fs::path file = path_ / relative;
    // Lets relative name subfolders: "a/b.txt" creates "a" first.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write test file " + file.string());
    return file;
}

std::string TempFolder::read(const std::string& relative) const
{
    std::ifstream in(path_ / relative, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read test file " + (path_ / relative).string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace ruvelta::test
