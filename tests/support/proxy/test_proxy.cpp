/*
 * Finds a squid that is already running: an environment variable named after the kind gives its
 * state folder, and small files in it hold the port and, where there is a log-in, the user and
 * password. TestProxy keeps the folder, so each look at the log reads the file afresh.
 */
#include "support/proxy/test_proxy.h"

#include "support/wait_until.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ruvelta::test {

namespace {

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

std::string TestProxy::accessLog() const
{
    return readFile(folder / "run" / "access.log");
}

bool TestProxy::accessLogShows(const std::string& text) const
{
    return waitUntil([&] { return accessLog().find(text) != std::string::npos; }, std::chrono::seconds(5));
}

TestProxy testProxy(const std::string& kind)
{
    std::string variable = "RUVELTA_TEST_PROXY_" + kind;
    // For the kind "basic" this gives "RUVELTA_TEST_PROXY_BASIC".
    std::transform(variable.begin(), variable.end(), variable.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const char* unixFolder = std::getenv(variable.c_str());
    if (!unixFolder)
        throw std::runtime_error(variable + " is not set: register the test with PROXIES " + kind);

    TestProxy proxy;
    proxy.folder = hostPath(unixFolder);
    if (!std::filesystem::exists(proxy.folder / "port"))
        throw std::runtime_error("the " + kind + " proxy is not running: no port file in " + proxy.folder.string());
    proxy.port = static_cast<std::uint16_t>(std::stoi(readFile(proxy.folder / "port")));
    if (std::filesystem::exists(proxy.folder / "user")) {
        // Both files are taken byte for byte, so a line break at their end would become part of
        // the log-in; stoi above stops at one after the port.
        proxy.user = readFile(proxy.folder / "user");
        proxy.password = readFile(proxy.folder / "password");
    }
    return proxy;
}

}  // namespace ruvelta::test
