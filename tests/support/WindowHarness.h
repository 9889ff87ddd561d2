// Drives the chat window in memory: installs the module, keeps the host's
// configuration in a fresh folder, runs the GUI loop on the virtual clock
// and reads the recording web view. One window per test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <host/ConsoleControl.h>
#include <host/GuiDriver.h>

#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"

namespace qvltest {

class WindowTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  pcl::QuorvelInterface& W() const { return *pcl::TheQuorvelInterface; }
  pcl::QuorvelInterface::GUIData& G() const { return *W().GUI; }

  // The host's Launch of the Quorvel process; returns its result.
  bool Launch();
  // Runs the loop long enough for a page load and its ready timer.
  void SettlePage();
  // Launch plus a ready first page.
  void LaunchReady();
  // Provider settings that make the window "configured" (stored, then loaded
  // by Launch): the OpenAI-compatible provider at the given endpoint.
  void ConfigureProvider(const std::string& endpoint = "http://127.0.0.1:9/v1", const std::string& model = "m");

  // The transcript page's newest scripts and documents (the page keeps a
  // bounded history); the counts and ScriptsSince number all of them.
  std::vector<std::string> Scripts() const;
  std::vector<std::string> Documents() const;
  size_t ScriptCount() const;
  size_t DocumentCount() const;
  std::vector<std::string> ScriptsSince(size_t first) const;
  std::vector<std::string> ConsoleTexts(host::ConsoleKind kind) const;

  std::string configDir;
};

} // namespace qvltest
