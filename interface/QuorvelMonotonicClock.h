// The host's monotonic clock as the standard library's steady clock; the
// streaming answer's page throttle measures with it.
#pragma once
#include <chrono>

namespace pcl {

// The host's monotonic clock (virtual in tests) as a steady-clock time point.
std::chrono::steady_clock::time_point QuorvelMonotonicNow();

} // namespace pcl
