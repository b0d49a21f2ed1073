#pragma once
// The activity log kept on disk for support: every line of the window's log, with the date, time and user in front,
// in one UTF-8 file per day that every session of the desk appends to. Every user reads it: a control character in a
// line, a line break among them, is written as an escape, so that a text quoted from a user, a file or a server can
// never start a line of its own there that looks like a dated one.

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
    // Writes what was added and not yet written; a failure is forgotten.
    ~ActivityLogFile();

    // Takes one line for the day's file; it reaches the file with the next flush. Lines are gathered because every
    // write to a shared file costs several calls to the system (a tenth of a millisecond under Wine), as much as a
    // tenth of a record's exchange.
    void add(std::u16string_view line, std::time_t when = std::time(nullptr));
    // Appends the lines added since the last flush to their day's file as one piece, creating the folder and the file
    // when missing. Throws Error when they cannot be written; those lines are then lost to the file, and the next
    // flush tries again with the lines added after them.
    void flush();

    // The last lines added, as they go to the file: for a crash report, which cannot count on a flush. Never waits:
    // a crash may strike while add holds them, and then there is nothing.
    std::vector<std::string> recentLines() const;

    const std::u16string& folder() const { return folder_; }

private:
    // The time in front of a line and the day file it goes to, worked out once a second: a job logs hundreds of
    // lines a second, and the local time costs calls to the system.
    struct Stamp {
        std::time_t when = -1;
        std::string text;
        std::u16string fileName;
    };
    const Stamp& stampOf(std::time_t when);
    void writeBatch(const std::u16string& name, std::string batch);
    void openDayFile(const std::u16string& name);

    std::u16string folder_;
    std::string user_;
    std::uint64_t maxDayBytes_;
    Stamp stamp_;
    std::u16string openName_;
    std::u16string pendingName_;  // the day file of the pending lines
    std::string pending_;
    std::unique_ptr<SharedAppendFile> file_;
    bool dayFull_ = false;
    mutable std::mutex recentGuard_;
    std::deque<std::string> recent_;
};

}  // namespace ruvelta
