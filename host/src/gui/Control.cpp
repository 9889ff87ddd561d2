/*
 * Implements the base control: each non-null control registers itself in the shared registry when
 * constructed and tells the backend through Changed whenever a property changes. Parent links form
 * a chain that the enabled and visible checks walk upward, and the destructor unhooks the control
 * from focus, children and sizers under the registry lock. Sizes honour minimum and fixed limits,
 * and the scaled setters multiply by the display ratio captured at construction.
 */
#include <pcl/Control.h>

#include <algorithm>
#include <cmath>

#include <host/GuiBackend.h>
#include <pcl/Sizer.h>

#include "GuiSettings.h"

namespace pcl {

// The null control is never registered and its destructor returns at once, so Null() can hand out
// one shared instance.
Control::Control(NullTag) : isNull_(true) {}

// A null parent is stored as nullptr, so ancestor walks stop at the top without visiting the null
// control.
Control::Control(Control& parent) : parent_(parent.isNull_ ? nullptr : &parent) {
  displayRatio_ = host::gui::CurrentDisplayPixelRatio();
  {
    host::gui::Registry& r = host::gui::TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.controls.insert(this);
  }
  if (host::GuiBackend* backend = host::CurrentGuiBackend()) backend->ControlCreated(*this);
}

Control::~Control() {
  if (isNull_) return;
  if (host::gui::FocusedControl() == this) host::gui::SetFocusedControl(nullptr);
  if (host::GuiBackend* backend = host::CurrentGuiBackend()) backend->ControlDestroyed(*this);
  // Children, sizers and sizer items that name this control forget it, so a
  // later walk up the ancestors or over a layout never reaches freed memory.
  host::gui::Registry& r = host::gui::TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.controls.erase(this);
  for (Control* c : r.controls)
    if (c->parent_ == this) c->parent_ = nullptr;
  for (Sizer* s : r.sizers) {
    if (s->owner_ == this) s->owner_ = nullptr;
    s->items_.erase(std::remove_if(s->items_.begin(), s->items_.end(),
                                   [this](const Sizer::Item& item) { return item.control == this; }),
                    s->items_.end());
  }
}

Control& Control::Null() {
  static Control null{NullTag{}};
  return null;
}

bool Control::IsNull() const { return isNull_; }

// Gives the shared null control when there is no parent, so callers always receive a reference.
Control& Control::Parent() const { return parent_ != nullptr ? *parent_ : Null(); }

void Control::SetParent(Control& parent) {
  if (isNull_) return;
  // A control never becomes its own ancestor: the ancestor walks would not end.
  for (const Control* c = &parent; c != nullptr && !c->isNull_; c = c->parent_)
    if (c == this) return;
  parent_ = parent.isNull_ ? nullptr : &parent;
  Changed();
}

void Control::Changed() {
  if (isNull_) return;
  if (host::GuiBackend* backend = host::CurrentGuiBackend()) backend->ControlChanged(*this);
}

void Control::Enable(bool enable) {
  if (enabled_ == enable) return;
  enabled_ = enable;
  Changed();
}

bool Control::IsEffectivelyEnabled() const {
  // A control counts as enabled only if it and every ancestor are enabled; one disabled parent
  // disables its whole subtree.
  for (const Control* c = this; c != nullptr; c = c->parent_)
    if (!c->enabled_) return false;
  return true;
}

void Control::Show() {
  if (visible_) return;
  visible_ = true;
  Changed();
}

void Control::Hide() {
  if (!visible_) return;
  visible_ = false;
  // A control that hides itself while focused gives up the focus.
  if (HasFocus()) host::gui::SetFocusedControl(nullptr);
  Changed();
}

bool Control::IsEffectivelyVisible() const {
  for (const Control* c = this; c != nullptr; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

void Control::SetToolTip(const String& tip) {
  toolTip_ = tip;
  Changed();
}

bool Control::HasFocus() const { return host::gui::FocusedControl() == this; }

void Control::Focus(bool focus) {
  if (focus) {
    // Focus requests on the null control or on a NoFocus control are ignored, without a Changed
    // call.
    if (isNull_ || focusStyle_ == FocusStyle::NoFocus) return;
    host::gui::SetFocusedControl(this);
  } else if (HasFocus()) {
    host::gui::SetFocusedControl(nullptr);
  }
  Changed();
}

void Control::SetFocusStyle(unsigned style) {
  focusStyle_ = style;
  Changed();
}

void Control::SetWindowTitle(const String& title) {
  windowTitle_ = title;
  Changed();
}

void Control::SetWindowOpacity(double opacity) {
  // Opacity is clamped to [0, 1]; e.g. 1.5 becomes 1 and -0.2 becomes 0.
  opacity_ = std::min(1.0, std::max(0.0, opacity));
  Changed();
}

void Control::Resize(int width, int height) {
  // A fixed width ignores the request; otherwise the request is raised to the minimum, e.g.
  // Resize(10, h) with a minimum width of 40 gives 40.
  width_ = fixedWidth_ ? minWidth_ : std::max(width, minWidth_);
  height_ = fixedHeight_ ? minHeight_ : std::max(height, minHeight_);
  Changed();
}

void Control::SetMinWidth(int w) {
  minWidth_ = std::max(0, w);
  // Setting a minimum releases a fixed width and grows the current width if it is now too small.
  fixedWidth_ = false;
  if (width_ < minWidth_) width_ = minWidth_;
  Changed();
}

void Control::SetMinHeight(int h) {
  minHeight_ = std::max(0, h);
  fixedHeight_ = false;
  if (height_ < minHeight_) height_ = minHeight_;
  Changed();
}

void Control::SetFixedWidth(int w) {
  minWidth_ = width_ = std::max(0, w);
  fixedWidth_ = true;
  Changed();
}

void Control::SetFixedHeight(int h) {
  minHeight_ = height_ = std::max(0, h);
  fixedHeight_ = true;
  Changed();
}

void Control::SetScaledFixedSize(int w, int h) {
  double r = DisplayPixelRatio();
  // Rounds after scaling, e.g. 25 pixels at ratio 1.5 become lround(37.5) = 38.
  SetFixedSize(int(std::lround(w * r)), int(std::lround(h * r)));
}

void Control::SetScaledMinWidth(int w) { SetMinWidth(int(std::lround(w * DisplayPixelRatio()))); }
void Control::SetScaledMinHeight(int h) { SetMinHeight(int(std::lround(h * DisplayPixelRatio()))); }

double Control::DisplayPixelRatio() const { return displayRatio_; }
double Control::ResourcePixelRatio() const { return displayRatio_; }

// The stand-in keeps one file per resource, whatever the ratio.
String Control::ScaledResource(const String& path) const { return path; }

void Control::SetFont(const pcl::Font& font) {
  font_ = font;
  Changed();
}

void Control::SetBackgroundColor(uint32 argb) {
  backgroundColor_ = argb;
  Changed();
}

void Control::SetSizer(Sizer& sizer) {
  if (isNull_) return;
  // A previous sizer is released first, so it no longer names this control as its owner.
  if (sizer_ != nullptr && sizer_ != &sizer) sizer_->SetOwner(nullptr);
  sizer_ = &sizer;
  sizer.SetOwner(this);
  Changed();
}

void Control::EnsureLayoutUpdated() {
  // Only controls with a sizer are laid out, and LayOut can only grow the control to its sizer's
  // minimum.
  if (sizer_ != nullptr) host::gui::LayOut(*this);
}

void Control::AdjustToContents() {
  EnsureLayoutUpdated();
  Changed();
}

void Control::OnGetFocus(event_handler handler, Control& receiver) { onGetFocus_ = {handler, &receiver}; }

void Control::OnKeyPress(keyboard_event_handler handler, Control& receiver) { onKeyPress_ = {handler, &receiver}; }

bool Control::DeliverGetFocus() {
  if (!AcceptsInput() || focusStyle_ == FocusStyle::NoFocus) return false;
  host::gui::SetFocusedControl(this);
  Changed();
  if (onGetFocus_) (onGetFocus_.receiver->*onGetFocus_.handler)(*this);
  return true;
}

bool Control::DeliverKeyPress(int key, unsigned modifiers) {
  if (!AcceptsInput()) return false;
  bool wantsKey = false;
  // The handler reports through wantsKey whether it consumed the key; with no handler the key
  // counts as not consumed.
  if (onKeyPress_) (onKeyPress_.receiver->*onKeyPress_.handler)(*this, key, modifiers, wantsKey);
  return wantsKey;
}

} // namespace pcl
