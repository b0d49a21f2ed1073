#include "diagnostics/run_record.h"

#include "diagnostics/logs_folder.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/system_info.h"
#include "platform/text_codec.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace ruvelta {

namespace {

constexpr std::u16string_view kRecordPrefix = u"en-marcha-";
constexpr std::u16string_view kRecordExtension = u".txt";
// The record's lines; a record of an earlier version holds only the report's path.
constexpr std::string_view kStartKey = "inicio=";
constexpr std::string_view kReportKey = "informe=";
constexpr std::string_view kSessionEndKey = "fin-de-sesion=";

std::u16string number(unsigned long value)
{
    return fromAscii(std::to_string(value));
}

struct RecordContent {
    std::optional<std::uint64_t> processStart;
    RunRecord::UnexpectedEnd end;
};

RecordContent parse(const std::string& content)
{
    RecordContent parsed;
    if (!content.starts_with(kStartKey)) {
        parsed.end.report = fromUtf8(content);
        return parsed;
    }
    std::size_t at = 0;
    while (at < content.size()) {
        std::size_t end = content.find('\n', at);
        if (end == std::string::npos)
            end = content.size();
        std::string_view line(content.data() + at, end - at);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with(kStartKey))
            parsed.processStart = std::strtoull(std::string(line.substr(kStartKey.size())).c_str(), nullptr, 10);
        else if (line.starts_with(kReportKey))
            parsed.end.report = fromUtf8(line.substr(kReportKey.size()));
        else if (line.starts_with(kSessionEndKey))
            parsed.end.cutBySessionEnd = fromUtf8(line.substr(kSessionEndKey.size()));
        at = end + 1;
    }
    return parsed;
}

// The process number of a record, from its name after prefix; nothing for a name that is no record of that prefix
// (a user named like another plus "-<number>" has records that match the pattern too, with a dash).
std::optional<unsigned long> processOf(std::u16string_view name, std::size_t prefixSize)
{
    const std::u16string_view digits = name.substr(prefixSize, name.size() - prefixSize - kRecordExtension.size());
    if (digits.empty() || digits.find_first_not_of(u"0123456789") != std::u16string_view::npos)
        return std::nullopt;
    return std::strtoul(toUtf8(digits).c_str(), nullptr, 10);
}

// The process of a record runs still: its number is taken by a process that started when the record says.
bool stillRunning(unsigned long process, const RecordContent& record)
{
    if (!processIsRunning(process))
        return false;
    if (!record.processStart)
        return true;  // an earlier version's record: the number alone
    return processStartTime(process) == record.processStart;
}

RecordContent readRecord(const std::u16string& path)
{
    try {
        return parse(readWholeFile(path));
    } catch (const Error&) {
        return {};
    }
}

}  // namespace

RunRecord::RunRecord(std::u16string folder, const std::u16string& user, unsigned long session, unsigned long process,
                     std::optional<std::uint64_t> processStart)
    : folder_(std::move(folder)),
      prefix_(std::u16string(kRecordPrefix) + user + u"-" + number(session) + u"-"),
      processStart_(processStart)
{
    path_ = joinPath(folder_, prefix_ + number(process) + std::u16string(kRecordExtension));
}

std::optional<RunRecord::UnexpectedEnd> RunRecord::start(std::time_t now)
{
    std::optional<UnexpectedEnd> previous;
    const std::time_t expired = now - kLogFilesKeptFor;
    for (const FolderEntry& entry :
         listFolder(folder_, std::u16string(kRecordPrefix) + u"*" + std::u16string(kRecordExtension))) {
        const std::u16string path = joinPath(folder_, entry.name);
        if (entry.isFolder || path == path_)
            continue;
        std::optional<unsigned long> process;
        if (entry.name.starts_with(prefix_))
            process = processOf(entry.name, prefix_.size());
        const bool ofThisSession = process.has_value();
        if (!process)
            process = processOf(entry.name, entry.name.rfind(u'-') + 1);
        if (!process)
            continue;
        if (!ofThisSession) {
            // Another session's start tells its own; a record nobody came back for goes with the old log files.
            if (entry.modified < expired && !stillRunning(*process, readRecord(path)))
                deleteFile(path);
            continue;
        }
        const RecordContent record = readRecord(path);
        if (stillRunning(*process, record))
            continue;  // another copy of this session runs (a test's stand-in for a second session)
        const bool tellsMore = !record.end.report.empty() || !record.end.cutBySessionEnd.empty();
        if (!previous || (tellsMore && previous->report.empty() && previous->cutBySessionEnd.empty()))
            previous = record.end;
        deleteFile(path);
    }
    try {
        if (!folderExists(folder_))
            createFolder(folder_);
    } catch (const Error&) {
    }
    write({});
    return previous;
}

void RunRecord::write(const std::string& what) noexcept
{
    try {
        std::string content;
        if (processStart_)
            content.append(kStartKey).append(std::to_string(*processStart_)).append("\r\n");
        replaceFile(path_, content + what);
    } catch (...) {
    }
}

void RunRecord::noteCrashReport(const std::u16string& report) noexcept
{
    try {
        write(std::string(kReportKey) + toUtf8(report) + "\r\n");
    } catch (...) {
    }
}

void RunRecord::noteSessionEnd(const std::u16string& cutLine) noexcept
{
    try {
        write(std::string(kSessionEndKey) + toUtf8(cutLine) + "\r\n");
    } catch (...) {
    }
}

void RunRecord::endWell() noexcept
{
    deleteFile(path_);
}

std::u16string unexpectedEndLine(const RunRecord::UnexpectedEnd& end)
{
    if (!end.cutBySessionEnd.empty())
        return u" !! La ejecución anterior de Ruvelta se cortó al terminar la sesión de Windows: "
            + end.cutBySessionEnd;
    if (end.report.empty())
        return u" !! La ejecución anterior de Ruvelta terminó de forma inesperada, sin dejar informe";
    return u" !! La ejecución anterior de Ruvelta terminó de forma inesperada; su informe está en \"" + end.report
        + u"\"";
}

}  // namespace ruvelta
