#include "app/activity_log.h"

#include "app/user_date_text.h"
#include "platform/wide_text_win.h"

#include <utility>

namespace ruvelta {

namespace {

constexpr char16_t kLogFileFailure[] = u" !! No se puede escribir el registro de actividad en \"";
constexpr char16_t kErrorBoxShown[] = u" !! Mensaje de error mostrado: ";

}  // namespace

ActivityLog::ActivityLog(std::u16string folder, std::u16string user) : file_(std::move(folder), std::move(user))
{}

std::u16string ActivityLog::datedPrefix()
{
    return utf16(shortDate(nullptr));
}

void ActivityLog::add(std::u16string_view line)
{
    keepOnDisk(line);
    pending_.append(wide(line)).append(L"\r\n");
}

// The file is an addition for support: a file that cannot be written never stops a job, and the window says so once.
void ActivityLog::keepOnDisk(std::u16string_view line)
{
    try {
        file_.add(line);
    } catch (const Error& failure) {
        sayFileFailure(failure);
    }
}

void ActivityLog::recordErrorBox(std::u16string_view text)
{
    keepOnDisk(datedPrefix() + kErrorBoxShown + std::u16string(text));
    flushFile();
}

void ActivityLog::show()
{
    flushFile();  // first: a failure to write it is said in the box
    if (!pending_.empty() && box_) {
        box_->appendText(pending_);
        pending_.clear();
    }
}

void ActivityLog::flushFile()
{
    try {
        file_.flush();
    } catch (const Error& failure) {
        sayFileFailure(failure);
    }
}

void ActivityLog::sayFileFailure(const Error& failure)
{
    if (std::exchange(fileFailureSaid_, true))
        return;
    const std::u16string said = datedPrefix() + kLogFileFailure + file_.folder() + u"\" (" + failure.message()
        + u"); la actividad solo queda en esta ventana";
    pending_.append(wide(said)).append(L"\r\n");
}

}  // namespace ruvelta
