#pragma once
// The server's address as the settings keep it: the base to which every job adds its own path.

#include <string>
#include <string_view>

namespace ruvelta {

// True for an absolute http or https URL that a request can be sent to once a path is added: a host, perhaps a port
// and a path, no trailing slash (the jobs add "/put_..."), no query or fragment, nothing the transport would refuse.
bool isServerBaseUrl(std::u16string_view address);

// For an installation: the bytes of a settings file whose only record holds the server address (no key). Throws
// Error when the address is not a server base URL.
std::string settingsFileWithServerAddress(std::u16string_view address);

}  // namespace ruvelta
