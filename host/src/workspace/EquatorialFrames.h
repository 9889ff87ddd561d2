// Equatorial reference frames of FITS world coordinates (RADESYS, EQUINOX)
// and their conversion to ICRS / J2000, so that a solution written in the
// B1950 FK4 frame or at another FK5 equinox is reported in the frame every
// other solution uses. ICRS and FK5 J2000 are taken as the same frame (they
// differ by a few hundredths of an arc second).
#pragma once

namespace pcl::detail {

struct EquatorialFrame {
  enum class System { ICRS, FK5, FK4, FK4NoETerms };
  System system = System::ICRS;
  // Julian equinox (FK5); FK4 frames are only converted at equinox B1950.
  double equinox = 2000;
  // Besselian epoch of the observation (FK4: the positions' epoch).
  double epoch = 1950;
};

// The frame a header states: RADESYS as wcslib read it (blank when absent)
// and EQUINOX / EPOCH (not finite when absent), with the FITS defaults (no
// RADESYS: FK4 before equinox 1984, FK5 from it, ICRS without an equinox).
// `observationJD` is the Julian date of the observation, not finite when
// unknown (FK4 positions then refer to B1950). False for frames that are not
// converted: GAPPT, FK4 at an equinox other than B1950, unknown names.
bool ResolveEquatorialFrame(const char* radesys, double equinox, double observationJD, EquatorialFrame& frame);

// Right ascension and declination in degrees, converted in place.
void FrameToICRS(const EquatorialFrame& frame, double& ra, double& dec);
void ICRSToFrame(const EquatorialFrame& frame, double& ra, double& dec);

} // namespace pcl::detail
