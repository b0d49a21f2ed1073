#include "platform/work_paths.h"

#include "platform/file_system.h"

namespace ruvelta {

WorkPaths WorkPaths::standard()
{
#ifdef _WIN32
    return WorkPaths{
        u"c:\\Ruvelta",     u"c:\\Ruvelta\\out", u"c:\\Ruvelta\\send",
        u"c:\\Ruvelta\\err", u"c:\\Ruvelta\\in",  u"C:\\ruvelta\\in\\kdrecibos.txt",
        u"C:\\Pavesca\\ieMST", u"c:\\Ruvelta\\in\\respaldo",
    };
#else
    // The native build has no drive letters; its paths hang off the file system's root.
    return under(u"");
#endif
}

WorkPaths WorkPaths::under(const std::u16string& base)
{
    WorkPaths paths;
    paths.root = joinPath(base, u"Ruvelta");
    paths.outbox = joinPath(paths.root, u"out");
    paths.sent = joinPath(paths.root, u"send");
    paths.error = joinPath(paths.root, u"err");
    paths.inbox = joinPath(paths.root, u"in");
    paths.receiptsFile = joinPath(paths.inbox, u"kdrecibos.txt");
    paths.settingsFile = joinPath(joinPath(base, u"Pavesca"), u"ieMST");
    paths.keptReceipts = joinPath(paths.inbox, u"respaldo");
    return paths;
}

}  // namespace ruvelta
