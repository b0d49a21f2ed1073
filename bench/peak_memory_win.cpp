/*
 * Reads this process's own peak working set, in bytes, and divides by 1048576 for mebibytes.
 */
#include "peak_memory.h"

#include <windows.h>
#include <psapi.h>

namespace ruvelta::bench {

double peakMebibytes()
{
    PROCESS_MEMORY_COUNTERS memory{};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    return static_cast<double>(memory.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

}  // namespace ruvelta::bench
