// Astrometric solutions of the forms real headers use: CDELT without any
// rotation card, DSS plate solutions, non-equatorial skies and the older
// equatorial frames, which are reported in ICRS / J2000.
#include <gtest/gtest.h>

#include <pcl/AstrometricMetadata.h>

#include <cmath>
#include <map>
#include <string>

#include "support/WorkspaceFixtures.h"

namespace {

using namespace pcl;
using qvltest::FitsFixture;

using AstrometricSolutions = qvltest::WorkspaceTest;

constexpr double kArcsec = 1 / 3600.0;

// Angular distance in arc seconds (haversine: exact for tiny distances).
double Separation(double ra1, double dec1, double ra2, double dec2) {
  const double r = M_PI / 180;
  double sd = std::sin((dec1 - dec2) * r / 2), sa = std::sin((ra1 - ra2) * r / 2);
  double h = sd * sd + std::cos(dec1 * r) * std::cos(dec2 * r) * sa * sa;
  return 2 * std::asin(std::sqrt(h)) / r * 3600;
}

// Rotation in the CROTA2 sense read off the image direction of a point a
// little north of the centre, through the sky-to-image path.
double RotationFromNorth(const AstrometricMetadata& a) {
  DPoint centre(a.Width() / 2.0, a.Height() / 2.0), sky, north;
  EXPECT_TRUE(a.ImageToCelestial(sky, centre));
  EXPECT_TRUE(a.CelestialToImage(north, DPoint(sky.x, sky.y + 10 * a.Resolution())));
  return std::atan2(-(north.x - centre.x), -(north.y - centre.y)) * 180 / M_PI;
}

TEST_F(AstrometricSolutions, CdeltWithoutRotationCards) {
  // wcslib keeps no linear matrix for a unit PC: this header once crashed the reader.
  AstrometricMetadata a(host::OpenFITSWindow(FitsFixture("cdelt_tan.fits")));
  ASSERT_TRUE(a.IsValid());
  EXPECT_EQ(a.Projection()->Name(), "Gnomonic");
  EXPECT_NEAR(a.Resolution() * 3600, 2.0, 1e-6);
  bool flipped = true;
  EXPECT_NEAR(a.Rotation(flipped), 0, 1e-6);
  EXPECT_FALSE(flipped);
  DPoint sky;
  ASSERT_TRUE(a.ImageToCelestial(sky, DPoint(5, 4)));
  EXPECT_NEAR(sky.x, 201.365063, 1e-9);
  EXPECT_NEAR(sky.y, -43.019112, 1e-9);
  // One pixel left is 2 arc seconds east.
  DPoint left;
  ASSERT_TRUE(a.ImageToCelestial(left, DPoint(4, 4)));
  EXPECT_NEAR((left.x - sky.x) * std::cos(sky.y * M_PI / 180) * 3600, 2.0, 1e-6);
  double m11, m12, m21, m22;
  a.WorldTransform()->LinearTransformation(m11, m12, m21, m22);
  EXPECT_NEAR(m11 * 3600, -2.0, 1e-6);
  EXPECT_NEAR(m12 * 3600, 0.0, 1e-6);
  EXPECT_NEAR(m21 * 3600, 0.0, 1e-6);
  EXPECT_NEAR(m22 * 3600, -2.0, 1e-6);
}

// The DSS plate polynomial from the header's own cards: image point to sky.
struct DSSPlate {
  std::map<std::string, double> v;
  explicit DSSPlate(const FITSKeywordArray& keywords) {
    for (const FITSHeaderKeyword& k : keywords) {
      double d = 0;
      if (String(k.StripValueDelimiters()).TryToDouble(d)) v[k.name.Std()] = d;
    }
  }
  void Sky(double x, double y, double& ra, double& dec) const {
    const double r = M_PI / 180;
    auto X = [&](int i) { return v.at("AMDX" + std::to_string(i)); };
    auto Y = [&](int i) { return v.at("AMDY" + std::to_string(i)); };
    double ra0 = 15 * (v.at("PLTRAH") + v.at("PLTRAM") / 60 + v.at("PLTRAS") / 3600) * r;
    double dec0 = -(v.at("PLTDECD") + v.at("PLTDECM") / 60 + v.at("PLTDECS") / 3600) * r;  // PLTDECSN '-'
    // FITS pixel (1-based, y up) to plate millimetres from the plate centre.
    double xp = x + v.at("CNPIX1") - 0.5, yp = y + v.at("CNPIX2") - 0.5;
    double mx = (v.at("PPO3") - v.at("XPIXELSZ") * xp) / 1000, my = (v.at("YPIXELSZ") * yp - v.at("PPO6")) / 1000;
    double r2 = mx * mx + my * my;
    double xi = X(1) * mx + X(2) * my + X(3) + X(4) * mx * mx + X(5) * mx * my + X(6) * my * my + X(7) * r2 +
                X(8) * mx * mx * mx + X(9) * mx * mx * my + X(10) * mx * my * my + X(11) * my * my * my +
                X(12) * mx * r2 + X(13) * mx * r2 * r2;
    double eta = Y(1) * my + Y(2) * mx + Y(3) + Y(4) * my * my + Y(5) * mx * my + Y(6) * mx * mx + Y(7) * r2 +
                 Y(8) * my * my * my + Y(9) * my * my * mx + Y(10) * my * mx * mx + Y(11) * mx * mx * mx +
                 Y(12) * my * r2 + Y(13) * my * r2 * r2;
    xi *= r / 3600;
    eta *= r / 3600;
    ra = (ra0 + std::atan2(xi / std::cos(dec0), 1 - eta * std::tan(dec0))) / r;
    dec = std::atan(std::cos(ra * r - ra0) * (eta + std::tan(dec0)) / (1 - eta * std::tan(dec0))) / r;
  }
};

TEST_F(AstrometricSolutions, DSSPlateSolutionsUseTheWholePlatePolynomial) {
  ImageWindow w = host::OpenFITSWindow(FitsFixture("dss_plate.fits"));
  AstrometricMetadata a(w);
  ASSERT_TRUE(a.IsValid());
  DSSPlate plate(w.Keywords());
  // Image points (y down) against the plate polynomial at the FITS pixel.
  for (DPoint p : {DPoint(20, 15), DPoint(0.5, 29.5), DPoint(39.5, 0.5), DPoint(7.25, 22.75)}) {
    DPoint sky;
    ASSERT_TRUE(a.ImageToCelestial(sky, p));
    double ra = 0, dec = 0;
    plate.Sky(p.x + 0.5, a.Height() - p.y + 0.5, ra, dec);
    EXPECT_LT(Separation(sky.x, sky.y, ra, dec), 0.001) << p.x << "," << p.y;
    DPoint back;
    ASSERT_TRUE(a.CelestialToImage(back, sky));
    EXPECT_NEAR(back.x, p.x, 1e-4);
    EXPECT_NEAR(back.y, p.y, 1e-4);
  }
  // 25.28445 um pixels at about 67.2 arc seconds per millimetre, north up and
  // east left: the survey's 1.7 arc seconds per pixel, not the plate's linear stage.
  EXPECT_NEAR(a.Resolution() * 3600, 1.6995, 0.002);
  bool flipped = true;
  EXPECT_NEAR(a.Rotation(flipped), 0, 0.05);
  EXPECT_FALSE(flipped);
  EXPECT_NEAR(a.Rotation(flipped), RotationFromNorth(a), 0.01);
}

TEST_F(AstrometricSolutions, OnlyEquatorialAxesMakeASolution) {
  AstrometricMetadata solar(host::OpenFITSWindow(FitsFixture("solar_hpln.fits")));
  EXPECT_FALSE(solar.IsValid());
  EXPECT_EQ(solar.Projection(), nullptr);
  DPoint sky;
  EXPECT_FALSE(solar.ImageToCelestial(sky, DPoint(3, 3)));
  EXPECT_EQ(solar.Resolution(), 0);
  // Its observation time is still read.
  EXPECT_TRUE(solar.ObservationStartTime().IsDefined());

  struct Case {
    const char *ctype1, *ctype2;
    bool solved;
  } cases[] = {{"'GLON-TAN'", "'GLAT-TAN'", false}, {"'ELON-TAN'", "'ELAT-TAN'", false},
               {"'HPLN-TAN'", "'HPLT-TAN'", false}, {"'SLON-TAN'", "'SLAT-TAN'", false},
               {"'RA---TAN'", "'DEC--TAN'", true},  {"'DEC--TAN'", "'RA---TAN'", true}};
  ImageWindow w = qvltest::OpenWindow(qvltest::ConstantImage(20, 10, 0.5f), "Axes");
  for (const Case& c : cases) {
    FITSKeywordArray k = qvltest::TanKeywords(30, 20, 5, 0, 20, 10);
    k[0].value = c.ctype1;
    k[1].value = c.ctype2;
    w.SetKeywords(k);
    EXPECT_EQ(AstrometricMetadata(w).IsValid(), c.solved) << c.ctype1;
  }
}

TEST_F(AstrometricSolutions, B1950FK4HeadersAreReportedInJ2000) {
  // The galactic centre: 17h42m26.603s -28d55m00.445s (FK4 B1950) is
  // 17h45m37.224s -28d56m10.23s (FK5 J2000).
  AstrometricMetadata a(host::OpenFITSWindow(FitsFixture("fk4_b1950.fits")));
  ASSERT_TRUE(a.IsValid());
  DPoint sky;
  ASSERT_TRUE(a.ImageToCelestial(sky, DPoint(4, 4)));
  double ra = 15 * (17 + 45 / 60.0 + 37.224 / 3600), dec = -(28 + 56 / 60.0 + 10.23 / 3600);
  EXPECT_LT(Separation(sky.x, sky.y, ra, dec), 0.05) << sky.x << " " << sky.y;
  DPoint back;
  ASSERT_TRUE(a.CelestialToImage(back, sky));
  EXPECT_NEAR(back.x, 4, 1e-6);
  EXPECT_NEAR(back.y, 4, 1e-6);
  EXPECT_NEAR(a.Resolution() * 3600, 3.6, 1e-4);
  // North is J2000 north, a third of a degree from B1950 north here.
  bool flipped = true;
  double rotation = a.Rotation(flipped);
  EXPECT_FALSE(flipped);
  EXPECT_NEAR(rotation, RotationFromNorth(a), 0.001);
  EXPECT_GT(std::fabs(rotation), 0.2);
}

TEST_F(AstrometricSolutions, EquatorialFramesFromRadesysAndEquinox) {
  struct Case {
    const char* radesys;  // nullptr: no RADESYS card
    const char* equinox;  // nullptr: no EQUINOX card
    const char* dateObs;  // nullptr: no DATE-OBS card
    double ra, dec;       // CRVAL, at the image centre
    double icrsRa, icrsDec;
    double tolerance;  // arc seconds
  } cases[] = {
      // IAU 1976 precession (as SOFA's pmat76 gives it).
      {"'FK5'", "1975.0", nullptr, 150, 30, 150.36015014280, 29.87923501917, 0.001},
      // FK4 with and without E-terms, at B1950 and at the observation epoch.
      {"'FK4'", "1950.0", nullptr, 10, 40, 10.68281160170, 40.27382837573, 0.01},
      {"'FK4'", "1950.0", "'1990-01-01T00:00:00'", 10, 40, 10.68283100787, 40.27378070645, 0.01},
      {"'FK4-NO-E'", "1950.0", nullptr, 10, 40, 10.68280927705, 40.27388330889, 0.01},
      // No RADESYS: FK4 before equinox 1984, FK5 from it, ICRS without an equinox.
      {nullptr, "1950.0", nullptr, 10, 40, 10.68281160170, 40.27382837573, 0.01},
      {nullptr, "2000.0", nullptr, 10, 40, 10, 40, 1e-6},
      {nullptr, nullptr, nullptr, 10, 40, 10, 40, 1e-6},
      {"'ICRS'", nullptr, nullptr, 10, 40, 10, 40, 1e-6},
      {"'FK5'", nullptr, nullptr, 10, 40, 10, 40, 1e-6},
  };
  ImageWindow w = qvltest::OpenWindow(qvltest::ConstantImage(40, 20, 0.5f), "Frames");
  for (const Case& c : cases) {
    FITSKeywordArray k = qvltest::TanKeywords(c.ra, c.dec, 10, 0, 40, 20);
    if (c.radesys) k.Add(FITSHeaderKeyword("RADESYS", c.radesys));
    if (c.equinox) k.Add(FITSHeaderKeyword("EQUINOX", c.equinox));
    if (c.dateObs) k.Add(FITSHeaderKeyword("DATE-OBS", c.dateObs));
    w.SetKeywords(k);
    AstrometricMetadata a(w);
    std::string label = std::string(c.radesys ? c.radesys : "-") + " " + (c.equinox ? c.equinox : "-");
    ASSERT_TRUE(a.IsValid()) << label;
    DPoint sky;
    ASSERT_TRUE(a.ImageToCelestial(sky, DPoint(20, 10))) << label;
    EXPECT_LT(Separation(sky.x, sky.y, c.icrsRa, c.icrsDec), c.tolerance) << label << ": " << sky.x << " " << sky.y;
    DPoint back;
    ASSERT_TRUE(a.CelestialToImage(back, DPoint(c.icrsRa, c.icrsDec + 100 * kArcsec))) << label;
    ASSERT_TRUE(a.ImageToCelestial(sky, back)) << label;
    EXPECT_LT(Separation(sky.x, sky.y, c.icrsRa, c.icrsDec + 100 * kArcsec), 1e-6) << label;
  }

  // Frames that are not converted give no solution rather than positions in
  // another frame.
  for (const char* radesys : {"'GAPPT'", "'FK4'", "'GALACTIC'"}) {
    FITSKeywordArray k = qvltest::TanKeywords(10, 40, 10, 0, 40, 20);
    k.Add(FITSHeaderKeyword("RADESYS", radesys));
    k.Add(FITSHeaderKeyword("EQUINOX", "1900.0"));
    k.Add(FITSHeaderKeyword("DATE-OBS", "'1990-01-01T00:00:00'"));
    w.SetKeywords(k);
    EXPECT_FALSE(AstrometricMetadata(w).IsValid()) << radesys;
  }
}

TEST_F(AstrometricSolutions, ScaleAndRotationFromEveryLinearForm) {
  // The same field (3 arc seconds per pixel, rotated 25 degrees, mirrored
  // or not) written as CD, PC + CDELT and CROTA2 headers.
  auto num = [](double v) { return IsoString::Format("%.15g", v); };
  ImageWindow w = qvltest::OpenWindow(qvltest::ConstantImage(30, 20, 0.5f), "Forms");
  for (bool mirrored : {false, true}) {
    double s = 3 * kArcsec, t = 25 * M_PI / 180, c1 = mirrored ? s : -s;
    FITSKeywordArray base{{"CTYPE1", "'RA---TAN'"}, {"CTYPE2", "'DEC--TAN'"}, {"CRPIX1", "15.5"},
                          {"CRPIX2", "10.5"},       {"CRVAL1", "120.0"},      {"CRVAL2", "-60.0"}};
    FITSKeywordArray cd = base, pc = base, crota = base;
    cd.Add(FITSHeaderKeyword("CD1_1", num(c1 * std::cos(t))));
    cd.Add(FITSHeaderKeyword("CD1_2", num(-s * std::sin(t))));
    cd.Add(FITSHeaderKeyword("CD2_1", num(c1 * std::sin(t))));
    cd.Add(FITSHeaderKeyword("CD2_2", num(s * std::cos(t))));
    pc.Add(FITSHeaderKeyword("CDELT1", num(c1)));
    pc.Add(FITSHeaderKeyword("CDELT2", num(s)));
    pc.Add(FITSHeaderKeyword("PC1_1", num(std::cos(t))));
    pc.Add(FITSHeaderKeyword("PC1_2", num(-s / c1 * std::sin(t))));
    pc.Add(FITSHeaderKeyword("PC2_1", num(c1 / s * std::sin(t))));
    pc.Add(FITSHeaderKeyword("PC2_2", num(std::cos(t))));
    crota.Add(FITSHeaderKeyword("CDELT1", num(c1)));
    crota.Add(FITSHeaderKeyword("CDELT2", num(s)));
    crota.Add(FITSHeaderKeyword("CROTA2", "25.0"));
    for (const FITSKeywordArray* k : {&cd, &pc, &crota}) {
      w.SetKeywords(*k);
      AstrometricMetadata a(w);
      ASSERT_TRUE(a.IsValid());
      EXPECT_NEAR(a.Resolution() * 3600, 3, 1e-6);
      bool flipped = !mirrored;
      EXPECT_NEAR(a.Rotation(flipped), 25, 1e-4) << mirrored;
      EXPECT_EQ(flipped, mirrored);
    }
  }
}

} // namespace
