// --debug-ui follows a window log that keeps only its last lines and is
// cleared for each turn: every line written since the last echo is printed
// once, however the kept lines moved meanwhile.
#include <gtest/gtest.h>

#include <cstdint>

#include "UILogTail.h"

namespace {

struct Echo {
  size_t kept;
  std::uint64_t recorded;
  size_t firstNew;
};

void Follow(const std::vector<Echo>& echoes) {
  UILogTail tail;
  for (size_t n = 0; n < echoes.size(); ++n)
    EXPECT_EQ(tail.FirstNew(echoes[n].kept, echoes[n].recorded), echoes[n].firstNew) << "echo " << n;
}

TEST(UILogTail, PrintsEachNewLineOnce) {
  // A growing log, and an echo with nothing new.
  Follow({{0, 0, 0}, {3, 3, 0}, {5, 5, 3}, {5, 5, 5}});
}

TEST(UILogTail, KeepsPrintingOnceTheLogIsFull) {
  // The log holds its last 500 lines: 20 more move the same 500 along.
  Follow({{500, 500, 0}, {500, 520, 480}, {500, 521, 499}});
}

TEST(UILogTail, PrintsTheLinesOfANewTurnAfterTheLogWasCleared) {
  // Cleared, then as many lines as before; and cleared, then more new lines
  // than the log still shows (the older ones are gone for good).
  Follow({{4, 4, 0}, {4, 8, 0}, {2, 8, 2}, {2, 15, 0}});
}

} // namespace
