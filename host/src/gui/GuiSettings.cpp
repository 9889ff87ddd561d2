/*
 * Keeps process-wide GUI settings in atomics, the registry of live controls, and the layout rule:
 * a sizer's minimum is the sum of its items along its direction plus the spacing between them, the
 * largest item across it, and a margin on both sides. LayOut only grows a control to that minimum.
 */
#include "GuiSettings.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <pcl/Control.h>
#include <pcl/Sizer.h>

namespace host::gui {
namespace {
std::atomic<double> displayRatio{1.0};
std::atomic<int> charWidth{7};
std::atomic<pcl::Control*> focused{nullptr};

struct Extent {
  int w = 0;
  int h = 0;
};

Extent MinimumOf(const pcl::Sizer& sizer, double ratio);

// A control's minimum is its own minimum size, widened to its sizer's minimum when it has one.
Extent MinimumOf(const pcl::Control& control, double ratio) {
  Extent e{control.MinWidth(), control.MinHeight()};
  if (pcl::Sizer* s = control.GetSizer()) {
    Extent inner = MinimumOf(*s, ratio);
    e.w = std::max(e.w, inner.w);
    e.h = std::max(e.h, inner.h);
  }
  return e;
}

Extent MinimumOf(const pcl::Sizer& sizer, double ratio) {
  // Only values flagged for scaling are multiplied by the ratio and rounded, e.g. 5 at ratio 1.5
  // becomes 8.
  auto scaled = [&](int v, bool scale) { return scale ? int(std::lround(v * ratio)) : v; };
  Extent e;
  int along = 0, across = 0, count = 0;
  for (const pcl::Sizer::Item& item : sizer.Items()) {
    Extent part;
    switch (item.kind) {
    case pcl::Sizer::Item::ControlItem:
      // Hidden controls take no space and add no spacing.
      if (!item.control->IsVisible()) continue;
      part = MinimumOf(*item.control, ratio);
      break;
    case pcl::Sizer::Item::SizerItem:
      part = MinimumOf(*item.sizer, ratio);
      break;
    case pcl::Sizer::Item::Spacing:
      along += scaled(item.value, item.scaled);
      continue;
    case pcl::Sizer::Item::Stretch:
      continue;
    }
    // Spacing goes only between counted items; e.g. a vertical sizer with items 20 and 30 high,
    // spacing 4 and an unscaled margin of 6 gives 20 + 4 + 30 + 12 = 66.
    if (count++ > 0) along += scaled(sizer.Spacing(), sizer.IsAutoScaling());
    along += sizer.IsVertical() ? part.h : part.w;
    across = std::max(across, sizer.IsVertical() ? part.w : part.h);
  }
  int margin = 2 * scaled(sizer.Margin(), sizer.IsAutoScaling());
  e.w = (sizer.IsVertical() ? across : along) + margin;
  e.h = (sizer.IsVertical() ? along : across) + margin;
  return e;
}
} // namespace

double CurrentDisplayPixelRatio() { return displayRatio; }
// A zero or negative ratio falls back to 1.
void SetCurrentDisplayPixelRatio(double ratio) { displayRatio = ratio > 0 ? ratio : 1.0; }
int FontCharWidth() { return charWidth; }
void SetFontCharWidthPixels(int pixels) { charWidth = std::max(1, pixels); }

pcl::Control* FocusedControl() { return focused.load(); }
void SetFocusedControl(pcl::Control* control) { focused = control; }

Registry& TheRegistry() {
  // Never destroyed: controls with static storage may outlive any static here.
  static Registry* registry = new Registry;
  return *registry;
}

bool IsLiveControl(const pcl::Control* control) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.controls.count(const_cast<pcl::Control*>(control)) != 0;
}

void LayOut(pcl::Control& control) {
  Extent e = MinimumOf(control, control.DisplayPixelRatio());
  if (control.Width() < e.w || control.Height() < e.h)
    control.Resize(std::max(control.Width(), e.w), std::max(control.Height(), e.h));
}

} // namespace host::gui
