// An installed process found by its id, and the opening of its interface.
#include <host/Faults.h>
#include <host/ModuleControl.h>
#include <host/ProcessLaunchControl.h>
#include <pcl/Exception.h>
#include <pcl/MetaProcess.h>
#include <pcl/Process.h>
#include <pcl/ProcessImplementation.h>
#include <pcl/ProcessInterface.h>

#include <memory>
#include <mutex>
#include <set>

#include "../module/LaunchLog.h"

namespace {

std::mutex mutex;
std::set<std::string> refused;

bool IsRefused(const pcl::IsoString& id) {
  std::lock_guard<std::mutex> lock(mutex);
  return refused.count(id.Std()) != 0;
}

} // namespace

namespace host {

void RefuseProcessLaunch(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex);
  refused.insert(id);
}

void ClearRefusedProcessLaunches() {
  std::lock_guard<std::mutex> lock(mutex);
  refused.clear();
}

} // namespace host

namespace pcl {

Process::Process(const IsoString& id) : id_(id) {
  host::CheckFault("Process::Process");
  if (const MetaProcess* meta = host::FindProcess(id)) {
    category_ = meta->Category();
    return;
  }
  for (const IsoString& category : AllProcessCategories())
    for (const Process& process : ProcessesByCategory(category))
      if (process.Id() == id) {
        category_ = category;
        return;
      }
  throw Error("Unknown process identifier: " + String(id));
}

bool Process::Launch() const {
  const size_t record = host::RecordLaunch(host::LaunchKind::Interface, id_, String());
  host::CheckFault("Process::Launch");
  bool result = !IsRefused(id_);
  // A module's process opens its own interface (none: nothing opens) with a
  // new default instance; a catalogue process stands for a host interface
  // that opens unless a test refuses it.
  if (result)
    if (const MetaProcess* meta = host::FindProcess(id_)) {
      ProcessInterface* window = meta->DefaultInterface();
      result = window != nullptr;
      if (result) {
        std::unique_ptr<ProcessImplementation> instance(meta->Create());
        bool dynamic = false;
        unsigned flags = 0;
        result = window->Launch(*meta, instance.get(), dynamic, flags);
      }
    }
  host::SetLaunchResult(record, result);
  return result;
}

} // namespace pcl
