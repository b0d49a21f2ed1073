#pragma once

#include <ctime>

namespace ruvelta::test {

// The moment of a local date and time.
inline std::time_t localMoment(int year, int month, int day, int hour = 12, int minute = 0, int second = 0)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

inline constexpr std::time_t kDay = 24 * 60 * 60;

}  // namespace ruvelta::test
