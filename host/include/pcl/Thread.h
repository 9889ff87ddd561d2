// Host threads. A Thread subclass overrides Run(); Start() runs it on a new
// thread; Wait() joins it. The root thread is the host's GUI thread.
#pragma once
#include <atomic>
#include <memory>

#include <pcl/Defs.h>

namespace pcl {

class Thread {
public:
  Thread();
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  virtual void Run() {}
  // Starts Run() on a new thread; does nothing while the thread is active.
  void Start();
  // Blocks until Run() has returned (true), or until the timeout has elapsed (false).
  bool Wait();
  bool Wait(unsigned milliseconds);
  bool IsActive() const;

  // True on the host's GUI thread.
  static bool IsRootThread();
  static void Sleep(unsigned milliseconds);

private:
  struct Data;
  std::unique_ptr<Data> data_;
};

} // namespace pcl
