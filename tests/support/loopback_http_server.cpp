/*
 * Serves scripted HTTP replies on the loopback address from one background thread, while the
 * test's thread queues replies and reads back what arrived. An accepted socket becomes a Session
 * that goes through readHead, readBody, answer, write and drain, where the end of one step starts
 * the next. The threads meet in record(), which stores the request and picks the reply under the
 * mutex. Pending handlers hold a shared_ptr to their Session, so a connection lives as long as
 * work is outstanding on it; silent ones are kept in a list instead.
 */
#include "support/loopback_http_server.h"

#include <utility>  // before Asio: its coroutine header uses std::exchange without including it

#include <boost/asio.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <mutex>
#include <thread>

namespace ruvelta::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
// A constant with static lifetime, because an asynchronous write only refers to its buffer and
// does not copy it.
const std::string kFiller(64 * 1024, 'x');

// Comparing with both ends makes texts of different length unequal. The casts matter because
// tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The header lines of a request head (the request line left out), as name and value.
std::vector<std::pair<std::string_view, std::string_view>> headerLines(std::string_view head)
{
    // The views point into the caller's text and are valid only as long as it is.
    std::vector<std::pair<std::string_view, std::string_view>> lines;
    // Starts at the end of the request line, which is thereby skipped. The empty line that closes
    // the head has no colon and adds nothing.
    std::size_t start = head.find("\r\n");
    while (start != std::string_view::npos) {
        start += 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, end == std::string_view::npos ? end : end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            lines.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
        start = end;
    }
    return lines;
}

// The first Content-Length decides. A missing or non-numeric one counts as 0, so the request then
// ends with its head.
std::size_t contentLength(std::string_view head)
{
    for (const auto& [name, value] : headerLines(head)) {
        if (equalsIgnoringCase(name, "Content-Length")) {
            try {
                return std::stoul(std::string(value));
            } catch (const std::exception&) {
                return 0;
            }
        }
    }
    return 0;
}

const char* reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    // Gives unlisted codes a phrase as well, so the status line keeps its three parts.
    default:
        return "Status";
    }
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const
{
    const std::size_t headEnd = raw.find(kHeadEnd);
    // The first matching header wins. A missing header and an empty one both give empty text.
    for (const auto& [lineName, value] : headerLines(std::string_view(raw).substr(0, headEnd)))
        if (equalsIgnoringCase(lineName, name))
            return std::string(value);
    return {};
}

struct LoopbackHttpServer::Impl {
    // Declared first so that it is built before the acceptor and destroyed after the acceptor and
    // the stored sessions, whose sockets depend on it.
    asio::io_context context;
    tcp::acceptor acceptor{context};
    std::thread thread;

    mutable std::mutex mutex;  // guards the fields below, shared with the test's thread
    std::deque<ScriptedReply> queue;
    ScriptedReply defaultReply = successReply();
    std::vector<RecordedRequest> requests;
    int connections = 0;
    // Atomic, so the server thread can raise these counters and the test can read them without
    // taking the mutex.
    std::atomic<int> clientClosures = 0;
    std::atomic<int> unusedClosures = 0;
    std::atomic<std::uint64_t> endlessBytes = 0;
    std::atomic<std::chrono::milliseconds> idleLimit{std::chrono::milliseconds(0)};

    class Session;
    std::vector<std::shared_ptr<Session>> silentSessions;  // server thread only

    void accept();

    ScriptedReply record(RecordedRequest request)
    {
        std::lock_guard lock(mutex);
        requests.push_back(std::move(request));
        // A queued reply is used once, while the default is copied and stays. With two replies
        // queued, the third request gets the default.
        if (queue.empty())
            return defaultReply;
        ScriptedReply next = std::move(queue.front());
        queue.pop_front();
        return next;
    }
};

// One connection: read a request head and its Content-Length body, record it, answer, close.
class LoopbackHttpServer::Impl::Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, Impl& server, int number)
        : socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          server_(server),
          number_(number)
    {}

    void start()
    {
        // Zero means no limit. The value is read once per connection, so a later change affects
        // only connections that start after it.
        if (const auto limit = server_.idleLimit.load(); limit.count() > 0) {
            timer_.expires_after(limit);
            timer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
                // The flag is needed besides the error: the timer may already have expired when
                // the head arrives, and its handler then runs without an error.
                if (!error && !self->headRead_) {
                    boost::system::error_code ignored;
                    self->socket_.close(ignored);
                }
            });
        }
        readHead();
    }

private:
    void readHead()
    {
        // May read past the blank line. headLength ends right after that line, and what follows
        // stays in received_ as the start of the body.
        asio::async_read_until(
            socket_, asio::dynamic_buffer(received_), std::string(kHeadEnd),
            [self = shared_from_this()](boost::system::error_code error, std::size_t headLength) {
                // A close before the first byte counts as unused; one in the middle of a head is
                // not counted. When the idle timer closes the socket the error is a different one,
                // so that does not count either.
                if (!error) {
                    self->headRead_ = true;
                    // The sum is the length of the whole request: a head of 120 bytes with a
                    // Content-Length of 30 gives 150.
                    self->readBody(headLength + contentLength(self->received_.substr(0, headLength)));
                } else if ((error == asio::error::eof || error == asio::error::connection_reset)
                           && self->received_.empty())
                    ++self->server_.unusedClosures;
            });
    }

    void readBody(std::size_t requestLength)
    {
        // The body may have arrived together with the head, or there may be none.
        if (received_.size() >= requestLength) {
            answer(requestLength);
            return;
        }
        // Asks only for the rest: with 128 of 150 bytes here, exactly 22 more.
        asio::async_read(socket_, asio::dynamic_buffer(received_),
                         asio::transfer_exactly(requestLength - received_.size()),
                         [self = shared_from_this(), requestLength](boost::system::error_code error, std::size_t) {
                             // A body that breaks off is neither recorded nor answered; the
                             // session ends when this handler lets go of it.
                             if (!error)
                                 self->answer(requestLength);
                         });
    }

    void answer(std::size_t requestLength)
    {
        RecordedRequest request = parse(received_.substr(0, requestLength));
        request.connection = number_;
        // Recorded before the callback runs, so the callback already finds this request in
        // requests(). The mutex is free again by then, so it may call the server's methods; it
        // runs on the server thread and holds up other connections while it does.
        reply_ = server_.record(std::move(request));
        if (reply_.onRequest)
            reply_.onRequest();
        if (reply_.neverAnswer) {
            // Without this reference the last owner would go and the socket would close, which the
            // client would see as an answer of a kind.
            server_.silentSessions.push_back(shared_from_this());
            return;
        }
        // Setting a new time also cancels the idle wait that start() may have left on this timer.
        timer_.expires_after(reply_.delay);
        timer_.async_wait([self = shared_from_this()](boost::system::error_code) { self->write(); });
    }

    void write()
    {
        // The bytes belong to the session's reply_, which has to outlive the write; the handler's
        // reference to the session sees to that.
        asio::async_write(socket_, asio::buffer(reply_.bytes),
                          [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                              if (error)
                                  return;
                              if (self->reply_.endlessBody) {
                                  self->writeFiller();
                                  return;
                              }
                              boost::system::error_code ignored;
                              // Shuts down only the sending side: the client sees the end of the
                              // reply, and this side can still read. With keepOpen the client gets
                              // no such sign and must rely on the length in the headers.
                              if (!self->reply_.keepOpen)
                                  self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
                              self->drain();
                          });
    }

    void writeFiller()
    {
        asio::async_write(socket_, asio::buffer(kFiller),
                          [self = shared_from_this()](boost::system::error_code error, std::size_t sent) {
                              // Counted before the error is looked at, because a failed write may
                              // have sent part of its block. The loop ends only with an error,
                              // such as the client going away.
                              self->server_.endlessBytes += sent;
                              if (!error)
                                  self->writeFiller();
                          });
    }

    // Reads until the client closes, so closing never resets a connection whose reply is still unread.
    void drain()
    {
        socket_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                                    // What arrives here is thrown away, so a second request on a
                                    // connection left open is neither recorded nor answered.
                                    if (!error)
                                        self->drain();
                                    else if (error == asio::error::eof || error == asio::error::connection_reset)
                                        ++self->server_.clientClosures;
                                });
    }

    // Relies on a complete head in raw, which readHead has made sure of.
    static RecordedRequest parse(std::string raw)
    {
        RecordedRequest request;
        const std::size_t headEnd = raw.find(kHeadEnd);
        const std::string_view requestLine = std::string_view(raw).substr(0, raw.find("\r\n"));
        const std::size_t firstSpace = requestLine.find(' ');
        const std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
        request.method = std::string(requestLine.substr(0, firstSpace));
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is 6 - 3 - 1 = 2
        // characters, "/a". Without a second space it runs to the end of the line.
        if (firstSpace != std::string_view::npos)
            request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
        request.body = raw.substr(headEnd + kHeadEnd.size());
        // Moved last, because the request line is a view into raw and the body is cut from it.
        request.raw = std::move(raw);
        return request;
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    Impl& server_;
    const int number_;
    std::string received_;
    bool headRead_ = false;
    ScriptedReply reply_;
    std::array<char, 4096> scratch_{};
};

void LoopbackHttpServer::Impl::accept()
{
    acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
        // The acceptor is being shut down, so no new accept is started; after other errors the
        // server goes on listening.
        if (error == asio::error::operation_aborted)
            return;
        if (!error) {
            int number = 0;
            {
                // Held just for the count, so the session starts without the mutex. Connections
                // are numbered from 1.
                std::lock_guard lock(mutex);
                number = ++connections;
            }
            // The session must belong to a shared_ptr before start(), which calls
            // shared_from_this().
            std::make_shared<Session>(std::move(socket), *this, number)->start();
        }
        accept();
    });
}

LoopbackHttpServer::LoopbackHttpServer() : impl_(std::make_unique<Impl>())
{
    // Port 0 lets the system choose a free one, so servers in parallel tests do not collide;
    // port() tells which it was.
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    impl_->acceptor.open(loopback.protocol());
    impl_->acceptor.bind(loopback);
    impl_->acceptor.listen();
    // Must come before the thread starts: run() returns at once when there is nothing to wait for.
    impl_->accept();
    impl_->thread = std::thread([impl = impl_.get()] { impl->context.run(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Stops the loop without waiting for open connections. The join must follow before impl_ is
    // destroyed, since the thread still uses it.
    impl_->context.stop();
    impl_->thread.join();
}

std::uint16_t LoopbackHttpServer::port() const
{
    return impl_->acceptor.local_endpoint().port();
}

std::u16string LoopbackHttpServer::baseUrl() const
{
    const std::string url = "http://127.0.0.1:" + std::to_string(port());
    return std::u16string(url.begin(), url.end());
}

void LoopbackHttpServer::queueReply(ScriptedReply reply)
{
    std::lock_guard lock(impl_->mutex);
    impl_->queue.push_back(std::move(reply));
}

void LoopbackHttpServer::setDefaultReply(ScriptedReply reply)
{
    std::lock_guard lock(impl_->mutex);
    impl_->defaultReply = std::move(reply);
}

std::uint64_t LoopbackHttpServer::endlessBytesSent() const
{
    return impl_->endlessBytes;
}

void LoopbackHttpServer::closeIdleConnectionsAfter(std::chrono::milliseconds limit)
{
    impl_->idleLimit = limit;
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const
{
    // Returns a copy made under the lock, so the caller can go through it while more requests
    // arrive.
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

int LoopbackHttpServer::connectionCount() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

int LoopbackHttpServer::closedByClient() const
{
    return impl_->clientClosures;
}

int LoopbackHttpServer::closedUnused() const
{
    return impl_->unusedClosures;
}

ScriptedReply LoopbackHttpServer::reply(int status, const std::string& body, const std::string& extraHeaders)
{
    ScriptedReply scripted;
    // extraHeaders must bring its own line ends, as in "Content-Type: text/html\r\n"; the blank
    // line after it closes the head. The length comes from the body, so the two agree.
    scripted.bytes = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n" + "Content-Length: "
        + std::to_string(body.size()) + "\r\n" + "Connection: close\r\n" + extraHeaders + "\r\n" + body;
    return scripted;
}

ScriptedReply LoopbackHttpServer::successReply()
{
    return reply(200, R"([{"Resultado":"1"}])", "Content-Type: text/html\r\n");
}

ScriptedReply LoopbackHttpServer::silentReply()
{
    ScriptedReply silent;
    // With this set, the reply's bytes are never looked at: the request is recorded and the
    // connection then stays open without a word.
    silent.neverAnswer = true;
    return silent;
}

}  // namespace ruvelta::test
