// Ctrl-C and the --timeout limit while a command waits for a provider.
// While a watch exists, the first Ctrl-C (SIGINT) is only noted, so that the
// command can stop its worker the way the chat window's Cancel does and keep
// what arrived; a second Ctrl-C ends the program as usual. The timeout
// counts from StartClock(), called when the request leaves, so that the
// work before it (building the context) does not use up the provider's time.
#pragma once
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>

class TurnWatch {
public:
  enum class Stop { None, Interrupted, TimedOut };

  // `timeoutSeconds` <= 0: no limit.
  explicit TurnWatch(double timeoutSeconds);
  // Restores the previous SIGINT disposition.
  ~TurnWatch();
  TurnWatch(const TurnWatch&) = delete;
  TurnWatch& operator=(const TurnWatch&) = delete;

  // Starts the timeout clock; later calls leave it as it is.
  void StartClock();
  // Why the turn should stop now; once a reason is seen it stays.
  Stop Check();
  double TimeoutSeconds() const { return timeoutSeconds_; }

private:
  double timeoutSeconds_;
  bool clockStarted_ = false;
  std::chrono::steady_clock::time_point deadline_;
  Stop stop_ = Stop::None;
  struct sigaction previous_ {};
};

// Thrown by a command whose turn was stopped; main reports the message and
// ends with the status: 130 after Ctrl-C (the shell's status for SIGINT), 1
// after a timeout.
class TurnStopped : public std::runtime_error {
public:
  TurnStopped(TurnWatch::Stop stop, double timeoutSeconds);
  const bool interrupted;
  const int exitStatus;
};
