#pragma once
// Failed Windows calls in words: for the user, the system's own description; for support, what failed and its code.

#include <string>
#include <string_view>

namespace ruvelta {

// The system's description of a Windows error code, fit to follow a message such as "Cannot open file "...". ".
std::u16string windowsErrorText(unsigned long code);

// What failed and the code it failed with (GetLastError's, or an SSPI status), as support reads it:
// "TLS: handshake failed (0x80090326)".
std::string windowsFailure(std::string_view what, unsigned long code);

}  // namespace ruvelta
