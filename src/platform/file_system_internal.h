#pragma once
// Pieces the Windows and native file-system code share.

#include <string>
#include <string_view>

namespace ruvelta {

// '*' matches any run of characters; letter case is ignored.
bool matchesPattern(std::u16string_view name, std::u16string_view pattern);

// A system error description made fit to follow "Cannot open file "...". ": no trailing full stop or line break.
std::u16string systemReasonText(std::u16string reason);

}  // namespace ruvelta
