/*
 * Lets tests make host calls fail on purpose, keyed by each call's name. InjectFault,
 * InjectStdFault and InjectFaultOfKind register one Fault for a name and replace any earlier one.
 * Host code calls CheckFault with that name at the start of an operation. CheckFault counts every
 * call, lets `skip` calls through, and then throws the registered kind. The entry is erased after
 * `times` throws; a times of zero or less leaves it in place until ClearFaults.
 */
#include <host/Faults.h>
#include <pcl/Exception.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace host {

namespace {

struct Fault {
  std::string message;
  // skip is the number of calls still to let through, and times is the number of throws left
  // before the entry is erased.
  int skip = 0;
  int times = 1;
  FaultKind kind = FaultKind::HostError;
};

// A host exception outside the Error branch of the family.
class InjectedException : public pcl::Exception {
public:
  explicit InjectedException(const pcl::String& message) : message_(message) {}
  pcl::String Message() const override { return message_; }

private:
  pcl::String message_;
};

// Thrown by FaultKind::Foreign: derives from nothing a caller could name.
struct ForeignFault {};

std::mutex mutex;
std::map<std::string, Fault> faults;
std::map<std::string, int> counts;

} // namespace

void InjectFault(const std::string& call, const std::string& message, int skip, int times) {
  std::lock_guard<std::mutex> lock(mutex);
  faults[call] = Fault{message, skip, times, FaultKind::HostError};
}

void InjectStdFault(const std::string& call, const std::string& message, int skip, int times) {
  std::lock_guard<std::mutex> lock(mutex);
  faults[call] = Fault{message, skip, times, FaultKind::Standard};
}

void InjectFaultOfKind(const std::string& call, FaultKind kind, const std::string& message, int skip, int times) {
  std::lock_guard<std::mutex> lock(mutex);
  faults[call] = Fault{message, skip, times, kind};
}

void ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex);
  faults.clear();
  counts.clear();
}

int FaultCallCount(const std::string& call) {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = counts.find(call);
  return it == counts.end() ? 0 : it->second;
}

void CheckFault(const char* call) {
  std::string message;
  FaultKind kind = FaultKind::HostError;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Every call is counted, even when no fault is registered for it, so FaultCallCount shows how
    // often a call was reached.
    ++counts[call];
    auto it = faults.find(call);
    if (it == faults.end()) return;
    Fault& f = it->second;
    if (f.skip > 0) {
      --f.skip;
      return;
    }
    // The message and kind are copied out because the entry may be erased just below.
    message = f.message;
    kind = f.kind;
    // Example with skip=1 and times=2: call 1 passes, calls 2 and 3 throw and the entry is erased,
    // and call 4 passes.
    if (f.times > 0 && --f.times == 0) faults.erase(it);
  }
  switch (kind) {
  case FaultKind::Standard:
    throw std::runtime_error(message);
  case FaultKind::HostException:
    throw InjectedException(pcl::String::UTF8ToUTF16(message));
  case FaultKind::Foreign:
    throw ForeignFault();
  case FaultKind::HostError:
    break;
  }
  // A HostError breaks out of the switch and reaches this throw of pcl::Error.
  throw pcl::Error(pcl::String::UTF8ToUTF16(message));
}

} // namespace host
