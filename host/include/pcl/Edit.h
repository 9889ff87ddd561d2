// A single-line text field.
#pragma once
#include <pcl/Control.h>

namespace pcl {

class Edit : public Control {
public:
  typedef void (Control::*edit_event_handler)(Edit& sender);
  typedef void (Control::*text_event_handler)(Edit& sender, const String& text);

  explicit Edit(const String& text = String(), Control& parent = Null());

  String Text() const { return text_; }
  // Programmatic changes fire no event.
  void SetText(const String& text);
  void Clear() { SetText(String()); }
  bool IsReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly = true);
  // Password mode shows every character as a bullet; Text() stays the text.
  bool IsPasswordMode() const { return passwordMode_; }
  void SetPasswordMode(bool enable = true);
  // What a person sees in the field.
  String DisplayedText() const;

  void OnEditCompleted(edit_event_handler handler, Control& receiver);
  void OnTextUpdated(text_event_handler handler, Control& receiver);

  // Backend side: a person typed (text updated) or left the field / pressed
  // Return (edit completed).
  bool DeliverTyped(const String& text);
  bool DeliverEditCompleted();

private:
  String text_;
  bool readOnly_ = false;
  bool passwordMode_ = false;
  Slot<edit_event_handler> onEditCompleted_;
  Slot<text_event_handler> onTextUpdated_;
};

} // namespace pcl
