#include <pcl/Exception.h>
#include <pcl/MetaModule.h>

namespace pcl {

MetaModule* Module = nullptr;

MetaModule::MetaModule() : MetaObject(nullptr) {
  if (Module != nullptr) throw Error("MetaModule: Module already instantiated - illegal MetaModule instantiation.");
  Module = this;
}

MetaModule::~MetaModule() {
  // Children (interfaces, processes) may still look at the module while they go.
  DestroyChildren();
  if (Module == this) Module = nullptr;
}

} // namespace pcl
