// Drives the stand-in's controls as a person would: each call fires the same
// events as the on-screen toolkit, and only for controls that are enabled and
// visible (in themselves and in every ancestor). Returns whether the input
// reached the control. GUI thread only.
#pragma once
#include <deque>
#include <functional>
#include <vector>

#include <pcl/Button.h>
#include <pcl/CodeEditor.h>
#include <pcl/ComboBox.h>
#include <pcl/Edit.h>
#include <pcl/MessageBox.h>
#include <pcl/NumericControl.h>
#include <pcl/SectionBar.h>
#include <pcl/TextBox.h>
#include <pcl/ViewList.h>
#include <pcl/WebView.h>

namespace host {

// Typing replaces the text and fires text-updated, never edit-completed.
bool Type(pcl::Edit& edit, const pcl::String& text);
bool Type(pcl::CodeEditor& editor, const pcl::String& text);
bool Type(pcl::TextBox& box, const pcl::String& text);
bool Type(pcl::ComboBox& box, const pcl::String& text);
// Leaving the field or pressing Return in it.
bool CompleteEdit(pcl::Edit& edit);
// Returns whether the control consumed the key (its handler set wantsKey).
bool PressKey(pcl::Control& control, int key, unsigned modifiers = 0);
bool Click(pcl::Button& button);
bool SelectItem(pcl::ComboBox& box, int index);
bool SelectView(pcl::ViewList& list, const pcl::View& view);
bool EnterValue(pcl::NumericEdit& control, double value);
bool ToggleSection(pcl::SectionBar& bar);
bool Focus(pcl::Control& control);

// Display: physical pixels per logical pixel for controls created from now
// on, and the in-memory font's advance per UTF-16 code unit.
void SetDisplayPixelRatio(double ratio);
void SetFontCharWidth(int pixels);

// Message boxes: answers are taken in order; with none scripted a box
// returns its default button (or the first). Every box shown is recorded.
struct ShownMessageBox {
  pcl::String caption;
  pcl::String text;
  int icon = 0;
  int buttons[3] = {0, 0, 0};
  int defaultButton = 0;
  int escapeButton = 0;
  int answer = 0;
};
void ScriptMessageBoxAnswers(std::deque<int> answers);
std::vector<ShownMessageBox> ShownMessageBoxes();
void ClearMessageBoxes();

// The in-memory web view's record and the events a test delivers.
struct WebViewRecord {
  std::vector<pcl::String> documents;   // every SetHTML, in order
  std::vector<pcl::String> scripts;     // every evaluated script, in order
  std::vector<std::size_t> scriptDocument;  // index of the document current when each script ran
                                            // (SIZE_MAX before any document)
};
WebViewRecord RecordOf(const pcl::WebView& view);
void ClearRecord(const pcl::WebView& view);
// By default each SetHTML posts its load-finished (ok) to the event loop.
// With automatic delivery off, tests deliver it themselves.
void SetAutomaticLoadFinished(bool automatic);
// Posts a load-finished event (delayed on the host clock).
void PostLoadFinished(pcl::WebView& view, bool ok, std::int64_t delayMs = 0);
// Posts a script-result event.
void PostScriptResult(pcl::WebView& view, const pcl::Variant& result, std::int64_t delayMs = 0);
// The next count evaluations throw Error (count < 0: every one until reset).
void MakeEvaluationsThrow(pcl::WebView& view, int count);
// Called for each evaluated script, after recording; a test may answer it
// (through PostScriptResult) or inspect it.
void SetScriptObserver(std::function<void(pcl::WebView&, const pcl::String&)> observer);

// Resets every setting above to its default (between tests).
void ResetGui();

} // namespace host
