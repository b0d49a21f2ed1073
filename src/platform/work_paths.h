#pragma once
// The fixed places the program works in. Tests put them under a temporary base folder.

#include <string>

namespace ruvelta {

// The desk's choice to send by itself, in the settings folder, where the installer's helper writes it too.
inline constexpr char16_t kAutoSendChoiceFileName[] = u"envio-automatico";
// The desk's shared record of the sending by itself, in the logs' folder.
inline constexpr char16_t kSendingRecordFileName[] = u"envio-automatico.estado";

// The installer's placeholder, kept in every folder that users may add files to, which users may read but not
// delete, re-permission or make first. The one in the settings folder is the file of the job lock.
inline constexpr char16_t kPlaceholderFileName[] = u"carpeta.ruvelta";

struct WorkPaths {
    std::u16string root;          // c:\Ruvelta
    std::u16string outbox;        // c:\Ruvelta\out
    std::u16string sent;          // c:\Ruvelta\send
    std::u16string error;         // c:\Ruvelta\err
    std::u16string inbox;         // c:\Ruvelta\in
    std::u16string receiptsFile;  // C:\ruvelta\in\kdrecibos.txt
    std::u16string settingsFile;  // C:\Pavesca\ieMST
    // Receipts that the server handed over and that are not, or no longer, in the receipts file: a download that
    // could not replace it, and each earlier receipts file before a download replaced it.
    std::u16string keptReceipts;  // c:\Ruvelta\in\respaldo
    // The file of the machine-wide lock that a job holds while it works in these folders.
    std::u16string jobLock;  // C:\Pavesca\carpeta.ruvelta (kPlaceholderFileName)
    // The user's own folder for what is theirs alone, in their profile: %APPDATA%\Ruvelta.
    std::u16string userData;
    std::u16string proxyLoginFile;  // %APPDATA%\Ruvelta\proxy: the user's Basic log-in for the office's proxy
    // C:\Pavesca\proxy: where earlier versions kept one log-in for every user of the desk.
    std::u16string sharedProxyLoginFile;
    // The activity log's day files, crash reports and reports for support, shared by every user of the desk.
    std::u16string logs;  // c:\Ruvelta\registro
    // Whether the desk sends what the outbox receives by itself: a choice of the desk, like the outbox, kept beside
    // the settings file, whose format it leaves alone.
    std::u16string autoSendChoiceFile;  // C:\Pavesca\envio-automatico (kAutoSendChoiceFileName)
    // What the sessions of the desk decided together about the sending by itself: an outage being waited out, a
    // refusal that waits for a person, the files sent whose move to the sent folder failed.
    std::u16string sendingRecord;  // c:\Ruvelta\registro\envio-automatico.estado

    // The program's own paths.
    static WorkPaths standard();
    // The same layout under a base folder: base\Ruvelta\..., base\Pavesca\ieMST, the user's folder base\Perfil; the
    // job lock is in base\Pavesca, so copies given the same base share it and no other does.
    static WorkPaths under(const std::u16string& base);
};

}  // namespace ruvelta
