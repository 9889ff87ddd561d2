// Progress of a long operation on an image, reported to a callback
// (StandardStatus writes it to the console). Copies of a monitor start
// detached: an image copy does not report to the original's callback.
#pragma once
#include <pcl/String.h>

namespace pcl {

class StatusMonitor;

class StatusCallback {
public:
  virtual ~StatusCallback();
  // Each returns 0 to go on, non-zero to ask the operation to stop.
  virtual int Initialized(const StatusMonitor& monitor) const = 0;
  virtual int Updated(const StatusMonitor& monitor) const = 0;
  virtual int Completed(const StatusMonitor& monitor) const = 0;
  virtual void InfoUpdated(const StatusMonitor& monitor) const = 0;
};

class StatusMonitor {
public:
  StatusMonitor() = default;
  StatusMonitor(const StatusMonitor&) {}
  StatusMonitor& operator=(const StatusMonitor&) { return *this; }

  StatusCallback* Callback() const { return callback_; }
  void SetCallback(StatusCallback* callback) { callback_ = callback; }

  // Starts a new operation of `total` steps (0: unknown).
  void Initialize(const String& info, size_type total = 0);
  void SetInfo(const String& info);
  // Advances by `steps`; true when the callback asks to stop.
  bool Add(size_type steps = 1);
  void Complete();

  const String& Info() const { return info_; }
  size_type Total() const { return total_; }
  size_type Count() const { return count_; }
  bool IsInitialized() const { return initialized_; }
  bool IsCompleted() const { return completed_; }
  bool IsAborted() const { return aborted_; }

private:
  StatusCallback* callback_ = nullptr;
  String info_;
  size_type total_ = 0;
  size_type count_ = 0;
  bool initialized_ = false;
  bool completed_ = false;
  bool aborted_ = false;
};

// Writes an operation's start, its progress in whole tens of percent and its
// end to the console.
class StandardStatus : public StatusCallback {
public:
  int Initialized(const StatusMonitor& monitor) const override;
  int Updated(const StatusMonitor& monitor) const override;
  int Completed(const StatusMonitor& monitor) const override;
  void InfoUpdated(const StatusMonitor& monitor) const override;

private:
  mutable int lastTenth_ = -1;
};

} // namespace pcl
