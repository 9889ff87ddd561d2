/*
 * A text control whose text and alignment setters store the new value and then report it through
 * Changed.
 */
#include <pcl/Label.h>

namespace pcl {

Label::Label(const String& text, Control& parent) : Control(parent), text_(text) {}

void Label::SetText(const String& text) {
  text_ = text;
  Changed();
}

void Label::SetTextAlignment(unsigned align) {
  alignment_ = align;
  Changed();
}

} // namespace pcl
