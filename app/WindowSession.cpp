/*
 * Finds the module's chat window through the process's default interface, launches it and pumps
 * the GUI loop until the window is ready, then drives its buttons and echoes its status label as
 * it changes. Every method reads through `window_`, which Open sets, so Open must run first; Echo
 * alone checks it for null and does nothing before then. PumpUntil is the one loop: each pass
 * echoes, runs the caller's step, tests the condition, then consults the optional TurnWatch and
 * the time limit before pumping 20 ms more. `lastStatus_` is shared by the echo calls, so each
 * status text is printed once per change.
 */
#include "WindowSession.h"

#include <cstdio>
#include <stdexcept>

#include <host/EventLoop.h>
#include <host/GuiDriver.h>
#include <pcl/MetaProcess.h>
#include <pcl/Process.h>

#include "HostSession.h"
#include "KeyBlanking.h"
#include "ProcessLaunches.h"
#include "TerminalText.h"

namespace {

// Steps short enough for a smooth stream on the terminal.
constexpr long kStepMilliseconds = 20;
// How long the first page and the models-cache read may take.
constexpr long kOpenLimitMilliseconds = 30000;

} // namespace

WindowSession::WindowSession(HostSession& session, bool echo)
    : session_(session), echo_(echo || session.Options().debugUi), debugUi_(session.Options().debugUi) {}

void WindowSession::Open() {
  pcl::MetaProcess& process = ModuleProcess(session_);
  // The process's default interface is the module's chat window; the
  // interface header is this build's own, so the layout is the same.
  window_ = static_cast<pcl::QuorvelInterface*>(process.DefaultInterface());
  if (window_ == nullptr) throw std::runtime_error("the module installed no chat window");
  if (debugUi_) UILogTail::Follow(*window_);
  if (!pcl::Process(process.Id()).Launch() || window_->GUI == nullptr)
    throw std::runtime_error("the chat window did not open");
  // A ready flag set for an earlier transcript generation does not count; the page must be ready
  // for the current one, and the settings task must have ended too. Without a watch, PumpUntil can
  // only return None or TimedOut, so anything but None here means 30 s (1500 steps of 20 ms)
  // passed.
  const bool ready = PumpUntil(
                         [this] {
                           const pcl::QuorvelInterface& w = *window_;
                           return w.transcriptReady && w.transcriptReadyGeneration == w.transcriptGeneration &&
                                  !w.configTaskRunning;
                         },
                         nullptr, {}, kOpenLimitMilliseconds) == TurnWatch::Stop::None;
  if (!ready) throw std::runtime_error("the chat window did not get ready");
}

std::string WindowSession::Status() const { return Gui().Status_Label.Text().ToStdString(); }

TurnWatch::Stop WindowSession::PumpUntil(const std::function<bool()>& done, TurnWatch* watch,
                                         const std::function<void()>& step, long limitMs) {
  // Counts pumped time in whole steps, not real elapsed time, so the limit is the sum of the pump
  // durations and ignores the time the checks take.
  long pumped = 0;
  for (;;) {
    Echo();
    if (step) step();
    // The condition is tested before the watch and the limit, so a condition that becomes true on
    // the last step still counts as success: with a 30000 ms limit, after 1500 pumps `pumped` is
    // 30000, done() is asked once more, and only then is TimedOut returned.
    if (done()) return TurnWatch::Stop::None;
    if (watch != nullptr) {
      const TurnWatch::Stop stop = watch->Check();
      if (stop != TurnWatch::Stop::None) return stop;
    }
    // A limit of zero or less means no bound; the loop then ends only through done() or the watch.
    if (limitMs > 0 && pumped >= limitMs) return TurnWatch::Stop::TimedOut;
    host::Pump(kStepMilliseconds);
    pumped += kStepMilliseconds;
  }
}

void WindowSession::Click(pcl::Button& button, const char* name) {
  if (!host::Click(button)) throw std::runtime_error(std::string("the window did not take the click on ") + name);
  Echo();
}

void WindowSession::ExpandSettings() {
  pcl::QuorvelInterface::GUIData& gui = Gui();
  // Toggles only a collapsed bar: toggling one that is already expanded would collapse it and hide
  // the settings controls.
  if (!gui.Settings_SectionBar.IsExpanded() && !host::ToggleSection(gui.Settings_SectionBar))
    throw std::runtime_error("the window did not open its settings section");
}

void WindowSession::ClickSettings(pcl::Button& button, const char* name) {
  ExpandSettings();
  Click(button, name);
}

void WindowSession::Echo() {
  if (!echo_ || window_ == nullptr || window_->GUI == nullptr) return;
  const std::string status = Status();
  // An empty status is recorded but not printed, so if the same text later comes back it is
  // printed again.
  if (status != lastStatus_) {
    lastStatus_ = status;
    if (!status.empty())
      PrintTerminal(stderr, "Status: %s\n", WithoutKeys(pcl::String::UTF8ToUTF16(status), window_->settings).c_str());
  }
  if (debugUi_) uiLog_.PrintNew(*window_);
}
