#include "platform/file_system.h"

#include "platform/file_system_internal.h"

namespace ruvelta {

namespace {

// Letter case folded the way the file systems we run on compare names (ASCII and Latin-1 letters).
char16_t foldCase(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<char16_t>(c + 0x20);
    return c;
}

}  // namespace

bool matchesPattern(std::u16string_view name, std::u16string_view pattern)
{
    // Iterative '*' matching with one backtrack point: linear enough for file names.
    std::size_t n = 0, p = 0, starPattern = std::u16string_view::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() && foldCase(pattern[p]) == foldCase(name[n])) {
            ++p, ++n;
        } else if (starPattern != std::u16string_view::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

std::u16string systemReasonText(std::u16string reason)
{
    // System messages end in a full stop and a line break; the error box adds its own full stop.
    while (!reason.empty() && (reason.back() <= u' ' || reason.back() == u'.'))
        reason.pop_back();
    return reason;
}

}  // namespace ruvelta
