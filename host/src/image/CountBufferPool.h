// Count buffers of the statistics passes, kept between statistics: a fresh
// half-megabyte table per worker and statistic would be mapped anew, and on
// large images the page faults of zeroing it cost as much as a pass.
#pragma once
#include <pcl/Defs.h>

#include <vector>

namespace pcl::detail {

// An empty buffer, with the capacity of an earlier one where the pool has one.
std::vector<uint64> TakeCountBuffer();
// Keeps the buffer for a later statistic (up to a bounded number of them).
void ReturnCountBuffer(std::vector<uint64>&& buffer);

} // namespace pcl::detail
