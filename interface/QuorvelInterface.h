// The chat window's process interface object. Created once, at full module
// installation, after the process; the window's controls are built on first
// launch.
#pragma once
#include <pcl/ProcessInterface.h>

#include "module/QuorvelInstance.h"

namespace pcl {

class QuorvelInterface : public ProcessInterface {
public:
  // Registers with the module object (Error while none exists) and builds its
  // current instance from TheQuorvelProcess (Error while no process exists);
  // sets TheQuorvelInterface last. GUI thread.
  QuorvelInterface();
  // Clears TheQuorvelInterface.
  ~QuorvelInterface() override;

  const QuorvelInstance& CurrentInstance() const { return instance; }

private:
  QuorvelInstance instance;
};

// Non-owning; null until the constructor has finished and after the destructor.
extern QuorvelInterface* TheQuorvelInterface;

} // namespace pcl
