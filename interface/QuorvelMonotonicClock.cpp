/*
 * Turns the host's monotonic nanosecond count into a steady_clock time point.
 */
#include "interface/QuorvelMonotonicClock.h"

#include <pcl/TimePoint.h>

namespace pcl {

std::chrono::steady_clock::time_point QuorvelMonotonicNow() {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(MonotonicNanoseconds()));
}

} // namespace pcl
