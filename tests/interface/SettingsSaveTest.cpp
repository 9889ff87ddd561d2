// Save, Reset and the connection test's silent save from the settings panel:
// status texts after stores that succeed or fail, the fetch that follows a
// changed provider, endpoint or key, the drafts after a reset, and the API
// key kept out of files it did not come from and out of every shown text.
#include <functional>

#include <host/ConsoleControl.h>
#include <host/SettingsControl.h>

#include <pcl/Settings.h>

#include "SettingsFixture.h"
#include "context/QuorvelContext.h"
#include "module/QuorvelFormattingTemplate.h"
#include "module/QuorvelSystemPrompt.h"

namespace {

using namespace settingstest;
using pcl::String;

const char* const kSaveFailed = "Saving settings failed. See the console for details.";

class SettingsSave : public SettingsWindow {
protected:
  void OpenLocal(const std::string& key = std::string()) {
    UseLocalProvider(key);
    Open();
  }
  int Criticals(const std::string& prefix) const {
    int n = 0;
    for (const std::string& line : ConsoleTexts(host::ConsoleKind::Critical)) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  void ChooseReset(int choice) {
    ASSERT_TRUE(host::SelectItem(G().ResetChoice_ComboBox, choice));
    ASSERT_TRUE(G().Reset_PushButton.IsEnabled());
    ASSERT_TRUE(host::Click(G().Reset_PushButton));
    EXPECT_EQ(G().ResetChoice_ComboBox.CurrentItem(), 0);
    EXPECT_FALSE(G().Reset_PushButton.IsEnabled());
  }
};

TEST_F(SettingsSave, SaveFetchesModelsOnlyAfterProviderEndpointOrKeyChanged) {
  OpenLocal();
  struct Step {
    const char* name;
    std::function<void()> edit;
    std::string status;
    bool fetches;
  };
  const std::vector<Step> steps = {
    {"nothing changed", [] {}, "Settings saved.", false},
    {"model changed", [this] { ASSERT_TRUE(host::Type(G().Model_ComboBox, "other-model")); }, "Settings saved.",
     false},
    {"key changed", [this] { ASSERT_TRUE(host::Type(G().ApiKey_Edit, "sk-new-key")); },
     "Settings saved. Fetching models...", true},
    {"endpoint emptied", [this] { ASSERT_TRUE(host::Type(G().Endpoint_Edit, " ")); },
     "Settings saved. Model fetch skipped until endpoint/API key are configured.", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const size_t before = provider.Requests().size();
    step.edit();
    ASSERT_TRUE(host::Click(G().Save_PushButton));
    EXPECT_EQ(Status(), step.status);
    EXPECT_EQ(W().configTaskRunning, step.fetches);
    Finish();
    EXPECT_EQ(provider.Requests().size(), before + (step.fetches ? 1 : 0));
    if (step.fetches) {
      EXPECT_EQ(Status(), "Loaded 1 models. Model list fetched from API.");
    }
  }
}

TEST_F(SettingsSave, SaveStoresTheDebugConsoleOff) {
  OpenLocal();
  W().settings.enableDebugConsole = true;
  ASSERT_TRUE(host::Click(G().Save_PushButton));
  bool stored = true;
  ASSERT_TRUE(pcl::Settings::Read("Quorvel/enableDebugConsole", stored));
  EXPECT_FALSE(stored);
  EXPECT_FALSE(W().settings.enableDebugConsole);
}

TEST_F(SettingsSave, FailedSaveSaysSoAndIsRetriedWithTheSameChanges) {
  OpenLocal();
  ASSERT_TRUE(host::Type(G().ApiKey_Edit, "sk-changed-key"));
  host::FailSettingsWrite("Quorvel/provider", "settings store is read-only");
  ASSERT_TRUE(host::Click(G().Save_PushButton));
  EXPECT_EQ(Status(), kSaveFailed);
  EXPECT_EQ(Criticals("Quorvel: Failed to save settings: settings store is read-only"), 1);
  EXPECT_FALSE(W().configTaskRunning);
  EXPECT_TRUE(W().savedSettings.apiKey.IsEmpty());
  EXPECT_FALSE(Contains(ProviderFile(QuorvelSettings::openai_compat), "sk-changed-key"));

  // The store works again: the key change still counts as a change.
  ASSERT_TRUE(host::Click(G().Save_PushButton));
  EXPECT_EQ(Status(), "Settings saved. Fetching models...");
  EXPECT_EQ(U8(W().savedSettings.apiKey), "sk-changed-key");
  Finish();
}

TEST_F(SettingsSave, FailedSilentSaveOfATestIsShownWhileItRuns) {
  OpenLocal();
  host::FailSettingsWrite("Quorvel/provider");
  ASSERT_TRUE(host::Click(G().Test_PushButton));
  EXPECT_EQ(Status(), std::string(kSaveFailed) + " Testing connection...");
  Finish();
  EXPECT_EQ(Status(), "Connection test succeeded.");
  EXPECT_EQ(Criticals("Quorvel: Failed to save settings: "), 1);
}

TEST_F(SettingsSave, ResetChoiceControlsTheResetButton) {
  OpenLocal();
  EXPECT_FALSE(G().Reset_PushButton.IsEnabled());
  ASSERT_TRUE(host::SelectItem(G().ResetChoice_ComboBox, 2));
  EXPECT_TRUE(G().Reset_PushButton.IsEnabled());
  ASSERT_TRUE(host::SelectItem(G().ResetChoice_ComboBox, 0));
  EXPECT_FALSE(G().Reset_PushButton.IsEnabled());
  // The button is disabled then; the handler itself refuses too.
  W().e_SettingsButtonClicked(G().Reset_PushButton, false);
  EXPECT_EQ(Status(), "Select a reset action first.");
}

TEST_F(SettingsSave, ResetToDefaultsAlsoForgetsTheDrafts) {
  pcl::SaveProviderConfig(QuorvelSettings::gemini, "https://gemini.example/v1", "", "gemini-2.5-flash");
  OpenLocal("sk-compat-key");
  ASSERT_TRUE(host::SelectItem(G().Provider_ComboBox, QuorvelSettings::gemini));
  Finish();
  ASSERT_TRUE(host::Type(G().ApiKey_Edit, "sk-typed-for-gemini"));
  ASSERT_TRUE(host::SelectItem(G().Provider_ComboBox, QuorvelSettings::openai_compat));
  Finish();

  ChooseReset(1);
  EXPECT_EQ(Status(), "Settings reset to defaults.");
  EXPECT_EQ(W().settings.provider, QuorvelSettings::openai);
  EXPECT_EQ(G().Provider_ComboBox.CurrentItem(), 0);
  EXPECT_TRUE(G().ApiKey_Edit.Text().IsEmpty());
  for (const auto& draft : W().providerDrafts) EXPECT_FALSE(draft.present);

  // No key typed before the reset comes back on a provider switch.
  for (QuorvelSettings::Provider p : {QuorvelSettings::gemini, QuorvelSettings::openai_compat}) {
    ASSERT_TRUE(host::SelectItem(G().Provider_ComboBox, p));
    Finish();
    EXPECT_TRUE(G().ApiKey_Edit.Text().IsEmpty()) << int(p);
    EXPECT_EQ(G().Endpoint_Edit.Text(), pcl::DefaultEndpointForProvider(p)) << int(p);
  }
}

TEST_F(SettingsSave, FailedResetSaysSo) {
  struct Case {
    const char* name;
    std::function<void()> arm;
    const char* critical;
  };
  const Case cases[] = {
    {"removing a key fails", [] { host::FailSettingsRemove("Quorvel/provider", "locked"); },
     "Quorvel: Failed to reset settings: locked"},
    {"storing the defaults fails", [] { host::FailSettingsWrite("Quorvel/provider", "locked"); },
     "Quorvel: Failed to save settings: locked"},
  };
  OpenLocal();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::ClearConsole();
    c.arm();
    ChooseReset(1);
    EXPECT_EQ(Status(), "Resetting settings failed. See the console for details.");
    EXPECT_EQ(Criticals(c.critical), 1);
  }
}

TEST_F(SettingsSave, ResetTemplateAndPromptRefillTheirBoxes) {
  OpenLocal();
  ASSERT_TRUE(host::Type(G().Template_TextBox, "my template"));
  ASSERT_TRUE(host::Type(G().SystemPrompt_TextBox, "my prompt"));
  ASSERT_TRUE(host::Click(G().Save_PushButton));
  ASSERT_EQ(U8(pcl::LoadRichFormattingTemplate()), "my template");

  ChooseReset(2);
  EXPECT_EQ(Status(), "Formatting template reset.");
  EXPECT_EQ(W().settings.richFormattingTemplate, pcl::GetDefaultRichFormattingTemplate());
  EXPECT_EQ(G().Template_TextBox.Text(), pcl::GetDefaultRichFormattingTemplate());
  EXPECT_EQ(W().formattingInstructions, pcl::QuorvelContext::BuildFormattingInstructions(
                                          W().settings.enableRichFormatting, pcl::GetDefaultRichFormattingTemplate()));
  EXPECT_EQ(U8(G().SystemPrompt_TextBox.Text()), "my prompt");
  EXPECT_EQ(U8(G().Version_Label.Text()), "Installed version: 1.3.0 | Prompt: custom");

  ChooseReset(3);
  EXPECT_EQ(Status(), "System prompt reset.");
  EXPECT_EQ(W().settings.systemPrompt, pcl::DefaultSystemPromptText());
  EXPECT_EQ(G().SystemPrompt_TextBox.Text(), pcl::DefaultSystemPromptText());
  EXPECT_EQ(U8(G().Version_Label.Text()), "Installed version: 1.3.0 | Prompt: managed default");
}

TEST_F(SettingsSave, TestStoresOnlyWhatWasTypedNotTheEnvironmentsKey) {
  // The key comes from the environment only (with the blanks a shell
  // assignment may leave); the provider file holds none.
  qvltest::ScopedEnv envKey("QVL_API_KEY", "  sk-env-only-0123456789 ");
  OpenLocal();
  ASSERT_EQ(U8(G().ApiKey_Edit.Text()), "  sk-env-only-0123456789 ");
  ASSERT_TRUE(host::Type(G().Model_ComboBox, "tested-model"));
  ASSERT_TRUE(host::Click(G().Test_PushButton));
  Finish();
  EXPECT_EQ(Status(), "Connection test succeeded.");
  ASSERT_EQ(provider.Requests().size(), 1u);
  EXPECT_EQ(provider.Requests()[0].Header("Authorization"), "Bearer sk-env-only-0123456789");

  const std::string file = ProviderFile(QuorvelSettings::openai_compat);
  EXPECT_TRUE(Contains(file, "model=tested-model"));
  EXPECT_FALSE(Contains(file, "sk-env-only"));
  ASSERT_TRUE(host::Click(G().Save_PushButton));
  EXPECT_FALSE(Contains(ProviderFile(QuorvelSettings::openai_compat), "sk-env-only"));
}

TEST_F(SettingsSave, TheKeyAppearsInNoLogStatusOrConsoleLine) {
  const std::string key = "sk-SECRET-key-0123456789";
  OpenLocal(key);
  pcl::QuorvelSetDebugEnabled(true);  // UI log lines go to the console too
  W().uiLogCapture = true;
  EXPECT_TRUE(G().ApiKey_Edit.IsPasswordMode());

  // A provider that echoes the key in its error message.
  provider.Enqueue(fakeprovider::Reply{401, {}, R"({"error":{"message":"Incorrect API key provided: )" + key + R"("}})"},
                   "/v1/chat/completions");
  ASSERT_TRUE(host::Click(G().Test_PushButton));
  Finish();
  EXPECT_EQ(Status(), "Connection test failed: Incorrect API key provided: [API key]");
  ASSERT_TRUE(host::Click(G().FetchModels_PushButton));
  Finish();
  ASSERT_TRUE(host::CompleteEdit(G().ApiKey_Edit));
  ASSERT_TRUE(host::Type(G().ApiKey_Edit, S(key + "-2")));
  ASSERT_TRUE(host::Click(G().Save_PushButton));
  Finish();
  ASSERT_TRUE(host::SelectItem(G().Provider_ComboBox, QuorvelSettings::openai));
  Finish();
  ASSERT_TRUE(host::SelectItem(G().Provider_ComboBox, QuorvelSettings::openai_compat));
  Finish();
  EXPECT_EQ(provider.Requests().size(), 3u);
  EXPECT_FALSE(W().uiLogLines.IsEmpty());

  EXPECT_FALSE(Contains(EverythingShown(), "SECRET")) << EverythingShown();
}

TEST_F(SettingsSave, SaveWithoutControlsStoresTheSettingsAsTheyAre) {
  W().settings.provider = QuorvelSettings::openrouter;
  W().settings.endpoint = "https://router.example/v1";
  W().settings.enableDebugConsole = true;
  EXPECT_TRUE(W().SaveSettings(true));
  EXPECT_FALSE(W().savedSettings.enableDebugConsole);
  EXPECT_EQ(pcl::LoadQuorvelSettings().provider, QuorvelSettings::openrouter);
  EXPECT_TRUE(Contains(ProviderFile(QuorvelSettings::openrouter), "endpoint=https://router.example/v1"));
}

} // namespace
