#pragma once
// Failures of reaching the server.

#include <stdexcept>

namespace ruvelta {

// The network failed us: an unusable URL, no connection, a failed TLS handshake or a refused certificate, a broken or
// non-HTTP reply, a time limit, a reply too large.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The proxy between the program and the server refused to let the user through: the office's network
// administrators can help, not the server's.
class ProxyLoginRefused : public TransportError {
public:
    using TransportError::TransportError;
};

}  // namespace ruvelta
