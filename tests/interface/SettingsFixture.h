// The chat window with its LLM Settings section open, a local test provider
// and an environment without the settings overrides, for the settings panel,
// configuration task, version label and prompt-upgrade tests.
#pragma once
#include <FakeProvider.h>

#include <host/EventLoop.h>
#include <host/GuiDriver.h>

#include <pcl/TimePoint.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "module/QuorvelProviderConfig.h"
#include "module/QuorvelSettings.h"
#include "requests/QuorvelModelsCache.h"
#include "support/ScopedEnv.h"
#include "support/WindowHarness.h"

namespace settingstest {

using pcl::QuorvelSettings;

inline std::string U8(const pcl::String& s) { return s.ToUTF8().Std(); }
inline pcl::String S(const std::string& utf8) { return pcl::String::UTF8ToUTF16(utf8); }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SettingsWindow : public qvltest::WindowTest {
protected:
  void SetUp() override {
    qvltest::WindowTest::SetUp();
    host::SetAutomaticLoadFinished(true);
  }

  void TearDown() override {
    provider.ReleaseStalls();
    if (pcl::TheQuorvelInterface != nullptr) pcl::TheQuorvelInterface->AbortConfigTask(true);
    qvltest::WindowTest::TearDown();
  }

  // Launches with a ready page, opens the settings section and lets the
  // launch's models-cache task finish.
  void Open() {
    LaunchReady();
    ASSERT_TRUE(host::ToggleSection(G().Settings_SectionBar));
    ASSERT_TRUE(G().Settings_Control.IsVisible());
    Finish();
  }

  // Runs the loop until no configuration task is left to collect.
  void Finish() {
    ASSERT_TRUE(host::PumpUntil([this] { return !W().configTaskRunning; }, 60'000)) << "task still running";
  }

  // The OpenAI-compatible provider at the local test provider, stored.
  void UseLocalProvider(const std::string& key = std::string(), const std::string& model = "m") {
    QuorvelSettings s;
    s.provider = QuorvelSettings::openai_compat;
    s.endpoint = S(provider.BaseUrl());
    s.apiKey = S(key);
    s.model = S(model);
    ASSERT_TRUE(pcl::SaveQuorvelSettings(s));
  }

  std::string Status() const { return U8(G().SettingsStatus_Label.Text()); }
  std::string Hint() const { return U8(G().ModelHint_Label.Text()); }

  std::vector<std::string> ModelItems() const {
    std::vector<std::string> items;
    for (int i = 0; i < G().Model_ComboBox.NumberOfItems(); ++i) items.push_back(U8(G().Model_ComboBox.ItemText(i)));
    return items;
  }

  // The panel's three provider fields, as a person types them.
  void TypePanel(const std::string& endpoint, const std::string& key, const std::string& model) {
    ASSERT_TRUE(host::Type(G().Endpoint_Edit, S(endpoint)));
    ASSERT_TRUE(host::Type(G().ApiKey_Edit, S(key)));
    ASSERT_TRUE(host::Type(G().Model_ComboBox, S(model)));
  }

  std::string ProviderFile(QuorvelSettings::Provider p) const { return ReadFile(U8(pcl::GetProviderConfigPath(p))); }

  // A models cache as the worker writes it, saved `ageSeconds` ago.
  static void WriteCache(QuorvelSettings::Provider p, const std::string& endpoint, const std::vector<std::string>& ids,
                         long long ageSeconds) {
    const pcl::TimePoint saved =
      pcl::TimePoint::FromUnixMilliseconds(pcl::TimePoint::Now().UnixMilliseconds() - ageSeconds * 1000);
    std::string text = "# Quorvel model cache\n# provider=" + U8(pcl::ProviderToString(p)) + "\n# endpoint=" +
                       endpoint + "\n# savedUtc=" + U8(saved.ToISO8601(true)) + "\n";
    for (const std::string& id : ids) text += id + "\n";
    std::ofstream(U8(pcl::ModelsCacheFilePath(p, S(endpoint))), std::ios::binary) << text;
  }

  // Every text the window has shown or written: console lines, kept UI log
  // lines, labels, the key field as displayed, and the transcript page.
  std::string EverythingShown() const {
    std::string all;
    for (const host::ConsoleLine& line : host::ConsoleLines()) all += U8(line.text) + "\n";
    for (const pcl::String& line : W().uiLogLines) all += U8(line) + "\n";
    for (const pcl::Label* label : {&G().SettingsStatus_Label, &G().Status_Label, &G().ModelHint_Label,
                                    &G().Version_Label, &G().SettingsSpacer_Label})
      all += U8(label->Text()) + "\n";
    all += U8(G().ApiKey_Edit.DisplayedText()) + "\n";
    for (const std::string& document : Documents()) all += document + "\n";
    for (const std::string& script : Scripts()) all += script + "\n";
    return all;
  }

  fakeprovider::FakeProvider provider;
  qvltest::ScopedEnv apiKeyEnv_{"QVL_API_KEY", nullptr};
  qvltest::ScopedEnv modelEnv_{"QVL_MODEL", nullptr};
  qvltest::ScopedEnv baseEnv_{"QVL_API_BASE", nullptr};
  qvltest::ScopedEnv debugKeyEnv_{"QVL_DEBUG_OAI_KEY", nullptr};
};

} // namespace settingstest
