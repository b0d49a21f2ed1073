#pragma once
// Local date and time as text, for names that sort as their times do and for dated records.

#include <ctime>
#include <string>

namespace ruvelta {

// "20261216-140512": for file names.
std::u16string localTimeStamp(std::time_t when);
// "2026-12-16 14:05:12": for records that people read.
std::u16string localDateTime(std::time_t when);
// "2026-12-16".
std::u16string localDate(std::time_t when);

}  // namespace ruvelta
