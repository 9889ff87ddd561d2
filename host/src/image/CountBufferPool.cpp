#include "CountBufferPool.h"

#include <mutex>
#include <utility>

namespace pcl::detail {

namespace {

// Enough for every worker of a few statistics running at once.
constexpr std::size_t kMaxKept = 64;

std::mutex poolMutex;
std::vector<std::vector<uint64>> pool;

} // namespace

std::vector<uint64> TakeCountBuffer() {
  std::lock_guard<std::mutex> lock(poolMutex);
  if (pool.empty()) return {};
  std::vector<uint64> buffer = std::move(pool.back());
  pool.pop_back();
  buffer.clear();
  return buffer;
}

void ReturnCountBuffer(std::vector<uint64>&& buffer) {
  if (buffer.capacity() == 0) return;
  std::lock_guard<std::mutex> lock(poolMutex);
  if (pool.size() < kMaxKept) pool.push_back(std::move(buffer));
}

} // namespace pcl::detail
