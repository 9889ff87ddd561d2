/*
 * A section bar that shows or hides one section control and reports the toggle to a handler before
 * and after the visibility flips. The section pointer is checked against the live-control registry
 * before each use, because the section may be destroyed before the bar.
 */
#include <pcl/SectionBar.h>

#include "GuiSettings.h"

namespace pcl {

SectionBar::SectionBar(Control& parent) : Control(parent) {}

void SectionBar::SetTitle(const String& title) {
  title_ = title;
  Changed();
}

void SectionBar::SetSection(Control& section) {
  section_ = section.IsNull() ? nullptr : &section;
  Changed();
}

void SectionBar::EnableTitleCheckBox(bool enable) {
  titleCheckBox_ = enable;
  Changed();
}

// A section destroyed before its bar counts as none.
bool SectionBar::IsExpanded() const { return host::gui::IsLiveControl(section_) && section_->IsVisible(); }

void SectionBar::OnToggleSection(section_event_handler handler, Control& receiver) {
  onToggleSection_ = {handler, &receiver};
}

bool SectionBar::DeliverToggle() {
  if (section_ == nullptr || !host::gui::IsLiveControl(section_) || !AcceptsInput()) return false;
  Control& section = *section_;
  // The handler runs with true before the change and with false after it.
  if (onToggleSection_) (onToggleSection_.receiver->*onToggleSection_.handler)(*this, section, true);
  section.SetVisible(!section.IsVisible());
  Changed();
  if (onToggleSection_) (onToggleSection_.receiver->*onToggleSection_.handler)(*this, section, false);
  return true;
}

} // namespace pcl
