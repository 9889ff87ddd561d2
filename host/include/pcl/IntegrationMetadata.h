// Acquisition summary of an image, built from its view properties and FITS
// keywords. Properties win over keywords; among keywords the first one of
// the first listed name wins. Units: millimetres for focal length and
// aperture, micrometres for pixel sizes, degrees Celsius, seconds.
//
// member          property                           keywords
// telescopeName   Instrument:Telescope:Name          TELESCOP
// focalLength     Instrument:Telescope:FocalLength   FOCALLEN          (property in metres)
// aperture        Instrument:Telescope:Aperture      APTDIA            (property in metres)
// instrumentName  Instrument:Camera:Name             INSTRUME
// xPixSize        Instrument:Sensor:XPixelSize       XPIXSZ, PIXSIZE1
// yPixSize        Instrument:Sensor:YPixelSize       YPIXSZ, PIXSIZE2
// cameraGain      Instrument:Camera:Gain             GAIN, EGAIN
// sensorTemp      Instrument:Sensor:Temperature      CCD-TEMP, CCD_TEMP, TEMPERAT
// expTime         Instrument:ExposureTime            EXPTIME, EXPOSURE
// objectName      Observation:Object:Name            OBJECT, OBJNAME
// filterName      Instrument:Filter:Name             FILTER, FILTNAM
// observer        Observer:Name                      OBSERVER
//
// Keyword values of the sensor temperature and the exposure time are in the
// unit their comment names, when it names one: kelvin ("K", "kelvin"),
// minutes ("min", "minutes") or milliseconds ("ms") are converted. A
// CCD-TEMP or CCD_TEMP of 150 or more whose comment names no unit is in
// kelvin (no camera sensor runs that hot), and a TEMPERAT whose comment
// speaks of the air, weather, dome, ambient or outside is no sensor
// temperature and defines nothing.
//
// A member is consistent when every source that defines it agrees. Keywords
// holding a blank string define nothing; a property may define an empty text.
#pragma once
#include <pcl/FITSHeaderKeyword.h>
#include <pcl/Property.h>

namespace pcl {

template <class T>
class ConsistentlyDefined {
public:
  ConsistentlyDefined() = default;
  bool IsDefined() const { return defined_; }
  bool IsConsistent() const { return consistent_; }
  bool IsConsistentlyDefined() const { return defined_ && consistent_; }
  const T& operator()() const { return value_; }
  // First definition sets the value; a later different one marks it inconsistent.
  void Define(const T& value) {
    if (!defined_) {
      value_ = value;
      defined_ = true;
    } else if (!(value_ == value)) {
      consistent_ = false;
    }
  }

private:
  T value_{};
  bool defined_ = false;
  bool consistent_ = true;
};

class IntegrationMetadata {
public:
  ConsistentlyDefined<String> telescopeName;
  ConsistentlyDefined<double> focalLength;
  ConsistentlyDefined<double> aperture;
  ConsistentlyDefined<String> instrumentName;
  ConsistentlyDefined<double> xPixSize;
  ConsistentlyDefined<double> yPixSize;
  ConsistentlyDefined<double> cameraGain;
  ConsistentlyDefined<double> sensorTemp;
  ConsistentlyDefined<double> expTime;
  ConsistentlyDefined<String> objectName;
  ConsistentlyDefined<String> filterName;
  ConsistentlyDefined<String> observer;

  IntegrationMetadata() = default;
  // With `strict`, a numeric keyword or property whose value is not a number
  // raises Error; otherwise it is ignored. Checks the fault
  // "IntegrationMetadata::IntegrationMetadata".
  IntegrationMetadata(const PropertyArray& properties, const FITSKeywordArray& keywords, bool strict);
};

} // namespace pcl
