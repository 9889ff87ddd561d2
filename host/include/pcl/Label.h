// A static text.
#pragma once
#include <pcl/Control.h>

namespace pcl {

namespace TextAlign {
// Horizontal flags use the low bits and vertical flags start at 0x20, so one of each can be
// combined with |; for example, Default = 0x01 | 0x80 = 0x81.
enum : unsigned {
  Left = 0x01, Right = 0x02, HorzCenter = 0x04, Justify = 0x08,
  Top = 0x20, Bottom = 0x40, VertCenter = 0x80, Center = HorzCenter | VertCenter, Default = Left | VertCenter
};
}

class Label : public Control {
public:
  explicit Label(const String& text = String(), Control& parent = Null());

  String Text() const { return text_; }
  void SetText(const String& text);
  unsigned TextAlignment() const { return alignment_; }
  void SetTextAlignment(unsigned align);

private:
  String text_;
  unsigned alignment_ = TextAlign::Default;
};

} // namespace pcl
