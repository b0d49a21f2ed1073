#pragma once
// How the program reached the server, in the user's words: for the "Conexión" page and the report for support.

#include "net/proxy.h"

#include <string>

namespace ruvelta {

// "directamente" or "a través del proxy host:port (<what chose it>)".
std::u16string describeChoice(const ProxyChoice& choice);

}  // namespace ruvelta
