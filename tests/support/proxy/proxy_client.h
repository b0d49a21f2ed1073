#pragma once
// A client that talks HTTP to the test squids over a plain socket, so that a test chooses every byte it sends.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ruvelta::test {

struct ProxyReply {
    int status = 0;
    std::string head;  // status line and headers, without the blank line
    std::string body;  // the Content-Length bytes; none after "200 Connection established"
    std::vector<std::string> headers(const std::string& name) const;  // values of every header of that name
};

// One connection to 127.0.0.1:port, kept open across requests (NTLM logs in a connection, not a request).
class ProxyConnection {
public:
    explicit ProxyConnection(std::uint16_t port);
    ~ProxyConnection();
    ProxyConnection(const ProxyConnection&) = delete;
    ProxyConnection& operator=(const ProxyConnection&) = delete;

    ProxyReply exchange(const std::string& request);  // writes the request, reads one reply
    void write(const std::string& bytes);
    std::string readToEnd();  // until the other side closes

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The value for a Proxy-Authorization header of the Basic scheme.
std::string basicCredentials(const std::string& user, const std::string& password);

// What NTLM and Negotiate need of a client: its messages, base64 as they go in headers.
class NtlmClient {
public:
    virtual ~NtlmClient() = default;
    virtual std::string negotiateMessage() = 0;
    virtual std::string authenticateMessage(const std::string& challenge) = 0;
};

// The client that Windows programs have for the named package ("NTLM" or "Negotiate") and account: Wine's SSPI under
// Wine (which itself runs Samba's ntlm_auth), Samba's ntlm_auth natively.
std::unique_ptr<NtlmClient> makeNtlmClient(const std::string& package, const std::string& domain,
                                           const std::string& user, const std::string& password);

struct LogInReplies {
    ProxyReply challenge;  // the answer to the negotiate message
    ProxyReply result;     // the answer to the authenticate message
};

// Logs in with the scheme ("NTLM" or "Negotiate") on the connection, sending the request twice: requestHead is its
// request line and headers, each ended by "\r\n"; the Proxy-Authorization header and the blank line are added.
LogInReplies logInAndSend(ProxyConnection& connection, const std::string& scheme, NtlmClient& client,
                          const std::string& requestHead);

}  // namespace ruvelta::test
