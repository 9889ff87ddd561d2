/*
 * Fills an IntegrationMetadata from a view's properties and its FITS keywords. For each member the
 * named property is read first, then every keyword of each listed name in list order, and each
 * value found is passed to the member's Define. Numeric keyword values pass through a unit
 * function chosen per member, which can convert them by their comment or drop them by returning
 * NaN. In strict mode a numeric property or keyword that cannot be read as a finite number throws;
 * otherwise it is skipped.
 */
#include "KeywordUnits.h"

#include <pcl/Exception.h>
#include <pcl/IntegrationMetadata.h>

#include <host/Faults.h>

#include <cmath>

namespace pcl {

namespace {

// Returns the first property with that identifier, or null.
const Variant* FindProperty(const PropertyArray& properties, const char* id) {
  for (const Property& p : properties)
    if (p.Id() == id) return &p.Value();
  return nullptr;
}

// Converts a keyword value to the member's unit by what the keyword's
// comment names; NaN when the keyword, by its comment, states no such value.
using KeywordUnit = double (*)(const IsoString& name, double value, const IsoString& comment);

double AsStated(const IsoString&, double value, const IsoString&) { return value; }

double Seconds(const IsoString&, double value, const IsoString& comment) {
  return detail::DurationInSeconds(value, comment);
}

// A camera sensor is never above 100 C: a CCD temperature of 150 or more
// whose comment names no unit is in kelvin. TEMPERAT is the sensor's only
// when its comment does not speak of the air, dome or weather around it.
double SensorCelsius(const IsoString& name, double value, const IsoString& comment) {
  // A TEMPERAT whose comment speaks of the surroundings states no sensor temperature and is
  // dropped by returning NaN.
  if (name == "TEMPERAT" && detail::NamesSurroundings(comment)) return std::nan("");
  const detail::TemperatureUnit unit = detail::NamedTemperatureUnit(comment);
  // Examples: CCD-TEMP 253.15 with comment "sensor temp" becomes -20; TEMPERAT 280 with no unit
  // stays 280; any of the names with comment "[K]" is converted whatever its value.
  const bool kelvin = unit == detail::TemperatureUnit::Kelvin ||
                      (unit == detail::TemperatureUnit::None && name != "TEMPERAT" && value >= 150);
  return kelvin ? value - 273.15 : value;
}

void DefineNumber(ConsistentlyDefined<double>& member, const PropertyArray& properties, const char* propertyId,
                  double propertyScale, const FITSKeywordArray& keywords, std::initializer_list<const char*> names,
                  bool strict, KeywordUnit unit = AsStated) {
  if (const Variant* v = FindProperty(properties, propertyId)) {
    double d = 0;
    bool ok = false;
    try {
      // The property is scaled by propertyScale first, e.g. 1000 for focal length and aperture; a
      // non-finite product is treated like a failed conversion.
      d = v->ToDouble() * propertyScale;
      ok = std::isfinite(d);
    } catch (...) {
    }
    if (ok)
      member.Define(d);
    else if (strict)
      throw Error(String("Invalid numeric property: ") + propertyId);
  }
  for (const char* name : names)
    for (const FITSHeaderKeyword& k : keywords) {
      if (k.name != name) continue;
      double d = 0;
      // Value delimiters are stripped first so a quoted number still parses.
      if (String(k.StripValueDelimiters()).TryToDouble(d) && std::isfinite(d)) {
        d = unit(k.name, d, k.comment);
        // A NaN from the unit function means the keyword states no such value; it is skipped even
        // in strict mode.
        if (!std::isnan(d)) member.Define(d);
      } else if (strict)
        throw Error(String("Invalid numeric keyword value: ") + name);
    }
}

void DefineText(ConsistentlyDefined<String>& member, const PropertyArray& properties, const char* propertyId,
                const FITSKeywordArray& keywords, std::initializer_list<const char*> names) {
  if (const Variant* v = FindProperty(properties, propertyId)) {
    // A property that cannot become text is ignored, in strict mode as well.
    try {
      member.Define(v->ToString());
    } catch (...) {
    }
  }
  for (const char* name : names)
    for (const FITSHeaderKeyword& k : keywords)
      if (k.name == name) {
        // A blank FITS string states nothing; it neither defines nor contradicts.
        String value(k.StripValueDelimiters());
        if (!value.Trimmed().IsEmpty()) member.Define(value);
      }
}

} // namespace

IntegrationMetadata::IntegrationMetadata(const PropertyArray& p, const FITSKeywordArray& k, bool strict) {
  host::CheckFault("IntegrationMetadata::IntegrationMetadata");
  DefineText(telescopeName, p, "Instrument:Telescope:Name", k, {"TELESCOP"});
  DefineNumber(focalLength, p, "Instrument:Telescope:FocalLength", 1000, k, {"FOCALLEN"}, strict);
  DefineNumber(aperture, p, "Instrument:Telescope:Aperture", 1000, k, {"APTDIA"}, strict);
  DefineText(instrumentName, p, "Instrument:Camera:Name", k, {"INSTRUME"});
  // Names are tried in the listed order, so XPIXSZ keywords reach Define before PIXSIZE1 ones.
  DefineNumber(xPixSize, p, "Instrument:Sensor:XPixelSize", 1, k, {"XPIXSZ", "PIXSIZE1"}, strict);
  DefineNumber(yPixSize, p, "Instrument:Sensor:YPixelSize", 1, k, {"YPIXSZ", "PIXSIZE2"}, strict);
  DefineNumber(cameraGain, p, "Instrument:Camera:Gain", 1, k, {"GAIN", "EGAIN"}, strict);
  DefineNumber(sensorTemp, p, "Instrument:Sensor:Temperature", 1, k, {"CCD-TEMP", "CCD_TEMP", "TEMPERAT"},
               strict, SensorCelsius);
  DefineNumber(expTime, p, "Instrument:ExposureTime", 1, k, {"EXPTIME", "EXPOSURE"}, strict, Seconds);
  DefineText(objectName, p, "Observation:Object:Name", k, {"OBJECT", "OBJNAME"});
  DefineText(filterName, p, "Instrument:Filter:Name", k, {"FILTER", "FILTNAM"});
  DefineText(observer, p, "Observer:Name", k, {"OBSERVER"});
}

} // namespace pcl
