// A process's interface window: a control that is also a child of the
// module object in the meta-object tree.
#pragma once
#include <pcl/Control.h>
#include <pcl/MetaObject.h>

namespace pcl {

class ProcessInterface : public Control, public MetaObject {
public:
  // Throws Error ("ProcessInterface: Module not initialized - illegal
  // ProcessInterface instantiation") while no module object exists.
  ProcessInterface();
  ~ProcessInterface() override;
};

} // namespace pcl
