#pragma once
// Runs the real ruvelta-server binary: as a server on a free loopback port, or for one administration command.

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ruvelta::server::test {

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `ruvelta-server <arguments>` to its end with `input` on its standard input. Output goes through files in
// `scratch`, so nothing can block on a full pipe.
CommandResult runServerCommand(const std::vector<std::string>& arguments, const std::string& input,
                               const std::filesystem::path& scratch);

class ServerProcess {
public:
    // Starts `ruvelta-server --db <database> --port 0 <moreArguments>` and waits for its "listening on" line. With
    // openFileLimit, the server starts with that many open files at most.
    ServerProcess(const std::filesystem::path& database, const std::filesystem::path& scratch,
                  std::optional<rlim_t> openFileLimit = std::nullopt,
                  const std::vector<std::string>& moreArguments = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::uint16_t port() const { return port_; }
    std::string firstLine() const { return firstLine_; }
    bool running();
    // Sends SIGTERM and returns the exit code (-1 when it did not end normally or in time).
    int stop();

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::string firstLine_;
};

}  // namespace ruvelta::server::test
