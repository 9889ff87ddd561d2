// A drop-down list, optionally with an editable text.
#pragma once
#include <vector>

#include <pcl/Control.h>

namespace pcl {

class ComboBox : public Control {
public:
  typedef void (Control::*item_event_handler)(ComboBox& sender, int itemIndex);
  typedef void (Control::*edit_event_handler)(ComboBox& sender, const String& text);

  explicit ComboBox(Control& parent = Null());

  int NumberOfItems() const { return int(items_.size()); }
  String ItemText(int index) const;
  void AddItem(const String& text);
  void AddItems(const std::vector<String>& texts);
  void Clear();
  // The first item with exactly this text, or -1.
  int FindItem(const String& text) const;
  // -1 when there is none.
  int CurrentItem() const { return current_; }
  // Programmatic changes fire no event. An index out of range selects nothing.
  void SetCurrentItem(int index);

  bool IsEditEnabled() const { return editable_; }
  void SetEditEnabled(bool enable = true);
  // The editable text (the current item's text when not editable).
  String EditText() const;
  void SetEditText(const String& text);

  void OnItemSelected(item_event_handler handler, Control& receiver);
  void OnEditTextUpdated(edit_event_handler handler, Control& receiver);

  // Backend side: a person picked an item, or typed into the edit field.
  bool DeliverItemSelected(int index);
  bool DeliverEditTyped(const String& text);

private:
  std::vector<String> items_;
  int current_ = -1;
  bool editable_ = false;
  String editText_;
  Slot<item_event_handler> onItemSelected_;
  Slot<edit_event_handler> onEditTextUpdated_;
};

} // namespace pcl
