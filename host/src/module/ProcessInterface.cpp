#include <host/Faults.h>
#include <pcl/Exception.h>
#include <pcl/MetaModule.h>
#include <pcl/ProcessInterface.h>

namespace pcl {

namespace {

MetaObject* RequireModule() {
  host::CheckFault("ProcessInterface::ProcessInterface");
  if (Module == nullptr) throw Error("ProcessInterface: Module not initialized - illegal ProcessInterface instantiation");
  return Module;
}

} // namespace

ProcessInterface::ProcessInterface() : Control(), MetaObject(RequireModule()) {}
ProcessInterface::~ProcessInterface() = default;

} // namespace pcl
