#pragma once
// The system's description of a Windows error code, fit to follow a message such as "Cannot open file "...". ".

#include <string>

namespace ruvelta {

std::u16string windowsErrorText(unsigned long code);

}  // namespace ruvelta
