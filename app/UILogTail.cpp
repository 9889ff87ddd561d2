#include "UILogTail.h"

#include <cstdio>

#include "KeyBlanking.h"
#include "TerminalText.h"

size_t UILogTail::FirstNew(size_t kept, std::uint64_t recorded) {
  // The window keeps only its last lines and clears them for a new turn, so
  // a count of kept lines cannot tell what is new; the running total can.
  const std::uint64_t fresh = recorded - seen_;
  seen_ = recorded;
  return fresh < kept ? kept - size_t(fresh) : 0;
}

void UILogTail::PrintNew(pcl::QuorvelInterface& window) {
  const auto& lines = window.uiLogLines;
  for (size_t i = FirstNew(lines.size(), window.uiLogLinesRecorded); i < lines.size(); ++i)
    PrintTerminal(stderr, "[ui] %s\n", WithoutKeys(lines[i], window.settings).c_str());
  Follow(window);
}
