#pragma once
// The squids that CTest starts on 127.0.0.1 for a test run (tests/support/proxy/CMakeLists.txt). A test that names a
// kind in ruvelta_test(... PROXIES basic ntlm) finds that proxy here, natively and under Wine alike.

#include <cstdint>
#include <filesystem>
#include <string>

namespace ruvelta::test {

// The name by which the test proxies reach a server of the tests on 127.0.0.1: the program reaches loopback addresses
// directly, so a server it must reach through a proxy needs a name that only the proxy knows.
inline constexpr const char* kServerBehindProxy = "server.ruvelta.test";

struct TestProxy {
    std::filesystem::path folder;  // its state folder, as this platform names it
    std::uint16_t port = 0;        // on 127.0.0.1
    std::string user;              // the Basic log-in; empty for the NTLM proxy, which lets anyone in
    std::string password;

    // squid's log so far, one line per request: "time client status method URL user" (user "-" when none).
    std::string accessLog() const;
    // Whether the log comes to hold text within five seconds: squid writes a request's line once it has ended,
    // which can be after the client has read the whole reply.
    bool accessLogShows(const std::string& text) const;
};

// kind: "basic" or "ntlm". Throws std::runtime_error when the test was not given that proxy or it is not running.
TestProxy testProxy(const std::string& kind);

// A path of the machine's own file system as this platform reaches it: itself natively; under Wine, through the
// drive Z: that maps "/".
std::filesystem::path hostPath(const std::string& unixPath);

}  // namespace ruvelta::test
