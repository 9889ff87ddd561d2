/*
 * Holds an edit field's text and its read-only and password flags; delivered typing replaces the
 * whole text and passes it to the text-updated handler, while edit completion only calls its own
 * handler.
 */
#include <pcl/Edit.h>

namespace pcl {

Edit::Edit(const String& text, Control& parent) : Control(parent), text_(text) {}

void Edit::SetText(const String& text) {
  text_ = text;
  Changed();
}

void Edit::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  Changed();
}

void Edit::SetPasswordMode(bool enable) {
  passwordMode_ = enable;
  Changed();
}

// Password mode changes only what is displayed; text_ itself keeps the real characters.
String Edit::DisplayedText() const {
  // One bullet per UTF-16 code unit, so the length shows but nothing else.
  return passwordMode_ ? String(text_.Length(), u'\u2022') : text_;
}

void Edit::OnEditCompleted(edit_event_handler handler, Control& receiver) { onEditCompleted_ = {handler, &receiver}; }

void Edit::OnTextUpdated(text_event_handler handler, Control& receiver) { onTextUpdated_ = {handler, &receiver}; }

bool Edit::DeliverTyped(const String& text) {
  if (!AcceptsInput() || readOnly_) return false;
  text_ = text;
  Changed();
  if (onTextUpdated_) (onTextUpdated_.receiver->*onTextUpdated_.handler)(*this, text_);
  return true;
}

bool Edit::DeliverEditCompleted() {
  if (!AcceptsInput()) return false;
  if (onEditCompleted_) (onEditCompleted_.receiver->*onEditCompleted_.handler)(*this);
  return true;
}

} // namespace pcl
