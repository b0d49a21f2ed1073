#include "diagnostics/support_report.h"

#include "diagnostics/logs_folder.h"
#include "net/url.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/local_time.h"
#include "platform/text_codec.h"

#include <algorithm>

namespace ruvelta {

namespace {

// Enough for support to see what happened lately, small enough to attach to a message.
constexpr std::time_t kLogDays = 7;
constexpr std::size_t kMaxLogBytes = 4 * 1024 * 1024;
constexpr std::size_t kMaxListedFiles = 300;  // the newest, in a folder that has gathered years of files
// A shorter secret would blank out ordinary words and numbers of the report.
constexpr std::size_t kShortestHiddenSecret = 4;

void replaceAll(std::string& text, const std::string& secret)
{
    // The mask has one fixed length, so it does not tell how long the secret was.
    constexpr std::string_view kHidden = "********";
    // The secret must not be empty, or the search would match forever; hideSecrets sees to that
    // with its minimum length. Resuming behind the mask keeps a secret made of asterisks from
    // being found again in its own replacement.
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kHidden.size()))
        text.replace(at, secret.size(), kHidden);
}

// A fact as the report carries it: a secret in it, as typed or as a URL or a form would carry it, blanked out.
std::string hidingSecrets(const std::u16string& fact, const std::vector<std::u16string>& secrets)
{
    std::string text = toUtf8(fact);
    for (const std::u16string& secret : secrets) {
        if (secret.size() < kShortestHiddenSecret)
            continue;
        replaceAll(text, toUtf8(secret));
        replaceAll(text, encodeQueryValue(secret));
    }
    return text;
}

void addFact(std::string& text, std::string_view name, const std::string& value)
{
    text.append(name).append(": ").append(value).append("\r\n");
}

void addHeading(std::string& text, std::string_view heading)
{
    text.append("\r\n== ").append(heading).append(" ==\r\n");
}

void addFolderListing(std::string& text, const std::u16string& folder)
{
    text.append("\r\n").append(toUtf8(folder)).append("\r\n");
    // A missing folder is reported as a fact of its own, apart from an empty one.
    if (!folderExists(folder)) {
        text.append("  (no existe)\r\n");
        return;
    }
    std::vector<FolderEntry> entries = listFolder(folder, u"*");
    // Newest first, so that the cut at kMaxListedFiles drops the oldest entries.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.modified > b.modified; });
    if (entries.empty())
        text.append("  (vacía)\r\n");
    for (std::size_t i = 0; i < entries.size() && i < kMaxListedFiles; ++i) {
        const FolderEntry& entry = entries[i];
        text.append("  ").append(toUtf8(localDateTime(entry.modified))).append("  ");
        const std::string size = entry.isFolder ? "<carpeta>" : std::to_string(entry.size);
        // Pads the size to 12 characters: "1234" gets 8 spaces. Taking the larger of 12 and the
        // length first keeps the unsigned subtraction from wrapping when a size is longer than the
        // column.
        text.append(std::string(std::max<std::size_t>(12, size.size()) - size.size(), ' ')).append(size);
        text.append("  ").append(toUtf8(entry.name)).append("\r\n");
    }
    // With 350 entries the list ends with "... y 50 más".
    if (entries.size() > kMaxListedFiles)
        text.append("  ... y ").append(std::to_string(entries.size() - kMaxListedFiles)).append(" más\r\n");
}

// The day files of the last days, oldest first; when they hold more than the report may carry, their end.
std::string recentLog(const std::u16string& folder, std::time_t now)
{
    std::vector<FolderEntry> days = listFolder(folder, kLogFilePattern);
    std::sort(days.begin(), days.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    // Days are compared by file name, which works only while the names sort in date order. The
    // file of the day exactly kLogDays back is still included.
    const std::u16string firstDay = logFileName(now - kLogDays * 24 * 60 * 60);
    std::string log;
    for (const FolderEntry& day : days) {
        if (day.isFolder || day.name < firstDay)
            continue;
        // The name goes in before the read, so a file that fails still shows up, with the reason
        // beneath it.
        log.append("-- ").append(toUtf8(day.name)).append(" --\r\n");
        // An Error costs the report only this one file; the loop goes on with the next day.
        try {
            log.append(readWholeFile(joinPath(folder, day.name), OtherWriters::Allowed));
        } catch (const Error& failure) {
            log.append("(no se pudo leer: ").append(toUtf8(failure.message())).append(")\r\n");
        }
    }
    if (log.size() > kMaxLogBytes) {
        // Looks for the first line break inside the part to keep and cuts just after it, so the
        // text starts on a whole line. For 5,000,000 bytes the search begins at 805,696. Without a
        // line break the cut falls on that byte itself.
        const std::size_t lineStart = log.find('\n', log.size() - kMaxLogBytes);
        log.erase(0, lineStart == std::string::npos ? log.size() - kMaxLogBytes : lineStart + 1);
        log.insert(0, "(solo el final)\r\n");
    }
    return log;
}

}  // namespace

std::string supportReportText(const SupportFacts& facts, const WorkPaths& paths, std::time_t now)
{
    const auto own = [&](const std::u16string& fact) { return hidingSecrets(fact, facts.secrets); };
    std::string text = "Informe para soporte de Ruvelta\r\n\r\n";
    addFact(text, "Fecha", toUtf8(localDateTime(now)));
    addFact(text, "Versión de Ruvelta", own(facts.programVersion));
    addFact(text, "Sistema", own(facts.systemVersion));
    addFact(text, "Usuario", own(facts.user));

    addHeading(text, "Configuración");
    addFact(text, "Servidor", toUtf8(facts.serverAddress));
    addFact(text, "Llave de la empresa", own(facts.keyState));
    addFact(text, "Usuario del proxy", facts.proxyUser.empty() ? "(ninguno)" : own(facts.proxyUser));
    addFact(text, "Conexión al servidor", own(facts.serverRoute));

    addHeading(text, "Directivas del administrador");
    if (facts.policies.empty())
        text.append("(ninguna)\r\n");
    for (const std::u16string& policy : facts.policies)
        text.append(own(policy)).append("\r\n");

    addHeading(text, "Carpetas de trabajo (nombre, tamaño en bytes, última modificación)");
    for (const std::u16string* folder : {&paths.outbox, &paths.sent, &paths.error, &paths.inbox, &paths.keptReceipts})
        addFolderListing(text, *folder);

    addHeading(text, "Registro de actividad de los últimos días");
    text.append(recentLog(paths.logs, now));
    return text;
}

std::u16string writeSupportReport(const SupportFacts& facts, const WorkPaths& paths, std::time_t now)
{
    if (!folderExists(paths.logs))
        createFolder(paths.logs);  // when this fails, writing the file says why
    const std::u16string path = joinPath(paths.logs, supportReportName(now));
    replaceFile(path, supportReportText(facts, paths, now));
    return path;
}

}  // namespace ruvelta
