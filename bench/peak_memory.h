#pragma once
// The process's peak memory so far, for benchmarks that print it.

namespace ruvelta::bench {

// Mebibytes: the peak resident set natively, the peak working set on Windows.
double peakMebibytes();

}  // namespace ruvelta::bench
