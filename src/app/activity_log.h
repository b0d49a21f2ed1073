#pragma once
// The window's activity log: the lines that the jobs and the window give, in the log's box on the screen and, with
// the date, time and user in front, in the day's file for support. Lines wait until the log is next shown, which the
// window does at once, and the job session in blocks during a job: under Wine every append to the box costs some
// 20 ms. The file is written as often as the box is brought up to date.

#include "app/controls.h"
#include "diagnostics/activity_log_file.h"
#include "platform/error.h"

#include <string>
#include <string_view>

namespace ruvelta {

class ActivityLog {
public:
    ActivityLog(std::u16string folder, std::u16string user);

    // What a line of the log begins with: today's date as the user writes it.
    static std::u16string datedPrefix();

    // The box the lines show in, once the window has made it.
    void showIn(Edit& box) { box_ = &box; }
    // A line for the box and the day's file: both get it when the log is next shown.
    void add(std::u16string_view line);
    // A line for the day's file only.
    void keepOnDisk(std::u16string_view line);
    // An error box's text, in the day's file before the box is shown.
    void recordErrorBox(std::u16string_view text);
    // Writes the lines kept since the last time to the day's file, then puts those that wait in the box.
    void show();
    // Writes the lines kept since the last time to the day's file.
    void flushFile();

    const ActivityLogFile& file() const { return file_; }

private:
    // The first failure to write the file is said once in the box.
    void sayFileFailure(const Error& failure);

    ActivityLogFile file_;
    bool fileFailureSaid_ = false;
    Edit* box_ = nullptr;
    std::wstring pending_;  // the lines the box is to show next
};

}  // namespace ruvelta
