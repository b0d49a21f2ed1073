/*
 * Recognises a failure line by its start: ">> Error", or datedPrefix followed directly by " !! ".
 */
#include "app/failure_notice.h"

namespace ruvelta {

bool isFailureLine(std::u16string_view line, std::u16string_view datedPrefix)
{
    if (line.starts_with(u">> Error"))
        return true;
    return line.starts_with(datedPrefix) && line.substr(datedPrefix.size()).starts_with(u" !! ");
}

}  // namespace ruvelta
