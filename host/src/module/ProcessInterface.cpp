/*
 * Each ProcessInterface adds itself to a process-wide list when it is constructed and removes
 * itself in its destructor, and the host's image notifications go to that list. Notify copies the
 * list under the lock and calls the receivers without holding it. Construction first goes through
 * RequireModule, which runs the fault hook and needs an initialized module.
 */
#include <host/Faults.h>
#include <host/ImageNotifications.h>
#include <pcl/Exception.h>
#include <pcl/MetaModule.h>
#include <pcl/ProcessInterface.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace pcl {

namespace {

MetaObject* RequireModule() {
  host::CheckFault("ProcessInterface::ProcessInterface");
  if (Module == nullptr) throw Error("ProcessInterface: Module not initialized - illegal ProcessInterface instantiation");
  return Module;
}

// The live interfaces in order of creation: the receivers of image notifications.
struct Interfaces {
  std::mutex mutex;
  std::vector<ProcessInterface*> live;
};

Interfaces& TheInterfaces() {
  // The registry is allocated once and never deleted, so it stays usable from interface
  // destructors that run during static destruction.
  static Interfaces* interfaces = new Interfaces;
  return *interfaces;
}

bool IsLive(ProcessInterface* iface) {
  Interfaces& all = TheInterfaces();
  std::lock_guard<std::mutex> lock(all.mutex);
  return std::find(all.live.begin(), all.live.end(), iface) != all.live.end();
}

template <class F> void Notify(F notify) {
  std::vector<ProcessInterface*> receivers;
  {
    Interfaces& all = TheInterfaces();
    std::lock_guard<std::mutex> lock(all.mutex);
    // The copy lets receivers create or destroy interfaces during delivery. Those take the same
    // non-recursive mutex, which is therefore not held while receivers are called.
    receivers = all.live;
  }
  // A receiver may close another interface: each is checked again before its call.
  for (ProcessInterface* iface : receivers)
    if (IsLive(iface) && iface->WantsImageNotifications()) notify(*iface);
}

} // namespace

// RequireModule runs in the base initializer, so a missing module throws before the interface is
// registered.
ProcessInterface::ProcessInterface() : Control(), MetaObject(RequireModule()) {
  Interfaces& all = TheInterfaces();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.live.push_back(this);
}

ProcessInterface::~ProcessInterface() {
  Interfaces& all = TheInterfaces();
  std::lock_guard<std::mutex> lock(all.mutex);
  // The remove and erase pair drops every occurrence of this pointer.
  all.live.erase(std::remove(all.live.begin(), all.live.end(), this), all.live.end());
}

// The base interface opens nothing and reports failure.
bool ProcessInterface::Launch(const MetaProcess&, const ProcessImplementation*, bool& dynamic, unsigned&) {
  dynamic = false;
  return false;
}

// The base accepts every instance.
bool ProcessInterface::ValidateProcess(const ProcessImplementation&, String&) const { return true; }

} // namespace pcl

namespace host {

void DeliverImageUpdated(const pcl::View& view) {
  pcl::Notify([&view](pcl::ProcessInterface& iface) { iface.ImageUpdated(view); });
}

void DeliverImageFocused(const pcl::View& view) {
  pcl::Notify([&view](pcl::ProcessInterface& iface) { iface.ImageFocused(view); });
}

} // namespace host
