// What an image window shows: its current view (main view or preview) at the
// window's zoom, each channel normalised (integer samples by their type's
// range, real samples as they are, clipped to [0, 1]) and mapped to 8 bits
// through the view's screen transfer function, when it has one.
#include "WorkspaceData.h"
#include "../ParallelRows.h"

#include <algorithm>
#include <cmath>

#include <host/Faults.h>
#include <host/ImageDisplay.h>
#include <pcl/ImageWindow.h>

namespace pcl {

namespace {

// Every sample is reduced to one of these 65536 levels before the display table turns it into 0 to
// 255.
constexpr int kLevels = 65536;

detail::WindowData* Live(const std::shared_ptr<detail::WindowData>& d) { return (d && d->open) ? d.get() : nullptr; }

detail::WindowData& Required(const std::shared_ptr<detail::WindowData>& d) {
  detail::WindowData* w = Live(d);
  if (!w) throw Error("Null or closed image window");
  return *w;
}

// Zoom 0 and -1 both mean one to one; factors above 1 enlarge and factors below -1 reduce.
int EffectiveZoom(int zoom) { return (zoom == 0 || zoom == -1) ? 1 : zoom; }

std::shared_ptr<detail::ViewData> ShownView(const detail::WindowData& w) {
  auto v = w.currentView.lock();
  return v ? v : w.mainView;
}

// Viewport size of an image of w x h pixels at a zoom factor.
int Extent(int pixels, int zoom) {
  // Example: 100 pixels give 200 at zoom 2 and (100 + 2) / 3 = 34 at zoom -3, so a partial last
  // block still gets a viewport pixel.
  zoom = EffectiveZoom(zoom);
  if (zoom > 1) return pixels * zoom;
  if (zoom < -1) return (pixels + (-zoom) - 1) / (-zoom);
  return pixels;
}

// Image coordinate of a viewport coordinate.
int SourceOf(int v, int zoom, int pixels) {
  zoom = EffectiveZoom(zoom);
  // Enlarging divides and reducing multiplies, then the last pixel caps the result: with 100
  // pixels, viewport 199 at zoom 2 and viewport 33 at zoom -3 both read pixel 99.
  int s = zoom > 1 ? v / zoom : (zoom < -1 ? v * (-zoom) : v);
  return std::min(s, pixels - 1);
}

// Display levels 0-255 of the 65536 normalised input levels of one channel.
std::vector<uint8> DisplayTable(const HistogramTransformation* stf) {
  std::vector<uint8> lut(kLevels);
  for (int i = 0; i < kLevels; ++i) {
    double x = i / double(kLevels - 1);
    if (stf != nullptr && !stf->IsIdentity()) {
      double c0 = stf->ShadowsClipping(), c1 = stf->HighlightsClipping(), m = stf->MidtonesBalance();
      // With c1 <= c0 the input is thresholded at c0 instead of being divided by a zero or
      // negative width.
      x = c1 > c0 ? std::clamp((x - c0) / (c1 - c0), 0.0, 1.0) : (x < c0 ? 0.0 : 1.0);
      // Midtones balance: m = 0.25 and x = 0.5 give (-0.75 * 0.5) / (-0.5 * 0.5 - 0.25) = 0.75; m
      // = 0.5 is the identity and is skipped, as are 0 and 1, which stay fixed.
      if (x > 0 && x < 1 && m != 0.5) x = ((m - 1) * x) / ((2 * m - 1) * x - m);
      double r0 = stf->LowRange(), r1 = stf->HighRange();
      if (r1 > r0) x = std::clamp((x - r0) / (r1 - r0), 0.0, 1.0);
    }
    lut[i] = uint8(std::lround(x * 255));
  }
  return lut;
}

// A sample's level: its value on [0, 1] times the top level, rounded.
template <class T>
int LevelOf(T v) {
  if constexpr (std::is_same_v<T, uint8>) {
    // 255 * 257 = 65535, so 8-bit samples reach the top level exactly.
    return v * 257;
  } else if constexpr (std::is_same_v<T, uint16>) {
    return v;
  } else if constexpr (std::is_same_v<T, uint32>) {
    // v * 65535 / (2^32 - 1) = v / 65537.
    return int((uint64(v) + 32768) / 65537);
  } else if constexpr (std::is_floating_point_v<T>) {
    double level = double(v) * (kLevels - 1);
    if (!(level > 0)) return 0;  // NaN too
    return level >= kLevels - 1 ? kLevels - 1 : int(level + 0.5);
  } else {
    // Complex samples by magnitude.
    return LevelOf(std::abs(v));
  }
}

} // namespace

int ImageWindow::ZoomFactor() const {
  host::CheckFault("ImageWindow::ZoomFactor");
  detail::WindowData* w = Live(data_);
  return w ? EffectiveZoom(w->zoom) : 1;
}

void ImageWindow::SetZoomFactor(int zoom) const {
  host::CheckFault("ImageWindow::SetZoomFactor");
  Required(data_).zoom = EffectiveZoom(zoom);
}

Rect ImageWindow::VisibleViewportRect() const {
  host::CheckFault("ImageWindow::VisibleViewportRect");
  detail::WindowData* w = Live(data_);
  if (!w || w->iconic) return Rect();
  auto v = ShownView(*w);
  if (!v || !v->image) return Rect();
  int ew = Extent(v->image->Width(), w->zoom), eh = Extent(v->image->Height(), w->zoom);
  // A negative client size means no limit, so the viewport spans the whole zoomed image in that
  // direction.
  int cw = w->clientWidth < 0 ? ew : std::min(w->clientWidth, ew);
  int ch = w->clientHeight < 0 ? eh : std::min(w->clientHeight, eh);
  // The origin is clamped so the viewport stays inside the zoomed image; e.g. extent 200, client
  // 150 and origin 80 give origin 50.
  int ox = std::clamp(w->viewportOrigin.x, 0, ew - cw);
  int oy = std::clamp(w->viewportOrigin.y, 0, eh - ch);
  return Rect(ox, oy, ox + cw, oy + ch);
}

Bitmap ImageWindow::ViewportBitmap(const Rect& viewportRect, uint32) const {
  host::CheckFault("ImageWindow::ViewportBitmap");
  detail::WindowData& w = Required(data_);
  auto v = ShownView(w);
  if (!v || !v->image) return Bitmap();
  const AbstractImage& image = *v->image;
  Rect r = viewportRect.ClippedTo(Extent(image.Width(), w.zoom), Extent(image.Height(), w.zoom));
  if (!r.IsRect()) return Bitmap();

  // Which source channel and transfer function make each of R, G and B.
  int source[3];
  // Showing one colour channel feeds it, at index currentChannel - 1, to all three outputs as
  // grey; grey images feed channel 0 to all three.
  if (image.IsColor() && w.currentChannel >= Red && w.currentChannel <= Blue)
    source[0] = source[1] = source[2] = w.currentChannel - 1;
  else if (image.IsColor())
    source[0] = 0, source[1] = 1, source[2] = 2;
  else
    source[0] = source[1] = source[2] = 0;
  std::vector<uint8> tables[3];
  for (int k = 0; k < 3; ++k) {
    // Each output takes its source channel's transfer function, or the last one when the view has
    // fewer functions than that.
    const HistogramTransformation* stf =
        v->stf.IsEmpty() ? nullptr : &v->stf[std::min<size_type>(source[k], v->stf.Length() - 1)];
    // An output fed by the same channel as the one before reuses its table, so a grey display
    // builds only one.
    tables[k] = (k > 0 && source[k] == source[k - 1]) ? tables[k - 1] : DisplayTable(stf);
  }

  std::vector<int> sx(r.Width());
  for (int i = 0; i < r.Width(); ++i) sx[i] = SourceOf(r.x0 + i, w.zoom, image.Width());

  Bitmap out(r.Width(), r.Height());
  uint8* const pixels = out.ScanLine(0);
  const int zoom = w.zoom;
  const bool oneToOne = EffectiveZoom(zoom) == 1;
  ImageVariant(v->image).Dispatch([&](auto& img) {
    detail::ParallelRows(r.Height(), 3.0 * r.Width(), [&](int first, int end) {
      for (int j = first; j < end; ++j) {
        const size_type row = size_type(SourceOf(r.y0 + j, zoom, image.Height())) * image.Width();
        uint8* d = pixels + size_t(j) * size_t(r.Width()) * 3;
        for (int k = 0; k < 3; ++k) {
          const auto* plane = img.PixelData(source[k]) + row;
          const uint8* lut = tables[k].data();
          // At zoom 1 the column map is the identity within the clipped rectangle, so samples are
          // read from column x0 on without it.
          if (oneToOne) {
            plane += r.x0;
            for (int i = 0; i < r.Width(); ++i) d[size_t(i) * 3 + k] = lut[LevelOf(plane[i])];
          } else {
            for (int i = 0; i < r.Width(); ++i) d[size_t(i) * 3 + k] = lut[LevelOf(plane[sx[i]])];
          }
        }
      }
    });
  });
  return out;
}

} // namespace pcl

namespace host {

void SetClientSize(const pcl::ImageWindow& window, int width, int height) {
  pcl::detail::WindowData& w = pcl::Required(window.Data());
  // Any negative size is stored as -1, the no-limit value VisibleViewportRect checks.
  w.clientWidth = width < 0 ? -1 : width;
  w.clientHeight = height < 0 ? -1 : height;
}

void SetViewportPosition(const pcl::ImageWindow& window, const pcl::Point& position) {
  pcl::Required(window.Data()).viewportOrigin = position;
}

} // namespace host
