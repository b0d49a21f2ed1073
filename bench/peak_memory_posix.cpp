/*
 * Asks getrusage for the peak, which Linux counts in kibibytes, hence 1024.
 */
#include "peak_memory.h"

#include <sys/resource.h>

namespace ruvelta::bench {

double peakMebibytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

}  // namespace ruvelta::bench
