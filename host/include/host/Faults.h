// Fault injection for tests: make a named host call throw pcl::Error.
// Host functions that can fail call CheckFault with their own name
// ("Settings::Write", "File::WriteFile", "View::Id", ...); the list of names a
// function checks is in its source.
#pragma once
#include <string>

namespace host {

// Arms a fault: the named call throws pcl::Error(message) after `skip`
// successful calls, `times` times (a negative count means every call).
void InjectFault(const std::string& call, const std::string& message = "Injected failure", int skip = 0, int times = 1);
// Makes the named call throw a std::runtime_error instead of a host error.
void InjectStdFault(const std::string& call, const std::string& message = "Injected standard failure", int skip = 0, int times = 1);
// What an armed fault throws.
enum class FaultKind {
  HostError,      // pcl::Error(message), as InjectFault
  Standard,       // std::runtime_error(message), as InjectStdFault
  HostException,  // a pcl::Exception that is not an Error, carrying the message
  Foreign,        // a value of no exception type at all (callers' catch-all)
};
void InjectFaultOfKind(const std::string& call, FaultKind kind, const std::string& message = "Injected failure",
                       int skip = 0, int times = 1);
void ClearFaults();
// Called by host functions; throws when a fault for the call is armed.
void CheckFault(const char* call);
// Number of times CheckFault saw the call since the last ClearFaults.
int FaultCallCount(const std::string& call);

} // namespace host
