// Samba's ntlm_auth as the client: the very program that Wine's NTLM runs, so what it accepts Wine accepts too.
#include "support/proxy/proxy_client.h"

#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ruvelta::test {

namespace {

// Keeps one ntlm_auth process for the whole exchange, because the answer to the challenge depends
// on the negotiation that the process remembers. negotiateMessage therefore comes before
// authenticateMessage, on the same object.
class NtlmAuthClient final : public NtlmClient {
public:
    NtlmAuthClient(const std::string& domain, const std::string& user, const std::string& password)
    {
        // In each pair, element 0 is the reading end and element 1 the writing end.
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        // Once the two ends are duplicated onto stdin and stdout, the child drops the originals.
        // If it kept the writing end of its own input, it would not see that input end.
        for (int end : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
            posix_spawn_file_actions_addclose(&actions, end);
        std::string arguments[] = {"ntlm_auth", "--helper-protocol=ntlmssp-client-1", "--domain=" + domain,
                                   "--username=" + user, "--password=" + password};
        // posix_spawnp takes mutable char pointers, so the strings are kept in a local array that
        // outlives the call.
        char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(),
                        arguments[3].data(), arguments[4].data(), nullptr};
        const int failure = posix_spawnp(&pid_, "ntlm_auth", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up the child's ends; while it held the writing end of the output,
        // getline would not see the end of file when the child exits.
        close(toChild[0]);
        close(fromChild[1]);
        // The destructor does not run when a constructor throws, so the remaining two ends are
        // closed here.
        if (failure != 0) {
            close(toChild[1]);
            close(fromChild[0]);
            throw std::runtime_error("cannot run ntlm_auth (Debian package winbind)");
        }
        input_ = fdopen(toChild[1], "w");
        output_ = fdopen(fromChild[0], "r");
    }

    ~NtlmAuthClient() override
    {
        std::fclose(input_);  // ntlm_auth ends at the end of its input
        std::fclose(output_);
        // Waits for the child so that it does not stay behind as a zombie; it comes after closing
        // the input, which is what makes the child end.
        waitpid(pid_, nullptr, 0);
    }

    std::string negotiateMessage() override { return ask("YR", "YR"); }
    std::string authenticateMessage(const std::string& challenge) override { return ask("TT " + challenge, "AF"); }

private:
    // One line of the helper protocol: the answer must start with expectedCommand and carry a message.
    std::string ask(const std::string& line, const std::string& expectedCommand)
    {
        std::fprintf(input_, "%s\n", line.c_str());
        // The stream to a pipe is buffered; without the flush the helper would wait for the line
        // while getline waits for the answer.
        std::fflush(input_);
        char* answer = nullptr;
        std::size_t capacity = 0;
        const ssize_t length = getline(&answer, &capacity, output_);
        // Drops the newline that getline keeps. At end of file length is -1 and the text stays
        // empty, which fails the check below.
        std::string text = length > 0 ? std::string(answer, static_cast<std::size_t>(length) - 1) : "";
        std::free(answer);
        if (!text.starts_with(expectedCommand + " "))
            throw std::runtime_error("ntlm_auth answered \"" + text + "\" to " + line.substr(0, 2));
        // Skips the command and the space: "AF abc" gives "abc".
        return text.substr(expectedCommand.size() + 1);
    }

    pid_t pid_ = 0;
    FILE* input_ = nullptr;
    FILE* output_ = nullptr;
};

}  // namespace

// Wine's Negotiate sends the raw NTLM messages, so one client serves both packages.
std::unique_ptr<NtlmClient> makeNtlmClient(const std::string&, const std::string& domain, const std::string& user,
                                           const std::string& password)
{
    return std::make_unique<NtlmAuthClient>(domain, user, password);
}

}  // namespace ruvelta::test
