/*
 * Holds a button's text, icon, check state and default state, tells the backend of each change
 * through Changed, and turns a delivered click into a check toggle followed by a call to the
 * registered handler.
 */
#include <pcl/Button.h>

namespace pcl {

Button::Button(const String& text, Control& parent, bool checkable)
    : Control(parent), text_(text), checkable_(checkable) {}

void Button::SetText(const String& text) {
  text_ = text;
  Changed();
}

void Button::SetIcon(const Bitmap& icon) {
  icon_ = icon;
  Changed();
}

void Button::SetCheckable(bool checkable) {
  checkable_ = checkable;
  // Keeps the rule that only a checkable button is checked, which SetChecked also keeps by
  // ignoring calls while the button is not checkable.
  if (!checkable_) checked_ = false;
  Changed();
}

void Button::SetChecked(bool checked) {
  if (!checkable_) return;
  checked_ = checked;
  Changed();
}

void Button::SetDefault(bool isDefault) {
  default_ = isDefault;
  Changed();
}

void Button::OnClick(click_event_handler handler, Control& receiver) { onClick_ = {handler, &receiver}; }

bool Button::DeliverClick() {
  if (!AcceptsInput()) return false;
  // The handler sees the state the click produced.
  if (checkable_) {
    checked_ = !checked_;
    Changed();
  }
  if (onClick_) (onClick_.receiver->*onClick_.handler)(*this, checked_);
  return true;
}

} // namespace pcl
