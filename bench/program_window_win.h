#pragma once
// What the benchmarks that drive the real program under Wine share: its settings file as a user leaves it, its start,
// its window.

#include "platform/work_paths.h"

#include <windows.h>

#include <string>
#include <vector>

namespace ruvelta::bench {

bool exists(const std::u16string& path);
// The settings file with the server's address and the company key, as "Guardar" leaves it.
void storeSettings(const WorkPaths& paths, const wchar_t* host, const wchar_t* key);
PROCESS_INFORMATION startProgram(const wchar_t* program);
// The program's main window once it shows; throws std::runtime_error after a minute.
HWND findMainWindow(DWORD process);
// The child of main with that caption; throws std::runtime_error when there is none.
HWND findButton(HWND main, const wchar_t* caption);
// A click on the button, as the mouse gives it.
void press(HWND button);
double median(std::vector<double> values);

}  // namespace ruvelta::bench
