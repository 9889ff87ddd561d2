// The --timeout clock counts from the moment the request leaves, not from
// the command's start: work before it (building the context on a loaded
// machine) cannot use up the provider's time.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TurnWatch.h"

namespace {

TEST(TurnWatch, TheTimeoutCountsOnlyFromStartClock) {
  TurnWatch watch(0.05);
  // However long the time before the request: no timeout yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(watch.Check(), TurnWatch::Stop::None);

  watch.StartClock();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // A second start does not move the deadline.
  watch.StartClock();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(watch.Check(), TurnWatch::Stop::TimedOut);
  EXPECT_EQ(watch.Check(), TurnWatch::Stop::TimedOut) << "a reason once seen stays";
}

TEST(TurnWatch, WithoutALimitNothingTimesOut) {
  TurnWatch watch(0);
  watch.StartClock();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(watch.Check(), TurnWatch::Stop::None);
}

} // namespace
