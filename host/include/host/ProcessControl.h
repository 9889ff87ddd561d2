// What tests and the host program see of process launches, and the host's
// side of the generic parameter protocol.
#pragma once
#include <string>
#include <vector>

#include <pcl/String.h>

namespace pcl {
class MetaParameter;
class ProcessImplementation;
} // namespace pcl

namespace host {

enum class LaunchKind { View, CurrentView, Global, Interface };

struct LaunchRecord {
  LaunchKind kind;
  pcl::IsoString processId;
  pcl::String viewId; // full id of the view executed on; empty for Global and Interface,
                      // and for CurrentView without an active window
  bool result;        // what the launch returned (false while it ran or when it threw)
};

// Every ProcessImplementation::Launch* call since the last ClearLaunches, in order.
std::vector<LaunchRecord> Launches();
void ClearLaunches();

// Reads a parameter's value through LockParameter / ParameterLength, written
// as the host shows it (floats with the parameter's precision, enumerations
// by element id, strings as UTF-8).
std::string ParameterValueText(pcl::ProcessImplementation& instance, const pcl::MetaParameter& parameter);
// Sets a string parameter as the host does: AllocateParameter for the length,
// then a copy into the address LockParameter returns. Returns false when the
// instance refuses the allocation or gives no address.
bool SetStringParameter(pcl::ProcessImplementation& instance, const pcl::MetaParameter& parameter, const pcl::String& value);

} // namespace host
