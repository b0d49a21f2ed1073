#include "platform/file_system.h"

#include "platform/file_system_internal.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ruvelta {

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

std::string readWholeFile(const std::u16string& path, OtherWriters others)
{
    std::string bytes;
    readFileInPieces(
        path,
        [&bytes](std::string_view piece) {
            bytes.append(piece);
            return true;
        },
        others);
    return bytes;
}

void replaceFile(const std::u16string& path, std::string_view bytes)
{
    NewFile file(folderOf(path), path);
    file.write(bytes);
    file.complete(path, true);
}

namespace {

std::u16string foldedName(std::u16string_view name)
{
    std::u16string folded;
    for (const char16_t c : name)
        folded += foldLetterCase(c);
    return folded;
}

}  // namespace

// Names are compared as the pattern matches them, letter case ignored: a name in capitals is no older than the
// same name in small letters.
void removeFilesNamedBefore(const std::u16string& folder, std::u16string_view pattern, std::u16string_view firstKept,
                            std::size_t newestAlwaysKept)
{
    std::vector<std::pair<std::u16string, std::u16string>> files;  // folded name, name
    for (const FolderEntry& entry : listFolder(folder, pattern))
        if (!entry.isFolder)
            files.emplace_back(foldedName(entry.name), entry.name);
    std::sort(files.begin(), files.end());
    const std::u16string limit = foldedName(firstKept);
    const std::size_t removable = files.size() - std::min(files.size(), newestAlwaysKept);
    for (std::size_t i = 0; i < removable && files[i].first < limit; ++i)
        deleteFile(joinPath(folder, files[i].second));
}

}  // namespace ruvelta
