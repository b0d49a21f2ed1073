// The test server itself: what it records and what it sends back, seen through a plain socket.
#include "support/loopback_http_server.h"

#include <utility>  // before Asio: its coroutine header uses std::exchange without including it

#include <boost/asio.hpp>
#include <gtest/gtest.h>

namespace ruvelta::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Sends bytes on a fresh connection and returns everything the server writes until it closes.
std::string roundTrip(const LoopbackHttpServer& server, const std::string& request)
{
    asio::io_context context;
    tcp::socket socket(context);
    socket.connect({asio::ip::address_v4::loopback(), server.port()});
    asio::write(socket, asio::buffer(request));
    std::string received;
    boost::system::error_code error;
    asio::read(socket, asio::dynamic_buffer(received), error);
    EXPECT_EQ(error, asio::error::eof);
    return received;
}

TEST(LoopbackHttpServer, RecordsExactBytesAndAnswersWithTheDefaultSuccessReply)
{
    LoopbackHttpServer server;
    const std::string request = "POST /put_x?a=1 HTTP/1.0\r\nHost: h\r\ncontent-length: 7\r\n\r\na=b&c=d";

    const std::string answer = roundTrip(server, request);

    EXPECT_EQ(answer, LoopbackHttpServer::successReply().bytes);
    EXPECT_NE(answer.find("\r\n\r\n[{\"Resultado\":\"1\"}]"), std::string::npos);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw, request);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/put_x?a=1");
    EXPECT_EQ(requests[0].body, "a=b&c=d");
    EXPECT_EQ(requests[0].header("Content-Length"), "7");
    EXPECT_EQ(requests[0].header("host"), "h");
    EXPECT_EQ(requests[0].header("Cookie"), "");
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(LoopbackHttpServer, AnswersQueuedRepliesInOrderThenTheDefault)
{
    LoopbackHttpServer server;
    server.queueReply(LoopbackHttpServer::reply(404, "no"));
    server.queueReply({"raw bytes"});
    server.setDefaultReply(LoopbackHttpServer::reply(500, ""));
    const std::string request = "GET / HTTP/1.0\r\n\r\n";

    EXPECT_EQ(roundTrip(server, request), "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno");
    EXPECT_EQ(roundTrip(server, request), "raw bytes");
    EXPECT_EQ(roundTrip(server, request).substr(0, 12), "HTTP/1.1 500");
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST(LoopbackHttpServer, ASilentReplyKeepsTheConnectionOpenWhileOthersAreServed)
{
    LoopbackHttpServer server;
    server.queueReply(LoopbackHttpServer::silentReply());

    asio::io_context context;
    tcp::socket held(context);
    held.connect({asio::ip::address_v4::loopback(), server.port()});
    asio::write(held, asio::buffer(std::string("GET /a HTTP/1.0\r\n\r\n")));
    held.non_blocking(true);
    for (int waited = 0; server.requests().empty() && waited < 1000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server.requests().size(), 1u);

    EXPECT_EQ(roundTrip(server, "GET /b HTTP/1.0\r\n\r\n"), LoopbackHttpServer::successReply().bytes);
    char byte = 0;
    boost::system::error_code error;
    EXPECT_EQ(held.read_some(asio::buffer(&byte, 1), error), 0u);
    EXPECT_EQ(error, asio::error::would_block);
}

TEST(LoopbackHttpServer, DelaysTheAnswer)
{
    LoopbackHttpServer server;
    ScriptedReply late = LoopbackHttpServer::successReply();
    late.delay = std::chrono::milliseconds(300);
    server.queueReply(late);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(roundTrip(server, "GET / HTTP/1.0\r\n\r\n"), late.bytes);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace ruvelta::test
