#include "platform/file_system.h"

#include "platform/file_system_internal.h"
#include "platform/text_codec.h"

namespace ruvelta {

bool matchesPattern(std::u16string_view name, std::u16string_view pattern)
{
    // Iterative '*' matching with one backtrack point: linear enough for file names.
    std::size_t n = 0, p = 0, starPattern = std::u16string_view::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() && foldLetterCase(pattern[p]) == foldLetterCase(name[n])) {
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

std::u16string folderOf(const std::u16string& path)
{
    const auto slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? u"." : path.substr(0, slash);
}

std::u16string missingFolderReason(const std::u16string& folder)
{
    return u"The folder \"" + folder + u"\" does not exist";
}

void replaceFile(const std::u16string& path, std::string_view bytes)
{
    NewFile file(folderOf(path), path);
    file.write(bytes);
    file.complete(path, true);
}

}  // namespace ruvelta
