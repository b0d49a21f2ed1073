// The form client on any reply bytes from a loopback server: the post ends with a text or a transport failure,
// never another exception, and the text is never longer than the reply. This covers the transport's reply parser,
// interim replies, redirects on the same server, Set-Cookie handling and the charset decoding of the body.

#include "exchange/form_client.h"
#include "fuzz_property.h"
#include "platform/text_codec.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace ruvelta;
using namespace std::chrono_literals;

namespace {

// Answers every connection with the reply of the current input, after reading the whole request.
class ReplyServer {
public:
    ReplyServer() : listener_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener_, 16) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            fuzz::violated("cannot listen on loopback");
        port_ = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();  // lives as long as the fuzzing process
    }

    std::uint16_t port() const { return port_; }

    void setReply(std::string_view reply)
    {
        const std::lock_guard lock(mutex_);
        reply_ = reply;
    }

private:
    void serve()
    {
        while (true) {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0)
                continue;
            const timeval patience{2, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            readRequest(connection);
            std::string reply;
            {
                const std::lock_guard lock(mutex_);
                reply = reply_;
            }
            ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::shutdown(connection, SHUT_WR);
            ::close(connection);
        }
    }

    // The client's requests are well formed and always carry a Content-Length.
    static void readRequest(int connection)
    {
        std::string request;
        char buffer[4096];
        std::size_t wanted = std::string::npos;
        while (request.size() < wanted) {
            const auto received = ::recv(connection, buffer, sizeof buffer, 0);
            if (received <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(received));
            constexpr std::string_view lengthLine = "\r\nContent-Length: ";
            const std::size_t headerEnd = request.find("\r\n\r\n");
            const std::size_t length = request.find(lengthLine);
            if (headerEnd != std::string::npos && length < headerEnd)
                wanted = headerEnd + 4 + std::stoul(request.substr(length + lengthLine.size()));
        }
    }

    int listener_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::string reply_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ReplyServer server;
    static const std::u16string url = fromAscii("http://127.0.0.1:" + std::to_string(server.port()) + "/put_kdcartera");
    const std::string_view reply = fuzz::bytesOf(data, size);
    // A redirect to another host would reach beyond this machine's loopback.
    if (reply.find("//") != std::string_view::npos)
        return 0;
    server.setReply(reply);

    FormClient client(HttpLimits{1s, 2s, 1024 * 1024});
    try {
        const std::u16string text = client.Post(url, {u"idruta=R01", u"llaveempresa=demo-key-0001"});
        fuzz::require(text.size() <= reply.size(), "the reply text is longer than the reply");
    } catch (const TransportError&) {
    }
    return 0;
}
