#pragma once
// Company keys: the secret a company's desktop program sends with every request. Only a digest is stored, so a
// copy of the database does not hand out the keys.

#include <string>
#include <string_view>

namespace ruvelta::server {

// 32 hexadecimal digits from the system's secure random source.
std::string generateCompanyKey();

// 8 to 128 characters that travel unchanged in a form and in a query string: letters, digits and - . _ ~
// (the desktop program puts the key into the receipts URL without encoding it).
bool isAcceptableCompanyKey(std::string_view key);

// SHA-256 of the key, in lower-case hexadecimal.
std::string companyKeyDigest(std::string_view key);

}  // namespace ruvelta::server
