// FITS files into the workspace (cfitsio) and the metadata read from their
// headers: astrometric solutions (wcslib) and the acquisition summary.
#include <gtest/gtest.h>

#include <pcl/AstrometricMetadata.h>
#include <pcl/File.h>
#include <pcl/IntegrationMetadata.h>

#include <cmath>
#include <cstring>

#include "support/WorkspaceFixtures.h"

namespace {

using namespace pcl;
using qvltest::FitsFixture;
using qvltest::WorkspaceTest;

// Converts a pcl String to std::string so gtest can compare it and print it as plain text when an
// expectation fails.
std::string U8(const String& s) { return s.ToStdString(); }

using FITSWorkspace = WorkspaceTest;

TEST_F(FITSWorkspace, SampleTypesChannelsAndRowOrderFollowTheHeader) {
  // Expected shape of one fixture. bits and isFloat together name the sample type: 32 with isFloat
  // false is 32-bit integer storage, and 32 with true is float.
  struct Case {
    const char* file;
    int bits;
    bool isFloat;
    int width, height, channels;
    bool color;
  } cases[] = {
      {"M31_Light_0012.fits", 16, false, 24, 16, 3, true},
      {"flat_Ha.fits", 32, true, 8, 6, 1, false},
      {"mono8_mirrored.fits", 8, false, 4, 3, 1, false},
      {"signed32.fits", 32, false, 3, 2, 1, false},
  };
  // Each fixture is opened as its own window and left open, so the ViewById lookups after the loop
  // can find the views by file base name.
  for (const Case& c : cases) {
    ImageWindow w = host::OpenFITSWindow(FitsFixture(c.file));
    ImageVariant img = w.MainView().Image();
    EXPECT_EQ(img.BitsPerSample(), c.bits) << c.file;
    EXPECT_EQ(img.IsFloatSample(), c.isFloat) << c.file;
    EXPECT_EQ(img.Width(), c.width) << c.file;
    EXPECT_EQ(img.Height(), c.height) << c.file;
    EXPECT_EQ(img.NumberOfChannels(), c.channels) << c.file;
    EXPECT_EQ(img.IsColor(), c.color) << c.file;
    // The window keeps an absolute path, so the fixture path is normalized with File::FullPath
    // before the two are compared.
    EXPECT_EQ(U8(w.FilePath()), U8(File::FullPath(FitsFixture(c.file)))) << c.file;
  }
  // FITS row 1 is the bottom row of the image.
  const UInt16Image& rgb = *View::ViewById(IsoString("M31_Light_0012")).Image().ImageAs<UInt16PixelTraits>();
  // With a height of 16, image row y holds file row 15 - y. In channel 2 at x = 5, image row 0
  // therefore holds 2000 + 24 * 15 + 5 = 2365.
  EXPECT_EQ(rgb(0, 15, 0), 0);
  EXPECT_EQ(rgb(5, 0, 2), 2000 + 24 * 15 + 5);
  // Signed 32-bit data moved from -2^31..2^31-1 to 0..2^32-1.
  const UInt32Image& s32 = *View::ViewById(IsoString("signed32")).Image().ImageAs<UInt32PixelTraits>();
  // Each stored value is the file value plus 2^31 (2147483648). File value -100000 becomes
  // 2147383648, and -100000 + 350000 at (2, 0) becomes 2147733648.
  EXPECT_EQ(s32(0, 1), 2147483648u - 100000);
  EXPECT_EQ(s32(2, 0), 2147483648u - 100000 + 70000 * 5);
  const FImage& flat = *View::ViewById(IsoString("flat_Ha")).Image().ImageAs<FloatPixelTraits>();
  EXPECT_FLOAT_EQ(flat(7, 0), 47 / 47.0f);
}

TEST_F(FITSWorkspace, EveryCardIsKeptInOrderWithItsValueAsStored) {
  ImageWindow w = host::OpenFITSWindow(FitsFixture("M31_Light_0012.fits"), "M31");
  FITSKeywordArray k = w.Keywords();
  // ASSERT rather than EXPECT, so that k[0] and the lookups below never index past the end.
  ASSERT_GE(k.Length(), 12u);
  EXPECT_EQ(U8(String(k[0].name)), "SIMPLE");
  // Returns the nth (zero-based) card with that name, or nullptr if there are not that many. nth
  // is decremented only on a name match, so find("OBJECT", 1) skips the first OBJECT and returns
  // the second.
  auto find = [&](const char* name, int nth) -> const FITSHeaderKeyword* {
    for (const FITSHeaderKeyword& kw : k)
      if (kw.name == name && nth-- == 0) return &kw;
    return nullptr;
  };
  // Checked first so the dereferences below cannot hit null. Its presence shows that duplicate
  // cards are not merged.
  ASSERT_NE(find("OBJECT", 1), nullptr);
  // Values keep their FITS quoting and padding exactly as stored; nothing is trimmed or unquoted.
  EXPECT_EQ(U8(String(find("OBJECT", 0)->value)), "'        '");
  EXPECT_EQ(U8(String(find("OBJECT", 0)->comment)), "first OBJECT is empty");
  EXPECT_EQ(U8(String(find("OBJECT", 1)->value)), "'M 31    '");
  // Numeric values stay in their written form ("300.") and are not reparsed or reformatted.
  EXPECT_EQ(U8(String(find("EXPTIME", 0)->value)), "300.");
  EXPECT_EQ(U8(String(find("TELESCOP", 0)->value)), "'RC 8\" f/8'");
  // The doubled single quote is FITS's escaped quote, and it stays undecoded in the raw card
  // value.
  EXPECT_EQ(U8(String(find("OBSERVER", 0)->value)), "'O''Brien / home/obs'");
  EXPECT_EQ(U8(String(find("FILTER", 1)->value)), "'ignored duplicate'");
  ASSERT_NE(find("HISTORY", 1), nullptr);
  // A HISTORY card's text is reported in the comment field, not in the value.
  EXPECT_EQ(U8(String(find("HISTORY", 0)->comment)), "Calibrated with /home/someone/masters/dark.xisf");
  // DEC was written before RA and stays there.
  size_t dec = 0, ra = 0;
  // The last index of each name wins. Both indices start at 0, so if neither card were present the
  // 0 < 0 check would fail.
  for (size_t i = 0; i < k.Length(); ++i) {
    if (k[i].name == "DEC") dec = i;
    if (k[i].name == "RA") ra = i;
  }
  EXPECT_LT(dec, ra);
}

TEST_F(FITSWorkspace, WrittenFilesReadBackWithTheirCards) {
  qvltest::TempFolder temp;
  // Every sample gets a distinct value, x * 1000003 + y * 7919 + c. For example, (4, 3, 2) gives
  // 4000012 + 23757 + 2 = 4023771, which exercises the high bits of the 32-bit samples.
  auto img = qvltest::MakeImage<UInt32Image>(5, 4, 3, ColorSpace::RGB,
                                            [](int x, int y, int c) { return uint32(x * 1000003u + y * 7919u + c); });
  // The supplied BITPIX card must be dropped in favour of the one the writer derives from the
  // image. The two OBJECT cards must both survive, in order.
  FITSKeywordArray cards{{"OBJECT", "'A/B ''quoted'''"}, {"BITPIX", "99"}, {"OBJECT", "'second'"}, {"EXPTIME", "1.5"}};
  host::WriteFITSFile(temp.File("out.fits"), img, cards);
  FITSKeywordArray read;
  ImageVariant back = host::ReadFITSImage(temp.File("out.fits"), read);
  ASSERT_EQ(back.BitsPerSample(), 32);
  ASSERT_FALSE(back.IsFloatSample());
  const UInt32Image& a = *img.ImageAs<UInt32PixelTraits>();
  const UInt32Image& b = *back.ImageAs<UInt32PixelTraits>();
  // Compares every sample of all three channels. ASSERT stops at the first mismatch instead of
  // reporting sixty.
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(a(x, y, c), b(x, y, c));
  Array<std::string> objects;
  for (const FITSHeaderKeyword& k : read) {
    if (k.name == "OBJECT") objects.Add(k.value.Std());
    // The written file describes 32-bit samples, so the supplied value "99" must not appear on any
    // card read back.
    EXPECT_NE(U8(String(k.value)), "99");
  }
  // Both OBJECT cards come back in their original order, with the quoting and escaped quotes
  // intact.
  EXPECT_EQ(objects, (Array<std::string>{"'A/B ''quoted'''", "'second'"}));
}

TEST_F(FITSWorkspace, UnreadableFilesRaiseHostErrors) {
  qvltest::TempFolder temp;
  // A missing path raises a pcl Error; it does not return an empty window.
  EXPECT_THROW(host::OpenFITSWindow(temp.File("missing.fits")), Error);
  File::WriteFile(temp.File("junk.fits"), IsoString("not a FITS file"));
  EXPECT_THROW(host::OpenFITSWindow(temp.File("junk.fits")), Error);
  // A header that claims far more data than the file holds is refused before
  // anything is allocated for it.
  std::string header;
  // Builds a raw header by padding each card with spaces to 80 characters, the fixed FITS card
  // width.
  for (const char* card : {"SIMPLE  =                    T", "BITPIX  =                  -64", "NAXIS   =                    3",
                           "NAXIS1  =               900000", "NAXIS2  =               900000", "NAXIS3  =                   64",
                           "END"})
    header += std::string(card) + std::string(80 - std::strlen(card), ' ');
  // 2880 bytes is one FITS block. Two blocks hold the seven cards plus blank padding and no data
  // at all, far less than the NAXIS values claim.
  header.resize(2880 * 2, ' ');
  File::WriteFile(temp.File("huge.fits"), IsoString(header));
  // try/catch is used instead of EXPECT_THROW so that the error message itself can be checked.
  try {
    host::OpenFITSWindow(temp.File("huge.fits"));
    ADD_FAILURE() << "a header claiming 400 GB opened";
  } catch (const Error& e) {
    EXPECT_NE(U8(e.Message()).find("more data than the file holds"), std::string::npos) << U8(e.Message());
  }
  // cfitsio's extended file-name syntax is not interpreted.
  EXPECT_THROW(host::OpenFITSWindow(FitsFixture("flat_Ha.fits") + "[1:2,1:2]"), Error);
  // None of the failed opens above may leave a window behind in the workspace.
  EXPECT_TRUE(ImageWindow::Windows().IsEmpty());
}

TEST_F(FITSWorkspace, SolutionsComeFromTheWCSKeywords) {
  ImageWindow m31 = host::OpenFITSWindow(FitsFixture("M31_Light_0012.fits"));
  // The solution is built from the window's FITS keywords.
  AstrometricMetadata a(m31);
  ASSERT_TRUE(a.IsValid());
  EXPECT_EQ(U8(String(a.Projection()->Name())), "Gnomonic");
  DPoint rd;
  // (12, 8) is the center of the 24x16 fixture.
  ASSERT_TRUE(a.ImageToCelestial(rd, DPoint(12, 8)));
  EXPECT_NEAR(rd.x, 10.6847, 1e-9);
  EXPECT_NEAR(rd.y, 41.269, 1e-9);
  // One pixel up in the image is one arc second north.
  ASSERT_TRUE(a.ImageToCelestial(rd, DPoint(12, 7)));
  EXPECT_NEAR(rd.y, 41.269 + 1 / 3600.0, 1e-9);
  DPoint back;
  // Converting back must return the same pixel to within 1e-6.
  ASSERT_TRUE(a.CelestialToImage(back, rd));
  EXPECT_NEAR(back.x, 12, 1e-6);
  EXPECT_NEAR(back.y, 7, 1e-6);
  // Resolution is in degrees per pixel, so multiplying by 3600 gives arc seconds.
  EXPECT_NEAR(a.Resolution() * 3600, 1.0, 1e-9);
  // flipped starts true so the check below sees Rotation actually clear it.
  bool flipped = true;
  EXPECT_NEAR(a.Rotation(flipped), 0, 1e-9);
  EXPECT_FALSE(flipped);
  ASSERT_TRUE(a.ObservationStartTime().IsDefined());
  // With true, the ISO 8601 text includes the milliseconds.
  EXPECT_EQ(U8(a.ObservationStartTime()().ToISO8601(true)), "2024-03-05T21:14:07.250Z");
  EXPECT_EQ(U8(a.ObservationEndTime()().ToISO8601(true)), "2024-03-05T21:19:07.250Z");

  AstrometricMetadata mirrored(host::OpenFITSWindow(FitsFixture("mono8_mirrored.fits")));
  ASSERT_TRUE(mirrored.IsValid());
  // This fixture's solution is rotated 30 degrees and mirrored, and Rotation reports the mirroring
  // through flipped.
  EXPECT_NEAR(mirrored.Rotation(flipped), 30, 1e-9);
  EXPECT_TRUE(flipped);
  EXPECT_NEAR(mirrored.Resolution(), 0.001, 1e-12);

  // flat_Ha carries no WCS cards, so every query reports that there is no solution.
  AstrometricMetadata none(host::OpenFITSWindow(FitsFixture("flat_Ha.fits")));
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(none.Projection(), nullptr);
  EXPECT_FALSE(none.ImageToCelestial(rd, DPoint(1, 1)));
  // DATE-OBS holds only a date ("2023-11-02"), which is no start time.
  EXPECT_FALSE(none.ObservationStartTime().IsDefined());
  EXPECT_FALSE(none.ObservationEndTime().IsDefined());
}

TEST_F(FITSWorkspace, SolutionsFollowRotationAndPropertiesOverrideTimes) {
  ImageWindow w = qvltest::OpenWindow(qvltest::ConstantImage(200, 100, 0.1f), "Rot");
  // The assertions below read these values back: a rotation of -120, 2.5 arc seconds per pixel,
  // and 83.8 at pixel (100, 50), the center of the 200x100 image.
  w.SetKeywords(qvltest::TanKeywords(83.8, -5.4, 2.5, -120, 200, 100));
  // The start time is set as a TimePoint and the end time as ISO 8601 text. Both are honored over
  // any keyword time.
  w.MainView().SetPropertyValue("Observation:Time:Start", TimePoint::FromUnixMilliseconds(1700000000123));
  w.MainView().SetPropertyValue("Observation:Time:End", String("2023-11-14T22:18:00Z"));
  AstrometricMetadata a(w);
  ASSERT_TRUE(a.IsValid());
  bool flipped = true;
  EXPECT_NEAR(a.Rotation(flipped), -120, 1e-9);
  EXPECT_FALSE(flipped);
  EXPECT_NEAR(a.Resolution() * 3600, 2.5, 1e-9);
  DPoint rd;
  ASSERT_TRUE(a.ImageToCelestial(rd, DPoint(100, 50)));
  EXPECT_NEAR(rd.x, 83.8, 1e-9);
  EXPECT_EQ(a.ObservationStartTime()().UnixMilliseconds(), 1700000000123);
  EXPECT_EQ(U8(a.ObservationEndTime()().ToISO8601()), "2023-11-14T22:18:00Z");

  // A celestial CTYPE pair without a valid linear part is no solution.
  FITSKeywordArray broken = qvltest::TanKeywords(10, 10, 1, 0, 200, 100);
  // Zeroing every CD card makes the linear matrix singular. The celestial CTYPE cards remain, but
  // no solution can be built.
  for (FITSHeaderKeyword& k : broken)
    if (k.name.StartsWith("CD")) k.value = "0.0";
  w.SetKeywords(broken);
  EXPECT_FALSE(AstrometricMetadata(w).IsValid());
}

TEST(IntegrationMetadataMapping, PropertiesWinAndKeywordsFillTheRest) {
  // The property FocalLength, 0.53026, equals the FOCALLEN keyword divided by 1000. The empty
  // camera name and the non-numeric gain exercise how blank and unparseable properties are
  // handled.
  PropertyArray props{{"Instrument:Telescope:FocalLength", Variant(0.53026)},
                      {"Observation:Object:Name", Variant(String("M 42"))},
                      {"Instrument:Camera:Gain", Variant(String("not a number"))},
                      {"Instrument:Camera:Name", Variant(String(""))}};
  // Keywords fill what the properties leave undefined. Unparseable, blank, NaN and infinite values
  // must not define anything.
  FITSKeywordArray keys{{"FOCALLEN", "530.26"},   {"OBJECT", "'M 42'"},      {"TELESCOP", "'FSQ-106'"},
                        {"EXPTIME", "'abc'"},    {"EXPOSURE", "0.4"},       {"XPIXSZ", "3.76"},
                        {"CCD-TEMP", "-10.0"},   {"TEMPERAT", "-9.5"},      {"FILTER", "'Ha  '"},
                        {"OBSERVER", "'O''Neil'"}, {"INSTRUME", "''"},     {"APTDIA", "NaN"},
                        {"GAIN", "inf"}};
  // With false, the conflicts and bad values are tolerated. The same inputs with true make the
  // constructor throw, as the last assertion shows.
  IntegrationMetadata m(props, keys, false);
  EXPECT_NEAR(m.focalLength(), 530.26, 1e-9);
  // The property value times 1000 equals the keyword, so the two sources agree.
  EXPECT_TRUE(m.focalLength.IsConsistent());
  EXPECT_EQ(U8(m.objectName()), "M 42");
  EXPECT_EQ(U8(m.telescopeName()), "FSQ-106");
  // EXPTIME 'abc' cannot be parsed, so the value comes from EXPOSURE.
  EXPECT_DOUBLE_EQ(m.expTime(), 0.4);
  EXPECT_DOUBLE_EQ(m.xPixSize(), 3.76);
  // CCD-TEMP gives the value. TEMPERAT's differing -9.5 marks the item as inconsistent.
  EXPECT_DOUBLE_EQ(m.sensorTemp(), -10.0);
  EXPECT_FALSE(m.sensorTemp.IsConsistent());
  // Trailing blanks inside the quoted FITS string are trimmed.
  EXPECT_EQ(U8(m.filterName()), "Ha");
  // Unlike the raw keyword values, the doubled quote is decoded to a single one here.
  EXPECT_EQ(U8(m.observer()), "O'Neil");
  // An empty property defines an empty text; the blank keyword does not contradict it.
  EXPECT_TRUE(m.instrumentName.IsConsistentlyDefined());
  EXPECT_TRUE(m.instrumentName().IsEmpty());
  // The non-numeric gain property and the infinite GAIN keyword are both rejected, so gain stays
  // undefined.
  EXPECT_FALSE(m.cameraGain.IsDefined());
  // APTDIA NaN defines no aperture.
  EXPECT_FALSE(m.aperture.IsDefined());
  EXPECT_THROW(IntegrationMetadata(props, keys, true), Error);
}

} // namespace
