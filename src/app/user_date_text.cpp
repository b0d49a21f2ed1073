/*
 * Formats dates through the user's locale; the time always has the same 24-hour form.
 */
#include "app/user_date_text.h"

namespace ruvelta {

std::wstring shortDate(const SYSTEMTIME* when)
{
    // Without a buffer the call only returns the size needed, terminator included.
    const int size = GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, when, nullptr, nullptr, 0, nullptr);
    std::wstring date(static_cast<size_t>(size > 0 ? size : 1), L'\0');
    const int written = GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, when, nullptr, date.data(),
                                        static_cast<int>(date.size()), nullptr);
    // "16/12/2026" counts 11 with its terminator, which is dropped; a failure gives an empty text.
    date.resize(written > 0 ? static_cast<size_t>(written) - 1 : 0);
    return date;
}

std::wstring shortDateAndTime(const SYSTEMTIME& when)
{
    wchar_t time[16] = {};
    // The quoted colon keeps the locale's own separator out.
    GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &when, L"HH':'mm", time, 16);
    return shortDate(&when) + L" " + time;
}

}  // namespace ruvelta
