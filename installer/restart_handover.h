#pragma once
// What the installer hands over to the system for later: the program started again in the desk's session, and the
// removals an earlier uninstall left for the next restart.

#include <string>
#include <vector>

namespace ruvelta::setup {

// Starts the program through the desktop's shell, so that it runs as the user whose session it is, not as the
// administrator who installed. False, starting nothing, when there is no shell or it does not belong to the user
// logged on to this session.
bool startAsSessionUser(const std::wstring& program);

// The system's list of renames for the next restart: pairs of paths in the kernel's form ("\??\C:\..."), the second
// empty for a deletion. The list without the deletions of these paths (letter case ignored); renames stay.
std::vector<std::wstring> withoutDeletionsOf(const std::vector<std::wstring>& operations,
                                             const std::vector<std::wstring>& paths);

// Cancels the deletions of these paths that wait for the next restart. False when the list could not be changed.
bool cancelDeletionsAtRestart(const std::vector<std::wstring>& paths);

}  // namespace ruvelta::setup
