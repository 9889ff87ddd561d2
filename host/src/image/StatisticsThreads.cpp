/*
 * Decides how many worker threads a statistics pass gets from two process-wide settings: a sample
 * count below which a pass stays on one thread, and a cap on workers where 0 means automatic. Both
 * are atomics, so they can be changed while passes read them.
 */
#include "StatisticsThreads.h"

#include <host/StatisticsThreads.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

constexpr std::size_t kDefaultMinSamples = std::size_t(1) << 20;
constexpr int kMostWorkers = 8;

std::atomic<int> maxWorkers{0};
std::atomic<std::size_t> minSamples{kDefaultMinSamples};

} // namespace

namespace host {

void SetStatisticsThreading(int workers, std::size_t samples) {
  // A negative count becomes 0, the automatic cap.
  maxWorkers = std::max(0, workers);
  minSamples = samples;
}

void ResetStatisticsThreading() { SetStatisticsThreading(0, kDefaultMinSamples); }

} // namespace host

namespace pcl::detail {

int StatisticsWorkerCount(std::size_t samples, std::size_t rows) {
  if (samples < minSamples || rows < 2) return 1;
  int limit = maxWorkers;
  // hardware_concurrency may report 0, hence the floor of 1. Example: 2^20 samples in 3 rows on a
  // 16-core machine gives min(8, 3) = 3 workers.
  if (limit == 0) limit = int(std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), kMostWorkers));
  return int(std::min<std::size_t>(std::size_t(limit), rows));
}

} // namespace pcl::detail
