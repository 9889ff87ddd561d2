// The astrometric solution of an image window, read from its FITS WCS
// keywords (CTYPEi, CRVALi, CRPIXi, CDi_j or PCi_j with CDELTi or CROTA2,
// SIP and other distortions, DSS plate solutions) through wcslib, and its
// observation times (the properties "Observation:Time:Start" / "End", or
// DATE-OBS / DATE-END, with TIME-OBS, UTC-OBS, UT / TIME-END when the date
// keyword holds only a date).
//
// Only equatorial axes (RA / DEC) make a solution. Celestial positions are
// ICRS / J2000: a header in FK4 (B1950) or at another FK5 equinox is
// converted; a frame that is not converted (GAPPT, FK4 at another equinox)
// gives no solution.
//
// Image coordinates have their origin at the top-left corner with y down;
// the stand-in loads FITS rows bottom-up, so FITS pixel (px, py) is image
// point (px - 0.5, height - py + 0.5).
#pragma once
#include <memory>

#include <pcl/Optional.h>
#include <pcl/Rectangle.h>
#include <pcl/String.h>
#include <pcl/TimePoint.h>

namespace pcl {

class ImageWindow;

// The projection of a solution, named as the host names it ("Gnomonic").
class ProjectionBase {
public:
  virtual ~ProjectionBase() = default;
  virtual IsoString Name() const = 0;
  virtual IsoString Identifier() const = 0;  // the FITS code, "TAN"
};

// The pixel-to-sky transformation of a solution.
class WorldTransformation {
public:
  virtual ~WorldTransformation() = default;
  // Local derivative at the image centre in degrees per image pixel (y
  // down): east offset per x and y (m11, m12), north offset (m21, m22).
  virtual void LinearTransformation(double& m11, double& m12, double& m21, double& m22) const = 0;
};

class AstrometricMetadata {
public:
  AstrometricMetadata() = default;
  // Reads the window's solution; a window without one gives an invalid
  // object (still with its observation times). Checks the fault
  // "AstrometricMetadata::AstrometricMetadata".
  explicit AstrometricMetadata(const ImageWindow& window);
  ~AstrometricMetadata();
  AstrometricMetadata(AstrometricMetadata&&) noexcept;
  AstrometricMetadata& operator=(AstrometricMetadata&&) noexcept;

  bool IsValid() const { return Projection() != nullptr && WorldTransform() != nullptr; }
  // Null when there is no solution.
  const ProjectionBase* Projection() const;
  const WorldTransformation* WorldTransform() const;
  // Size of the image the solution was read with.
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Image point to right ascension (x) and declination (y) in degrees; false
  // without a solution or where the projection is undefined.
  bool ImageToCelestial(DPoint& radec, const DPoint& image) const;
  bool CelestialToImage(DPoint& image, const DPoint& radec) const;
  // Degrees per pixel at the image centre; 0 without a solution.
  double Resolution() const;
  // Rotation in degrees, (-180, 180], in the sense of FITS CROTA2 (0 for
  // north up, east left); `flipped` is set when the solution is mirrored
  // (east right of north with north up).
  double Rotation(bool& flipped) const;

  Optional<TimePoint> ObservationStartTime() const { return start_; }
  Optional<TimePoint> ObservationEndTime() const { return end_; }

private:
  struct Solution;
  std::unique_ptr<Solution> solution_;
  int width_ = 0;
  int height_ = 0;
  Optional<TimePoint> start_;
  Optional<TimePoint> end_;
};

} // namespace pcl
