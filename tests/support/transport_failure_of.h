#pragma once
// The kind of network failure a piece of work ends in, so that tests compare kinds rather than the technical text.

#include "net/transport_error.h"

#include <optional>
#include <ostream>

namespace ruvelta {

inline std::ostream& operator<<(std::ostream& out, TransportFailure kind)
{
    constexpr const char* kNames[] = {"address",   "nameLookup", "connection", "tls",      "certificate",
                                      "timeLimit", "status",     "reply",      "tooLarge", "proxyRefusedLogin"};
    return out << kNames[static_cast<int>(kind)];
}

// None when the work ends without a TransportError.
template <typename Work>
std::optional<TransportFailure> transportFailureOf(Work&& work)
{
    try {
        work();
    } catch (const TransportError& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

}  // namespace ruvelta
