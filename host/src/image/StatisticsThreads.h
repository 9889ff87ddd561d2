// The statistics passes' threading settings (host/StatisticsThreads.h).
#pragma once
#include <cstddef>

namespace pcl::detail {

// Worker threads for a pass over `samples` samples in `rows` row segments.
int StatisticsWorkerCount(std::size_t samples, std::size_t rows);

} // namespace pcl::detail
