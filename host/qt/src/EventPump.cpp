#include "EventPump.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include <host/EventLoop.h>

namespace host::qt {

namespace {

// The pump that posts wake it; guarded because any thread may post while
// the pump is being destroyed.
std::mutex pumpMutex;
EventPump* thePump = nullptr;

} // namespace

EventPump::EventPump() {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Run(); });
  {
    std::lock_guard<std::mutex> lock(pumpMutex);
    thePump = this;
  }
  host::SetEventPostedHook(&EventPump::Posted);
  Schedule();
}

EventPump::~EventPump() {
  host::SetEventPostedHook(nullptr);
  std::lock_guard<std::mutex> lock(pumpMutex);
  thePump = nullptr;
}

void EventPump::Posted() {
  std::lock_guard<std::mutex> lock(pumpMutex);
  EventPump* pump = thePump;
  // One wake-up queued at a time, however many events are posted meanwhile.
  if (pump == nullptr || pump->wakePending_.exchange(true)) return;
  QMetaObject::invokeMethod(
      pump,
      [pump] {
        pump->wakePending_ = false;
        pump->Run();
      },
      Qt::QueuedConnection);
}

void EventPump::Run() {
  host::ProcessEvents();
  Schedule();
}

void EventPump::Schedule() {
  const std::int64_t delay = host::NextEventDelay();
  if (delay < 0)
    timer_.stop();
  else
    timer_.start(int(std::min<std::int64_t>(delay, INT_MAX)));
}

} // namespace host::qt
