#pragma once
// The administration commands: set up companies and receipts, and show what the desktop program sent.

#include "command_line.h"
#include "store.h"

#include <iosfwd>

namespace ruvelta::server {

bool isAdminCommand(const std::string& command);

// Throws UsageError for wrong arguments, StoreError or std::invalid_argument when the change is refused.
void runAdminCommand(const CommandLine& line, Store& store, std::istream& in, std::ostream& out);

}  // namespace ruvelta::server
