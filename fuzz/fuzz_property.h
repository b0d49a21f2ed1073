#pragma once
// What the fuzz targets share: turning raw input into the program's text, and reporting a broken property.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace ruvelta::fuzz {

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Every pair of bytes is one UTF-16 code unit, lone surrogates included; an odd last byte is dropped.
inline std::u16string codeUnitsOf(const std::uint8_t* data, std::size_t size)
{
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return text;
}

// A file of this process's own in the temporary folder, replaced by the bytes.
inline std::filesystem::path writeScratchFile(std::string_view name, std::string_view bytes)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("ruvelta-fuzz-" + std::to_string(getpid()) + "-" + std::string(name));
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

// Ends the run with the input saved by libFuzzer as a crash.
[[noreturn]] inline void violated(const char* property)
{
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

inline void require(bool holds, const char* property)
{
    if (!holds)
        violated(property);
}

}  // namespace ruvelta::fuzz
