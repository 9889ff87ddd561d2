/*
 * Reads units out of FITS keyword comments by splitting each comment into runs of letters and
 * comparing them with fixed lists of unit and place words, ignoring case except for the lone
 * capitals K and C. Scanning goes word by word, so the first matching word decides.
 */
#include "KeywordUnits.h"

#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

namespace pcl::detail {

namespace {

// The runs of letters of the comment, in order ("[degK]" -> "degK").
std::vector<std::string> Words(const IsoString& comment) {
  // Starts with one empty word so the first letter has somewhere to go; a trailing empty word is
  // removed at the end. E.g. "Exposure time (ms)" gives Exposure, time, ms.
  std::vector<std::string> words(1);
  for (char c : comment) {
    if (std::isalpha(static_cast<unsigned char>(c)))
      words.back() += c;
    else if (!words.back().empty())
      words.emplace_back();
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

bool IsAnyOf(const std::string& word, std::initializer_list<const char*> names) {
  std::string lower;
  // Names are compared with the lower-cased word, so the lists must hold lower case only.
  for (char c : word) lower += char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* name : names)
    if (lower == name) return true;
  return false;
}

} // namespace

TemperatureUnit NamedTemperatureUnit(const IsoString& comment) {
  for (const std::string& w : Words(comment)) {
    // A lone letter is a unit only in capitals: "k" or "c" may be anything.
    if (w == "K" || IsAnyOf(w, {"kelvin", "kelvins", "degk"})) return TemperatureUnit::Kelvin;
    if (w == "C" || IsAnyOf(w, {"celsius", "centigrade", "degc"})) return TemperatureUnit::Celsius;
  }
  return TemperatureUnit::None;
}

bool NamesSurroundings(const IsoString& comment) {
  for (const std::string& w : Words(comment))
    if (IsAnyOf(w, {"air", "weather", "dome", "ambient", "outside"})) return true;
  return false;
}

double DurationInSeconds(double value, const IsoString& comment) {
  for (const std::string& w : Words(comment)) {
    // Example: 2 with "Exposure in minutes" gives 120, and 1500 with "[ms]" gives 1.5.
    if (IsAnyOf(w, {"min", "mins", "minute", "minutes"})) return value * 60;
    if (IsAnyOf(w, {"ms", "msec", "millisecond", "milliseconds"})) return value / 1000;
    if (IsAnyOf(w, {"s", "sec", "secs", "second", "seconds"})) return value;
  }
  return value;
}

} // namespace pcl::detail
