// A timer on the host's GUI event loop: its handler runs on the GUI thread
// when the interval has elapsed on the host clock (virtual in tests).
#pragma once
#include <pcl/Control.h>

namespace pcl {

class Timer {
public:
  typedef void (Control::*timer_event_handler)(Timer& sender);

  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  double Interval() const { return interval_; }
  // Seconds; takes effect at the next Start or period.
  void SetInterval(double seconds);
  bool IsSingleShot() const { return singleShot_; }
  void SetSingleShot(bool singleShot = true);
  void SetPeriodic(bool periodic = true) { SetSingleShot(!periodic); }
  bool IsRunning() const { return running_; }
  // (Re)starts the interval from now.
  void Start();
  void Stop();

  void OnTimer(timer_event_handler handler, Control& receiver);

  // Event loop side: the interval has elapsed.
  void Fire();

private:
  double interval_ = 1.0;
  bool singleShot_ = false;
  bool running_ = false;
  uint64 armId_ = 0;
  timer_event_handler handler_ = nullptr;
  Control* receiver_ = nullptr;
};

} // namespace pcl
