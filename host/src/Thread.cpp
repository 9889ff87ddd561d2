/*
 * Runs a pcl::Thread's Run() on a std::thread, with a mutex-guarded running flag and a condition
 * variable shared by the starter, the worker and waiters. Start launches the worker, which clears
 * the flag and notifies when Run returns; Wait joins, and the timed Wait first waits on the flag.
 * The root thread id is fixed on first use and can be reassigned by host::MakeCurrentThreadRoot.
 */
#include <host/Clock.h>
#include <host/Faults.h>
#include <pcl/Thread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pcl {

namespace {

std::thread::id& RootId() {
  // Initialized by the first call only; MakeCurrentThreadRoot writes through the returned
  // reference.
  static std::thread::id id = std::this_thread::get_id();
  return id;
}

// The library is loaded by the host program's main thread: that is the GUI thread.
[[maybe_unused]] const std::thread::id rootAtLoad = RootId();

} // namespace

struct Thread::Data {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable done;
  bool running = false;
};

Thread::Thread() : data_(new Data) {}

Thread::~Thread() {
  if (data_->thread.joinable()) data_->thread.join();
}

void Thread::Start() {
  host::CheckFault("Thread::Start");
  std::unique_lock<std::mutex> lock(data_->mutex);
  if (data_->running) return;
  // A finished worker is joined before reuse, with the lock released because the worker takes the
  // same mutex just before it exits; assigning over a joinable std::thread would terminate the
  // program.
  if (data_->thread.joinable()) {
    lock.unlock();
    data_->thread.join();
    lock.lock();
  }
  data_->running = true;
  data_->thread = std::thread([this] {
    // A Run() that throws would terminate the process; workers catch their own.
    try {
      Run();
    } catch (...) {
    }
    std::lock_guard<std::mutex> guard(data_->mutex);
    data_->running = false;
    data_->done.notify_all();
  });
}

bool Thread::Wait() {
  // Skips the join when called from the worker itself, where join would throw; it returns true in
  // every case.
  if (data_->thread.joinable() && data_->thread.get_id() != std::this_thread::get_id()) data_->thread.join();
  return true;
}

bool Thread::Wait(unsigned milliseconds) {
  std::unique_lock<std::mutex> lock(data_->mutex);
  if (!data_->done.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !data_->running; }))
    return false;
  lock.unlock();
  return Wait();
}

bool Thread::IsActive() const {
  std::lock_guard<std::mutex> lock(data_->mutex);
  return data_->running;
}

bool Thread::IsRootThread() { return std::this_thread::get_id() == RootId(); }

void Thread::Sleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

} // namespace pcl

namespace host {
void MakeCurrentThreadRoot() { pcl::RootId() = std::this_thread::get_id(); }
} // namespace host
