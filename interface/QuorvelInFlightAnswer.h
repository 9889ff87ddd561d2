// The clock of the streaming answer's page throttle.
#pragma once
#include <chrono>

namespace pcl {

// The host's monotonic clock (virtual in tests) as a steady-clock time point.
std::chrono::steady_clock::time_point QuorvelMonotonicNow();

} // namespace pcl
