// The title bar of a collapsible section: toggling shows or hides the section
// control, with a toggle event before (start = true) and after (false).
#pragma once
#include <pcl/Control.h>

namespace pcl {

class SectionBar : public Control {
public:
  typedef void (Control::*section_event_handler)(SectionBar& sender, Control& section, bool start);

  explicit SectionBar(Control& parent = Null());

  String Title() const { return title_; }
  void SetTitle(const String& title);
  Control* Section() const { return section_; }
  void SetSection(Control& section);
  bool HasTitleCheckBox() const { return titleCheckBox_; }
  void EnableTitleCheckBox(bool enable = true);
  void DisableTitleCheckBox(bool disable = true) { EnableTitleCheckBox(!disable); }
  bool IsExpanded() const;

  void OnToggleSection(section_event_handler handler, Control& receiver);

  // Backend side: a person clicked the bar. Returns false when nothing
  // happened (no section, or the bar takes no input).
  bool DeliverToggle();

private:
  String title_;
  Control* section_ = nullptr;
  bool titleCheckBox_ = false;
  Slot<section_event_handler> onToggleSection_;
};

} // namespace pcl
