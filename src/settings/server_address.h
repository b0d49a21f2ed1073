#pragma once
// The server's address as the settings keep it: the base to which every job adds its own path.

#include <string>
#include <string_view>

namespace ruvelta {

// True for an absolute http or https URL that a request can be sent to once a path is added: a host, perhaps a port
// and a path, no trailing slash (the jobs add "/put_..."), no query or fragment, nothing the transport would refuse.
bool isServerBaseUrl(std::u16string_view address);

// For an installation: when there is no settings file at filePath yet, writes one whose only record holds the server
// address (no key) and returns true; returns false, leaving the file alone, when there is one. Throws Error when the
// address is not a server base URL (nothing is written) or when the file cannot be written.
bool writeServerAddressIfUnset(const std::u16string& filePath, std::u16string_view address);

}  // namespace ruvelta
