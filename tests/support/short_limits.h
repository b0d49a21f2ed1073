#pragma once
// Time limits short enough for tests against the loopback server.

#include "net/http_transport.h"

namespace ruvelta::test {

inline HttpLimits shortLimits(std::chrono::milliseconds reply = std::chrono::seconds(2))
{
    HttpLimits limits;
    limits.connect = std::chrono::seconds(2);
    limits.reply = reply;
    return limits;
}

}  // namespace ruvelta::test
