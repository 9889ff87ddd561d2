#include "UILogTail.h"

#include <cstdio>

#include "KeyBlanking.h"
#include "TerminalText.h"

void UILogTail::PrintNew(const pcl::QuorvelInterface& window) {
  const auto& lines = window.uiLogLines;
  // The window keeps the last lines only and clears them for a new turn.
  if (lines.size() < seen_) seen_ = 0;
  for (size_t i = seen_; i < lines.size(); ++i)
    PrintTerminal(stderr, "[ui] %s\n", WithoutKeys(lines[i], window.settings).c_str());
  seen_ = lines.size();
}
