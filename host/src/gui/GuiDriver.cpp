/*
 * Drives controls as a user would: each function forwards to the control's Deliver method and
 * returns whether the control took the input, so a control that does not accept input reports
 * false and its handlers do not run.
 */
#include <host/GuiDriver.h>

#include "GuiSettings.h"

namespace host {

bool Type(pcl::Edit& edit, const pcl::String& text) { return edit.DeliverTyped(text); }
bool Type(pcl::CodeEditor& editor, const pcl::String& text) { return editor.DeliverTyped(text); }
bool Type(pcl::TextBox& box, const pcl::String& text) { return box.DeliverTyped(text); }
bool Type(pcl::ComboBox& box, const pcl::String& text) { return box.DeliverEditTyped(text); }
bool CompleteEdit(pcl::Edit& edit) { return edit.DeliverEditCompleted(); }
bool PressKey(pcl::Control& control, int key, unsigned modifiers) { return control.DeliverKeyPress(key, modifiers); }
bool Click(pcl::Button& button) { return button.DeliverClick(); }
bool SelectItem(pcl::ComboBox& box, int index) { return box.DeliverItemSelected(index); }
bool SelectView(pcl::ViewList& list, const pcl::View& view) { return list.DeliverViewSelected(view); }
bool EnterValue(pcl::NumericEdit& control, double value) { return control.DeliverValue(value); }
bool ToggleSection(pcl::SectionBar& bar) { return bar.DeliverToggle(); }
bool Focus(pcl::Control& control) { return control.DeliverGetFocus(); }

void SetDisplayPixelRatio(double ratio) { gui::SetCurrentDisplayPixelRatio(ratio); }
void SetFontCharWidth(int pixels) { gui::SetFontCharWidthPixels(pixels); }

// Puts the shared GUI settings back to their initial values (ratio 1, character width 7, no
// focused control) and resets message boxes and web views.
void ResetGui() {
  gui::SetCurrentDisplayPixelRatio(1.0);
  gui::SetFontCharWidthPixels(7);
  gui::SetFocusedControl(nullptr);
  gui::ResetMessageBoxes();
  gui::ResetWebViews();
}

} // namespace host
