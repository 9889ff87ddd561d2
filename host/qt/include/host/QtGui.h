// The stand-in's controls on screen. Each control of a shown window gets a
// Qt 6 widget that shows its state and turns a person's clicks, typing, key
// presses and selections into the control's events; web views run in Qt
// WebEngine (Chromium), and the host's GUI event loop runs inside Qt's, in
// real time. Message boxes and file dialogs are real dialogs.
//
// One QtGui per process, made on the GUI thread before the module is loaded
// (the module's controls must find the backend installed) and destroyed
// after it has been unloaded. No Qt type appears here.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pcl/String.h>
#include <pcl/Variant.h>

namespace pcl {
class Control;
class WebView;
}

namespace host::qt {

// What the pages of the web views tried and were not allowed to do.
struct PageGuardRecord {
  std::vector<std::string> blockedRequests;     // URLs refused by the request interceptor
  std::vector<std::string> refusedNavigations;  // URLs the page tried to navigate to
  std::vector<std::string> externalLinks;       // web links handed to the system browser
  std::vector<std::string> consoleErrors;       // the pages' script errors and policy violations
  int documentsServed = 0;                      // documents served from memory
};

class QtGui {
public:
  // Throws std::runtime_error when there is nowhere to show a window (no
  // desktop and no QT_QPA_PLATFORM), when Chromium's sandbox cannot run (as
  // root without QTWEBENGINE_DISABLE_SANDBOX=1), when the host clock is
  // virtual, or when a QtGui has already been made in this process.
  QtGui();
  ~QtGui();
  QtGui(const QtGui&) = delete;
  QtGui& operator=(const QtGui&) = delete;

  // Builds the widgets of the control's layout and shows the control as a
  // top-level window (at least width x height pixels when given).
  void ShowWindow(pcl::Control& window, int width = 0, int height = 0);
  bool IsWindowOpen(const pcl::Control& window) const;
  // Closes the window as its close button does.
  void CloseWindow(pcl::Control& window);

  // Runs the loop until the window is closed (at once when it is not open).
  void RunUntilClosed(const pcl::Control& window);
  // Runs the loop until done() or timeoutMs have elapsed; returns done().
  bool RunUntil(const std::function<bool()>& done, int timeoutMs);
  void RunFor(int ms);

  // Input through the widgets, as a person gives it: typing (replacing the
  // text; a line break as Shift+Return), a key press (pcl::KeyCode and
  // pcl::KeyModifier values) and a mouse click. Each returns false when the
  // control has no widget on screen or its widget is hidden or disabled.
  bool Type(pcl::Control& control, const pcl::String& text);
  bool PressKey(pcl::Control& control, int key, unsigned modifiers = 0);
  bool Click(pcl::Control& control);

  // The shown controls of a window by what a person sees: buttons and
  // section bars by caption (an icon-only button by the start of its tool
  // tip), the multi-line editors and the web views.
  std::vector<pcl::Control*> FindControls(const pcl::Control& window, const pcl::String& name) const;
  std::vector<pcl::Control*> FindEditors(const pcl::Control& window) const;
  std::vector<pcl::WebView*> FindWebViews(const pcl::Control& window) const;

  // Evaluates a script in the view's page directly, not through the
  // control's events, and waits for its value (strings, numbers, booleans;
  // anything else is an invalid Variant). False when the page does not
  // answer in time.
  bool EvaluateInPage(pcl::WebView& view, const pcl::String& script, pcl::Variant& result, int timeoutMs = 10000);
  // Runs the loop until the view's newest document has loaded, the control
  // heard so a moment ago (long enough for the scripts a window queues for
  // a new document to have been sent), and every script given to the page
  // has answered. False after timeoutMs.
  bool WaitForPage(pcl::WebView& view, int timeoutMs);
  // Clicks the first element matching the CSS selector with the mouse, as a
  // person would (scrolled into view first). False when there is none.
  bool ClickPageElement(pcl::WebView& view, const pcl::String& selector);

  // Test switch: each page's load-finished reaches its web view a random
  // minMs to maxMs milliseconds late, as on a busy machine; 0 and 0 (the
  // default) deliver it as soon as the loop runs. The load of a document
  // replaced meanwhile is never delivered, late or not.
  void DelayLoadEvents(int minMs, int maxMs);

  PageGuardRecord GuardRecord() const;
  void ClearGuardRecord();
  // Where web links go (default: the system browser).
  void SetExternalLinkOpener(std::function<void(const std::string& url)> opener);

  // Scripted runs: message boxes are shown and then answered by pressing
  // the queued answer's button (pcl::StdButton), else the default one; file
  // dialogs take the answers queued through host/FileDialogs.h. Otherwise a
  // person answers both.
  void AnswerDialogsAutomatically(bool automatic);
  void QueueMessageBoxAnswer(int button);

  // Writes the window as shown to a PNG file, once its pages show their
  // newest documents (WaitForPage) and have finished fading in what they
  // show; false when it cannot.
  bool SaveScreenshot(const pcl::Control& window, const std::string& path);

private:
  // Waits (a few seconds at most) until the page runs no finite animation
  // and has painted since.
  void SettlePage(pcl::WebView& view);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace host::qt
