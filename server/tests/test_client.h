#pragma once
// A test's side of the wire: raw request bytes to a loopback port and the reply read back with Beast, plus the
// requests the desktop program sends, byte for byte.

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruvelta::server::test {

struct HttpAnswer {
    unsigned status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool closedAfterReply = false;  // the server closed the connection once the reply was complete

    std::string header(const std::string& lowerCaseName) const
    {
        const auto found = headers.find(lowerCaseName);
        return found == headers.end() ? std::string() : found->second;
    }
};

class TestConnection {
public:
    explicit TestConnection(std::uint16_t port);  // throws when it cannot connect within the time limit
    void send(std::string_view bytes);
    HttpAnswer readAnswer();  // one reply; an interim 1xx counts as one
    bool closedByServer();    // the next read finds the end of the stream

private:
    void runWithin(std::chrono::milliseconds limit);

    boost::asio::io_context io_;
    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
};

// Sends the bytes on a fresh connection and reads the one reply.
HttpAnswer roundTrip(std::uint16_t port, std::string_view requestBytes);

using Form = std::vector<std::pair<std::string, std::string>>;  // name, UTF-8 value

// The body and the request exactly as the desktop program's own form client builds them.
std::string encodeForm(const Form& form);

std::string desktopPost(std::uint16_t port, std::string_view path, std::string_view body);

// A GET of the receipts address for the key, as written into the URL (unencoded).
std::string receiptsGet(std::uint16_t port, std::string_view companyKey, std::string_view processed = "1");

}  // namespace ruvelta::server::test
