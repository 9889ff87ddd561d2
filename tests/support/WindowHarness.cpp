/*
 * Resets the host around each window test, drives the window through the host's event loop, and
 * reads back what the transcript web view and the console recorded. SetUp resets the host, fixes
 * the virtual clock, points the configuration directory at a new temporary folder and installs the
 * module, which must leave TheQuorvelInterface set. TearDown resets the host again, restores the
 * real clock and deletes that folder. The readers copy the web view's bounded record into plain
 * strings.
 */
#include "support/WindowHarness.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <host/Clock.h>
#include <host/EventLoop.h>
#include <host/Faults.h>
#include <host/ModuleControl.h>
#include <host/ProcessControl.h>
#include <host/SettingsControl.h>
#include <host/Workspace.h>
#include <pcl/Settings.h>

#include "module/QuorvelProcess.h"
#include "module/QuorvelSettings.h"

extern "C" int InstallPixInsightModule(int mode);

namespace qvltest {

namespace {
// Clears all host state a test can leave behind, so that SetUp and TearDown start from the same
// empty host.
void ResetHost() {
  host::UninstallModule();
  host::CloseAllWindows();
  host::ClearEvents();
  host::ResetGui();
  host::ClearFaults();
  host::ClearConsole();
  host::ClearLaunches();
  host::ClearSettings();
  host::ClearGlobalStrings();
}
} // namespace

void WindowTest::SetUp() {
  ResetHost();
  // A fixed starting time makes timer-driven behaviour repeat exactly from run to run.
  host::SetVirtualClock(1'765'000'000'000);
  host::KeepWebViewHistory(64, 20000);
  char pattern[] = "/tmp/qvl-window-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so `pattern` then holds the path of the folder it
  // created.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  configDir = pattern;
  // Set before the module installs, so the installation sees the new folder as its configuration
  // directory.
  host::SetGlobalString("Application/ConfigDirectory", pcl::String(configDir.c_str()));
  ASSERT_EQ(InstallPixInsightModule(host::FullInstallation), 0);
  ASSERT_NE(pcl::TheQuorvelInterface, nullptr);
}

void WindowTest::TearDown() {
  ResetHost();
  host::UseRealClock();
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of TearDown; the folder is
  // then simply left.
  std::filesystem::remove_all(configDir, ec);
}

bool WindowTest::Launch() {
  bool dynamic = true;
  unsigned flags = 0;
  // Launch's in/out arguments are locals, so whatever it writes back into them is discarded.
  return W().Launch(*pcl::TheQuorvelProcess, nullptr, dynamic, flags);
}

void WindowTest::SettlePage() { host::Pump(50); }

void WindowTest::LaunchReady() {
  Launch();
  SettlePage();
  // Launch starts reading the models cache on the configuration worker.
  host::PumpUntil([this] { return !W().configTaskRunning; }, 10000);
}

void WindowTest::ConfigureProvider(const std::string& endpoint, const std::string& model) {
  pcl::QuorvelSettings s;
  s.provider = pcl::QuorvelSettings::openai_compat;
  s.endpoint = pcl::String(endpoint.c_str());
  s.model = pcl::String(model.c_str());
  pcl::SaveQuorvelSettings(s);
}

std::vector<std::string> WindowTest::Scripts() const {
  std::vector<std::string> out;
  for (const pcl::String& s : host::RecordOf(G().Transcript_WebView).scripts) out.push_back(s.ToStdString());
  return out;
}

size_t WindowTest::ScriptCount() const { return host::RecordOf(G().Transcript_WebView).scriptsGiven; }

size_t WindowTest::DocumentCount() const { return host::RecordOf(G().Transcript_WebView).documentsGiven; }

std::vector<std::string> WindowTest::ScriptsSince(size_t first) const {
  const host::WebViewRecord record = host::RecordOf(G().Transcript_WebView);
  // The record keeps only the newest scripts, and the oldest kept one is numbered firstScript.
  // Asking from an earlier number fails the expectation and returns everything kept. Example: with
  // firstScript 10, first 12 starts at index 2 of scripts.
  EXPECT_GE(first, record.firstScript) << "the scripts asked for are no longer kept";
  std::vector<std::string> out;
  for (size_t i = std::max(first, record.firstScript) - record.firstScript; i < record.scripts.size(); ++i)
    out.push_back(record.scripts[i].ToStdString());
  return out;
}

std::vector<std::string> WindowTest::Documents() const {
  std::vector<std::string> out;
  for (const pcl::String& s : host::RecordOf(G().Transcript_WebView).documents) out.push_back(s.ToStdString());
  return out;
}

std::vector<std::string> WindowTest::ConsoleTexts(host::ConsoleKind kind) const {
  std::vector<std::string> out;
  for (const host::ConsoleLine& line : host::ConsoleLines())
    if (line.kind == kind) out.push_back(line.text.ToStdString());
  return out;
}

} // namespace qvltest
