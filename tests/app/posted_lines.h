#pragma once
// What a loopback server received of the portfolio, told line by line.

#include "support/loopback_http_server.h"

#include <map>
#include <string>

namespace ruvelta::test {

// How many times each portfolio line reached the server, by its route name (the "rutanombre" field).
inline std::map<std::string, int> postsByLine(const LoopbackHttpServer& server)
{
    constexpr std::string_view kField = "rutanombre=";
    std::map<std::string, int> posts;
    for (const RecordedRequest& request : server.requests()) {
        const std::size_t start = request.body.find(kField);
        if (start != std::string::npos) {
            const std::size_t value = start + kField.size();
            ++posts[request.body.substr(value, request.body.find('&', value) - value)];
        }
    }
    return posts;
}

}  // namespace ruvelta::test
