/*
 * Gives each test its own temporary folder, database and server process. SetUp registers both
 * companies through the command line, then starts the server on the same database file. Tests then
 * talk to it over HTTP with post and look at what was stored with list, which runs another process
 * on that file. TearDown turns a crash or an unclean exit into a test failure.
 */
#pragma once
// A real server process on a free loopback port over a fresh database that knows two companies.

#include "server_process.h"
#include "test_client.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace ruvelta::server::test {

inline constexpr const char* kDemoKey = "demo-key-0001";
inline constexpr const char* kOtherKey = "otra-key-0002";
inline constexpr std::string_view kSuccessBody = R"([{"Resultado":"1"}])";

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        addCompany("Demo", kDemoKey);
        addCompany("Otra", kOtherKey);
        server_.emplace(database(), folder_.path());
    }

    void TearDown() override
    {
        // Checked before stop(), which returns -1 for a server that has already ended and so could
        // not tell a crash from a bad shutdown.
        EXPECT_TRUE(server_->running()) << "the server ended during the test";
        EXPECT_EQ(server_->stop(), 0) << "the server did not end cleanly on SIGTERM";
    }

    std::filesystem::path database() const { return folder_.path() / "server.sqlite"; }
    std::uint16_t port() const { return server_->port(); }

    CommandResult admin(std::vector<std::string> arguments, const std::string& input = {}) const
    {
        arguments.insert(arguments.end(), {"--db", database().string()});
        return runServerCommand(arguments, input, folder_.path());
    }

    // The JSON that a listing command prints.
    nlohmann::json list(const std::vector<std::string>& arguments) const
    {
        const CommandResult result = admin(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return nlohmann::json::parse(result.out);
    }

    void addCompany(const std::string& name, const std::string& key) const
    {
        const CommandResult result = admin({"add-company", name, "--key-stdin"}, key + "\n");
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    HttpAnswer post(std::string_view path, const Form& form) const
    {
        return roundTrip(port(), desktopPost(port(), path, encodeForm(form)));
    }

    // Declared before server_, so it is destroyed after it: the process ends before its folder
    // goes.
    ruvelta::test::TempFolder folder_;
    std::optional<ServerProcess> server_;
};

}  // namespace ruvelta::server::test
