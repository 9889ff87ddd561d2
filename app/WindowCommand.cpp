// window: the module's chat window on the desktop (Qt 6 Widgets, the
// transcript in Qt WebEngine), until a person closes it; or, with --script
// and/or --screenshot, a scripted sequence and a picture of the window, after
// which the program ends by itself. Images opened with this command's --open
// are opened after the window, as a person opens them; those of the global
// --open option are there before it. Both open the same way: with the
// processing history beside each image, and a file that cannot be opened
// reported and skipped (the status is then 1).
//
//   window [--open <file.fits>]... [--script <file>] [--screenshot <file.png>]
//
// Without a desktop, QT_QPA_PLATFORM=offscreen runs it all the same; as root,
// Chromium's sandbox cannot run and QTWEBENGINE_DISABLE_SANDBOX=1 is needed.
// The result (the screenshot written) goes to standard output; notes (the
// images opened, the page loaded) to standard error. With --debug-ui, the
// window's UI log lines go to standard error as they are written, from its
// launch on.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <host/ModuleControl.h>
#include <host/QtGui.h>
#include <pcl/MetaProcess.h>
#include <pcl/ProcessImplementation.h>
#include <pcl/ProcessInterface.h>
#include <pcl/WebView.h>

#include <host/EventLoop.h>

#include "Commands.h"
#include "HostSession.h"
#include "ProcessLaunches.h"
#include "TerminalText.h"
#include "UILogTail.h"
#include "WindowScript.h"
#include "interface/QuorvelInterface.h"

namespace {

struct WindowOptions {
  std::vector<std::string> openFiles;
  std::string script;
  std::string screenshot;
};

WindowOptions ParseOptions(const CommandArguments& arguments) {
  WindowOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a != "--open" && a != "--script" && a != "--screenshot")
      throw std::runtime_error("window: unknown argument " + a);
    if (i + 1 >= arguments.size()) throw std::runtime_error("window: " + a + " needs a value");
    const std::string& value = arguments[++i];
    if (a == "--open") options.openFiles.push_back(value);
    else if (a == "--script") options.script = value;
    else options.screenshot = value;
  }
  return options;
}

// Unloads the module while Qt still runs: the window's own teardown (an
// answer still streaming is stopped) runs with its widgets still there, and
// Qt shuts down only after it.
struct ModuleUnloader {
  ~ModuleUnloader() { host::UninstallModule(); }
};

using Clock = std::chrono::steady_clock;

// Prints the window's new UI log lines to standard error, on the host's loop
// (which runs inside Qt's) a few times a second, and once more at its end.
class UILogEcho {
public:
  explicit UILogEcho(pcl::QuorvelInterface& window) : window_(window) {}
  ~UILogEcho() {
    if (event_ != 0) host::CancelEvent(event_);
  }
  void Start() {
    Echo();
    event_ = host::PostEvent([this] { Start(); }, 100);
  }
  void Echo() { tail_.PrintNew(window_); }

private:
  pcl::QuorvelInterface& window_;
  UILogTail tail_;
  std::uint64_t event_ = 0;
};

// Milliseconds from `start` until the window's page has loaded its first document.
long WaitForPage(host::qt::QtGui& gui, pcl::Control& window, Clock::time_point start) {
  const std::vector<pcl::WebView*> views = gui.FindWebViews(window);
  if (views.size() != 1) throw std::runtime_error("the window shows no single web page");
  const bool loaded = gui.RunUntil(
    [&] {
      pcl::Variant value;
      return gui.EvaluateInPage(*views.front(), "document.readyState === 'complete' && !!document.body", value, 2000) &&
             value.IsValid() && value.ToBool();
    },
    60000);
  if (!loaded) throw std::runtime_error("the transcript page did not load");
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

} // namespace

int RunWindowCommand(HostSession& session, const CommandArguments& arguments) {
  const WindowOptions options = ParseOptions(arguments);
  const bool scripted = !options.script.empty() || !options.screenshot.empty();
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!scripted && platform != nullptr && std::string(platform) == "offscreen")
    throw std::runtime_error("window: offscreen, nobody could close the window; give --script or --screenshot");
  // A script is read whole before anything opens: a bad line stops at once.
  const WindowScript script = options.script.empty() ? WindowScript() : WindowScript::Load(options.script);

  const Clock::time_point start = Clock::now();
  // Before the module: its controls must find the backend installed.
  host::qt::QtGui gui;
  if (scripted) gui.AnswerDialogsAutomatically(true);
  ModuleUnloader unloader;

  const pcl::MetaProcess& process = ModuleProcess(session);
  pcl::ProcessInterface* window = process.DefaultInterface();
  if (window == nullptr) throw std::runtime_error("the module's process has no interface");
  // The interface header is this build's own, as for the in-memory window.
  pcl::QuorvelInterface& chat = *static_cast<pcl::QuorvelInterface*>(window);
  if (session.Options().debugUi) UILogTail::Follow(chat);
  std::unique_ptr<pcl::ProcessImplementation> instance(process.Create());
  bool dynamic = false;
  unsigned flags = 0;
  if (!window->Launch(process, instance.get(), dynamic, flags)) throw std::runtime_error("the interface did not open");
  std::unique_ptr<UILogEcho> uiLog;
  if (session.Options().debugUi) {
    uiLog = std::make_unique<UILogEcho>(chat);
    uiLog->Start();
  }
  gui.ShowWindow(*window, 900, 1000);
  // As the global --open does: a file that cannot be opened is reported and
  // skipped, and the status at the end says so.
  for (const std::string& file : options.openFiles) session.OpenImage(file);
  const long loadedMs = WaitForPage(gui, *window, start);
  if (scripted)
    PrintTerminal(stderr, "The window is shown; its transcript page loaded %ld ms after the start.\n", loadedMs);

  if (!scripted) {
    gui.RunUntilClosed(*window);
    if (uiLog) uiLog->Echo();
    return 0;
  }
  WindowScriptProbes probes;
  probes.ready = [&chat] { return chat.CurrentPageReady(); };
  probes.turnsStarted = [&chat] { return std::uint64_t(chat.turnsStarted); };
  script.Run(gui, *window, probes);
  if (!options.screenshot.empty()) {
    if (!gui.SaveScreenshot(*window, options.screenshot))
      throw std::runtime_error("cannot write the screenshot " + options.screenshot);
    PrintTerminal(stdout, "Screenshot written to %s\n", TerminalLine(options.screenshot).c_str());
  }
  if (uiLog) uiLog->Echo();
  gui.CloseWindow(*window);
  return 0;
}
