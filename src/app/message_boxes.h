#pragma once
// The program's message boxes: plain, error and yes/no confirmation.

#include <windows.h>

#include <exception>
#include <functional>
#include <string>

namespace ruvelta {

// Title of the application window, the tray tooltip and the caption of plain and error boxes.
inline constexpr wchar_t kApplicationTitle[] = L"Pavesca";

// The error box's text: the message, with a full stop added when its last character comes after '.'.
std::u16string errorBoxText(std::u16string message);

// Caption the application title, the error icon, one OK button. The text goes to the recorder first.
void showErrorBox(HWND owner, const std::u16string& message);
// Where every error box's text goes before the box is shown, so that a box nobody saw is still on record; an empty
// function: nowhere.
void setErrorBoxRecorder(std::function<void(const std::u16string&)> recorder);
// The error box for whatever error was caught (an Error shows its message).
void showError(HWND owner, std::exception_ptr error);

// Caption the application title, no icon, one OK button, centred on the screen.
void showPlainBox(HWND owner, const std::wstring& text);

// Yes and No, Yes the default, centred on the screen; Escape and the close box answer No. IDYES or IDNO.
int askYesNo(HWND owner, const std::wstring& text, const std::wstring& caption);

// Whether one of the boxes above is up on this thread: its own message loop runs, and hands it what the thread's
// windows are sent.
bool boxIsUp();
// Runs action on this thread once every box up on it is answered; at once when none is.
void afterBoxes(std::function<void()> action);

}  // namespace ruvelta
