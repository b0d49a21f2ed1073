#include "platform/work_paths.h"

#include "platform/file_system.h"

#include <cstdint>

#ifdef _WIN32
#include "platform/wide_text_win.h"

#include <windows.h>
#include <shlobj.h>
#endif

namespace ruvelta {

namespace {

constexpr char16_t kJobLockPrefix[] = u"Ruvelta-Jobs-";

// FNV-1a over the path's code units: short, fixed across builds and runs, free of the characters a lock name may
// not hold.
std::u16string jobLockFor(const std::u16string& base)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char16_t unit : base) {
        hash ^= unit;
        hash *= 0x100000001b3u;
    }
    std::u16string name = kJobLockPrefix;
    for (int shift = 60; shift >= 0; shift -= 4)
        name += u"0123456789abcdef"[(hash >> shift) & 0xF];
    return name;
}

#ifdef _WIN32
// The user's roaming application data (%APPDATA%\Ruvelta): a folder of the user's own profile, which only that user
// (and the machine's administrators) may open. Empty when the system does not say.
std::u16string userDataFolder()
{
    PWSTR folder = nullptr;
    std::u16string path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder)))
        path = joinPath(asUtf16(folder), u"Ruvelta");
    CoTaskMemFree(folder);
    return path;
}
#endif

}  // namespace

WorkPaths WorkPaths::standard()
{
#ifdef _WIN32
    const std::u16string userData = userDataFolder();
    return WorkPaths{
        u"c:\\Ruvelta",
        u"c:\\Ruvelta\\out",
        u"c:\\Ruvelta\\send",
        u"c:\\Ruvelta\\err",
        u"c:\\Ruvelta\\in",
        u"C:\\ruvelta\\in\\kdrecibos.txt",
        u"C:\\Pavesca\\ieMST",
        u"c:\\Ruvelta\\in\\respaldo",
        std::u16string(kJobLockPrefix) + u"36195C7D-4ED9-49C6-B486-98E5A1DB6C5D",
        userData,
        userData.empty() ? std::u16string() : joinPath(userData, u"proxy"),
        u"C:\\Pavesca\\proxy",
        u"c:\\Ruvelta\\registro",
        std::u16string(u"C:\\Pavesca\\") + kAutoSendChoiceFileName,
        std::u16string(u"c:\\Ruvelta\\registro\\") + kSendingRecordFileName,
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
    paths.jobLock = jobLockFor(base);
    paths.userData = joinPath(base, u"Perfil");
    paths.proxyLoginFile = joinPath(paths.userData, u"proxy");
    paths.sharedProxyLoginFile = joinPath(joinPath(base, u"Pavesca"), u"proxy");
    paths.logs = joinPath(paths.root, u"registro");
    paths.autoSendChoiceFile = joinPath(joinPath(base, u"Pavesca"), kAutoSendChoiceFileName);
    paths.sendingRecord = joinPath(paths.logs, kSendingRecordFileName);
    return paths;
}

}  // namespace ruvelta
