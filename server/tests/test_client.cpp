/*
 * Wraps Beast's asynchronous calls so that a test can use them like blocking ones with a time
 * limit. Each operation sets the stream's expiry, starts one asynchronous call whose handler
 * stores the error in a local variable, runs the io_context until that call is done, and throws on
 * an error. roundTrip chains them: connect, send, read one reply, then wait for the server to
 * close.
 */
#include "test_client.h"

#include "exchange/form_client.h"
#include "platform/text_codec.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <stdexcept>

namespace ruvelta::server::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace std::chrono_literals;

namespace {

constexpr auto kTimeLimit = 10s;

void throwIf(const beast::error_code& ec, const char* what)
{
    if (ec)
        throw std::runtime_error(std::string(what) + ": " + ec.message());
}

}  // namespace

TestConnection::TestConnection(std::uint16_t port) : stream_(io_)
{
    beast::error_code result;
    stream_.expires_after(kTimeLimit);
    stream_.async_connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                          [&](beast::error_code ec) { result = ec; });
    runWithin(kTimeLimit);
    throwIf(result, "connect");
}

void TestConnection::runWithin(std::chrono::milliseconds limit)
{
    // The context counts as stopped once it has run out of work; without the restart, the second
    // operation on a connection would return at once with nothing done.
    io_.restart();
    // The extra second lets the stream's own expiry come first. Its handler then reports the
    // timeout while the caller's local variables, which it refers to, still exist.
    io_.run_for(limit + 1s);
}

void TestConnection::send(std::string_view bytes)
{
    beast::error_code result;
    stream_.expires_after(kTimeLimit);
    asio::async_write(stream_, asio::buffer(bytes.data(), bytes.size()),
                      [&](beast::error_code ec, std::size_t) { result = ec; });
    runWithin(kTimeLimit);
    throwIf(result, "send");
}

HttpAnswer TestConnection::readAnswer()
{
    http::response_parser<http::string_body> parser;
    parser.body_limit(16 * 1024 * 1024);
    beast::error_code result;
    stream_.expires_after(kTimeLimit);
    // buffer_ belongs to the connection because a read may take in bytes past this reply; the next
    // readAnswer starts with them.
    http::async_read(stream_, buffer_, parser, [&](beast::error_code ec, std::size_t) { result = ec; });
    runWithin(kTimeLimit);
    throwIf(result, "read reply");

    const auto& response = parser.get();
    HttpAnswer answer;
    answer.status = response.result_int();
    for (const auto& field : response) {
        std::string name(field.name_string().data(), field.name_string().size());
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        // A header that is sent twice keeps only its last value.
        answer.headers[name] = std::string(field.value().data(), field.value().size());
    }
    answer.body = response.body();
    return answer;
}

bool TestConnection::closedByServer()
{
    beast::error_code result;
    char byte = 0;
    stream_.expires_after(kTimeLimit);
    stream_.async_read_some(asio::buffer(&byte, 1), [&](beast::error_code ec, std::size_t) { result = ec; });
    runWithin(kTimeLimit);
    // Bytes left over from the last reply, a further byte, a reset or a timeout all give false;
    // only an orderly end right after the reply gives true.
    return buffer_.size() == 0 && result == asio::error::eof;
}

HttpAnswer roundTrip(std::uint16_t port, std::string_view requestBytes)
{
    TestConnection connection(port);
    connection.send(requestBytes);
    HttpAnswer answer = connection.readAnswer();
    // Against a server that keeps the connection open, this waits out the time limit before it
    // gives false.
    answer.closedAfterReply = connection.closedByServer();
    return answer;
}

std::string encodeForm(const Form& form)
{
    FieldList fields;
    for (const auto& [name, value] : form)
        fields.push_back(fromUtf8(name + '=' + value));
    return encodeFormBody(fields);
}

std::string desktopPost(std::uint16_t port, std::string_view path, std::string_view body)
{
    const std::u16string url = fromUtf8("http://127.0.0.1:" + std::to_string(port) + std::string(path));
    return buildFormRequest(parseHttpUrl(url), body, {});
}

std::string receiptsGet(std::uint16_t port, std::string_view companyKey, std::string_view processed)
{
    // The key goes in unescaped, so a caller must pass one that is valid in a URL as it stands.
    return "GET /get_kdcartera/?llaveempresa=" + std::string(companyKey) + "&llaveconexion=&procesados=" +
           std::string(processed) + " HTTP/1.1\r\n" + "Host: 127.0.0.1:" + std::to_string(port) + "\r\n" +
           "Accept: */*\r\n"
           "\r\n";
}

}  // namespace ruvelta::server::test
