// A multi-line text box. Its text is markup: "<raw>...</raw>" encloses text
// shown exactly as written; outside such a span, tags are formatting and
// "&lt;", "&gt;" and "&amp;" are entities. Text() is what is shown, in plain.
#pragma once
#include <pcl/Control.h>

namespace pcl {

class TextBox : public Control {
public:
  explicit TextBox(const String& text = String(), Control& parent = Null());

  String Text() const;
  String Markup() const { return markup_; }
  void SetText(const String& markup);
  void Clear() { SetText(String()); }
  bool IsReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly = true);
  int CaretPosition() const { return caret_; }
  void SetCaretPosition(int pos);

  // Backend side: a person typed into an editable box (plain text).
  bool DeliverTyped(const String& text);

private:
  String markup_;
  bool readOnly_ = false;
  int caret_ = 0;
};

} // namespace pcl
