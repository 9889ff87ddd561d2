/*
 * Process metadata: each process becomes a child of the installed module, and its parameters are
 * found among its own children.
 */
#include <host/Faults.h>
#include <pcl/Exception.h>
#include <pcl/MetaModule.h>
#include <pcl/MetaParameter.h>
#include <pcl/MetaProcess.h>

namespace pcl {

namespace {

MetaObject* RequireModule() {
  host::CheckFault("MetaProcess::MetaProcess");
  // Processes must be constructed after the module; otherwise construction throws before
  // MetaObject runs.
  if (Module == nullptr) throw Error("MetaProcess: Module not initialized - illegal MetaProcess instantiation.");
  return Module;
}

} // namespace

MetaProcess::MetaProcess() : MetaObject(RequireModule()) {}
MetaProcess::~MetaProcess() = default;

int MetaProcess::ProcessCommandLine(const StringList&) const {
  throw Error(String("The ") + String(Id()) + " process does not process command lines.");
}

Array<const MetaParameter*> MetaProcess::Parameters() const {
  Array<const MetaParameter*> parameters;
  for (size_type i = 0; i < Length(); ++i)
    if (const auto* parameter = dynamic_cast<const MetaParameter*>((*this)[i])) parameters.Add(parameter);
  return parameters;
}

} // namespace pcl
