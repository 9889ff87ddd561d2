#include "FITSObservationTimes.h"

#include <initializer_list>

namespace pcl::detail {

namespace {

const FITSHeaderKeyword* Find(const FITSKeywordArray& keywords, const char* name) {
  for (const FITSHeaderKeyword& k : keywords)
    if (k.name == name) return &k;
  return nullptr;
}

// "YYYY-MM-DD" alone.
bool IsDateOnly(const IsoString& text) {
  if (text.Length() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_type i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "DD/MM/YY", the date form of FITS headers before 2000 (years 1900-1999),
// as "19YY-MM-DD"; other text as it is.
IsoString ISODate(const IsoString& text) {
  if (text.Length() != 8 || text[2] != '/' || text[5] != '/') return text;
  for (size_type i : {0, 1, 3, 4, 6, 7})
    if (!IsDigit(text[i])) return text;
  return "19" + text.Substring(6, 2) + "-" + text.Substring(3, 2) + "-" + text.Substring(0, 2);
}

// A time of day as text, "HH:MM[:SS[.s]]", its hour of one or two digits
// ("9:55:10.57"); empty when the text is none.
IsoString ClockTime(const FITSHeaderKeyword& time) {
  IsoString clock = time.StripValueDelimiters().Trimmed();
  if (!time.IsString() || clock.Length() < 4) return IsoString();
  if (IsDigit(clock[0]) && clock[1] == ':') clock = "0" + clock;
  if (clock.Length() < 5 || !IsDigit(clock[0]) || !IsDigit(clock[1]) || clock[2] != ':') return IsoString();
  return clock;
}

bool KeywordTime(const FITSKeywordArray& keywords, const char* dateName, std::initializer_list<const char*> timeNames,
                 TimePoint& t) {
  const FITSHeaderKeyword* date = Find(keywords, dateName);
  if (date == nullptr) return false;
  IsoString value = ISODate(date->StripValueDelimiters().Trimmed());
  if (!IsDateOnly(value)) return TimePoint::TryFromISO8601(String(value), t);
  for (const char* name : timeNames)
    if (const FITSHeaderKeyword* time = Find(keywords, name)) {
      // Only a time of day as text combines with the date ("14:38:00.00").
      IsoString clock = ClockTime(*time);
      if (!clock.IsEmpty()) return TimePoint::TryFromISO8601(String(value + "T" + clock), t);
    }
  return false;
}

} // namespace

bool FITSObservationStart(const FITSKeywordArray& keywords, TimePoint& t) {
  return KeywordTime(keywords, "DATE-OBS", {"TIME-OBS", "UTC-OBS", "UT"}, t);
}

bool FITSObservationEnd(const FITSKeywordArray& keywords, TimePoint& t) {
  return KeywordTime(keywords, "DATE-END", {"TIME-END"}, t);
}

} // namespace pcl::detail
