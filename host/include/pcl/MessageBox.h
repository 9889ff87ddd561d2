// A modal message box. Execute returns the button pressed: in the program the
// backend asks a person, in tests the answer comes from a script.
#pragma once
#include <pcl/String.h>

namespace pcl {

namespace StdIcon {
enum : int { NoIcon, Question, Information, Warning, Error };
}
namespace StdButton {
enum : int { NoButton = 0, Ok, Cancel, Yes, No, Abort, Retry, Ignore, YesToAll, NoToAll };
}

class MessageBox {
public:
  // defaultButton and escapeButton are button codes (StdButton); 0 leaves
  // them to the host.
  MessageBox(const String& text = String(), const String& caption = String(), int icon = StdIcon::NoIcon,
             int button0 = StdButton::Ok, int button1 = StdButton::NoButton, int button2 = StdButton::NoButton,
             int defaultButton = 0, int escapeButton = 0);

  int Execute();

  String Text() const { return text_; }
  String Caption() const { return caption_; }
  int Icon() const { return icon_; }
  int Button(int index) const;
  int DefaultButton() const { return defaultButton_; }
  int EscapeButton() const { return escapeButton_; }

private:
  String text_;
  String caption_;
  int icon_;
  int buttons_[3];
  int defaultButton_;
  int escapeButton_;
};

} // namespace pcl
