// Requests the server cannot take: each gets a clear error status, nothing is stored and the server goes on.

#include "server_fixture.h"

namespace ruvelta::server::test {
namespace {

// One MiB, 1048576 bytes. The announced-body case below spells out 1048577, this value plus one,
// so the two must change together.
constexpr std::size_t kLimit = 1024 * 1024;

// The leading '&' lets these fields follow a first field; placed after a text that already ends in
// '&', they produce an empty piece.
std::string keyFields()
{
    return std::string("&llaveempresa=") + kDemoKey + "&w_elimina=1";
}

// A valid form of exactly `size` bytes.
std::string formOfSize(std::size_t size)
{
    // The 7 is the length of "nombre=". With a tail of 50 bytes and a size of 100, 43 letters fill
    // the gap: 7 + 43 + 50 = 100. The size must be at least the tail plus 7, because the
    // subtraction is unsigned and would wrap round. Plain letters need no escaping, so the count
    // is exact.
    const std::string tail = "&idruta=RX" + keyFields();
    return "nombre=" + std::string(size - tail.size() - 7, 'x') + tail;
}

// An empty contentType still sends the header, with nothing after the colon.
std::string postWithContentType(std::uint16_t port, std::string_view contentType, std::string_view body)
{
    return "POST /put_kdcartera HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nContent-Type: " + std::string(contentType) + "\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + std::string(body);
}

// Sends the body as a single chunk followed by the closing empty one. There is no Content-Length,
// so the excess shows only in the chunk itself. Chunk sizes are written in hex: kLimit + 1 becomes
// 100001.
std::string chunked(std::size_t size)
{
    std::ostringstream hex;
    hex << std::hex << size;
    return "POST /put_kdcartera HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Transfer-Encoding: chunked\r\n\r\n"
        + hex.str() + "\r\n" + std::string(size, 'x') + "\r\n0\r\n\r\n";
}

TEST_F(ServerTest, BadRequestsGetErrorStatusesAndTheServerGoesOn)
{
    struct Case {
        const char* what;
        std::string request;
        unsigned status;
    };
    const std::uint16_t p = port();
    const auto form = [p](std::string body) { return desktopPost(p, "/put_kdcartera", body); };
    // Most bodies carry a valid key and flag, which leaves the named fault as the reason for
    // refusal. %E9 is a lone Latin-1 byte that starts a UTF-8 sequence without finishing it, and
    // %C0%AF is '/' written in two bytes instead of one. The limit is tried three ways: a body
    // really sent, one only announced, and one in chunks.
    const Case cases[] = {
        {"bad escape", form("idruta=%G1" + keyFields()), 400},
        {"cut escape", form(keyFields() + "&idruta=%4"), 400},
        {"escape that is not UTF-8", form("idruta=%E9" + keyFields()), 400},
        {"overlong UTF-8", form("idruta=%C0%AF" + keyFields()), 400},
        {"piece without '='", form("idruta" + keyFields()), 400},
        {"empty piece", form("idruta=R1&" + keyFields()), 400},
        {"unknown field", form("idruta=R1&color=rojo" + keyFields()), 400},
        {"field sent twice", form("idruta=R1&idruta=R2" + keyFields()), 400},
        {"key sent twice", form("idruta=R1" + keyFields() + "&llaveempresa=x"), 400},
        {"w_elimina other than 0 or 1", form(std::string("idruta=R1&llaveempresa=") + kDemoKey + "&w_elimina=2"), 400},
        {"no w_elimina", form(std::string("idruta=R1&llaveempresa=") + kDemoKey), 400},
        {"no llaveempresa", form("idruta=R1&w_elimina=1"), 400},
        {"design field in a portfolio form", form("Texto=x" + keyFields()), 400},
        {"not a form", postWithContentType(p, "text/plain", "idruta=R1" + keyFields()), 415},
        {"no content type", postWithContentType(p, "", "idruta=R1" + keyFields()), 415},
        {"garbage", "HELLO THERE\r\n\r\n", 400},
        {"bad header", "POST /put_kdcartera HTTP/1.0\r\nNo colon here\r\n\r\n", 400},
        {"unknown path", desktopPost(p, "/put_otra_cosa", "idruta=R1" + keyFields()), 404},
        {"double slash", desktopPost(p, "//put_kdcartera", "idruta=R1" + keyFields()), 404},
        {"GET of an upload", "GET /put_kdcartera HTTP/1.0\r\n\r\n", 405},
        {"POST of the download", desktopPost(p, "/get_kdcartera/", "idruta=R1" + keyFields()), 405},
        {"body over the kLimit", form(formOfSize(kLimit + 1)), 413},
        {"announced body over the kLimit", "POST /put_kdcartera HTTP/1.0\r\nContent-Length: 1048577\r\n\r\n", 413},
        {"chunked body over the kLimit", chunked(kLimit + 1), 413},
        {"huge header", "GET / HTTP/1.1\r\nX-Filler: " + std::string(20000, 'a') + "\r\n\r\n", 431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpAnswer answer = roundTrip(p, c.request);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_NE(answer.body, kSuccessBody);
        // Stops at the first request that brings the server down, since the remaining cases would
        // then fail for no reason of their own.
        ASSERT_TRUE(server_->running());
    }
    // A 405 answer also names the method that the path does take.
    EXPECT_EQ(roundTrip(p, "GET /put_kdcartera HTTP/1.0\r\n\r\n").header("allow"), "POST");
    EXPECT_EQ(roundTrip(p, desktopPost(p, "/get_kdcartera/", "")).header("allow"), "GET");

    // Checked before the good upload below, which adds a row of its own and shows that the server
    // still works after all the refusals.
    EXPECT_EQ(list({"portfolio", "Demo"}), nlohmann::json::array());
    EXPECT_EQ(post("/put_kdcartera", {{"idruta", "R1"}, {"llaveempresa", kDemoKey}, {"w_elimina", "1"}}).body,
              kSuccessBody);
}

// The limit is inclusive: this size passes, while one byte more gets 413 in the test above.
TEST_F(ServerTest, BodyOfExactlyTheLimitIsTaken)
{
    const HttpAnswer answer = roundTrip(port(), desktopPost(port(), "/put_kdcartera", formOfSize(kLimit)));
    EXPECT_EQ(answer.body, kSuccessBody);
    const nlohmann::json rows = list({"portfolio", "Demo"});
    ASSERT_EQ(rows.size(), 1u);
    // Repeats the arithmetic of formOfSize to get the number of letters sent, so a value cut short
    // in storage would show.
    EXPECT_EQ(rows[0]["fields"]["nombre"].get<std::string>().size(), kLimit - ("&idruta=RX" + keyFields()).size() - 7);
}

TEST_F(ServerTest, SilentConnectionDoesNotHoldUpOthers)
{
    TestConnection silent(port());
    // The blank line that ends the headers never comes, so the server is left waiting for more.
    // The connection stays open until the end of the test, and the upload has to be answered
    // meanwhile.
    silent.send("POST /put_kdcartera HTTP/1.0\r\n");  // and nothing more
    EXPECT_EQ(post("/put_kdcartera", {{"idruta", "R1"}, {"llaveempresa", kDemoKey}, {"w_elimina", "1"}}).body,
              kSuccessBody);
}

}  // namespace
}  // namespace ruvelta::server::test
