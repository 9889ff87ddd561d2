// Astrometric solutions through wcslib: the window's FITS cards are rebuilt
// as an 80-column header and parsed with wcspih, so every WCS convention
// wcslib knows (CD, PC + CDELT, CROTA2, SIP) is honoured.
#include "WorkspaceData.h"

#include <pcl/AstrometricMetadata.h>
#include <pcl/ImageWindow.h>

#include <host/Faults.h>

#include <cmath>
#include <cstring>
#include <string>

#include <wcs.h>
#include <wcshdr.h>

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

bool KeywordTime(const FITSKeywordArray& keywords, const char* name, TimePoint& t) {
  for (const FITSHeaderKeyword& k : keywords)
    if (k.name == name) return TimePoint::TryFromISO8601(String(k.StripValueDelimiters()), t);
  return false;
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
  std::unique_ptr<NamedProjection> projection;
  std::unique_ptr<Linear> linear;
  // Linear part in FITS pixel axes (x right, y up).
  double a = 0, b = 0, c = 0, d = 0;

  ~Solution() {
    if (all) wcsvfree(&count, &all);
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
      KeywordTime(w.keywords, "DATE-OBS", t))
    start_ = t;
  if ((w.mainView && [&] {
        for (const Property& p : w.mainView->properties)
          if (p.Id() == "Observation:Time:End") return ParseTime(p.Value(), t);
        return false;
      }()) ||
      KeywordTime(w.keywords, "DATE-END", t))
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
  if (wcspih(header.data(), cards, WCSHDR_all, 0, &rejected, &s->count, &s->all) != 0 ||
      s->count < 1)
    return;
  // The primary description (alternate ' ') comes first when present.
  s->wcs = &s->all[0];
  if (wcsset(s->wcs) != 0 || s->wcs->lng < 0 || s->wcs->lat < 0 || s->wcs->naxis < 2) return;
  const double* m = s->wcs->lin.piximg;
  int n = s->wcs->naxis;
  s->a = m[s->wcs->lng * n + 0];
  s->b = m[s->wcs->lng * n + 1];
  s->c = m[s->wcs->lat * n + 0];
  s->d = m[s->wcs->lat * n + 1];
  if (!std::isfinite(s->a * s->d - s->b * s->c) || s->a * s->d - s->b * s->c == 0) return;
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
  wcsprm* wcs = solution_->wcs;
  std::vector<double> pix(size_t(wcs->naxis), 1.0), img(size_t(wcs->naxis)), world(size_t(wcs->naxis));
  pix[0] = image.x + 0.5;
  pix[1] = height_ - image.y + 0.5;
  double phi = 0, theta = 0;
  int stat = 0;
  if (wcsp2s(wcs, 1, wcs->naxis, pix.data(), img.data(), &phi, &theta, world.data(), &stat) != 0) return false;
  radec.x = world[size_t(wcs->lng)];
  radec.y = world[size_t(wcs->lat)];
  return std::isfinite(radec.x) && std::isfinite(radec.y);
}

bool AstrometricMetadata::CelestialToImage(DPoint& image, const DPoint& radec) const {
  if (!IsValid()) return false;
  wcsprm* wcs = solution_->wcs;
  std::vector<double> pix(size_t(wcs->naxis)), img(size_t(wcs->naxis)), world(size_t(wcs->naxis), 0.0);
  world[size_t(wcs->lng)] = radec.x;
  world[size_t(wcs->lat)] = radec.y;
  double phi = 0, theta = 0;
  int stat = 0;
  if (wcss2p(wcs, 1, wcs->naxis, world.data(), &phi, &theta, img.data(), pix.data(), &stat) != 0) return false;
  image.x = pix[0] - 0.5;
  image.y = height_ - pix[1] + 0.5;
  return std::isfinite(image.x) && std::isfinite(image.y);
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
