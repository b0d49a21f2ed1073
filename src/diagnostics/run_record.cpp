#include "diagnostics/run_record.h"

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"

#include <string>

namespace ruvelta {

RunRecord::RunRecord(const std::u16string& folder, const std::u16string& user, unsigned long session)
    : folder_(folder), path_(joinPath(folder, u"en-marcha-" + user + u"-" + fromAscii(std::to_string(session)) + u".txt"))
{
}

std::optional<RunRecord::UnexpectedEnd> RunRecord::start()
{
    std::optional<UnexpectedEnd> previous;
    if (fileExists(path_)) {
        previous.emplace();
        try {
            previous->report = fromUtf8(readWholeFile(path_));
        } catch (const Error&) {
        }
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
