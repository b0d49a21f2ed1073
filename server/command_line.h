#pragma once
// The server's command line: a command word, its positional arguments and its --options.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ruvelta::server {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    std::string command;                         // "serve" when none is given
    std::vector<std::string> arguments;          // positional, after the command
    std::map<std::string, std::string> options;  // "--db" -> "file"; flags map to ""

    std::optional<std::string> option(const std::string& name) const;
    bool flag(const std::string& name) const { return options.contains(name); }
};

// Throws UsageError for an unknown option or one that lacks its value.
CommandLine parseCommandLine(const std::vector<std::string>& words);

extern const char* const kUsageText;

}  // namespace ruvelta::server
