/*
 * Supplies wall-clock and monotonic time to pcl, either from std::chrono or from a virtual clock
 * held in three atomics that callers set and advance explicitly. TimePoint counts milliseconds
 * since the Unix epoch. Calendar fields and ISO 8601 text come from splitting that count into
 * whole days and a millisecond-of-day remainder, then converting the days with civil-date
 * arithmetic. TryFromISO8601 runs the conversion the other way and applies any UTC offset.
 */
#include <host/Clock.h>
#include <pcl/TimePoint.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace host {

namespace {
std::atomic<bool> virtualClock{false};
std::atomic<std::int64_t> virtualUnixMs{0};
std::atomic<std::int64_t> virtualMonotonicMs{0};
} // namespace

// The monotonic count restarts at zero, and the flag is stored last, after both values.
void SetVirtualClock(std::int64_t unixMilliseconds) {
  virtualUnixMs = unixMilliseconds;
  virtualMonotonicMs = 0;
  virtualClock = true;
}

// Moves both clocks by the same amount, whether or not the virtual clock is on.
void AdvanceClock(std::int64_t milliseconds) {
  virtualUnixMs += milliseconds;
  virtualMonotonicMs += milliseconds;
}

void UseRealClock() { virtualClock = false; }
bool ClockIsVirtual() { return virtualClock; }

} // namespace host

namespace pcl {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64 DaysFromCivil(int64 y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the previous year. For
  // 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 + 135080 -
  // 719468 = 0.
  y -= m <= 2;
  const int64 era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64(doe) - 719468;
}

void CivilFromDays(int64 z, int& y, int& m, int& d) {
  // Shifts day 0 to 0000-03-01; the era uses floor-style division so negative day counts fall into
  // the right 400-year cycle.
  z += 719468;
  const int64 era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(int64(yoe) + era * 400 + (m <= 2));
}

// Rounds toward negative infinity: FloorDiv(-1, 86400000) is -1, not 0, so ms_ = -1 leaves a
// remainder of 86399999, i.e. 1969-12-31 23:59:59.999.
int64 FloorDiv(int64 a, int64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

} // namespace

TimePoint TimePoint::Now() {
  if (host::ClockIsVirtual()) return FromUnixMilliseconds(host::virtualUnixMs);
  using namespace std::chrono;
  return FromUnixMilliseconds(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

int64 MonotonicMilliseconds() {
  if (host::ClockIsVirtual()) return host::virtualMonotonicMs;
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64 MonotonicNanoseconds() {
  if (host::ClockIsVirtual()) return host::virtualMonotonicMs * 1000000;
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void TimePoint::GetCalendarTime(int& year, int& month, int& day, int& hour, int& minute, double& seconds) const {
  int64 days = FloorDiv(ms_, 86400000);
  int64 rest = ms_ - days * 86400000;
  CivilFromDays(days, year, month, day);
  hour = int(rest / 3600000);
  minute = int((rest / 60000) % 60);
  seconds = double(rest % 60000) / 1000.0;
}

String TimePoint::ToISO8601(bool milliseconds) const {
  int64 days = FloorDiv(ms_, 86400000);
  int64 rest = ms_ - days * 86400000;
  int y, m, d;
  CivilFromDays(days, y, m, d);
  int hh = int(rest / 3600000), mm = int((rest / 60000) % 60), ss = int((rest / 1000) % 60), ms = int(rest % 1000);
  if (milliseconds) return String::Format("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, m, d, hh, mm, ss, ms);
  return String::Format("%04d-%02d-%02dT%02d:%02d:%02dZ", y, m, d, hh, mm, ss);
}

bool TimePoint::TryFromISO8601(const String& text, TimePoint& out) {
  std::string s = text.Trimmed().ToUTF8().Std();
  int y = 0, mo = 0, d = 0, hh = 0, mi = 0, n = 0;
  // The date must be exactly ten characters, so "2024-1-05" fails because n is not 10.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &n) != 3 || n != 10) return false;
  double sec = 0;
  size_t pos = 10;
  if (pos < s.size() && (s[pos] == 'T' || s[pos] == ' ')) {
    int k = 0;
    if (std::sscanf(s.c_str() + pos + 1, "%2d:%2d%n", &hh, &mi, &k) != 2 || k != 5) return false;
    pos += 1 + size_t(k);
    if (pos < s.size() && s[pos] == ':') {
      char* end = nullptr;
      sec = std::strtod(s.c_str() + pos + 1, &end);
      // strtod also reads "nan" and "inf"; neither is a time, and a NaN
      // would pass the range check below and make the result meaningless.
      if (end == s.c_str() + pos + 1 || !std::isfinite(sec)) return false;
      pos = size_t(end - s.c_str());
    }
  }
  int offsetMinutes = 0;
  // After the time, the text may end, be a single trailing 'Z', or be a six-character offset
  // ±HH:MM; anything else fails.
  if (pos < s.size()) {
    if (s[pos] == 'Z' && pos + 1 == s.size()) {
    } else if ((s[pos] == '+' || s[pos] == '-') && s.size() - pos == 6 && s[pos + 3] == ':') {
      int oh = 0, om = 0;
      if (std::sscanf(s.c_str() + pos + 1, "%2d:%2d", &oh, &om) != 2) return false;
      offsetMinutes = (s[pos] == '-' ? -1 : 1) * (oh * 60 + om);
    } else {
      return false;
    }
  }
  // Seconds below 61 leave room for a leap second; the day is checked only against 1..31.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || hh > 23 || mi > 59 || sec < 0 || sec >= 61) return false;
  // The offset is subtracted to reach UTC, so 10:00+02:00 becomes 08:00Z; seconds are rounded to
  // whole milliseconds.
  int64 ms = DaysFromCivil(y, unsigned(mo), unsigned(d)) * 86400000 + int64(hh) * 3600000 + int64(mi) * 60000 +
             int64(std::llround(sec * 1000)) - int64(offsetMinutes) * 60000;
  out = FromUnixMilliseconds(ms);
  return true;
}

} // namespace pcl
