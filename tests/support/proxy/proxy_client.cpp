/*
 * Sends hand-written HTTP requests over one blocking loopback socket and cuts the incoming byte
 * stream back into replies. Bytes read beyond the current reply stay in a buffer that exchange and
 * readToEnd share, so calls on a connection must follow the order of its traffic. The log-in
 * helper is two exchanges on the same connection, the second answering the challenge found in the
 * headers of the first reply.
 */
#include "support/proxy/proxy_client.h"

#include "platform/base64.h"

#include <utility>  // before Asio: its coroutine header uses std::exchange without including it

#include <boost/asio.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace ruvelta::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

bool sameLetters(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

std::vector<std::string> ProxyReply::headers(const std::string& name) const
{
    std::vector<std::string> values;
    // The search starts at the first line break, which skips the status line; a head without one
    // has no headers and gives an empty list.
    std::size_t start = head.find("\r\n");
    while (start != std::string::npos) {
        start += 2;
        // The head has no line break at its end, so for the last header find gives npos and min
        // turns that into the head's size, which also ends the loop below.
        const std::size_t end = std::min(head.find("\r\n", start), head.size());
        const std::string line = head.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && sameLetters(line.substr(0, colon), name))
            values.push_back(line.substr(line.find_first_not_of(' ', colon + 1)));
        start = end < head.size() ? end : std::string::npos;
    }
    return values;
}

struct ProxyConnection::Impl {
    asio::io_context context;
    tcp::socket socket{context};
    std::string received;  // read from the socket and not yet handed out
};

ProxyConnection::ProxyConnection(std::uint16_t port) : impl_(std::make_unique<Impl>())
{
    impl_->socket.connect({asio::ip::address_v4::loopback(), port});
}

ProxyConnection::~ProxyConnection() = default;

void ProxyConnection::write(const std::string& bytes)
{
    asio::write(impl_->socket, asio::buffer(bytes));
}

ProxyReply ProxyConnection::exchange(const std::string& request)
{
    write(request);
    auto buffer = asio::dynamic_buffer(impl_->received);
    const std::size_t headEnd = asio::read_until(impl_->socket, buffer, "\r\n\r\n");
    ProxyReply reply;
    reply.head = impl_->received.substr(0, headEnd - 4);
    impl_->received.erase(0, headEnd);
    // In "HTTP/1.1 200" the status takes positions 9 to 11, so a shorter head cannot hold one.
    if (reply.head.size() < 12 || !reply.head.starts_with("HTTP/1."))
        throw std::runtime_error("not an HTTP reply: " + reply.head);
    reply.status = std::stoi(reply.head.substr(9, 3));

    const auto lengths = reply.headers("Content-Length");
    // Without a Content-Length the body is empty, and bytes that follow the head stay in received
    // for the next call.
    const std::size_t length = lengths.empty() ? 0 : std::stoul(lengths.front());
    // read_until may already have read past the head: with a length of 20 and 5 bytes received,
    // just 15 more are read.
    if (impl_->received.size() < length)
        asio::read(impl_->socket, buffer, asio::transfer_exactly(length - impl_->received.size()));
    reply.body = impl_->received.substr(0, length);
    impl_->received.erase(0, length);
    return reply;
}

std::string ProxyConnection::readToEnd()
{
    boost::system::error_code error;
    // Without a completion condition the read goes on until an error, so end of file is the normal
    // result here. Bytes left over from an earlier exchange come first in what is returned.
    asio::read(impl_->socket, asio::dynamic_buffer(impl_->received), error);
    if (error != asio::error::eof)
        throw boost::system::system_error(error);
    return std::exchange(impl_->received, {});
}

std::string basicCredentials(const std::string& user, const std::string& password)
{
    return "Basic " + encodeBase64(user + ":" + password);
}

LogInReplies logInAndSend(ProxyConnection& connection, const std::string& scheme, NtlmClient& client,
                          const std::string& requestHead)
{
    const auto send = [&](const std::string& message) {
        return connection.exchange(requestHead + "Proxy-Authorization: " + scheme + " " + message + "\r\n\r\n");
    };
    LogInReplies replies;
    replies.challenge = send(client.negotiateMessage());
    std::string challenge;
    // The space after the scheme passes over a bare offer: "NTLM" does not match, while "NTLM abc"
    // yields "abc".
    for (const std::string& offer : replies.challenge.headers("Proxy-Authenticate"))
        if (offer.starts_with(scheme + " "))
            challenge = offer.substr(scheme.size() + 1);
    if (challenge.empty())
        throw std::runtime_error("no " + scheme + " challenge in:\n" + replies.challenge.head);
    replies.result = send(client.authenticateMessage(challenge));
    return replies;
}

}  // namespace ruvelta::test
