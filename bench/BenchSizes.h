// Benchmark sizes. The CTest smoke runs set QVL_BENCH_SMOKE=1, and each
// program then runs its benchmarks at their smallest size only: the smoke run
// proves that the program builds and runs, without spending CI time (under
// the sanitizers) on figures, which come from Release builds anyway.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

inline bool BenchSmokeRun() {
  const char* value = std::getenv("QVL_BENCH_SMOKE");
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// The sizes as arguments, smallest first: all of them, or only the first in a
// smoke run. A complexity fit needs several sizes, so it is left out there.
inline void ApplyBenchSizes(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> sizes,
                            benchmark::BigO complexity = benchmark::oNone) {
  for (int64_t size : sizes) {
    b->Arg(size);
    if (BenchSmokeRun()) return;
  }
  if (complexity != benchmark::oNone) b->Complexity(complexity);
}

// A size that is not an argument (an image's width, say): the full one, or
// the smoke run's.
inline int64_t BenchSize(int64_t full, int64_t smoke) { return BenchSmokeRun() ? smoke : full; }
