/*
 * Lower-cases, compares and trims texts byte by byte without consulting the locale. The comparison
 * and the whole-text conversion both rest on the single-character one, so they agree on which
 * letters are the same.
 */
#pragma once
// Small helpers for the ASCII texts of HTTP headers.

#include <algorithm>
#include <string>
#include <string_view>

namespace ruvelta {

inline char toLowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline std::string toLowerAscii(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return toLowerAscii(c); });
    return lower;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Given both ends of both texts, std::equal also takes differing lengths as unequal: "abc" and
    // "abcd" differ.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return toLowerAscii(x) == toLowerAscii(y); });
}

// Without leading and trailing spaces and tabs.
inline std::string_view trimmedSpaces(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace ruvelta
