/*
 * Runs a pass's parts in parallel on threads that are started lazily and kept in one
 * function-local static pool. Run publishes a job under mutex_ and bumps a generation counter.
 * Each pool thread is tied to one part index: it wakes on that change, runs its part if the job
 * has that many parts, and counts pending_ down. The caller runs part 0 itself, waits for pending_
 * to reach zero, then rethrows any collected exception.
 */
#include "StatisticsWorkers.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace pcl::detail {

namespace {

class WorkerPool {
public:
  ~WorkerPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void Run(int parts, const std::function<void(int)>& part) {
    // turn_ serialises whole jobs, so job_, parts_ and pending_ describe one job at a time.
    std::lock_guard<std::mutex> turn(turn_);
    std::vector<std::exception_ptr> errors(static_cast<size_t>(parts));
    const std::function<void(int)> runPart = [&](int index) {
      try {
        part(index);
      } catch (...) {
        errors[size_t(index)] = std::current_exception();
      }
    };
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (int(threads_.size()) < parts - 1) {
        const int index = int(threads_.size()) + 1;
        // A new thread is given the generation from before the increment below, so it treats the
        // job being published as new and does not miss it.
        threads_.emplace_back([this, index, start = generation_] { Serve(index, start); });
      }
      job_ = &runPart;
      parts_ = parts;
      pending_ = parts - 1;
      ++generation_;
    }
    wake_.notify_all();
    runPart(0);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // runPart and errors live on this stack frame, so Run must not return until every counted
      // thread has finished its part.
      done_.wait(lock, [this] { return pending_ == 0; });
      job_ = nullptr;
    }
    for (const std::exception_ptr& e : errors)
      if (e) std::rethrow_exception(e);
  }

private:
  // Thread `index` runs part `index` of every job that has that many parts.
  // `seen`: the last job generation before the thread was started.
  void Serve(int index, unsigned long long seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      // Threads beyond this job's part count only record the generation and sleep again; pending_
      // never counted them.
      if (index >= parts_) continue;
      const std::function<void(int)>* job = job_;
      lock.unlock();
      (*job)(index);
      lock.lock();
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::mutex turn_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(int)>* job_ = nullptr;
  int parts_ = 0;
  int pending_ = 0;
  unsigned long long generation_ = 0;
  bool stopping_ = false;
};

} // namespace

void RunStatisticsParts(int parts, const std::function<void(int)>& part) {
  if (parts <= 1) {
    part(0);
    return;
  }
  static WorkerPool pool;
  pool.Run(parts, part);
}

} // namespace pcl::detail
