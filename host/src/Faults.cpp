#include <host/Faults.h>
#include <pcl/Exception.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace host {

namespace {

struct Fault {
  std::string message;
  int skip = 0;
  int times = 1;
  bool standard = false;
};

std::mutex mutex;
std::map<std::string, Fault> faults;
std::map<std::string, int> counts;

} // namespace

void InjectFault(const std::string& call, const std::string& message, int skip, int times) {
  std::lock_guard<std::mutex> lock(mutex);
  faults[call] = Fault{message, skip, times, false};
}

void InjectStdFault(const std::string& call, const std::string& message, int skip, int times) {
  std::lock_guard<std::mutex> lock(mutex);
  faults[call] = Fault{message, skip, times, true};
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
  bool standard = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    ++counts[call];
    auto it = faults.find(call);
    if (it == faults.end()) return;
    Fault& f = it->second;
    if (f.skip > 0) {
      --f.skip;
      return;
    }
    message = f.message;
    standard = f.standard;
    if (f.times > 0 && --f.times == 0) faults.erase(it);
  }
  if (standard) throw std::runtime_error(message);
  throw pcl::Error(pcl::String::UTF8ToUTF16(message));
}

} // namespace host
