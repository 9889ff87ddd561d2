/*
 * Keeps a mutex-guarded log of process launches and offers helpers that read and write one
 * parameter of an instance through LockParameter and UnlockParameter. It then defines the base
 * ProcessImplementation's default refusals and its global and interface launches. Each launch
 * first appends a record with RecordLaunch, and the index it returns later receives the outcome
 * through SetLaunchResult. Records start with a false result, so a launch that returns early stays
 * logged as failed. Launches hands out a copy of the log taken under the lock.
 */
#include <host/ProcessControl.h>
#include <pcl/Console.h>
#include <pcl/Exception.h>
#include <pcl/MetaParameter.h>
#include <pcl/MetaProcess.h>
#include <pcl/ProcessImplementation.h>
#include <pcl/ProcessInterface.h>

#include <cstring>
#include <mutex>

#include "LaunchLog.h"

namespace host {

namespace {

std::mutex mutex;
std::vector<LaunchRecord> launches;

} // namespace

// A null process is logged with an empty process id.
size_t RecordLaunch(LaunchKind kind, const pcl::MetaProcess* process, const pcl::String& viewId) {
  return RecordLaunch(kind, process != nullptr ? process->Id() : pcl::IsoString(), viewId);
}

size_t RecordLaunch(LaunchKind kind, const pcl::IsoString& processId, const pcl::String& viewId) {
  std::lock_guard<std::mutex> lock(mutex);
  launches.push_back({kind, processId, viewId, false});
  // The index is the record's position in the vector. SetLaunchResult ignores any index at or past
  // the current size, such as one taken before ClearLaunches.
  return launches.size() - 1;
}

void ReportRefusal(const pcl::MetaProcess* process, const pcl::String& whyNot) {
  // The process must be non-null, since its id is read without a check.
  pcl::Console().CriticalLn(pcl::String(process->Id()) + ": " + whyNot);
}

void SetLaunchResult(size_t index, bool result) {
  std::lock_guard<std::mutex> lock(mutex);
  if (index < launches.size()) launches[index].result = result;
}

std::vector<LaunchRecord> Launches() {
  std::lock_guard<std::mutex> lock(mutex);
  return launches;
}

void ClearLaunches() {
  std::lock_guard<std::mutex> lock(mutex);
  launches.clear();
}

// Any parameter type not matched below yields an empty string. A parameter that cannot be locked
// yields "(unavailable)".
std::string ParameterValueText(pcl::ProcessImplementation& instance, const pcl::MetaParameter& parameter) {
  void* address = instance.LockParameter(&parameter, 0);
  if (address == nullptr) return "(unavailable)";
  std::string text;
  if (const auto* p = dynamic_cast<const pcl::MetaFloat*>(&parameter)) {
    float value;
    // The bytes are copied out rather than read through a cast pointer, so the locked address need
    // not be aligned for the value type.
    std::memcpy(&value, address, sizeof value);
    text = pcl::IsoString::Format(p->ScientificNotation() ? "%.*e" : "%.*f", p->Precision(), double(value)).Std();
  } else if (dynamic_cast<const pcl::MetaInt32*>(&parameter) != nullptr) {
    pcl::int32 value;
    std::memcpy(&value, address, sizeof value);
    text = std::to_string(value);
  } else if (dynamic_cast<const pcl::MetaBoolean*>(&parameter) != nullptr) {
    pcl::pcl_bool value;
    std::memcpy(&value, address, sizeof value);
    text = value != 0 ? "true" : "false";
  } else if (const auto* p = dynamic_cast<const pcl::MetaEnumeration*>(&parameter)) {
    pcl::pcl_enum value;
    std::memcpy(&value, address, sizeof value);
    // An index outside the element table is printed as a number. For example, value 7 with 3
    // elements gives "7".
    text = value < p->NumberOfElements() ? p->ElementId(value).Std() : std::to_string(value);
  } else if (dynamic_cast<const pcl::MetaString*>(&parameter) != nullptr) {
    pcl::size_type length = instance.ParameterLength(&parameter, 0);
    // String parameters hold UTF-16 units, and their count comes from ParameterLength rather than
    // from a terminator.
    text = pcl::String(static_cast<const char16_t*>(address), length).ToStdString();
  }
  // Every branch reaches this unlock once the lock has succeeded.
  instance.UnlockParameter(&parameter, 0);
  return text;
}

bool SetStringParameter(pcl::ProcessImplementation& instance, const pcl::MetaParameter& parameter,
                        const pcl::String& value) {
  // Allocation comes first even for an empty value, so an empty string sets the length to zero and
  // skips locking.
  if (!instance.AllocateParameter(value.Length(), &parameter, 0)) return false;
  if (value.IsEmpty()) return true;
  void* address = instance.LockParameter(&parameter, 0);
  if (address == nullptr) return false;
  // Only Length() units are copied, with no terminator.
  std::memcpy(address, value.c_str(), value.Length() * sizeof(char16_t));
  instance.UnlockParameter(&parameter, 0);
  return true;
}

} // namespace host

namespace pcl {

ProcessImplementation::ProcessImplementation(const MetaProcess* process) : meta_(process) {
  if (meta_ == nullptr) throw Error("ProcessImplementation: No process - illegal instantiation.");
}

ProcessImplementation::~ProcessImplementation() = default;

// Default refusal. Only an override can make a process runnable on images.
bool ProcessImplementation::CanExecuteOn(const ImageVariant&, String& whyNot) const {
  whyNot = "The " + String(meta_->Id()) + " process cannot be executed on images.";
  return false;
}

bool ProcessImplementation::CanExecuteGlobal(String& whyNot) const {
  whyNot = "The " + String(meta_->Id()) + " process cannot be executed globally.";
  return false;
}

bool ProcessImplementation::LaunchGlobal() {
  size_t record = host::RecordLaunch(host::LaunchKind::Global, meta_, String());
  String whyNot;
  if (!CanExecuteGlobal(whyNot)) {
    host::ReportRefusal(meta_, whyNot);
    return false;
  }
  // ExecuteGlobal runs only when BeforeGlobalExecution returns true.
  bool result = BeforeGlobalExecution() && ExecuteGlobal();
  host::SetLaunchResult(record, result);
  return result;
}

bool ProcessImplementation::LaunchInterface() const {
  size_t record = host::RecordLaunch(host::LaunchKind::Interface, meta_, String());
  bool result = false;
  // A process with no default interface logs and returns false.
  if (ProcessInterface* window = meta_->DefaultInterface()) {
    bool dynamic = false;
    unsigned flags = 0;
    // The dynamic flag and the flags are out-values of Launch and are discarded here.
    result = window->Launch(*meta_, this, dynamic, flags);
  }
  host::SetLaunchResult(record, result);
  return result;
}

} // namespace pcl
