#pragma once
// The desk's choice to send what Kredanto leaves in the outbox without a click. It belongs to the desk, as the
// outbox does, so every user and session of the computer sees the same one; it lives in a file of its own beside the
// settings file, one line that the installer can write too.

#include <string>

namespace ruvelta {

// The file's whole text for a choice.
std::string autoSendChoiceText(bool on);

// On only when the file says so: a missing, unreadable or unknown file leaves the sending to the buttons.
bool loadAutoSendChoice(const std::u16string& path);

// Writes the choice at once. Throws Error "Cannot create file ..." when that fails.
void saveAutoSendChoice(const std::u16string& path, bool on);

}  // namespace ruvelta
