// The chat window's UI log lines on standard error ("[ui] <line>", keys
// blanked), for --debug-ui: each call prints the lines written since the
// previous one.
#pragma once
#include <cstddef>

#include "interface/QuorvelInterface.h"

class UILogTail {
public:
  void PrintNew(const pcl::QuorvelInterface& window);

private:
  size_t seen_ = 0;
};
