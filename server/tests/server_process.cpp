/*
 * Starts the server binary with posix_spawn and follows it by polling, with its output sent to
 * files. A command runs to its end and its files are then read back; a server is left running once
 * its first line of output has given the port. pid_ holds the state of a server process: it is -1
 * as soon as the child has been reaped, and running() and stop() both rely on that.
 */
#include "server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ruvelta::server::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The child inherits the limit: it is this process's own for the moment of the start.
class OpenFileLimitForChild {
public:
    explicit OpenFileLimitForChild(std::optional<rlim_t> limit)
    {
        // Without a limit active_ stays false, so the destructor changes nothing.
        if (!limit)
            return;
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        // Only the soft limit moves. The hard limit stays as it was, so the destructor may raise
        // the soft one again without privileges.
        lowered.rlim_cur = *limit;
        if (setrlimit(RLIMIT_NOFILE, &lowered) != 0)
            throw std::runtime_error("cannot set the open-file limit for the server");
        active_ = true;
    }
    ~OpenFileLimitForChild()
    {
        if (active_)
            setrlimit(RLIMIT_NOFILE, &saved_);
    }
    OpenFileLimitForChild(const OpenFileLimitForChild&) = delete;
    OpenFileLimitForChild& operator=(const OpenFileLimitForChild&) = delete;

private:
    rlimit saved_{};
    bool active_ = false;
};

// Starts the binary with standard input, output and error on the given files (an empty path keeps the test's own).
pid_t spawnServer(const std::vector<std::string>& arguments, const fs::path& input, const fs::path& output,
                  const fs::path& error, std::optional<rlim_t> openFileLimit = std::nullopt)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!error.empty())
        posix_spawn_file_actions_addopen(&actions, 2, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> words{RUVELTA_SERVER_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must be complete before this loop and
    // stay unchanged until the spawn.
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // Lives to the end of the function, so the old limit also comes back when the start fails and
    // throws.
    const OpenFileLimitForChild limit(openFileLimit);
    const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        throw std::runtime_error("cannot start " + words[0]);
    return pid;
}

// The exit code, or -1 when the process did not end by itself within the time.
int waitForExit(pid_t pid, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int status = 0;
    // Zero means that the child is still running. With WNOHANG the call returns at once, which
    // lets the loop watch the deadline.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be ignored, so this blocking wait ends soon; it reaps the child so
            // that no zombie is left.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

CommandResult runServerCommand(const std::vector<std::string>& arguments, const std::string& input,
                               const fs::path& scratch)
{
    // The names are fixed, so a later command in the same folder overwrites these files and two
    // commands must not share a folder at the same time.
    const fs::path in = scratch / "command.in", out = scratch / "command.out", err = scratch / "command.err";
    // The temporary stream closes at the end of this statement, so the input is complete on disk
    // before the child opens it.
    std::ofstream(in, std::ios::binary) << input;
    const pid_t pid = spawnServer(arguments, in, out, err);
    CommandResult result;
    result.exitCode = waitForExit(pid, 20s);
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

ServerProcess::ServerProcess(const fs::path& database, const fs::path& scratch, std::optional<rlim_t> openFileLimit,
                             const std::vector<std::string>& moreArguments)
{
    const fs::path out = scratch / "server.out";
    std::vector<std::string> arguments = {"--db", database.string(), "--port", "0"};
    arguments.insert(arguments.end(), moreArguments.begin(), moreArguments.end());
    pid_ = spawnServer(arguments, "/dev/null", out, {}, openFileLimit);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (firstLine_.empty()) {
        const std::string printed = readFile(out);
        // Only a line with its newline counts, since a poll can catch the file with half a line
        // written.
        if (const auto end = printed.find('\n'); end != std::string::npos)
            firstLine_ = printed.substr(0, end);
        else if (!running() || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the server did not start");
        else
            std::this_thread::sleep_for(10ms);
    }
    const auto colon = firstLine_.rfind(':');
    port_ = static_cast<std::uint16_t>(std::stoi(firstLine_.substr(colon + 1)));
}

ServerProcess::~ServerProcess()
{
    stop();
}

bool ServerProcess::running()
{
    // This guard matters because waitpid takes -1 as "any child" and would reap some other process
    // of the test.
    if (pid_ < 0)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0)
        return true;
    // The child is reaped now and the system may give its number to another process, so it must
    // not be signalled again.
    pid_ = -1;
    return false;
}

int ServerProcess::stop()
{
    // A second call, such as the destructor's after a test has stopped the server, ends here.
    if (!running())
        return -1;
    kill(pid_, SIGTERM);
    const int code = waitForExit(pid_, 10s);
    pid_ = -1;
    return code;
}

}  // namespace ruvelta::server::test
