#pragma once
// Who owns a file, and who runs the program, as security identifiers in their string form ("S-1-5-32-544"): for a
// file that any user could have made, so that what it holds goes to nobody it was not meant for.

#include <optional>
#include <string>
#include <string_view>

namespace ruvelta {

// The owner of the file or folder at path; nothing when the system does not say. Natively a Unix user, as Samba
// names one: "S-1-22-1-<uid>".
std::optional<std::u16string> fileOwnerSid(const std::u16string& path);

// The user who runs the program, in the same form; empty when the system does not say.
std::u16string currentUserSid();

// SYSTEM, the local Administrators group and TrustedInstaller: owners that no ordinary user can give a file.
bool isMachineAccountSid(std::u16string_view sid);

}  // namespace ruvelta
