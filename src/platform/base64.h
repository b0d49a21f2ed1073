#pragma once
// Base64 (RFC 4648, standard alphabet, with padding): how the settings file holds bytes, and how a Basic proxy log-in goes.

#include <optional>
#include <string>
#include <string_view>

namespace ruvelta {

std::string encodeBase64(std::string_view bytes);
// Nothing when the text is not canonical base64 (foreign characters, bad length or padding, stray bits).
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace ruvelta
