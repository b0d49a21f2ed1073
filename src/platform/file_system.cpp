#include "platform/file_system.h"

#include "platform/file_system_internal.h"
#include "platform/text_codec.h"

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

void replaceFile(const std::u16string& path, std::string_view bytes)
{
    NewFile file(folderOf(path), path);
    file.write(bytes);
    file.complete(path, true);
}

void removeFilesNamedBefore(const std::u16string& folder, std::u16string_view pattern, std::u16string_view firstKept)
{
    for (const FolderEntry& entry : listFolder(folder, pattern))
        if (!entry.isFolder && entry.name < firstKept)
            deleteFile(joinPath(folder, entry.name));
}

}  // namespace ruvelta
