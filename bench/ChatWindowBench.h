// The chat window as the host installs it, for benchmarks that drive it:
// module, process and window created once per program, settings in memory,
// a configuration folder of its own in the temporary folder (removed when
// the program ends), and the window launched against a provider address
// where nothing listens.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <host/Clock.h>
#include <host/ConsoleControl.h>
#include <host/SettingsControl.h>
#include <host/Workspace.h>
#include <pcl/Settings.h>

#include "interface/QuorvelInterface.h"
#include "module/QuorvelModule.h"
#include "module/QuorvelProcess.h"
#include "module/QuorvelSettings.h"

namespace qvlbench {

using pcl::QuorvelInterface;
using pcl::QuorvelSettings;

// Removes the configuration folder when the program ends.
class ConfigFolder {
public:
  ConfigFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvl-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ConfigFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ConfigFolder(const ConfigFolder&) = delete;
  ConfigFolder& operator=(const ConfigFolder&) = delete;
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

// The window, created on first use; launched, so a Send can run.
inline QuorvelInterface& ChatWindow() {
  static ConfigFolder folder;
  static QuorvelInterface* window = [] {
    host::MakeCurrentThreadRoot();
    host::UseMemorySettings();
    host::SetConsolePrinting(false);
    host::SetGlobalString("Application/ConfigDirectory", pcl::String(folder.Path().c_str()));
    new pcl::QuorvelModule;
    new pcl::QuorvelProcess;
    return new QuorvelInterface;
  }();
  return *window;
}

inline QuorvelInterface& LaunchedChatWindow() {
  QuorvelInterface& w = ChatWindow();
  if (w.GUI == nullptr) {
    QuorvelSettings s;
    s.provider = QuorvelSettings::openai_compat;
    s.endpoint = "http://127.0.0.1:9/v1";
    s.model = "m";
    SaveQuorvelSettings(s);
    bool dynamic = false;
    unsigned flags = 0;
    w.Launch(*pcl::TheQuorvelProcess, nullptr, dynamic, flags);
  }
  return w;
}

// Seconds per Send in workspace mode over the windows open now: the time of
// StartChatRequest on the GUI thread, from the prompt to the chat worker
// started (the fresh workspace snapshot, the image plan, the request
// metadata and the transcript rebuild). The worker is stopped and the pane
// reset outside the timed part. One warm-up request first (the first of a
// window also builds the tool catalogue).
inline double TimeWorkspaceSends(benchmark::State& state) {
  QuorvelInterface& w = LaunchedChatWindow();
  w.SetWorkspaceModeEnabled(true, false);
  w.StartChatRequest("Warm up.");
  w.AbortChatRequest(pcl::String(), true);
  w.ResetChatPane();
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    w.StartChatRequest("How do these frames compare?");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    total += seconds;
    w.AbortChatRequest(pcl::String(), true);
    w.ResetChatPane();
  }
  state.counters["context_chars"] = double(w.currentContextText.Length());
  return state.iterations() > 0 ? total / double(state.iterations()) : 0;
}

} // namespace qvlbench
