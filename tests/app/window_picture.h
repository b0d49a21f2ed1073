#pragma once
// The window as the screen shows it, frame included, saved as a 24-bit BMP (installer/guide/bmp_to_png.py turns it
// into the guide's PNG).

#include <windows.h>

#include <filesystem>

namespace ruvelta::test {

bool saveWindowPicture(HWND window, const std::filesystem::path& file);

}  // namespace ruvelta::test
