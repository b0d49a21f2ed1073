/*
 * Supplies the default download limits, capping the body at 256 MiB.
 */
#include "platform/url_download.h"

namespace ruvelta {

HttpLimits downloadLimits()
{
    HttpLimits limits;
    limits.maxBodyBytes = std::size_t{256} * 1024 * 1024;
    return limits;
}

}  // namespace ruvelta
