#pragma once
// A real HTTP server on 127.0.0.1 for tests: it records the exact bytes of every request and answers each with the
// next scripted reply (or the default one). It serves on a thread of its own; connections are handled side by side,
// and replies are taken from the queue in the order the requests arrive.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ruvelta::test {

struct RecordedRequest {
    std::string raw;     // every byte received: request line, headers, blank line, body
    std::string method;  // "POST", "GET"
    std::string target;  // path and query as sent
    std::string body;    // the Content-Length bytes after the blank line
    int connection = 0;  // which connection it came on: 1 for the first one accepted, and so on
    std::string header(const std::string& name) const;  // first header of that name (case-insensitive), or ""
};

struct ScriptedReply {
    std::string bytes;         // written to the socket as they stand; the connection is closed after them
    bool neverAnswer = false;  // keep the connection open and silent until the server stops
    bool keepOpen = false;     // after the reply, leave the connection open until the client closes it
    bool endlessBody = false;  // after the bytes, send filler without end until the client closes the connection
    std::chrono::milliseconds delay{0};  // wait this long after the request before answering
    // Runs on the server's thread once the request has arrived, before the reply is written: what happens on the
    // client's machine while it waits for the reply.
    std::function<void()> onRequest{};
};

class LoopbackHttpServer {
public:
    LoopbackHttpServer();   // listens on an ephemeral port
    ~LoopbackHttpServer();  // stops and joins
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const;
    std::u16string baseUrl() const;  // "http://127.0.0.1:<port>"

    void queueReply(ScriptedReply reply);
    void setDefaultReply(ScriptedReply reply);  // used when the queue is empty (at start: the success reply)
    // Closes every connection on which no byte arrived within limit of its opening, as servers with a short header
    // time-out or a cap on connections do.
    void closeIdleConnectionsAfter(std::chrono::milliseconds limit);

    std::vector<RecordedRequest> requests() const;  // complete requests, in arrival order
    int connectionCount() const;                    // connections accepted, whether or not a request came
    int closedByClient() const;                     // connections that the client closed after their reply
    int closedUnused() const;                       // connections that the client closed without sending a byte
    std::uint64_t endlessBytesSent() const;         // filler that endless bodies got out before their client left

    // A complete reply with a Content-Length body and "Connection: close". extraHeaders are whole header lines,
    // each ended by "\r\n", placed after the fixed ones.
    static ScriptedReply reply(int status, const std::string& body, const std::string& extraHeaders = {});
    static ScriptedReply successReply();  // 200, text/html, [{"Resultado":"1"}]
    static ScriptedReply silentReply();   // accepts the request and never answers

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ruvelta::test
