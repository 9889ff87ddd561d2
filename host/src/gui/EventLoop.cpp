#include <host/EventLoop.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include <host/Clock.h>
#include <pcl/Exception.h>
#include <pcl/Thread.h>
#include <pcl/TimePoint.h>

namespace host {

namespace {

// Events ordered by due time on the host's monotonic clock, then by id
// (order of posting), so that events due together run in posting order.
using Key = std::pair<std::int64_t, std::uint64_t>;

struct Queue {
  std::mutex mutex;
  std::condition_variable posted;
  std::map<Key, std::function<void()>> events;
  std::unordered_map<std::uint64_t, std::int64_t> dueOf;
  std::uint64_t nextId = 1;
};

std::atomic<void (*)()> postedHook{nullptr};

Queue& TheQueue() {
  // Never destroyed: timers with static storage cancel their events at exit.
  static Queue* queue = new Queue;
  return *queue;
}

void RequireGuiThread(const char* function) {
  if (!pcl::Thread::IsRootThread())
    throw pcl::Error(pcl::String(function) + ": events run only on the GUI thread.");
}

// Removes and returns the first event due at or before `limit` whose id is
// below `idLimit`; false when there is none.
bool TakeDue(Queue& q, std::int64_t limit, std::uint64_t idLimit, Key& key, std::function<void()>& fn) {
  for (auto it = q.events.begin(); it != q.events.end() && it->first.first <= limit; ++it) {
    if (it->first.second >= idLimit) continue;
    key = it->first;
    fn = std::move(it->second);
    q.dueOf.erase(key.second);
    q.events.erase(it);
    return true;
  }
  return false;
}

int PumpVirtual(std::int64_t ms) {
  Queue& q = TheQueue();
  const std::int64_t end = pcl::MonotonicMilliseconds() + ms;
  int count = 0;
  for (;;) {
    Key key;
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      if (!TakeDue(q, end, UINT64_MAX, key, fn)) break;
    }
    std::int64_t now = pcl::MonotonicMilliseconds();
    if (key.first > now) AdvanceClock(key.first - now);
    fn();
    ++count;
  }
  std::int64_t now = pcl::MonotonicMilliseconds();
  if (now < end) AdvanceClock(end - now);
  return count;
}

int PumpReal(std::int64_t ms) {
  Queue& q = TheQueue();
  const std::int64_t end = pcl::MonotonicMilliseconds() + ms;
  int count = 0;
  std::unique_lock<std::mutex> lock(q.mutex);
  for (;;) {
    std::int64_t now = pcl::MonotonicMilliseconds();
    Key key;
    std::function<void()> fn;
    if (TakeDue(q, std::min(now, end), UINT64_MAX, key, fn)) {
      lock.unlock();
      fn();
      ++count;
      lock.lock();
      continue;
    }
    if (now >= end) break;
    std::int64_t wake = end;
    if (!q.events.empty()) wake = std::min(wake, q.events.begin()->first.first);
    // A post wakes the wait, so an event posted for sooner is not missed.
    q.posted.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(1, wake - now)));
  }
  return count;
}

} // namespace

std::uint64_t PostEvent(std::function<void()> fn, std::int64_t delayMs) {
  Queue& q = TheQueue();
  std::int64_t due = pcl::MonotonicMilliseconds() + std::max<std::int64_t>(0, delayMs);
  std::uint64_t id;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    id = q.nextId++;
    q.events.emplace(Key(due, id), std::move(fn));
    q.dueOf.emplace(id, due);
  }
  q.posted.notify_all();
  if (void (*hook)() = postedHook.load()) hook();
  return id;
}

void CancelEvent(std::uint64_t id) {
  Queue& q = TheQueue();
  std::function<void()> dropped;  // destroyed outside the lock
  std::lock_guard<std::mutex> lock(q.mutex);
  auto due = q.dueOf.find(id);
  if (due == q.dueOf.end()) return;
  auto it = q.events.find(Key(due->second, id));
  if (it != q.events.end()) {
    dropped = std::move(it->second);
    q.events.erase(it);
  }
  q.dueOf.erase(due);
}

int Pump(std::int64_t ms) {
  RequireGuiThread("Pump");
  ms = std::max<std::int64_t>(0, ms);
  return ClockIsVirtual() ? PumpVirtual(ms) : PumpReal(ms);
}

int ProcessEvents() {
  RequireGuiThread("ProcessEvents");
  Queue& q = TheQueue();
  std::uint64_t idLimit;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    idLimit = q.nextId;
  }
  // Only events queued before the call: an event that reposts itself at no
  // delay would otherwise never let the call return.
  int count = 0;
  for (;;) {
    Key key;
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      if (!TakeDue(q, pcl::MonotonicMilliseconds(), idLimit, key, fn)) break;
    }
    fn();
    ++count;
  }
  return count;
}

bool PumpUntil(const std::function<bool()>& done, std::int64_t maxMs, std::int64_t stepMs) {
  RequireGuiThread("PumpUntil");
  stepMs = std::max<std::int64_t>(1, stepMs);
  if (ClockIsVirtual()) {
    for (std::int64_t pumped = 0; !done() && pumped < maxMs;) {
      std::int64_t step = std::min(stepMs, maxMs - pumped);
      Pump(step);
      pumped += step;
      // Real time for worker threads, which the virtual clock does not wait for.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  const std::int64_t start = pcl::MonotonicMilliseconds();
  for (;;) {
    if (done()) return true;
    std::int64_t elapsed = pcl::MonotonicMilliseconds() - start;
    if (elapsed >= maxMs) return done();
    Pump(std::min(stepMs, maxMs - elapsed));
  }
}

std::int64_t NextEventDelay() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  if (q.events.empty()) return -1;
  return std::max<std::int64_t>(0, q.events.begin()->first.first - pcl::MonotonicMilliseconds());
}

void SetEventPostedHook(void (*hook)()) { postedHook.store(hook); }

void ClearEvents() {
  Queue& q = TheQueue();
  std::map<Key, std::function<void()>> dropped;
  std::lock_guard<std::mutex> lock(q.mutex);
  dropped.swap(q.events);
  q.dueOf.clear();
}

} // namespace host
