// The check every fuzz target uses for its invariants: a violation prints
// what broke and aborts, which the fuzzing engine and the corpus replay both
// report as a failure.
#pragma once
#include <cstdio>
#include <cstdlib>

inline void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant violated: %s\n", what);
  std::abort();
}
