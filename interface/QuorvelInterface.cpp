#include "interface/QuorvelInterface.h"

#include "module/QuorvelProcess.h"

namespace pcl {

QuorvelInterface* TheQuorvelInterface = nullptr;

QuorvelInterface::QuorvelInterface() : instance(TheQuorvelProcess) { TheQuorvelInterface = this; }

QuorvelInterface::~QuorvelInterface() {
  if (TheQuorvelInterface == this) TheQuorvelInterface = nullptr;
}

} // namespace pcl
