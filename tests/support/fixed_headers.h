#pragma once
// The header lines that every form post carries, as the server must receive them.

#include <cstddef>
#include <string>

namespace ruvelta::test {

inline std::string fixedHeaders(const std::string& host, std::size_t contentLength)
{
    return "Connection: keep-alive\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + std::to_string(contentLength) + "\r\n"
           "Host: " + host + "\r\n"
           "Accept: text/html, */*\r\n"
           "Accept-Encoding: identity\r\n"
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
}

}  // namespace ruvelta::test
