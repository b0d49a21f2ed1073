#pragma once
// The activity log kept on disk for support: every line of the window's log, with the date, time and user in front,
// in one UTF-8 file per day that every session of the desk appends to.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ruvelta {

class SharedAppendFile;

class ActivityLogFile {
public:
    // Day files grow no further than this: a runaway loop must not fill the disk.
    static constexpr std::uint64_t kMaxDayBytes = 16 * 1024 * 1024;

    ActivityLogFile(std::u16string folder, std::u16string user, std::uint64_t maxDayBytes = kMaxDayBytes);
    ~ActivityLogFile();

    // Appends one line to the day's file as one piece, creating the folder and the file when missing. Throws Error
    // when they cannot be written; the next line tries again.
    void write(std::u16string_view line, std::time_t when = std::time(nullptr));

    // The last lines given to write, as they went to the file (or would have): for a crash report. Never waits: a
    // crash may strike while write holds them, and then there is nothing.
    std::vector<std::string> recentLines() const;

    const std::u16string& folder() const { return folder_; }

private:
    void openDayFile(const std::u16string& name);

    std::u16string folder_;
    std::string user_;
    std::uint64_t maxDayBytes_;
    std::u16string openName_;
    std::unique_ptr<SharedAppendFile> file_;
    bool dayFull_ = false;
    mutable std::mutex recentGuard_;
    std::deque<std::string> recent_;
};

}  // namespace ruvelta
