// Units that a FITS keyword's comment names. Many headers carry a number in
// a unit other than the usual one and say so only in the comment ("CCD
// temperature (kelvin)", "Exposure time minutes"); the first unit word of the
// comment decides, and a comment naming none leaves the value as it is.
#pragma once
#include <pcl/String.h>

namespace pcl::detail {

enum class TemperatureUnit { None, Kelvin, Celsius };

// The temperature unit the comment names first, if any: kelvin ("K",
// "kelvin", "degK") or Celsius ("C", "celsius", "degC").
TemperatureUnit NamedTemperatureUnit(const IsoString& comment);
// True when the comment speaks of the surroundings of the instrument (air,
// weather, dome, ambient, outside): a temperature there is not the sensor's.
bool NamesSurroundings(const IsoString& comment);
// Seconds from a duration whose comment may name minutes ("min", "minutes")
// or milliseconds ("ms", "milliseconds"); second words keep the value.
double DurationInSeconds(double value, const IsoString& comment);

} // namespace pcl::detail
