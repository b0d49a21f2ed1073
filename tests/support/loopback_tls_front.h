#pragma once
// TLS in front of a LoopbackHttpServer (native tests only): accepts TLS connections on 127.0.0.1 with a given
// certificate and passes the plain bytes both ways to the server, which records them as usual. Only a connection
// whose handshake succeeded reaches the server, so the server's count of connections says whether a client ever
// got as far as sending.

#include "support/test_authority.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ruvelta::test {

class LoopbackTlsFront {
public:
    LoopbackTlsFront(std::uint16_t serverPort, const IssuedCertificate& certificate);
    ~LoopbackTlsFront();  // stops and joins
    LoopbackTlsFront(const LoopbackTlsFront&) = delete;
    LoopbackTlsFront& operator=(const LoopbackTlsFront&) = delete;

    std::uint16_t port() const;
    std::u16string baseUrl(const std::string& host = "127.0.0.1") const;  // "https://<host>:<port>"

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ruvelta::test
