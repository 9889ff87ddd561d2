// The chat window's UI log lines on standard error ("[ui] <line>", keys
// blanked), for --debug-ui: each call prints the lines written since the
// previous one.
//
// The window records its UI log only while a turn runs (its launch, settings
// and panel lines reach the console only with the module's debug setting
// on), so the tail keeps it recording from the launch on: Follow before the
// window is launched, and PrintNew turns the recording back on after a turn
// ended it. A debug bundle exported before the first turn holds those lines
// too; a turn starts the window's log afresh, so one exported after it holds
// the lines from that turn's start on. Lines the window writes after a
// turn's end and before the next PrintNew are not recorded.
#pragma once
#include <cstddef>
#include <cstdint>

#include "interface/QuorvelInterface.h"

class UILogTail {
public:
  static void Follow(pcl::QuorvelInterface& window) { window.uiLogCapture = true; }

  void PrintNew(pcl::QuorvelInterface& window);

  // Of the `kept` last lines of a log that has recorded `recorded` lines in
  // all, the index of the first one not yet printed; marks them printed.
  size_t FirstNew(size_t kept, std::uint64_t recorded);

private:
  std::uint64_t seen_ = 0;
};
