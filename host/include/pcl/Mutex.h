// Host mutex and its scope guard.
#pragma once
#include <mutex>

namespace pcl {

class Mutex {
public:
  void Lock() { m_.lock(); }
  void Unlock() { m_.unlock(); }
  bool TryLock() { return m_.try_lock(); }

private:
  std::mutex m_;
};

class AutoLock {
public:
  // Locks here and unlocks in the destructor, so any exit from the scope releases the mutex,
  // including an exception.
  explicit AutoLock(Mutex& m) : m_(m) { m_.Lock(); }
  ~AutoLock() { m_.Unlock(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

private:
  Mutex& m_;
};

} // namespace pcl
