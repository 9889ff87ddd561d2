// Astrometric solutions through wcslib: the window's FITS cards are rebuilt
// as an 80-column header and parsed with wcspih, so every WCS convention
// wcslib knows (CD, PC + CDELT, CROTA2, SIP, TPV, DSS plate solutions) is
// honoured. Positions are reported in ICRS / J2000 (see EquatorialFrames.h).
//
// Scale, rotation and mirroring come from the local derivative of the
// pixel-to-sky transformation at the image centre, never from the linear
// stage alone: wcslib keeps no matrix when PC is unity, and in a DSS plate
// solution the linear stage maps pixels to plate millimetres.
#include "EquatorialFrames.h"
#include "FITSObservationTimes.h"
#include "WorkspaceData.h"

#include <pcl/AstrometricMetadata.h>
#include <pcl/ImageWindow.h>

#include <host/Faults.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <wcs.h>
#include <wcshdr.h>
#include <wcsmath.h>

namespace pcl {

namespace {

std::string HeaderCard(const FITSHeaderKeyword& k) {
  std::string card = k.name.Std().substr(0, 8);
  card.resize(8, ' ');
  if (!k.value.IsEmpty()) {
    card += "= ";
    card += k.value.Std();
    if (!k.comment.IsEmpty()) card += " / " + k.comment.Std();
  } else {
    card += k.comment.Std();
  }
  card.resize(80, ' ');
  for (char& c : card)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = ' ';
  return card;
}

IsoString ProjectionName(const char* code, const char* wcslibName) {
  static const struct {
    const char* code;
    const char* name;
  } names[] = {{"TAN", "Gnomonic"},     {"STG", "Stereographic"},     {"CAR", "PlateCarree"}, {"MER", "Mercator"},
               {"AIT", "HammerAitoff"}, {"ZEA", "ZenithalEqualArea"}, {"SIN", "Orthographic"}};
  for (const auto& n : names)
    if (std::strncmp(code, n.code, 3) == 0) return n.name;
  IsoString s(wcslibName);
  if (!s.IsEmpty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 'a' + 'A');
  return s;
}

bool ParseTime(const Variant& v, TimePoint& t) {
  try {
    if (!v.IsValid()) return false;
    t = v.ToTimePoint();
    return true;
  } catch (...) {
    return false;
  }
}

class NamedProjection final : public ProjectionBase {
public:
  NamedProjection(IsoString name, IsoString code) : name_(std::move(name)), code_(std::move(code)) {}
  IsoString Name() const override { return name_; }
  IsoString Identifier() const override { return code_; }

private:
  IsoString name_, code_;
};

class Linear final : public WorldTransformation {
public:
  Linear(double a, double b, double c, double d) : m_{a, b, c, d} {}
  void LinearTransformation(double& m11, double& m12, double& m21, double& m22) const override {
    m11 = m_[0];
    m12 = m_[1];
    m21 = m_[2];
    m22 = m_[3];
  }

private:
  double m_[4];
};

} // namespace

struct AstrometricMetadata::Solution {
  wcsprm* all = nullptr;
  int count = 0;
  wcsprm* wcs = nullptr;
  detail::EquatorialFrame frame;
  std::unique_ptr<NamedProjection> projection;
  std::unique_ptr<Linear> linear;
  // Local derivative at the image centre in degrees per FITS pixel (x
  // right, y up): east (a, b) and north (c, d) offsets on the sky.
  double a = 0, b = 0, c = 0, d = 0;

  ~Solution() {
    if (all) wcsvfree(&count, &all);
  }

  // FITS pixel (1-based, y up) to ICRS right ascension and declination.
  bool PixelToSky(double px, double py, double& ra, double& dec) const {
    std::vector<double> pix(size_t(wcs->naxis), 1.0), img(size_t(wcs->naxis)), world(size_t(wcs->naxis));
    pix[0] = px;
    pix[1] = py;
    double phi = 0, theta = 0;
    int stat = 0;
    if (wcsp2s(wcs, 1, wcs->naxis, pix.data(), img.data(), &phi, &theta, world.data(), &stat) != 0) return false;
    ra = world[size_t(wcs->lng)];
    dec = world[size_t(wcs->lat)];
    if (!std::isfinite(ra) || !std::isfinite(dec)) return false;
    detail::FrameToICRS(frame, ra, dec);
    return true;
  }

  bool SkyToPixel(double ra, double dec, double& px, double& py) const {
    detail::ICRSToFrame(frame, ra, dec);
    std::vector<double> pix(size_t(wcs->naxis)), img(size_t(wcs->naxis)), world(size_t(wcs->naxis), 0.0);
    world[size_t(wcs->lng)] = ra;
    world[size_t(wcs->lat)] = dec;
    double phi = 0, theta = 0;
    int stat = 0;
    if (wcss2p(wcs, 1, wcs->naxis, world.data(), &phi, &theta, img.data(), pix.data(), &stat) != 0) return false;
    px = pix[0];
    py = pix[1];
    return std::isfinite(px) && std::isfinite(py);
  }

  // The derivative at (px, py) from central differences of sky offsets on
  // the plane tangent to the sky there, refined by Richardson extrapolation
  // over steps of h and h / 2. The step spans about 0.05 degrees of sky:
  // positions come back as right ascensions up to 360 degrees, whose
  // rounding would dominate offsets of a single fine pixel.
  bool Derivative(double px, double py) {
    double ra0 = 0, dec0 = 0;
    if (!PixelToSky(px, py, ra0, dec0)) return false;
    const double r = M_PI / 180, sd0 = std::sin(dec0 * r), cd0 = std::cos(dec0 * r);
    auto offset = [&](double x, double y, double& east, double& north) {
      double ra = 0, dec = 0;
      if (!PixelToSky(x, y, ra, dec)) return false;
      double sd = std::sin(dec * r), cd = std::cos(dec * r), da = (ra - ra0) * r;
      double cosDistance = sd0 * sd + cd0 * cd * std::cos(da);
      if (!(cosDistance > 0)) return false;
      east = cd * std::sin(da) / cosDistance / r;
      north = (cd0 * sd - sd0 * cd * std::cos(da)) / cosDistance / r;
      return true;
    };
    // m = {a, b, c, d} by central differences with step h.
    auto central = [&](double h, double* m) {
      double e[4], n[4];
      if (!offset(px + h, py, e[0], n[0]) || !offset(px - h, py, e[1], n[1]) || !offset(px, py + h, e[2], n[2]) ||
          !offset(px, py - h, e[3], n[3]))
        return false;
      m[0] = (e[0] - e[1]) / (2 * h);
      m[1] = (e[2] - e[3]) / (2 * h);
      m[2] = (n[0] - n[1]) / (2 * h);
      m[3] = (n[2] - n[3]) / (2 * h);
      return std::isfinite(m[0] * m[3] - m[1] * m[2]) && m[0] * m[3] - m[1] * m[2] != 0;
    };
    double unit[4], wide[4], half[4];
    if (!central(1, unit)) return false;
    double scale = std::sqrt(std::fabs(unit[0] * unit[3] - unit[1] * unit[2]));
    double h = std::max(1.0, 0.05 / scale);
    if (!central(h, wide) || !central(h / 2, half)) return false;
    a = (4 * half[0] - wide[0]) / 3;
    b = (4 * half[1] - wide[1]) / 3;
    c = (4 * half[2] - wide[2]) / 3;
    d = (4 * half[3] - wide[3]) / 3;
    double det = a * d - b * c;
    return std::isfinite(det) && det != 0;
  }
};

AstrometricMetadata::AstrometricMetadata(const ImageWindow& window) {
  host::CheckFault("AstrometricMetadata::AstrometricMetadata");
  if (window.IsNull() || !window.IsOpen()) return;
  const detail::WindowData& w = *window.Data();
  if (w.mainView && w.mainView->image) {
    width_ = w.mainView->image->Width();
    height_ = w.mainView->image->Height();
  }

  TimePoint t;
  if ((w.mainView && [&] {
        for (const Property& p : w.mainView->properties)
          if (p.Id() == "Observation:Time:Start") return ParseTime(p.Value(), t);
        return false;
      }()) ||
      detail::FITSObservationStart(w.keywords, t))
    start_ = t;
  if ((w.mainView && [&] {
        for (const Property& p : w.mainView->properties)
          if (p.Id() == "Observation:Time:End") return ParseTime(p.Value(), t);
        return false;
      }()) ||
      detail::FITSObservationEnd(w.keywords, t))
    end_ = t;

  if (w.keywords.IsEmpty() || width_ <= 0) return;
  // Images are two-dimensional with channels: a third axis (NAXIS3) would
  // make a CD matrix singular, so the celestial plane is described alone.
  std::string header = HeaderCard(FITSHeaderKeyword("WCSAXES", "2"));
  int cards = 1;
  for (const FITSHeaderKeyword& k : w.keywords)
    if (!k.name.StartsWith("NAXIS") && k.name != "WCSAXES") {
      header += HeaderCard(k);
      ++cards;
    }
  auto s = std::make_unique<Solution>();
  int rejected = 0;
  if (wcspih(header.data(), cards, WCSHDR_all, 0, &rejected, &s->count, &s->all) != 0 || s->count < 1) return;
  // The primary description (alternate ' ') comes first when present.
  s->wcs = &s->all[0];
  if (wcsset(s->wcs) != 0 || s->wcs->lng < 0 || s->wcs->lat < 0 || s->wcs->naxis < 2) return;
  // Only equatorial axes make an astrometric solution: galactic, ecliptic,
  // helioprojective or planetary longitudes and latitudes are other skies.
  if (std::strcmp(s->wcs->lngtyp, "RA") != 0 || std::strcmp(s->wcs->lattyp, "DEC") != 0) return;
  double equinox = undefined(s->wcs->equinox) ? NAN : s->wcs->equinox;
  double observationJD = start_.IsDefined() ? start_().JD() : NAN;
  if (!detail::ResolveEquatorialFrame(s->wcs->radesys, equinox, observationJD, s->frame)) return;
  if (!s->Derivative(width_ / 2.0 + 0.5, height_ / 2.0 + 0.5)) return;
  s->projection = std::make_unique<NamedProjection>(ProjectionName(s->wcs->cel.prj.code, s->wcs->cel.prj.name),
                                                    IsoString(s->wcs->cel.prj.code));
  // Image y runs down, FITS y up.
  s->linear = std::make_unique<Linear>(s->a, -s->b, s->c, -s->d);
  solution_ = std::move(s);
}

AstrometricMetadata::~AstrometricMetadata() = default;
AstrometricMetadata::AstrometricMetadata(AstrometricMetadata&&) noexcept = default;
AstrometricMetadata& AstrometricMetadata::operator=(AstrometricMetadata&&) noexcept = default;

const ProjectionBase* AstrometricMetadata::Projection() const {
  return solution_ ? solution_->projection.get() : nullptr;
}

const WorldTransformation* AstrometricMetadata::WorldTransform() const {
  return solution_ ? solution_->linear.get() : nullptr;
}

bool AstrometricMetadata::ImageToCelestial(DPoint& radec, const DPoint& image) const {
  if (!IsValid()) return false;
  return solution_->PixelToSky(image.x + 0.5, height_ - image.y + 0.5, radec.x, radec.y);
}

bool AstrometricMetadata::CelestialToImage(DPoint& image, const DPoint& radec) const {
  if (!IsValid()) return false;
  double px = 0, py = 0;
  if (!solution_->SkyToPixel(radec.x, radec.y, px, py)) return false;
  image.x = px - 0.5;
  image.y = height_ - py + 0.5;
  return true;
}

double AstrometricMetadata::Resolution() const {
  if (!IsValid()) return 0;
  return std::sqrt(std::fabs(solution_->a * solution_->d - solution_->b * solution_->c));
}

double AstrometricMetadata::Rotation(bool& flipped) const {
  flipped = false;
  if (!IsValid()) return 0;
  const Solution& s = *solution_;
  flipped = s.a * s.d - s.b * s.c > 0;
  // Adding 0.0 turns a negative zero into 0, so an unrotated solution never reads as -0.
  double r = std::atan2(-s.b, s.d) * 180 / M_PI + 0.0;
  return r <= -180 ? r + 360 : r;
}

} // namespace pcl
