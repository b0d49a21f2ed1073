// curl, a client that owes nothing to these tests, gets through the test squids: Basic, and NTLM with any account.
#include "support/loopback_http_server.h"
#include "support/proxy/test_proxy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace ruvelta::test {
namespace {

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so each
// one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What curl prints for -w, once it has ended with exit code 0.
std::string curl(const std::vector<std::string>& arguments)
{
    // The body goes to /dev/null, so the pipe carries only the --write-out text; error messages go
    // to stderr and don't mix with it.
    std::string command = "curl --silent --show-error --output /dev/null";
    for (const std::string& argument : arguments)
        command += " " + shellQuoted(argument);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run curl");
    std::string output;
    char chunk[256];
    while (const std::size_t read = std::fread(chunk, 1, sizeof chunk, pipe))
        output.append(chunk, read);
    const int status = pclose(pipe);
    // A non-fatal check: on failure the output is still returned and the caller's comparison runs
    // too. WEXITSTATUS means something only after a normal exit, hence the order.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " ended with " << status;
    return output;
}

TEST(CurlThroughTestProxies, GetsThroughWithTheLogInEachProxyTakes)
{
    const TestProxy basic = testProxy("basic");
    const TestProxy ntlm = testProxy("ntlm");
    // proxy is a reference to one of the two locals above, which outlive the table.
    struct Case {
        const char* name;
        const TestProxy& proxy;
        std::vector<std::string> logIn;
        bool tunnel;
        int status;              // of the proxy's answer to the request, or to the CONNECT when tunnelling
        const char* loggedUser;  // as squid's log names it
    };
    const Case cases[] = {
        {"Basic",
         basic,
         {"--proxy-basic", "--proxy-user", basic.user + ":" + basic.password},
         false,
         200,
         "ruvelta-test"},
        {"Basic, tunnel",
         basic,
         {"--proxy-basic", "--proxy-user", basic.user + ":" + basic.password},
         true,
         200,
         "ruvelta-test"},
        {"Basic, wrong password",
         basic,
         {"--proxy-basic", "--proxy-user", basic.user + ":nope"},
         false,
         407,
         "ruvelta-test"},
        {"NTLM", ntlm, {"--proxy-ntlm", "--proxy-user", "OFFICE\\bob:anything"}, false, 200, "OFFICE\\bob"},
        {"NTLM, tunnel", ntlm, {"--proxy-ntlm", "--proxy-user", "carol:x"}, true, 200, "carol"},
        {"NTLM, a domain but no user name", ntlm, {"--proxy-ntlm", "--proxy-user", "OFFICE\\:"}, false, 407, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case starts its request count at zero, and its port becomes part
        // of the log line looked for below.
        LoopbackHttpServer server;
        const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/curl";
        std::vector<std::string> arguments = c.logIn;
        arguments.insert(arguments.end(),
                         {"--proxy", "http://127.0.0.1:" + std::to_string(c.proxy.port), "--write-out",
                          c.tunnel ? "%{http_connect}" : "%{http_code}", url});
        // For a plain http URL curl would otherwise send the proxy a GET; this makes it ask for a
        // tunnel with CONNECT first.
        if (c.tunnel)
            arguments.push_back("--proxytunnel");

        EXPECT_EQ(curl(arguments), std::to_string(c.status));

        // A refused log-in must stop at the proxy: with 407 the server has seen nothing, with 200
        // exactly one request, however many rounds the log-in took.
        EXPECT_EQ(server.requests().size(), c.status == 200 ? 1u : 0u);
        const std::string logged = c.tunnel ? "CONNECT 127.0.0.1:" + std::to_string(server.port()) : "GET " + url;
        EXPECT_TRUE(c.proxy.accessLogShows(" " + std::to_string(c.status) + " " + logged + " " + c.loggedUser + "\n"))
            << c.proxy.accessLog();
    }
}

}  // namespace
}  // namespace ruvelta::test
