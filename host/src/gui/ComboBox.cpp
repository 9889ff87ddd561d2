/*
 * Keeps a list of item texts, a current index that is -1 when nothing is current, and an edit text
 * that matters only in editable mode, since EditText otherwise gives the current item's text.
 * Delivered selections and typing update this state first and then call the registered handlers.
 */
#include <pcl/ComboBox.h>

namespace pcl {

ComboBox::ComboBox(Control& parent) : Control(parent) {}

String ComboBox::ItemText(int index) const {
  // Out-of-range indexes, including -1, give an empty string instead of failing.
  return index >= 0 && index < NumberOfItems() ? items_[size_t(index)] : String();
}

void ComboBox::AddItem(const String& text) {
  items_.push_back(text);
  // Like the toolkit's list, the first item becomes current (no event).
  if (current_ < 0) SetCurrentItem(0);
  Changed();
}

void ComboBox::AddItems(const std::vector<String>& texts) {
  for (const String& text : texts) AddItem(text);
}

void ComboBox::Clear() {
  items_.clear();
  current_ = -1;
  editText_.Clear();
  Changed();
}

int ComboBox::FindItem(const String& text) const {
  for (int i = 0; i < NumberOfItems(); ++i)
    if (items_[size_t(i)] == text) return i;
  return -1;
}

void ComboBox::SetCurrentItem(int index) {
  // Any index outside the list clears the selection to -1, e.g. SetCurrentItem(5) on a list of
  // three items.
  current_ = index >= 0 && index < NumberOfItems() ? index : -1;
  if (editable_ && current_ >= 0) editText_ = items_[size_t(current_)];
  Changed();
}

void ComboBox::SetEditEnabled(bool enable) {
  editable_ = enable;
  // The edit text is seeded from the current item only when it is empty, so text typed earlier
  // survives turning editing off and on again.
  if (editable_ && editText_.IsEmpty()) editText_ = ItemText(current_);
  Changed();
}

String ComboBox::EditText() const { return editable_ ? editText_ : ItemText(current_); }

void ComboBox::SetEditText(const String& text) {
  editText_ = text;
  Changed();
}

void ComboBox::OnItemSelected(item_event_handler handler, Control& receiver) { onItemSelected_ = {handler, &receiver}; }

void ComboBox::OnEditTextUpdated(edit_event_handler handler, Control& receiver) {
  onEditTextUpdated_ = {handler, &receiver};
}

bool ComboBox::DeliverItemSelected(int index) {
  if (!AcceptsInput() || index < 0 || index >= NumberOfItems()) return false;
  SetCurrentItem(index);
  if (onItemSelected_) (onItemSelected_.receiver->*onItemSelected_.handler)(*this, index);
  return true;
}

bool ComboBox::DeliverEditTyped(const String& text) {
  if (!AcceptsInput() || !editable_) return false;
  editText_ = text;
  Changed();
  if (onEditTextUpdated_) (onEditTextUpdated_.receiver->*onEditTextUpdated_.handler)(*this, editText_);
  return true;
}

} // namespace pcl
