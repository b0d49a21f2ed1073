#pragma once
// The TLS side of one client connection, as bytes in and bytes out: it never touches the network itself, so the
// HTTP transport runs every read and write on its own socket, under its own time limits, for plain and TLS alike.
// The handshake is done only once the server's certificate chain has been verified against the system's trust store
// and the certificate names the host; TLS 1.2 is the lowest version offered. There is no way to skip the checks.

#include <memory>
#include <string>
#include <string_view>

namespace ruvelta {

class TlsChannel {
public:
    // hostName as in the URL: a DNS name or an IPv4 address, both checked against the certificate.
    explicit TlsChannel(const std::string& hostName);
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // One step of the handshake. Takes the server's bytes from the front of received (the first call gets none) and
    // appends to toSend what must go to the server next. Returns true once the handshake is done and the server
    // verified; what stays in received then belongs to the session. Throws TransportError when the handshake fails
    // or the server's certificate is refused.
    bool handshake(std::string& received, std::string& toSend);

    // Appends to toSend the records that carry plain.
    void seal(std::string_view plain, std::string& toSend);

    // Takes the whole records from the front of received and appends what they carry to plain; an incomplete record
    // stays in received. Returns false once the server has closed the session. Throws TransportError for a record
    // that does not decrypt or anything else the session cannot go on after.
    bool open(std::string& received, std::string& plain);

private:
    struct Session;
    std::unique_ptr<Session> session_;
};

}  // namespace ruvelta
