// State of the in-memory GUI shared by the control classes and the driver.
// Internal to the host library.
#pragma once
#include <mutex>
#include <unordered_set>

namespace pcl {
class Control;
class Sizer;
}

namespace host::gui {

double CurrentDisplayPixelRatio();
void SetCurrentDisplayPixelRatio(double ratio);
int FontCharWidth();
void SetFontCharWidthPixels(int pixels);

pcl::Control* FocusedControl();
void SetFocusedControl(pcl::Control* control);

// Sizes the control to at least the minimum size of its sizer's contents.
void LayOut(pcl::Control& control);

// The live controls and sizers, so that a destroyed one leaves no dangling
// parent, owner or sizer item behind. Controls may be created on worker
// threads (download sinks), hence the mutex.
struct Registry {
  std::mutex mutex;
  std::unordered_set<pcl::Control*> controls;
  std::unordered_set<pcl::Sizer*> sizers;
};
Registry& TheRegistry();
bool IsLiveControl(const pcl::Control* control);

// Parts of host::ResetGui kept by other files.
void ResetMessageBoxes();
void ResetWebViews();

} // namespace host::gui
