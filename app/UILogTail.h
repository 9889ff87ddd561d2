// The chat window's UI log lines on standard error ("[ui] <line>", keys
// blanked), for --debug-ui: each call prints the lines written since the
// previous one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "interface/QuorvelInterface.h"

class UILogTail {
public:
  void PrintNew(const pcl::QuorvelInterface& window);

  // Of the `kept` last lines of a log that has recorded `recorded` lines in
  // all, the index of the first one not yet printed; marks them printed.
  size_t FirstNew(size_t kept, std::uint64_t recorded);

private:
  std::uint64_t seen_ = 0;
};
