/*
 * Installs a SIGINT handler for the watch's lifetime that only sets an atomic flag, and Check
 * turns that flag or a passed deadline into a stop reason that sticks once set. The deadline
 * applies only after StartClock; before it, only Ctrl-C stops a turn. TurnStopped maps the reason
 * to its message and exit status.
 */
#include "TurnWatch.h"

#include <atomic>
#include <cstdio>

namespace {

// Lock-free, so the handler may set it whichever thread the signal interrupts.
std::atomic<bool> interruptSeen{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void NoteInterrupt(int) { interruptSeen.store(true); }

std::string TimeoutMessage(double seconds) {
  char text[160];
  std::snprintf(text, sizeof text,
                "The provider did not finish within %g seconds (--timeout %g); the request was stopped.", seconds,
                seconds);
  return text;
}

} // namespace

TurnWatch::TurnWatch(double timeoutSeconds) : timeoutSeconds_(timeoutSeconds) {
  // A new watch starts clean, so a Ctrl-C noted under an earlier watch does not stop this one.
  interruptSeen.store(false);
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  // One Ctrl-C is noted; the handler then gives way to the default action.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  // The old disposition is kept in previous_ so that the destructor can put it back.
  sigaction(SIGINT, &action, &previous_);
}

TurnWatch::~TurnWatch() { sigaction(SIGINT, &previous_, nullptr); }

void TurnWatch::StartClock() {
  if (clockStarted_) return;
  clockStarted_ = true;
  // A timeout of zero or less gives a deadline of now, but Check ignores the deadline in that
  // case.
  deadline_ = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                     std::chrono::duration<double>(timeoutSeconds_ > 0 ? timeoutSeconds_ : 0));
}

TurnWatch::Stop TurnWatch::Check() {
  if (stop_ == Stop::None) {
    // The interrupt is tested first, so if both happened by the same check, Interrupted wins and
    // the exit status is 130.
    if (interruptSeen.load())
      stop_ = Stop::Interrupted;
    else if (timeoutSeconds_ > 0 && clockStarted_ && std::chrono::steady_clock::now() >= deadline_)
      stop_ = Stop::TimedOut;
  }
  return stop_;
}

TurnStopped::TurnStopped(TurnWatch::Stop stop, double timeoutSeconds)
    : std::runtime_error(stop == TurnWatch::Stop::Interrupted ? std::string("Canceled.")
                                                              : TimeoutMessage(timeoutSeconds)),
      interrupted(stop == TurnWatch::Stop::Interrupted), exitStatus(interrupted ? 130 : 1) {}
