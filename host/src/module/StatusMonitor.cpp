/*
 * StatusMonitor tracks a count toward a total and passes each change to an optional callback. A
 * nonzero return from the callback's Initialized or Updated marks the monitor aborted, which Add
 * reports to its caller. StandardStatus writes the progress to the console in steps of ten
 * percent.
 */
#include <pcl/Console.h>
#include <pcl/StatusMonitor.h>

namespace pcl {

StatusCallback::~StatusCallback() = default;

void StatusMonitor::Initialize(const String& info, size_type total) {
  info_ = info;
  total_ = total;
  count_ = 0;
  initialized_ = true;
  completed_ = aborted_ = false;
  if (callback_ != nullptr && callback_->Initialized(*this) != 0) aborted_ = true;
}

void StatusMonitor::SetInfo(const String& info) {
  info_ = info;
  if (callback_ != nullptr) callback_->InfoUpdated(*this);
}

bool StatusMonitor::Add(size_type steps) {
  count_ += steps;
  // A total of zero means unbounded, so the count is never clamped.
  if (total_ != 0 && count_ > total_) count_ = total_;
  if (callback_ != nullptr && callback_->Updated(*this) != 0) aborted_ = true;
  return aborted_;
}

void StatusMonitor::Complete() {
  if (total_ != 0) count_ = total_;
  completed_ = true;
  if (callback_ != nullptr) callback_->Completed(*this);
}

int StandardStatus::Initialized(const StatusMonitor& monitor) const {
  // The reset makes the first update after initialization print.
  lastTenth_ = -1;
  Console().WriteLn("<end><cbr>" + monitor.Info());
  return 0;
}

int StandardStatus::Updated(const StatusMonitor& monitor) const {
  if (monitor.Total() == 0) return 0;
  // Count 25 of total 100 gives tenth 2 and prints "20%". Tenth 10 is never printed, because
  // Completed prints "done" instead.
  int tenth = int(monitor.Count() * 10 / monitor.Total());
  if (tenth != lastTenth_ && tenth < 10) {
    lastTenth_ = tenth;
    Console().WriteLn(monitor.Info() + String::Format(": %d%%", tenth * 10));
  }
  return 0;
}

int StandardStatus::Completed(const StatusMonitor& monitor) const {
  Console().WriteLn(monitor.Info() + ": done");
  return 0;
}

void StandardStatus::InfoUpdated(const StatusMonitor& monitor) const { Console().WriteLn(monitor.Info()); }

} // namespace pcl
