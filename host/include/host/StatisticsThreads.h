// How the image statistics passes use threads, for tests that compare the
// threaded passes with the single-threaded ones on the same pixels.
#pragma once
#include <cstddef>

namespace host {

// A selection of `minSamples` samples or more is split among at most
// `maxWorkers` threads (0: one per core, at most eight); smaller selections
// are reduced on the calling thread. Defaults: 0 workers, 2^20 samples.
void SetStatisticsThreading(int maxWorkers, std::size_t minSamples);
void ResetStatisticsThreading();

} // namespace host
