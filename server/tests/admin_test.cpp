// The administration commands, as a script would use them beside a running server.

#include "server_fixture.h"

#include <fstream>
#include <iterator>
#include <regex>

namespace ruvelta::server::test {
namespace {

// The whole first line is compared, so a change to its wording, the address or the port format
// fails here.
TEST_F(ServerTest, PrintsWhereItListens)
{
    EXPECT_EQ(server_->firstLine(), "listening on 127.0.0.1:" + std::to_string(port()));
}

// Without --key-stdin the command makes up the key itself and prints it as its only output: 32
// lowercase hex digits and a newline.
TEST_F(ServerTest, GeneratedKeyIsPrintedAndAccepted)
{
    const CommandResult added = admin({"add-company", "Nueva"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    ASSERT_TRUE(std::regex_match(added.out, std::regex("[0-9a-f]{32}\n"))) << added.out;
    // Cuts off the newline, which would otherwise become part of the key sent in the form.
    const std::string key = added.out.substr(0, 32);

    // The server was already running when the company was added, so it has to find the new key in
    // the database without a restart.
    EXPECT_EQ(post("/put_kdcartera", {{"idruta", "R1"}, {"llaveempresa", key}, {"w_elimina", "1"}}).body, kSuccessBody);
    EXPECT_EQ(list({"portfolio", "Nueva"}).size(), 1u);
    const nlohmann::json companies = list({"companies"});
    // Two companies exist before the test starts, so the new one is the third and is listed last.
    ASSERT_EQ(companies.size(), 3u);
    EXPECT_EQ(companies[2]["name"], "Nueva");
}

TEST_F(ServerTest, KeysAreNotStoredInTheClear)
{
    // An upload comes first, so that the files searched below also hold what the server writes
    // while it handles a key.
    ASSERT_EQ(post("/put_kdcartera", {{"idruta", "R1"}, {"llaveempresa", kDemoKey}, {"w_elimina", "1"}}).body,
              kSuccessBody);
    int databaseFiles = 0;
    // Matching by prefix takes in the files SQLite may keep beside the database, named after it
    // with an ending such as -wal or -journal.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
        if (!entry.path().filename().string().starts_with(database().filename().string()))
            continue;  // the test's own scratch files
        ++databaseFiles;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(bytes.find(kDemoKey), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find(kOtherKey), std::string::npos) << entry.path();
    }
    // Without this check a wrong name would match no file and the test would pass having searched
    // nothing.
    EXPECT_GE(databaseFiles, 1);
}

TEST_F(ServerTest, RefusedAdminCommandsChangeNothing)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        int exitCode;
    };
    // Exit code 1 means a readable command that was refused, such as a taken name or a port in
    // use; 2 means a command line that makes no sense, such as port 70000, above the highest
    // possible 65535. Batch 1 is well formed but does not exist, so it gives 1, while "uno" and 0
    // give 2.
    const Case cases[] = {
        {{"add-company", "Demo", "--key-stdin"}, "fresh-key-123\n", 1},
        {{"add-company", "Nueva", "--key-stdin"}, std::string(kDemoKey) + "\n", 1},
        {{"add-company", "Nueva", "--key-stdin"}, "short\n", 1},
        {{"add-company", "Nueva", "--key-stdin"}, "has a space 123\n", 1},
        {{"add-company", "Nueva", "--key-stdin"}, "key&with=signs\n", 1},
        {{"add-company", "", "--key-stdin"}, "fresh-key-123\n", 1},
        {{"add-receipts", "Demo", "R1", "a;b"}, "", 1},
        {{"add-receipts", "Demo"}, "R1\nR2\xFF\n", 1},
        {{"add-receipts", "Nadie", "R1"}, "", 1},
        {{"portfolio", "Nadie"}, "", 1},
        {{"batches", "Nadie"}, "", 1},
        {{"requeue-batch", "1"}, "", 1},
        {{"requeue-batch", "uno"}, "", 2},
        {{"requeue-batch", "0"}, "", 2},
        {{"frobnicate"}, "", 2},
        {{"portfolio"}, "", 2},
        {{"companies", "--colour"}, "", 2},
        {{"serve", "--port", "abc"}, "", 2},
        {{"serve", "--port", "70000"}, "", 2},
        {{"serve", "--bind", "not-an-address"}, "", 2},
        {{"serve", "--port", std::to_string(port())}, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        const CommandResult result = admin(c.arguments, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // Errors go to the error stream alone, so a script reading the output never takes a
        // message for a result.
        EXPECT_TRUE(result.out.empty()) << result.out;
        EXPECT_FALSE(result.err.empty());
    }
    EXPECT_EQ(list({"companies"}).size(), 2u);
    // Two of the cases pair a good receipt R1 with a bad one. The list stays empty, so one bad
    // piece refuses the whole command.
    EXPECT_EQ(list({"receipts", "Demo"}), nlohmann::json::array());
}

}  // namespace
}  // namespace ruvelta::server::test
