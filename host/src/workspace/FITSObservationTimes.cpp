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

bool KeywordTime(const FITSKeywordArray& keywords, const char* dateName, std::initializer_list<const char*> timeNames,
                 TimePoint& t) {
  const FITSHeaderKeyword* date = Find(keywords, dateName);
  if (date == nullptr) return false;
  IsoString value = date->StripValueDelimiters().Trimmed();
  if (!IsDateOnly(value)) return TimePoint::TryFromISO8601(String(value), t);
  for (const char* name : timeNames)
    if (const FITSHeaderKeyword* time = Find(keywords, name)) {
      // Only a time of day as text combines with the date ("14:38:00.00").
      IsoString clock = time->StripValueDelimiters().Trimmed();
      if (time->IsString() && clock.Length() >= 5 && clock[2] == ':')
        return TimePoint::TryFromISO8601(String(value + "T" + clock), t);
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
