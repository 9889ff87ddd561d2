// FK4 B1950 to FK5 J2000 follows Standish (1982) and Aoki et al. (1983) as
// the Explanatory Supplement gives it for a position without proper motion
// in FK5: E-terms of aberration removed, the 6 x 3 matrix applied, and the
// fictitious FK4 proper motion carried from the observation epoch. FK5 at
// another equinox is precessed with the IAU 1976 angles (Lieske et al. 1977).
#include "EquatorialFrames.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace pcl::detail {

namespace {

using Vector = std::array<double, 3>;
using Matrix = std::array<Vector, 3>;

constexpr double kRadian = M_PI / 180;
// Arc seconds per radian times the years of a century: years divided by it
// turn the rates below (arc seconds per century) into radians.
constexpr double kPerCentury = 100 * 648000 / M_PI;

// E-terms of aberration (radians) and their rate (arc seconds per century).
constexpr Vector kETerms = {-1.62557e-6, -0.31919e-6, -0.13843e-6};
constexpr Vector kETermsRate = {1.245e-3, -1.580e-3, -0.659e-3};
// Position (rows 0-2) and fictitious proper motion (rows 3-5) from an FK4 position.
constexpr double kFK4ToFK5[6][3] = {
    {+0.9999256782, -0.0111820611, -0.0048579477}, {+0.0111820610, +0.9999374784, -0.0000271765},
    {+0.0048579479, -0.0000271474, +0.9999881997}, {-0.000551, -0.238565, +0.435739},
    {+0.238514, -0.002667, -0.008541},             {-0.435623, +0.012254, +0.002117}};

Vector ToVector(double ra, double dec) {
  double a = ra * kRadian, d = dec * kRadian;
  return {std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
}

void FromVector(const Vector& v, double& ra, double& dec) {
  ra = std::atan2(v[1], v[0]) / kRadian;
  if (ra < 0) ra += 360;
  dec = std::atan2(v[2], std::hypot(v[0], v[1])) / kRadian;
}

double Dot(const Vector& a, const Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vector Normalized(const Vector& v) {
  double n = std::sqrt(Dot(v, v));
  return {v[0] / n, v[1] / n, v[2] / n};
}

double JulianEpochOfBesselian(double besselian) {
  double mjd = 15019.81352 + (besselian - 1900) * 365.242198781;
  return 2000 + (mjd - 51544.5) / 365.25;
}

// Rotates FK5 positions from Julian equinox `from` to `to`.
Matrix Precession(double from, double to) {
  double t0 = (from - 2000) / 100, t = (to - from) / 100;
  double perArcsec = t * kRadian / 3600;
  double w = 2306.2181 + (1.39656 - 0.000139 * t0) * t0;
  double zeta = (w + ((0.30188 - 0.000344 * t0) + 0.017998 * t) * t) * perArcsec;
  double z = (w + ((1.09468 + 0.000066 * t0) + 0.018203 * t) * t) * perArcsec;
  double theta =
      ((2004.3109 + (-0.85330 - 0.000217 * t0) * t0) + ((-0.42665 - 0.000217 * t0) - 0.041833 * t) * t) * perArcsec;
  double cz = std::cos(zeta), sz = std::sin(zeta), cZ = std::cos(z), sZ = std::sin(z), ct = std::cos(theta),
         st = std::sin(theta);
  return Matrix{Vector{cz * ct * cZ - sz * sZ, -sz * ct * cZ - cz * sZ, -st * cZ},
                Vector{cz * ct * sZ + sz * cZ, -sz * ct * sZ + cz * cZ, -st * sZ}, Vector{cz * st, -sz * st, ct}};
}

Vector Apply(const Matrix& m, const Vector& v) { return {Dot(m[0], v), Dot(m[1], v), Dot(m[2], v)}; }

Vector ApplyTransposed(const Matrix& m, const Vector& v) {
  return {m[0][0] * v[0] + m[1][0] * v[1] + m[2][0] * v[2], m[0][1] * v[0] + m[1][1] * v[1] + m[2][1] * v[2],
          m[0][2] * v[0] + m[1][2] * v[1] + m[2][2] * v[2]};
}

Vector FK4ToFK5(const EquatorialFrame& frame, const Vector& r0) {
  Vector a{0, 0, 0};
  if (frame.system == EquatorialFrame::System::FK4)
    for (int i = 0; i < 3; ++i) a[i] = kETerms[i] + (frame.epoch - 1950) / kPerCentury * kETermsRate[i];
  double w = Dot(r0, a);
  Vector v1{r0[0] - a[0] + w * r0[0], r0[1] - a[1] + w * r0[1], r0[2] - a[2] + w * r0[2]};
  double years = (JulianEpochOfBesselian(frame.epoch) - 2000) / kPerCentury;
  Vector out{};
  for (int i = 0; i < 3; ++i) {
    double position = 0, motion = 0;
    for (int j = 0; j < 3; ++j) {
      position += kFK4ToFK5[i][j] * v1[j];
      motion += kFK4ToFK5[i + 3][j] * v1[j];
    }
    out[size_t(i)] = position + years * motion;
  }
  return Normalized(out);
}

} // namespace

bool ResolveEquatorialFrame(const char* radesys, double equinox, double observationJD, EquatorialFrame& frame) {
  std::string name(radesys ? radesys : "");
  while (!name.empty() && name.back() == ' ') name.pop_back();
  bool hasEquinox = std::isfinite(equinox);
  if (name.empty()) name = !hasEquinox ? "ICRS" : equinox < 1984 ? "FK4" : "FK5";
  frame = EquatorialFrame();
  if (std::isfinite(observationJD)) frame.epoch = 1900 + (observationJD - 2415020.31352) / 365.242198781;
  if (name == "ICRS") {
    frame.system = EquatorialFrame::System::ICRS;
    return true;
  }
  if (name == "FK5") {
    frame.system = EquatorialFrame::System::FK5;
    frame.equinox = hasEquinox ? equinox : 2000;
    return true;
  }
  if (name == "FK4" || name == "FK4-NO-E") {
    frame.system = name == "FK4" ? EquatorialFrame::System::FK4 : EquatorialFrame::System::FK4NoETerms;
    return !hasEquinox || equinox == 1950;
  }
  return false;
}

void FrameToICRS(const EquatorialFrame& frame, double& ra, double& dec) {
  switch (frame.system) {
  case EquatorialFrame::System::ICRS:
    return;
  case EquatorialFrame::System::FK5:
    if (frame.equinox != 2000) FromVector(Apply(Precession(frame.equinox, 2000), ToVector(ra, dec)), ra, dec);
    return;
  case EquatorialFrame::System::FK4:
  case EquatorialFrame::System::FK4NoETerms:
    FromVector(FK4ToFK5(frame, ToVector(ra, dec)), ra, dec);
    return;
  }
}

void ICRSToFrame(const EquatorialFrame& frame, double& ra, double& dec) {
  switch (frame.system) {
  case EquatorialFrame::System::ICRS:
    return;
  case EquatorialFrame::System::FK5:
    if (frame.equinox != 2000)
      FromVector(ApplyTransposed(Precession(frame.equinox, 2000), ToVector(ra, dec)), ra, dec);
    return;
  case EquatorialFrame::System::FK4:
  case EquatorialFrame::System::FK4NoETerms: {
    // The FK4 conversion is a rotation of under a degree plus terms of a
    // micro-radian, so correcting a guess by the residual converges about a
    // hundredfold per step.
    const Vector target = ToVector(ra, dec);
    Vector guess = target;
    for (int i = 0; i < 8; ++i) {
      Vector reached = FK4ToFK5(frame, guess);
      guess = Normalized({guess[0] + target[0] - reached[0], guess[1] + target[1] - reached[1],
                          guess[2] + target[2] - reached[2]});
    }
    FromVector(guess, ra, dec);
    return;
  }
  }
}

} // namespace pcl::detail
