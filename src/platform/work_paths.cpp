#include "platform/work_paths.h"

#include "platform/file_system.h"

#ifdef _WIN32
#include "platform/system_owned_win.h"
#include "platform/wide_text_win.h"

#include <windows.h>
#include <shlobj.h>
#endif

namespace ruvelta {

namespace {

#ifdef _WIN32
// The user's roaming application data (%APPDATA%\Ruvelta): a folder of the user's own profile, which only that user
// (and the machine's administrators) may open. Empty when the system does not say.
std::u16string userDataFolder()
{
    SystemOwned<PWSTR, CoTaskMemFree> folder;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, folder.receive())))
        return {};
    return joinPath(asUtf16(folder.get()), u"Ruvelta");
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
        std::u16string(u"C:\\Pavesca\\") + kPlaceholderFileName,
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
    paths.jobLock = joinPath(joinPath(base, u"Pavesca"), kPlaceholderFileName);
    paths.userData = joinPath(base, u"Perfil");
    paths.proxyLoginFile = joinPath(paths.userData, u"proxy");
    paths.sharedProxyLoginFile = joinPath(joinPath(base, u"Pavesca"), u"proxy");
    paths.logs = joinPath(paths.root, u"registro");
    paths.autoSendChoiceFile = joinPath(joinPath(base, u"Pavesca"), kAutoSendChoiceFileName);
    paths.sendingRecord = joinPath(paths.logs, kSendingRecordFileName);
    return paths;
}

}  // namespace ruvelta
