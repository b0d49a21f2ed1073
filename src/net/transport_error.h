#pragma once
// Failures of reaching the server.

#include <stdexcept>
#include <string>

namespace ruvelta {

// What kind of failure kept a request from its reply; the text beside it says more, in technical words.
enum class TransportFailure {
    address,            // the URL cannot be used
    nameLookup,         // the server's name was not found
    connection,         // no connection, or it ended before the reply
    tls,                // the TLS session could not be set up or kept
    certificate,        // the server's certificate was refused
    timeLimit,          // a time limit passed
    status,             // the reply's status was no success (or a redirect that cannot be followed)
    reply,              // the reply is no readable HTTP
    tooLarge,           // the reply, or a part of it, is larger than allowed
    proxyRefusedLogin,  // the proxy between the program and the server refused to let the user through
};

// The network failed us, of one kind.
class TransportError : public std::runtime_error {
public:
    TransportError(TransportFailure kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    TransportFailure kind() const { return kind_; }

private:
    TransportFailure kind_;
};

}  // namespace ruvelta
