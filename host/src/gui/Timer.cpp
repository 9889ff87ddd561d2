/*
 * A timer driven by the host event loop: Start posts one delayed Fire, and each repeating Fire
 * posts the next one before it calls the handler. armId_ names the pending event, so that Stop, a
 * restart or destruction can cancel it.
 */
#include <pcl/Timer.h>

#include <algorithm>
#include <cmath>

#include <host/EventLoop.h>

namespace pcl {

namespace {

std::int64_t IntervalMs(double seconds) { return std::max<std::int64_t>(0, std::llround(seconds * 1000.0)); }

} // namespace

Timer::Timer() = default;

Timer::~Timer() { Stop(); }

void Timer::SetInterval(double seconds) { interval_ = std::isnan(seconds) ? 0.0 : std::max(0.0, seconds); }

void Timer::SetSingleShot(bool singleShot) { singleShot_ = singleShot; }

void Timer::Start() {
  // A restart cancels the pending event first, so that one timer never has two Fires queued.
  if (running_) host::CancelEvent(armId_);
  running_ = true;
  armId_ = host::PostEvent([this] { Fire(); }, IntervalMs(interval_));
}

void Timer::Stop() {
  if (running_) host::CancelEvent(armId_);
  running_ = false;
  armId_ = 0;
}

void Timer::OnTimer(timer_event_handler handler, Control& receiver) {
  handler_ = handler;
  receiver_ = &receiver;
}

void Timer::Fire() {
  if (!running_) return;
  if (singleShot_) {
    running_ = false;
    armId_ = 0;
  } else {
    // At least 1 ms, so that a zero-interval timer lets the clock move on.
    armId_ = host::PostEvent([this] { Fire(); }, std::max<std::int64_t>(1, IntervalMs(interval_)));
  }
  if (handler_ != nullptr && receiver_ != nullptr) (receiver_->*handler_)(*this);
}

} // namespace pcl
