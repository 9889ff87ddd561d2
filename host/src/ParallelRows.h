// Splits a loop over rows among the processor's cores, for the pixel loops
// of the display (rendering, scaling). Small jobs stay on the calling thread.
// f(begin, end) must only touch its own rows; an exception thrown by any
// part is rethrown to the caller after all parts have ended.
#pragma once
#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace pcl::detail {

template <class F>
void ParallelRows(int rows, double samplesPerRow, F f) {
  constexpr double kMinSamplesPerPart = 1 << 18;
  int parts = int(std::min<double>({double(std::max(1u, std::thread::hardware_concurrency())), 8.0,
                                    double(rows), rows * samplesPerRow / kMinSamplesPerPart}));
  if (parts <= 1) {
    f(0, rows);
    return;
  }
  std::vector<std::exception_ptr> errors(parts);
  std::vector<std::thread> threads;
  auto run = [&](int part) {
    try {
      f(int(int64_t(rows) * part / parts), int(int64_t(rows) * (part + 1) / parts));
    } catch (...) {
      errors[part] = std::current_exception();
    }
  };
  for (int part = 1; part < parts; ++part) threads.emplace_back(run, part);
  run(0);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

} // namespace pcl::detail
