// An instant in UTC, with millisecond resolution. Now() reads the host clock,
// which tests can replace with a virtual one.
#pragma once
#include <pcl/String.h>

namespace pcl {

class TimePoint {
public:
  TimePoint() = default;
  static TimePoint Now();
  static TimePoint FromUnixMilliseconds(int64 ms) { TimePoint t; t.ms_ = ms; return t; }
  // Parses "YYYY-MM-DD[THH:MM[:SS[.fff]]][Z|+HH:MM|-HH:MM]"; false when malformed.
  static bool TryFromISO8601(const String& text, TimePoint& out);

  int64 UnixMilliseconds() const { return ms_; }
  double UnixSeconds() const { return ms_ / 1000.0; }
  // Julian date (UTC).
  double JD() const { return ms_ / 86400000.0 + 2440587.5; }
  // "YYYY-MM-DDTHH:MM:SSZ", or with milliseconds ".fffZ".
  String ToISO8601(bool milliseconds = false) const;
  void GetCalendarTime(int& year, int& month, int& day, int& hour, int& minute, double& seconds) const;

  friend bool operator==(TimePoint a, TimePoint b) { return a.ms_ == b.ms_; }
  friend bool operator<(TimePoint a, TimePoint b) { return a.ms_ < b.ms_; }

private:
  int64 ms_ = 0;
};

// Monotonic milliseconds for measuring durations (also virtual in tests).
int64 MonotonicMilliseconds();
// The same clock in nanoseconds, for durations reported in whole milliseconds
// with the remainder dropped (a difference of two millisecond readings can be
// one millisecond too long).
int64 MonotonicNanoseconds();

} // namespace pcl
