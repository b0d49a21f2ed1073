#pragma once
// A path inside a folder about which the system answers neither "there" nor "not found", standing for the failures
// a test cannot make on its own machine (access denied to an administrator, a network path that does not answer).

#include "support/temp_folder.h"

#include <string>

namespace ruvelta::test {

std::u16string unaskablePath(const TempFolder& folder);

}  // namespace ruvelta::test
