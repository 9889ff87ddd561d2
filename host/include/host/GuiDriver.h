// Drives the stand-in's controls as a person would: each call fires the same
// events as the on-screen toolkit, and only for controls that are enabled and
// visible (in themselves and in every ancestor). Returns whether the input
// reached the control. GUI thread only.
#pragma once
#include <cstddef>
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

// The web view's record. The counts are always kept; the documents and
// scripts themselves only while a test asks for them (KeepWebViewHistory),
// and then only the newest ones.
struct WebViewRecord {
  std::vector<pcl::String> documents;       // the newest documents given (SetHTML), oldest first
  std::vector<pcl::String> scripts;         // the newest evaluated scripts, oldest first
  std::vector<std::size_t> scriptDocument;  // for each kept script, the number of the document current
                                            // when it ran (SIZE_MAX before any document)
  std::size_t firstDocument = 0;            // number of documents[0] among all documents given
  std::size_t firstScript = 0;              // number of scripts[0] among all scripts evaluated
  std::size_t documentsGiven = 0;           // every SetHTML
  std::size_t scriptsGiven = 0;             // every evaluation
  std::size_t loads = 0;                    // documents whose load started
};
WebViewRecord RecordOf(const pcl::WebView& view);
// Forgets the kept documents and scripts and zeroes the counts.
void ClearRecord(const pcl::WebView& view);
// Every web view keeps its newest `documents` documents and `scripts`
// scripts from now on (0 and 0, the default, keeps none).
void KeepWebViewHistory(std::size_t documents, std::size_t scripts);
// A document given to the view waits for the loop to be idle before its
// load starts; a newer one given meanwhile replaces it unloaded.
bool DocumentWaiting(const pcl::WebView& view);
// By default a document's load ends (ok) through the event loop once it has
// started, unless a newer document was given meanwhile (a browser's new
// navigation cancels the old one). With automatic delivery off, tests
// deliver load-finished themselves.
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
