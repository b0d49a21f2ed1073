#pragma once
// The report for support: one text file that a user can attach to a message, with what support asks first — the
// versions, the settings, how the server is reached, what waits in the work folders, and the last days of the log.
// No secret goes into it: the settings say whether a key is stored, never the key. The report lies in the folder
// every user of the desk reads, beside the day files and listings they write: so secrets are blanked out in the
// report's own facts only, never by searching what another user could have written (the day files, the names in
// the work folders, the desk's settings file), where a blank would tell that user that a guess was right.

#include "platform/work_paths.h"

#include <ctime>
#include <string>
#include <vector>

namespace ruvelta {

struct SupportFacts {
    std::u16string programVersion;
    std::u16string systemVersion;
    std::u16string user;
    std::u16string serverAddress;  // the desk's, as its settings file or a policy says: shown as it is
    std::u16string keyState;       // "guardada", "no guardada", ...
    std::u16string proxyUser;      // empty: none stored
    std::u16string serverRoute;    // how the server is reached, as the window says it
    // The administrator's policies, one line each: those in force and those ignored.
    std::vector<std::u16string> policies;
    // Texts blanked out wherever the facts above (but the server address) hold them: the key, the proxy password.
    std::vector<std::u16string> secrets;
};

// The whole report, UTF-8: the facts, the listing of the work folders (names, sizes, dates) and the log's day files
// of the last days, newest last.
std::string supportReportText(const SupportFacts& facts, const WorkPaths& paths, std::time_t now);

// Writes the report into the logs folder under a dated name and returns its path. Throws Error when it cannot.
std::u16string writeSupportReport(const SupportFacts& facts, const WorkPaths& paths,
                                  std::time_t now = std::time(nullptr));

}  // namespace ruvelta
