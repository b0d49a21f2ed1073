#pragma once
// The window as the screen shows it, frame included, saved as a 24-bit BMP (installer/guide/bmp_to_png.py turns it
// into the guide's PNG).

#include <windows.h>

#include <filesystem>

namespace ruvelta::test {

// A part of the screen, in screen coordinates.
bool saveScreenPicture(const RECT& area, const std::filesystem::path& file);

inline bool saveWindowPicture(HWND window, const std::filesystem::path& file)
{
    RECT bounds{};
    GetWindowRect(window, &bounds);
    return saveScreenPicture(bounds, file);
}

}  // namespace ruvelta::test
