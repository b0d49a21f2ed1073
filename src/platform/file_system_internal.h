#pragma once
// Pieces the Windows and native file-system code share.

#include <string>
#include <string_view>

namespace ruvelta {

// A system error description made fit to follow "Cannot open file "...". ": no trailing full stop or line break.
std::u16string systemReasonText(std::u16string reason);

// Why a file cannot be created in a folder that is not there, naming the folder.
std::u16string missingFolderReason(const std::u16string& folder);

}  // namespace ruvelta
