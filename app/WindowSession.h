// The chat window of the loaded module, driven in memory from the terminal:
// quorvel-host opens it the way the host does (the process's Launch), runs
// the GUI event loop on the real clock and reads its controls. The window
// object lives in the module file; the program reaches it through the
// process's default interface and only reads its state and drives its
// controls, so every action runs the module's own code.
#pragma once
#include <functional>
#include <string>

#include "TurnWatch.h"
#include "UILogTail.h"
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"

class HostSession;

class WindowSession {
public:
  // `echo`: status-label changes go to standard error as they happen, and
  // with the --debug-ui option the window's UI log lines too.
  WindowSession(HostSession& session, bool echo);

  // Loads the module (installing its window), launches the window and pumps
  // the loop until its first page is ready and the models-cache task has
  // finished. Throws std::runtime_error when the window does not open.
  void Open();

  pcl::QuorvelInterface& Window() const { return *window_; }
  pcl::QuorvelInterface::GUIData& Gui() const { return *window_->GUI; }
  std::string Status() const;

  // Pumps the loop in short steps until done() is true, echoing the
  // window's life; `step` runs after each step. With a watch, stops early at
  // Ctrl-C or the timeout and returns why; limitMs > 0 bounds the wait
  // (Stop::TimedOut when reached).
  TurnWatch::Stop PumpUntil(const std::function<bool()>& done, TurnWatch* watch,
                            const std::function<void()>& step = {}, long limitMs = 0);

  // Drives a control; throws std::runtime_error naming it when the window
  // did not take the input (the control is hidden or disabled). Settings
  // controls are first made visible by expanding their section.
  void Click(pcl::Button& button, const char* name);
  void ClickSettings(pcl::Button& button, const char* name);
  void ExpandSettings();

  // Prints what changed since the last call: the status label, and the UI
  // log lines with --debug-ui. Only when echoing.
  void Echo();

private:
  HostSession& session_;
  bool echo_;
  bool debugUi_;
  pcl::QuorvelInterface* window_ = nullptr;
  std::string lastStatus_;
  UILogTail uiLog_;
};
