// The server keeps answering while others hold what it needs: a crowd of idle connections, the database.

#include "server_fixture.h"

#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace ruvelta::server::test {
namespace {

// A client that opens a connection, sends the start of a request and then says nothing more.
class SilentClient {
public:
    explicit SilentClient(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        if (socket_ < 0)
            throw std::runtime_error("cannot open a client socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect a client socket");
        constexpr std::string_view start = "POST /put_kdcartera HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        ::send(socket_, start.data(), start.size(), MSG_NOSIGNAL);
    }
    ~SilentClient() { ::close(socket_); }
    SilentClient(const SilentClient&) = delete;
    SilentClient& operator=(const SilentClient&) = delete;

    // The server has closed the connection (an orderly end or a reset); looks without waiting.
    bool closedByServer() const
    {
        char byte = 0;
        const auto received = ::recv(socket_, &byte, 1, MSG_DONTWAIT);
        return received == 0 || (received < 0 && errno == ECONNRESET);
    }

private:
    int socket_;
};

// Lets this process hold `wanted` descriptors; false when its hard limit does not allow it.
bool allowOpenFiles(rlim_t wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < wanted)
        return false;
    if (limit.rlim_cur >= wanted)
        return true;
    limit.rlim_cur = wanted;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

const Form kPortfolioLine = {{"idruta", "R01"}, {"llaveempresa", kDemoKey}, {"w_elimina", "0"}};

TEST_F(ServerTest, ManySilentClientsAtTheDefaultOpenFileLimitLeaveRoomForOthers)
{
    constexpr rlim_t serverOpenFiles = 1024;  // Debian's default
    constexpr std::size_t silentClients = 1100;
    if (!allowOpenFiles(silentClients + 200))
        GTEST_SKIP() << "this process may not open enough descriptors for the crowd";
    server_->stop();
    server_.emplace(database(), folder_.path(), serverOpenFiles);

    std::vector<std::unique_ptr<SilentClient>> crowd;
    for (std::size_t i = 0; i < silentClients; ++i)
        crowd.push_back(std::make_unique<SilentClient>(port()));

    const HttpAnswer answer = post("/put_kdcartera", kPortfolioLine);
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.body, kSuccessBody);
    EXPECT_EQ(list({"portfolio", "Demo"}).size(), 1u);

    // The server cannot hold more connections than its descriptors: the rest were closed, not left waiting.
    const auto closed =
        std::count_if(crowd.begin(), crowd.end(), [](const auto& client) { return client->closedByServer(); });
    EXPECT_GE(static_cast<std::size_t>(closed), silentClients - serverOpenFiles);
}

// Another program holding the database's write lock.
class OtherWriter {
public:
    explicit OtherWriter(const std::filesystem::path& database)
    {
        if (sqlite3_open(database.c_str(), &db_) != SQLITE_OK
            || sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot take the database's write lock");
    }
    ~OtherWriter() { sqlite3_close(db_); }  // ends the transaction without a change
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;

private:
    sqlite3* db_ = nullptr;
};

TEST_F(ServerTest, DatabaseHeldByAnotherWriterRefusesChangesAtOnceAndStillAnswersReads)
{
    ASSERT_EQ(admin({"add-receipts", "Demo", "R1"}).exitCode, 0);
    const std::string receiptsBody =
        "\xEF\xBB\xBF"
        "R1";
    {
        const OtherWriter writer(database());
        // Outcomes in the order sent, one connection after the other on the server's one thread.
        const HttpAnswer upload = post("/put_kdcartera", kPortfolioLine);
        const HttpAnswer handOver = roundTrip(port(), receiptsGet(port(), kDemoKey, "1"));
        const HttpAnswer look = roundTrip(port(), receiptsGet(port(), kDemoKey, "0"));
        EXPECT_EQ(upload.status, 503u) << upload.body;
        EXPECT_EQ(handOver.status, 503u) << handOver.body;
        EXPECT_EQ(look.status, 200u);
        EXPECT_EQ(look.body, receiptsBody);
    }
    EXPECT_EQ(list({"portfolio", "Demo"}), nlohmann::json::array()) << "a refused upload changes nothing";
    EXPECT_EQ(post("/put_kdcartera", kPortfolioLine).body, kSuccessBody);
    EXPECT_EQ(roundTrip(port(), receiptsGet(port(), kDemoKey, "1")).body, receiptsBody);
}

}  // namespace
}  // namespace ruvelta::server::test
