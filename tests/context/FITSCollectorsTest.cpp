/*
 * Tests the FITS keyword and integration-metadata collectors. They check how a stored header value
 * is unquoted and cleaned, which keywords become "fits." lines and in what order, and how
 * CollectIntegrationMetadata turns keywords, view properties and the file path into "integration."
 * lines and subframe/master-light flags. Windows come either from FITS fixtures opened through
 * host::OpenFITSWindow or from 2x2 constant images with keywords set directly. Each check writes
 * into a fresh ContextBuilder and compares Lines(b) with the exact expected sequence, so both
 * order and count matter.
 */
#include "context/ContextFITSCollectors.h"

#include <gtest/gtest.h>

#include "CollectorTestSupport.h"
#include "support/WorkspaceFixtures.h"

namespace {

using namespace pcl;
using qvltest::Lines;
using qvltest::OpenWindow;
using Strings = std::vector<std::string>;

using FITSCollectors = qvltest::WorkspaceTest;

// Surrounding whitespace, including tab, CR and LF, is trimmed first. Then one outer pair of
// single quotes is removed, then one inner pair of double quotes, and the inside is trimmed again:
// "'\" x \"'" gives "x". A value in double quotes keeps its inner single quotes. Doubled quotes
// inside the text stay doubled, and a lone quote is kept because it has no partner. Numbers pass
// through untouched.
TEST(FitsValueNormalisation, RemovesOnePairOfEachQuoteKind) {
  struct Case {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"'M 31    '", "M 31"},
      {"  '  M 31 '  ", "M 31"},
      {"'\"NGC 7000\"'", "NGC 7000"},
      {"'\" x \"'", "x"},
      {"\"only double\"", "only double"},
      {"\"'double outside'\"", "'double outside'"},
      {"'O''Brien'", "O''Brien"},
      {"''", ""},
      {"'        '", ""},
      {"'", "'"},
      {"300.", "300."},
      {"-1.50E+01", "-1.50E+01"},
      {"\t'a'\r\n", "a"},
      {"'caf\xE9'", "caf\xC3\xA9"},  // Latin-1 byte widened, shown here as UTF-8
  };
  // Streaming the stored text names the failing row, since the table runs in one test.
  for (const Case& c : cases) EXPECT_EQ(NormalizeFitsValue(c.stored).ToStdString(), c.shown) << c.stored;
}

// The lines follow the collector's allow-list order and are normalised as above; the exposure
// keeps its stored form "300.".
TEST_F(FITSCollectors, AllowListedKeywordsOfAFitsFileInListOrder) {
  ImageWindow w = host::OpenFITSWindow(qvltest::FitsFixture("M31_Light_0012.fits"));
  ContextBuilder b;
  CollectFITSKeywords(b, w);
  EXPECT_EQ(Lines(b), (Strings{"fits.OBJECT: M 31", "fits.FILTER: L / Lum", "fits.EXPTIME: 300.",
                               "fits.CCD-TEMP: -10.2", "fits.TELESCOP: RC 8\" f/8",
                               "fits.INSTRUME: ZWO ASI2600MM Pro", "fits.IMAGETYP: Light Frame", "fits.RA: 10.6847",
                               "fits.DEC: 41.269"}));
  // The derive rules read the first OBJECT, which is empty.
  EXPECT_EQ(ExtractFitsValueForDerivations(w.Keywords(), "OBJECT").ToStdString(), "");
  // The derivation reader returns normalised text, the same as the collected line.
  EXPECT_EQ(ExtractFitsValueForDerivations(w.Keywords(), "FILTER").ToStdString(), "L / Lum");
  // An empty string is the only "nothing usable" result the derivations get.
  EXPECT_EQ(ExtractFitsValueForDerivations(w.Keywords(), "FILTNAM").ToStdString(), "");
}

// Only exact upper-case names are matched: "object" and "OBJECT_2" are dropped, as are SECRET and
// HISTORY, which are not allowed. The CR LF inside OBJNAME turns into two blanks ("M  31"). OFFSET
// keeps its lone double quote. OFFSET is written before BAYERPAT although the header stores them
// the other way round, which shows the allow list decides the order.
TEST_F(FITSCollectors, OnlyExactNamesMatchAndLineBreaksBecomeBlanks) {
  ImageWindow w = OpenWindow(qvltest::ConstantImage(2, 2, 0), "K");
  w.SetKeywords({{"object", "'lower'"},
                 {"OBJECT_2", "'suffix'"},
                 {"OBJNAME", "'M\r\n31'"},
                 {"SECRET", "'/home/u/key.txt'"},
                 {"BAYERPAT", "'RGGB'"},
                 {"HISTORY", "", "not allowed"},
                 {"OFFSET", "'\"'"}});
  ContextBuilder b;
  CollectFITSKeywords(b, w);
  EXPECT_EQ(Lines(b), (Strings{"fits.OBJNAME: M  31", "fits.OFFSET: \"", "fits.BAYERPAT: RGGB"}));
  // A window without keywords and a null ImageWindow both add nothing and must not fail.
  ContextBuilder none;
  CollectFITSKeywords(none, OpenWindow(qvltest::ConstantImage(2, 2, 0), "NoKeys"));
  CollectFITSKeywords(none, ImageWindow());
  EXPECT_TRUE(none.lines.IsEmpty());
}

// The focal length is written with one decimal, the pixel size with two, and the exposure "300."
// as the whole number 300.
TEST_F(FITSCollectors, IntegrationLinesOfAFitsSubframe) {
  ImageWindow w = host::OpenFITSWindow(qvltest::FitsFixture("M31_Light_0012.fits"));
  ContextBuilder b;
  bool sub = false, master = false;
  // The flags are set alongside the lines. Here the Light image type plus the numbered file name
  // make it a subframe.
  CollectIntegrationMetadata(b, w, w.MainView(), &sub, &master);
  EXPECT_EQ(Lines(b), (Strings{"integration.telescope: RC 8\" f/8", "integration.focal_length_mm: 1624.0",
                               "integration.camera: ZWO ASI2600MM Pro", "integration.pixel_size_um: 3.76",
                               "integration.sensor_temp_c: -10.2", "integration.exposure_s: 300",
                               "integration.target: M 31", "integration.filter: L / Lum",
                               "integration.observer: O'Brien / home/obs", "integration.is_subframe: true"}));
  EXPECT_TRUE(sub);
  EXPECT_FALSE(master);
}

// Values are converted by the unit named in the keyword comment. 180.2 K minus 273.15 is shown as
// -92.9 °C. 70 minutes times 60 is 4200 s, and 60.0 minutes is 3600 s.
TEST_F(FITSCollectors, IntegrationValuesInTheUnitsTheirCommentsName) {
  struct Case {
    const char* file;
    Strings lines;
  } cases[] = {
      // CCD-TEMP 180.2 "(kelvin)", EXPOSURE 70 "in minutes".
      {"archive_units.fits", {"integration.sensor_temp_c: -92.9", "integration.exposure_s: 4200"}},
      // EXPOSURE 60.0 "Exposure time minutes".
      {"dss_plate.fits",
       {"integration.telescope: UK Schmidt - Doubl", "integration.exposure_s: 3600", "integration.target: M42"}},
  };
  for (const Case& c : cases) {
    ImageWindow w = host::OpenFITSWindow(qvltest::FitsFixture(c.file));
    ContextBuilder b;
    // Null flag pointers are accepted when the caller does not need the frame tests.
    CollectIntegrationMetadata(b, w, w.MainView(), nullptr, nullptr);
    EXPECT_EQ(Lines(b), c.lines) << c.file;
  }
}

// Property values are converted. A focal length of 0.53026 becomes 530.3 mm (times 1000, one
// decimal). An aperture of 0.1055 becomes 105.50 mm, and the gain is written with two decimals. An
// exposure of 0.4 s is written as whole seconds, "0".
TEST_F(FITSCollectors, IntegrationNumbersAndTextsFromProperties) {
  ImageWindow w = OpenWindow(qvltest::ConstantImage(2, 2, 0), "P");
  View v = w.MainView();
  v.SetPropertyValue("Instrument:Telescope:Name", String("   "));
  v.SetPropertyValue("Instrument:Telescope:FocalLength", 0.53026);
  v.SetPropertyValue("Instrument:Telescope:Aperture", 0.1055);
  v.SetPropertyValue("Instrument:Camera:Gain", 100.0);
  v.SetPropertyValue("Instrument:ExposureTime", 0.4);
  v.SetPropertyValue("Observation:Object:Name", String(""));
  ContextBuilder b;
  CollectIntegrationMetadata(b, w, v, nullptr, nullptr);
  // A blank text passes the emptiness test and is written trimmed; an empty one is not.
  EXPECT_EQ(Lines(b), (Strings{"integration.telescope: ", "integration.focal_length_mm: 530.3",
                               "integration.aperture_mm: 105.50", "integration.gain: 100.00",
                               "integration.exposure_s: 0"}));
  // A window with neither keywords nor properties, and a null View, both produce no lines.
  ContextBuilder none;
  CollectIntegrationMetadata(none, OpenWindow(qvltest::ConstantImage(2, 2, 0), "Empty"), View::ViewById(IsoString("Empty")),
                             nullptr, nullptr);
  CollectIntegrationMetadata(none, w, View(), nullptr, nullptr);
  EXPECT_TRUE(none.lines.IsEmpty());
}

// A subframe needs a light-type IMAGETYP and a numbered .fits/.FIT file name. The rows with
// nullptr show that five or two digits, .xisf, a letter among the digits, or a dot before "Light"
// all fail. A master light is chosen by a "master_" prefix with a light type, by the 'Master
// Light' type, or by a science frame named Integration. A flat, a missing IMAGETYP and an empty
// path give no flag.
TEST_F(FITSCollectors, FrameTestsFromImageTypeAndFileName) {
  struct Case {
    const char* imageType;  // stored value, nullptr for no IMAGETYP
    const char* path;
    const char* flagLine;   // nullptr for neither line
  } cases[] = {
      {"'Light Frame'", "/d/M31_Light_0012.fits", "integration.is_subframe: true"},
      {"'LIGHT'", "/d/m31_light_001.FIT", "integration.is_subframe: true"},
      {"'Science'", "/d/ngc_7000_9999.fits", "integration.is_subframe: true"},
      {"'Light Frame'", "/d/M31_Light_00012.fits", nullptr},
      {"'Light Frame'", "/d/M31_Light_12.fits", nullptr},
      {"'Light Frame'", "/d/M31_Light_0012.xisf", nullptr},
      {"'Light Frame'", "/d/M31_Light_001a.fits", nullptr},
      {"'Light Frame'", "/d/M31.Light_0012.fits", nullptr},
      {"'Light Frame'", "/d/master_M31_0012.fits", "integration.is_master_light: true"},
      {"'Master Light'", "/d/stack.xisf", "integration.is_master_light: true"},
      {"'Science'", "/d/Integration.xisf", "integration.is_master_light: true"},
      {"'FLAT'", "/d/master_flat.fits", nullptr},
      {nullptr, "/d/master_light_0001.fits", nullptr},
      {"'Master Light'", "", nullptr},
  };
  for (const Case& c : cases) {
    ImageWindow w = OpenWindow(qvltest::ConstantImage(2, 2, 0), "F", c.path);
    // EXPTIME gives every case the same first line, so only the flag line varies.
    FITSKeywordArray keys{{"EXPTIME", "60"}};
    if (c.imageType) keys.Add(FITSHeaderKeyword("IMAGETYP", c.imageType));
    w.SetKeywords(keys);
    ContextBuilder b;
    bool sub = false, master = false;
    CollectIntegrationMetadata(b, w, w.MainView(), &sub, &master);
    Strings expected{"integration.exposure_s: 60"};
    if (c.flagLine) expected.push_back(c.flagLine);
    EXPECT_EQ(Lines(b), expected) << c.path;
    // Each flag output must agree with the line: sub is true exactly when the subframe line is
    // expected, and master exactly when the master line is.
    EXPECT_EQ(sub, c.flagLine && std::string(c.flagLine).find("subframe") != std::string::npos) << c.path;
    EXPECT_EQ(master, c.flagLine && std::string(c.flagLine).find("master") != std::string::npos) << c.path;
    // Each case opens a window with id "F", so it is closed before the next case opens its own.
    host::CloseWindow(w);
  }
}

} // namespace
