#pragma once
// What the synchronisation jobs see of the main window. The window implements it; native tests use a recorder.

#include <string>
#include <string_view>

namespace ruvelta {

class JobWindow {
public:
    virtual ~JobWindow() = default;

    // Adds a line at the end of the activity log.
    virtual void appendLog(std::u16string_view line) = 0;
    // Keeps a line for support only, out of the window's log: the cause of a failure that the log reports in the
    // user's words.
    virtual void noteForSupport(std::u16string_view line) = 0;
    // Today's date in the user's short date format, put directly before dated messages.
    virtual std::u16string datedPrefix() = 0;
    virtual void setProgress(int position) = 0;  // 0..100
    // The company key as the key box shows it now, saved or not.
    virtual std::u16string companyKey() = 0;
    // The server base address as stored in the settings store now.
    virtual std::u16string storedHost() = 0;
    // Called now and then while a job waits on the network, so the window can repaint and answer.
    virtual void keepResponsive() {}
};

}  // namespace ruvelta
