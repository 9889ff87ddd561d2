// Observation times and acquisition values as archives and older
// instruments write them: the time of day apart from the date, and values
// in the unit their keyword's comment names.
#include <gtest/gtest.h>

#include <pcl/AstrometricMetadata.h>
#include <pcl/IntegrationMetadata.h>

#include <string>
#include <vector>

#include "support/WorkspaceFixtures.h"

namespace {

using namespace pcl;
using qvltest::FitsFixture;

using FITSObservationMetadata = qvltest::WorkspaceTest;

std::string Iso(const Optional<TimePoint>& t) { return t.IsDefined() ? t().ToISO8601(true).ToStdString() : "none"; }

TEST_F(FITSObservationMetadata, StartTimesFromDateAndTimeKeywords) {
  struct Case {
    FITSKeywordArray keywords;
    const char* start;
    const char* end;
  } cases[] = {
      // A date alone is no instant.
      {{{"DATE-OBS", "'2005-07-31'"}}, "none", "none"},
      {{{"DATE-OBS", "'2005-07-31'"}, {"TIME-OBS", "'05:12:33.5'"}}, "2005-07-31T05:12:33.500Z", "none"},
      {{{"DATE-OBS", "'2005-07-31'"}, {"UTC-OBS", "'23:59:59'"}}, "2005-07-31T23:59:59.000Z", "none"},
      {{{"DATE-OBS", "'1978-01-12'"}, {"UT", "'14:38:00.00'"}}, "1978-01-12T14:38:00.000Z", "none"},
      // TIME-OBS comes first; a time that is not text, or not a time, states nothing.
      {{{"DATE-OBS", "'2005-07-31'"}, {"UT", "'01:00:00'"}, {"TIME-OBS", "'02:00:00'"}}, "2005-07-31T02:00:00.000Z",
       "none"},
      {{{"DATE-OBS", "'2005-07-31'"}, {"TIME-OBS", "5.2"}}, "none", "none"},
      {{{"DATE-OBS", "'2005-07-31'"}, {"TIME-OBS", "'noon'"}}, "none", "none"},
      {{{"DATE-OBS", "'2005-07-31'"}, {"TIME-OBS", "'25:00:00'"}}, "none", "none"},
      // A full DATE-OBS wins over the time keywords.
      {{{"DATE-OBS", "'2005-07-31T10:00:00'"}, {"TIME-OBS", "'05:12:33'"}}, "2005-07-31T10:00:00.000Z", "none"},
      {{{"DATE-OBS", "'2005-07-31'"}, {"TIME-OBS", "'05:00:00'"}, {"DATE-END", "'2005-07-31'"},
        {"TIME-END", "'06:10:00'"}},
       "2005-07-31T05:00:00.000Z", "2005-07-31T06:10:00.000Z"},
      {{{"DATE-END", "'2005-08-01'"}}, "none", "none"},
      {{{"TIME-OBS", "'05:00:00'"}}, "none", "none"},
      // A one-digit hour, and the DD/MM/YY dates of headers before 2000 (DSS plates).
      {{{"DATE-OBS", "'2005-07-31'"}, {"UTC-OBS", "'9:55:10.57'"}}, "2005-07-31T09:55:10.570Z", "none"},
      {{{"DATE-OBS", "'11/03/76'"}, {"UT", "'09:55:10'"}}, "1976-03-11T09:55:10.000Z", "none"},
      {{{"DATE-OBS", "'11/03/76'"}, {"UTC-OBS", "'9:55:10.57'"}, {"DATE-END", "'12/03/76'"}, {"TIME-END", "'0:10:00'"}},
       "1976-03-11T09:55:10.570Z", "1976-03-12T00:10:00.000Z"},
      {{{"DATE-OBS", "'11/03/76'"}}, "none", "none"},
      {{{"DATE-OBS", "'11/3/76'"}, {"UT", "'09:55:10'"}}, "none", "none"},
      {{{"DATE-OBS", "'2005-07-31'"}, {"UTC-OBS", "'9:5'"}}, "none", "none"},
  };
  ImageWindow w = qvltest::OpenWindow(qvltest::ConstantImage(4, 4, 0.5f), "Times");
  for (const Case& c : cases) {
    w.SetKeywords(c.keywords);
    AstrometricMetadata a(w);
    EXPECT_EQ(Iso(a.ObservationStartTime()), c.start) << c.keywords[0].value.Std();
    EXPECT_EQ(Iso(a.ObservationEndTime()), c.end) << c.keywords[0].value.Std();
  }

  AstrometricMetadata archive(host::OpenFITSWindow(FitsFixture("archive_units.fits")));
  EXPECT_EQ(Iso(archive.ObservationStartTime()), "2005-07-31T05:12:33.500Z");
  EXPECT_EQ(Iso(archive.ObservationEndTime()), "2005-07-31T06:22:33.500Z");
  AstrometricMetadata dss(host::OpenFITSWindow(FitsFixture("dss_plate.fits")));
  EXPECT_EQ(Iso(dss.ObservationStartTime()), "1978-01-12T14:38:00.000Z");
}

TEST(FITSKeywordUnits, CommentsNameTheUnitOfTemperatureAndExposure) {
  struct Case {
    const char* name;
    const char* value;
    const char* comment;
    double expected;
  } cases[] = {
      {"CCD-TEMP", "180.2", "CCD temperature (kelvin)", 180.2 - 273.15},
      {"CCD-TEMP", "180.2", "[K] detector temperature", 180.2 - 273.15},
      {"TEMPERAT", "250", "deg K", 250 - 273.15},
      {"CCD-TEMP", "77", "degK", 77 - 273.15},
      {"CCD-TEMP", "-10.2", "CCD temperature at start of exposure in C", -10.2},
      {"CCD-TEMP", "-10.2", "[degC] sensor, not K", -10.2},
      {"CCD-TEMP", "-10.2", "", -10.2},
      {"CCD-TEMP", "-10.2", "keep cool", -10.2},
      // No sensor runs at 150 C or more: without a unit such a value is in kelvin.
      {"CCD-TEMP", "180.2", "CCD Cu block temperature", 180.2 - 273.15},
      {"CCD_TEMP", "173", "", 173 - 273.15},
      {"CCD_TEMP", "-25.0", "CCD temperature", -25.0},
      {"CCD-TEMP", "149.5", "", 149.5},
      {"CCD-TEMP", "180.2", "degrees C", 180.2},
      {"TEMPERAT", "-20.5", "CCD temperature", -20.5},
      {"EXPOSURE", "70", "exposure time in minutes", 4200},
      {"EXPOSURE", "60.0", "Exposure time minutes", 3600},
      {"EXPTIME", "1.5", "[min]", 90},
      {"EXPTIME", "250", "Exposure time (ms)", 0.25},
      {"EXPTIME", "250", "milliseconds", 0.25},
      {"EXPTIME", "300", "[s] exposure time, up to 5 min", 300},
      {"EXPTIME", "300", "Exposure duration", 300},
      {"EXPTIME", "300", "", 300},
  };
  for (const Case& c : cases) {
    IntegrationMetadata m(PropertyArray(), FITSKeywordArray{{c.name, c.value, c.comment}}, true);
    bool temperature = std::string(c.name) != "EXPTIME" && std::string(c.name) != "EXPOSURE";
    const ConsistentlyDefined<double>& member = temperature ? m.sensorTemp : m.expTime;
    ASSERT_TRUE(member.IsDefined()) << c.comment;
    EXPECT_NEAR(member(), c.expected, 1e-9) << c.name << " / " << c.comment;
  }
  // A TEMPERAT of the air, the dome or the weather is not the sensor's:
  // nothing rather than a wrong value.
  for (const char* comment : {"temp, air, weather tower deg C", "Dome temperature", "AMBIENT temp (C)",
                              "outside temperature"}) {
    IntegrationMetadata m(PropertyArray(), FITSKeywordArray{{"TEMPERAT", "5.8", comment}, {"DETTEM", "-110.3"}}, true);
    EXPECT_FALSE(m.sensorTemp.IsDefined()) << comment;
  }
  FITSKeywordArray towerCards{{"TEMPERAT", "5.8", "temp, air, weather tower deg C"}, {"CCD-TEMP", "-30"}};
  IntegrationMetadata tower(PropertyArray(), towerCards, true);
  EXPECT_TRUE(tower.sensorTemp.IsConsistentlyDefined());
  EXPECT_DOUBLE_EQ(tower.sensorTemp(), -30);
  // The same exposure in seconds and in minutes agrees.
  IntegrationMetadata both(PropertyArray(), FITSKeywordArray{{"EXPTIME", "4200"}, {"EXPOSURE", "70", "minutes"}}, true);
  EXPECT_TRUE(both.expTime.IsConsistentlyDefined());
  // Properties carry their own units: no comment applies.
  IntegrationMetadata property(PropertyArray{{"Instrument:Sensor:Temperature", Variant(180.2)}},
                               FITSKeywordArray{}, true);
  EXPECT_DOUBLE_EQ(property.sensorTemp(), 180.2);
}

TEST_F(FITSObservationMetadata, ArchiveFrameInKelvinAndMinutes) {
  ImageWindow w = host::OpenFITSWindow(FitsFixture("archive_units.fits"));
  IntegrationMetadata m(w.MainView().Properties(), w.Keywords(), true);
  EXPECT_NEAR(m.sensorTemp(), -92.95, 1e-9);
  EXPECT_DOUBLE_EQ(m.expTime(), 4200);
}

} // namespace
