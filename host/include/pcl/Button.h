// Buttons: push buttons, tool buttons and check boxes. A checkable button
// changes its checked state before its click event fires.
#pragma once
#include <pcl/Bitmap.h>
#include <pcl/Control.h>

namespace pcl {

class Button : public Control {
public:
  typedef void (Control::*click_event_handler)(Button& sender, bool checked);

  String Text() const { return text_; }
  void SetText(const String& text);
  Bitmap Icon() const { return icon_; }
  void SetIcon(const Bitmap& icon);
  bool IsCheckable() const { return checkable_; }
  void SetCheckable(bool checkable = true);
  bool IsChecked() const { return checked_; }
  // Programmatic changes fire no event; ignored unless checkable.
  void SetChecked(bool checked = true);
  void Check() { SetChecked(true); }
  void Uncheck() { SetChecked(false); }
  bool IsDefault() const { return default_; }
  void SetDefault(bool isDefault = true);

  void OnClick(click_event_handler handler, Control& receiver);

  // Backend side: a person clicked the button.
  bool DeliverClick();

protected:
  Button(const String& text, Control& parent, bool checkable);

private:
  String text_;
  Bitmap icon_;
  bool checkable_;
  bool checked_ = false;
  bool default_ = false;
  Slot<click_event_handler> onClick_;
};

class PushButton : public Button {
public:
  explicit PushButton(const String& text = String(), Control& parent = Null()) : Button(text, parent, false) {}
};

class ToolButton : public Button {
public:
  explicit ToolButton(const String& text = String(), Control& parent = Null()) : Button(text, parent, false) {}
};

class CheckBox : public Button {
public:
  explicit CheckBox(const String& text = String(), Control& parent = Null()) : Button(text, parent, true) {}
};

} // namespace pcl
