#include "diagnostics/run_record.h"

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/system_info.h"
#include "platform/text_codec.h"

#include <cstdlib>
#include <string>

namespace ruvelta {

namespace {

constexpr std::u16string_view kRecordExtension = u".txt";

std::u16string number(unsigned long value)
{
    return fromAscii(std::to_string(value));
}

}  // namespace

RunRecord::RunRecord(std::u16string folder, const std::u16string& user, unsigned long session, unsigned long process)
    : folder_(std::move(folder)),
      prefix_(u"en-marcha-" + user + u"-" + number(session) + u"-")
{
    path_ = joinPath(folder_, prefix_ + number(process) + std::u16string(kRecordExtension));
}

std::optional<RunRecord::UnexpectedEnd> RunRecord::start()
{
    std::optional<UnexpectedEnd> previous;
    for (const FolderEntry& entry : listFolder(folder_, prefix_ + u"*" + std::u16string(kRecordExtension))) {
        const std::u16string digits =
            entry.name.substr(prefix_.size(), entry.name.size() - prefix_.size() - kRecordExtension.size());
        // A user named like this one plus "-<number>" has records that match the pattern too; theirs hold a dash.
        if (digits.empty() || digits.find_first_not_of(u"0123456789") != std::u16string::npos)
            continue;
        const unsigned long process = std::strtoul(toUtf8(digits).c_str(), nullptr, 10);
        const std::u16string path = joinPath(folder_, entry.name);
        if (entry.isFolder || path == path_ || processIsRunning(process))
            continue;  // another copy of this session runs (a test's stand-in for a second session)
        UnexpectedEnd end;
        try {
            end.report = fromUtf8(readWholeFile(path));
        } catch (const Error&) {
        }
        if (!previous || previous->report.empty())
            previous = std::move(end);
        deleteFile(path);
    }
    try {
        if (!folderExists(folder_))
            createFolder(folder_);
        replaceFile(path_, {});
    } catch (const Error&) {
    }
    return previous;
}

void RunRecord::noteCrashReport(const std::u16string& report) noexcept
{
    try {
        replaceFile(path_, toUtf8(report));
    } catch (...) {
    }
}

void RunRecord::endWell() noexcept
{
    deleteFile(path_);
}

std::u16string unexpectedEndLine(const RunRecord::UnexpectedEnd& end)
{
    if (end.report.empty())
        return u" !! La ejecución anterior de Ruvelta terminó de forma inesperada, sin dejar informe";
    return u" !! La ejecución anterior de Ruvelta terminó de forma inesperada; su informe está en \"" + end.report
        + u"\"";
}

}  // namespace ruvelta
