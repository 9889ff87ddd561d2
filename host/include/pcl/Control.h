// Base class of the host's controls. Every control keeps its own state
// (enabled, visible, tooltip, focus, sizes, font) and fires its events as
// the host's toolkit does: a control that is disabled or hidden receives no
// user input. The module never sees which backend shows the controls: the
// in-memory one of the tests or the on-screen one.
#pragma once
#include <functional>
#include <vector>

#include <pcl/Defs.h>
#include <pcl/Font.h>
#include <pcl/Rectangle.h>
#include <pcl/String.h>

namespace pcl {

class Sizer;
class ControlPeer;

// How a control takes the keyboard focus.
namespace FocusStyle {
enum : unsigned { NoFocus = 0x00, Tab = 0x01, Click = 0x02, Wheel = 0x04, TextListener = 0x08 };
}

class Control {
public:
  // Handlers are member functions of a receiver control, called as
  // (receiver.*handler)(sender, ...).
  typedef void (Control::*event_handler)(Control& sender);
  typedef void (Control::*keyboard_event_handler)(Control& sender, int key, unsigned modifiers, bool& wantsKey);

  explicit Control(Control& parent = Null());
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // The null control: the parent of a control created without one.
  static Control& Null();
  bool IsNull() const;

  Control& Parent() const;
  void SetParent(Control& parent);

  bool IsEnabled() const { return enabled_; }
  void Enable(bool enable = true);
  void Disable(bool disable = true) { Enable(!disable); }
  // Enabled itself and in every ancestor.
  bool IsEffectivelyEnabled() const;

  bool IsVisible() const { return visible_; }
  void Show();
  void Hide();
  void SetVisible(bool visible) { visible ? Show() : Hide(); }
  // Visible itself and in every ancestor.
  bool IsEffectivelyVisible() const;

  String ToolTip() const { return toolTip_; }
  void SetToolTip(const String& tip);

  bool HasFocus() const;
  void Focus(bool focus = true);
  unsigned FocusStyleFlags() const { return focusStyle_; }
  void SetFocusStyle(unsigned style);

  String WindowTitle() const { return windowTitle_; }
  void SetWindowTitle(const String& title);
  double WindowOpacity() const { return opacity_; }
  void SetWindowOpacity(double opacity);

  // Geometry in physical pixels.
  Rect ClientRect() const { return Rect(0, 0, width_, height_); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void Resize(int width, int height);
  int MinWidth() const { return minWidth_; }
  int MinHeight() const { return minHeight_; }
  void SetMinWidth(int w);
  void SetMinHeight(int h);
  void SetMinSize(int w, int h) { SetMinWidth(w); SetMinHeight(h); }
  bool IsFixedWidth() const { return fixedWidth_; }
  bool IsFixedHeight() const { return fixedHeight_; }
  void SetFixedWidth(int w);
  void SetFixedHeight(int h);
  void SetFixedSize(int w, int h) { SetFixedWidth(w); SetFixedHeight(h); }
  // Logical sizes: multiplied by this control's display pixel ratio, rounded.
  void SetScaledFixedSize(int w, int h);
  void SetScaledMinWidth(int w);
  void SetScaledMinHeight(int h);

  // Physical pixels per logical pixel of the screen that shows the control,
  // and of the icon resources it loads.
  double DisplayPixelRatio() const;
  double ResourcePixelRatio() const;
  // The path of a resource at this control's resource pixel ratio.
  String ScaledResource(const String& path) const;

  pcl::Font Font() const { return font_; }
  void SetFont(const pcl::Font& font);

  // 0xAARRGGBB.
  uint32 BackgroundColor() const { return backgroundColor_; }
  void SetBackgroundColor(uint32 argb);

  Sizer* GetSizer() const { return sizer_; }
  void SetSizer(Sizer& sizer);
  // Lays out the sizer, then grows the control to at least its minimum size.
  void EnsureLayoutUpdated();
  void AdjustToContents();

  void OnGetFocus(event_handler handler, Control& receiver);
  void OnKeyPress(keyboard_event_handler handler, Control& receiver);

  // Backend side: fire events as user input would. A disabled or hidden
  // control fires nothing (returns false; key presses report not consumed).
  bool DeliverGetFocus();
  bool DeliverKeyPress(int key, unsigned modifiers);

  // The backend's mirror of this control, if any (none in memory).
  ControlPeer* Peer() const { return peer_; }
  void SetPeer(ControlPeer* peer) { peer_ = peer; }

protected:
  // Tells the backend that something it shows has changed.
  void Changed();
  // True while user input may reach this control.
  bool AcceptsInput() const { return IsEffectivelyEnabled() && IsEffectivelyVisible(); }

  template <class H> struct Slot {
    H handler = nullptr;
    Control* receiver = nullptr;
    explicit operator bool() const { return handler != nullptr && receiver != nullptr; }
  };

private:
  // Sizers set their owner's parent links and clear dangling ones.
  friend class Sizer;
  struct NullTag {};
  explicit Control(NullTag);

  Control* parent_ = nullptr;
  Sizer* sizer_ = nullptr;
  ControlPeer* peer_ = nullptr;
  bool isNull_ = false;
  bool enabled_ = true;
  bool visible_ = true;
  String toolTip_;
  unsigned focusStyle_ = FocusStyle::Tab | FocusStyle::Click;
  String windowTitle_;
  double opacity_ = 1.0;
  int width_ = 0, height_ = 0, minWidth_ = 0, minHeight_ = 0;
  bool fixedWidth_ = false, fixedHeight_ = false;
  double displayRatio_ = 1.0;
  pcl::Font font_;
  uint32 backgroundColor_ = 0xFFFFFFFFu;
  Slot<event_handler> onGetFocus_;
  Slot<keyboard_event_handler> onKeyPress_;
};

// Key codes and modifiers of keyboard events.
namespace KeyCode {
enum : int { Backspace = 0x08, Tab = 0x09, Return = 0x0D, Enter = 0x1000005, Escape = 0x1B, Space = 0x20, Delete = 0x7F };
}
namespace KeyModifier {
enum : unsigned { None = 0x00, Shift = 0x01, Control = 0x02, Alt = 0x04, Meta = 0x08 };
}

} // namespace pcl
