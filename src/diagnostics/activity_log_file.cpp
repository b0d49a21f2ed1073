#include "diagnostics/activity_log_file.h"

#include "diagnostics/logs_folder.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/local_time.h"
#include "platform/text_codec.h"

#include <utility>

namespace ruvelta {

namespace {

// Enough for a crash report to show what the program was doing.
constexpr std::size_t kRecentLines = 200;

constexpr std::string_view kDayFull =
    "(el registro de este día llegó a su tamaño máximo: las líneas siguientes solo se ven en la ventana)\r\n";

}  // namespace

ActivityLogFile::ActivityLogFile(std::u16string folder, std::u16string user, std::uint64_t maxDayBytes)
    : folder_(std::move(folder)),
      user_(toUtf8(user)),
      maxDayBytes_(maxDayBytes)
{}

ActivityLogFile::~ActivityLogFile()
{
    try {
        flush();
    } catch (const Error&) {
    }
}

// "2026-12-16 14:05:12 [user] line": whole lines only, so that lines of two sessions never mix.
void ActivityLogFile::add(std::u16string_view line, std::time_t when)
{
    const Stamp& stamp = stampOf(when);
    std::string record = stamp.text;
    record.append(" [").append(user_).append("] ").append(toUtf8(escapedControls(line))).append("\r\n");
    {
        std::lock_guard<std::mutex> lock(recentGuard_);
        if (recent_.size() == kRecentLines)
            recent_.pop_front();
        recent_.push_back(record);
    }
    std::u16string name = stamp.fileName;
    if (name != pendingName_ && !pending_.empty()) {
        // The lines of the day before go to their own file; when that fails, this line still waits for the flush.
        std::string earlier = std::exchange(pending_, std::move(record));
        const std::u16string earlierName = std::exchange(pendingName_, std::move(name));
        writeBatch(earlierName, std::move(earlier));
        return;
    }
    pendingName_ = std::move(name);
    pending_.append(record);
}

const ActivityLogFile::Stamp& ActivityLogFile::stampOf(std::time_t when)
{
    if (when != stamp_.when)
        stamp_ = {when, toUtf8(localDateTime(when)), logFileName(when)};
    return stamp_;
}

void ActivityLogFile::flush()
{
    if (!pending_.empty())
        writeBatch(pendingName_, std::exchange(pending_, {}));
}

void ActivityLogFile::writeBatch(const std::u16string& name, std::string batch)
{
    openDayFile(name);
    if (dayFull_)
        return;
    if (file_->size() + batch.size() + kDayFull.size() > maxDayBytes_) {
        dayFull_ = true;
        batch = kDayFull;
    }
    file_->append(batch);
}

void ActivityLogFile::openDayFile(const std::u16string& name)
{
    if (file_ && name == openName_)
        return;
    file_.reset();
    if (!folderExists(folder_))
        createFolder(folder_);  // when this fails, opening the file says why
    file_ = std::make_unique<SharedAppendFile>(joinPath(folder_, name));
    openName_ = name;
    dayFull_ = false;
}

std::vector<std::string> ActivityLogFile::recentLines() const
{
    std::unique_lock<std::mutex> lock(recentGuard_, std::try_to_lock);
    if (!lock.owns_lock())
        return {};
    return {recent_.begin(), recent_.end()};
}

}  // namespace ruvelta
