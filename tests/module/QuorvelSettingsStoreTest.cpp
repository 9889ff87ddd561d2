/*
 * Covers the whole settings record. LoadQuorvelSettings builds it from Quorvel/ keys, the active
 * provider's config file, environment overrides, and the system prompt and formatting template
 * files; SaveQuorvelSettings, ResetQuorvelSettings and SaveWorkspaceModePreference write it back.
 * Loading first migrates legacy provider keys, clamps stored numbers, and creates missing prompt
 * and template files with a note each, and its file errors propagate. Saving writes the keys in a
 * fixed order, then the provider file, then prompt and template, and stops at the first failure
 * with one critical console line instead of throwing. ConfigSandbox supplies the folder, and
 * injected host faults drive each failure path.
 */
#include <gtest/gtest.h>

#include <pcl/Exception.h>
#include <pcl/Settings.h>

#include <map>

#include "ConfigSandbox.h"
#include "module/QuorvelFormattingTemplate.h"
#include "module/QuorvelProviderConfig.h"
#include "module/QuorvelSystemPrompt.h"

using namespace pcl;
using namespace qvltest;

namespace {

using Keys = std::map<std::string, std::string>;

// Names of the prompt and template files inside the config folder; the expected creation notes
// embed the full path PathOf gives them.
const char* kPromptFile = "system-prompt.txt";
const char* kTemplateFile = "formatting-template.txt";

class QuorvelSettingsStore : public ConfigSandbox {
protected:
  std::string CreatedPrompt() const { return "Quorvel: Created default system prompt at: " + PathOf(kPromptFile); }
  std::string CreatedTemplate() const {
    return "Quorvel: Created default formatting template at: " + PathOf(kTemplateFile);
  }
  // Reference texts a fresh load must yield: the prompt from its constant, and the template from
  // the function that builds the rich-formatting default.
  static std::string DefaultPrompt() { return std::string(kDefaultSystemPromptText); }
  static std::string DefaultTemplate() { return U8(GetDefaultRichFormattingTemplate()); }

  // What a first load on a fresh installation yields.
  void ExpectFreshDefaults(const QuorvelSettings& s, uint32 visualMemoryLimit = 6) {
    EXPECT_EQ(s.provider, QuorvelSettings::openai);
    EXPECT_EQ(U8(s.endpoint), U8(DefaultEndpointForProvider(QuorvelSettings::openai)));
    EXPECT_TRUE(s.apiKey.IsEmpty());
    EXPECT_TRUE(s.model.IsEmpty());
    EXPECT_DOUBLE_EQ(s.temperature, 0.7);
    EXPECT_FALSE(s.temperatureSet);
    EXPECT_EQ(s.maxTokens, 0u);
    EXPECT_TRUE(s.enableVision);
    EXPECT_EQ(s.visionMaxPixels, 1024u);
    EXPECT_EQ(U8(s.systemPrompt), DefaultPrompt());
    EXPECT_TRUE(s.includeHistorySnapshot);
    EXPECT_EQ(s.historyMaxItems, 10u);
    EXPECT_TRUE(s.enableRichFormatting);
    EXPECT_TRUE(s.enableStreamingResponses);
    EXPECT_EQ(U8(s.richFormattingTemplate), DefaultTemplate());
    EXPECT_EQ(s.maxContextChars, 32000u);
    EXPECT_FALSE(s.enableDebugConsole);
    // visualMemoryLimit is a parameter because a reset keeps the stored limit, so a load after
    // reset expects that kept value instead of 6.
    EXPECT_EQ(s.visualMemoryLimit, visualMemoryLimit);
    EXPECT_FALSE(s.workspaceModeEnabled);
    EXPECT_FALSE(s.workspaceModePreferenceSet);
  }

  // A record that differs from the defaults in every stored field, with
  // values the validators clamp.
  static QuorvelSettings Customised() {
    QuorvelSettings s;
    s.provider = QuorvelSettings::openrouter;
    s.endpoint = "https://or.example/api/v1";
    s.apiKey = "or-key";
    s.model = "vendor/model";
    // Temperature 1.5 is in range and kept. The 100 tokens, 900 pixels, 50 history items and
    // visual memory of 30 set below are clamped on save to 256, 1024, 20 and 20.
    s.temperature = 1.5;
    s.temperatureSet = true;
    s.maxTokens = 100;
    s.enableVision = false;
    s.visionMaxPixels = 900;
    s.systemPrompt = "# my prompt\n";
    s.includeHistorySnapshot = false;
    s.historyMaxItems = 50;
    s.enableRichFormatting = false;
    s.enableStreamingResponses = false;
    s.richFormattingTemplate = "## my template\n";
    s.enableDebugConsole = true;
    s.visualMemoryLimit = 30;
    s.workspaceModeEnabled = true;
    s.workspaceModePreferenceSet = true;
    return s;
  }
};

// Debug is switched on first to show that a load applies enableDebugConsole, false by default, to
// the global flag. A fresh load writes the default prompt and template files as 0600 in a 0700
// folder and notes each one. The prompt's default id and the hash of its text are the only keys it
// records.
TEST_F(QuorvelSettingsStore, FirstLoadOnAFreshInstallation) {
  QuorvelSetDebugEnabled(true);
  const QuorvelSettings s = LoadQuorvelSettings();
  ExpectFreshDefaults(s);
  EXPECT_FALSE(QuorvelIsDebugEnabled());
  EXPECT_EQ(Lines(), (std::vector<ConsoleEntry>{Note(CreatedPrompt()), Note(CreatedTemplate())}));
  EXPECT_EQ(host::SettingsSnapshot(), (Keys{{"Quorvel/systemPromptDefaultId", "system-prompt-v8.6"},
                                            {"Quorvel/systemPromptLastAppliedHash",
                                             U8(HashPromptText(DefaultSystemPromptText()))}}));
  EXPECT_EQ(Mode(Dir()), 0700u);
  EXPECT_EQ(Mode(PathOf(kPromptFile)), 0600u);
  EXPECT_EQ(Mode(PathOf(kTemplateFile)), 0600u);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{kTemplateFile, kPromptFile}));
}

// Each row stores one signed value. maxTokens keeps 0, raises 100 to 256, caps 70000 at 65536 and
// turns a negative value into 0. visionMaxPixels turns 900 into 1024, and 640 or -1 into 512.
// historyMaxItems and visualMemoryLimit cap at 20, and negatives give 0.
TEST_F(QuorvelSettingsStore, StoredNumbersAreClampedOnLoad) {
  const struct {
    const char* key;
    int32 stored;
    uint32 QuorvelSettings::*field;
    uint32 expected;
  } cases[] = {
    {"Quorvel/maxTokens", 100, &QuorvelSettings::maxTokens, 256},
    {"Quorvel/maxTokens", -5, &QuorvelSettings::maxTokens, 0},
    {"Quorvel/maxTokens", 0, &QuorvelSettings::maxTokens, 0},
    {"Quorvel/maxTokens", 70000, &QuorvelSettings::maxTokens, 65536},
    {"Quorvel/visionMaxPixels", 900, &QuorvelSettings::visionMaxPixels, 1024},
    {"Quorvel/visionMaxPixels", 640, &QuorvelSettings::visionMaxPixels, 512},
    {"Quorvel/visionMaxPixels", -1, &QuorvelSettings::visionMaxPixels, 512},
    {"Quorvel/historyMaxItems", 50, &QuorvelSettings::historyMaxItems, 20},
    {"Quorvel/historyMaxItems", 0, &QuorvelSettings::historyMaxItems, 0},
    {"Quorvel/historyMaxItems", -3, &QuorvelSettings::historyMaxItems, 0},
    {"Quorvel/visualMemoryLimit", 50, &QuorvelSettings::visualMemoryLimit, 20},
    {"Quorvel/visualMemoryLimit", 0, &QuorvelSettings::visualMemoryLimit, 0},
    {"Quorvel/visualMemoryLimit", 3, &QuorvelSettings::visualMemoryLimit, 3},
  };
  for (const auto& c : cases) {
    // Cleared so that each row's key is the only one stored.
    host::ClearSettings();
    Settings::Write(c.key, c.stored);
    // A pointer to member picks the field to check, so one loop covers all four settings.
    EXPECT_EQ(LoadQuorvelSettings().*c.field, c.expected) << c.key << " = " << c.stored;
  }
}

// A stored temperature of 3.0 is read as 2.0, and the key's presence sets temperatureSet. A stored
// workspaceModeEnabled of false still counts as a preference that is set, and the debug switch
// also turns on the global debug flag.
TEST_F(QuorvelSettingsStore, StoredTemperatureAndSwitchesAreRead) {
  Settings::Write("Quorvel/temperature", 3.0);
  Settings::Write("Quorvel/enableVision", false);
  Settings::Write("Quorvel/includeHistorySnapshot", false);
  Settings::Write("Quorvel/enableRichFormatting", false);
  Settings::Write("Quorvel/enableStreamingResponses", false);
  Settings::Write("Quorvel/enableDebugConsole", true);
  Settings::Write("Quorvel/workspaceModeEnabled", false);
  const QuorvelSettings s = LoadQuorvelSettings();
  EXPECT_DOUBLE_EQ(s.temperature, 2.0);
  EXPECT_TRUE(s.temperatureSet);
  EXPECT_FALSE(s.enableVision);
  EXPECT_FALSE(s.includeHistorySnapshot);
  EXPECT_FALSE(s.enableRichFormatting);
  EXPECT_FALSE(s.enableStreamingResponses);
  EXPECT_TRUE(s.enableDebugConsole);
  EXPECT_TRUE(QuorvelIsDebugEnabled());
  EXPECT_TRUE(s.workspaceModePreferenceSet);
  EXPECT_FALSE(s.workspaceModeEnabled);
}

// Surrounding blanks and the newline are ignored and "Google" selects gemini, while unknown text
// falls back to openai; each selects that provider's file. openrouter has no file here, so it gets
// its default endpoint and an empty key and model.
TEST_F(QuorvelSettingsStore, ProviderTextSelectsItsFile) {
  WriteRaw("gemini.conf", "endpoint=https://g.example/v1beta/openai\napiKey=g-key\nmodel=gemini-x\n");
  WriteRaw("openai.conf", "endpoint=https://o.example/v1\napiKey=o-key\nmodel=gpt-x\n");
  const struct {
    const char* stored;
    QuorvelSettings::Provider provider;
    const char* endpoint;
    const char* apiKey;
    const char* model;
  } cases[] = {
    {" Google \n", QuorvelSettings::gemini, "https://g.example/v1beta/openai", "g-key", "gemini-x"},
    {"nonsense", QuorvelSettings::openai, "https://o.example/v1", "o-key", "gpt-x"},
    {"openrouter", QuorvelSettings::openrouter, "https://openrouter.ai/api/v1", "", ""},
  };
  for (const auto& c : cases) {
    Settings::Write("Quorvel/provider", String(c.stored));
    const QuorvelSettings s = LoadQuorvelSettings();
    EXPECT_EQ(s.provider, c.provider) << c.stored;
    EXPECT_EQ(U8(s.endpoint), U8(c.provider == QuorvelSettings::openrouter ? DefaultEndpointForProvider(c.provider)
                                                                           : String(c.endpoint)))
      << c.stored;
    EXPECT_EQ(U8(s.apiKey), c.apiKey) << c.stored;
    EXPECT_EQ(U8(s.model), c.model) << c.stored;
  }
}

// Legacy keys are migrated before reading, so the load sees the new file. That file has an empty
// endpoint line, which loads as empty rather than as the default.
TEST_F(QuorvelSettingsStore, LegacyProviderKeysAreMigratedFirst) {
  Settings::Write("Quorvel/openai/apiKey", String("legacy-key"));
  const QuorvelSettings s = LoadQuorvelSettings();
  EXPECT_EQ(U8(s.apiKey), "legacy-key");
  EXPECT_EQ(U8(s.endpoint), "");
  ASSERT_FALSE(Lines().empty());
  EXPECT_EQ(Lines().front(), Note("Quorvel: Migrated openai config to file."));
  EXPECT_FALSE(host::SettingsHasKey("Quorvel/openai/apiKey"));
}

// An empty QVL_MODEL or QVL_API_KEY counts as unset, and the file values stay. Non-empty ones, and
// QVL_API_BASE for the endpoint, replace the file values exactly, blanks included.
TEST_F(QuorvelSettingsStore, EnvironmentOverridesAreTakenByteForByteWhenNotEmpty) {
  WriteRaw("openai.conf", "endpoint=https://file/v1\napiKey=file-key\nmodel=file-model\n");
  {
    ScopedEnv model("QVL_MODEL", "");
    ScopedEnv key("QVL_API_KEY", "");
    const QuorvelSettings s = LoadQuorvelSettings();
    EXPECT_EQ(U8(s.model), "file-model");
    EXPECT_EQ(U8(s.apiKey), "file-key");
  }
  {
    ScopedEnv model("QVL_MODEL", " spaced model ");
    ScopedEnv key("QVL_API_KEY", "caf\xC3\xA9");
    ScopedEnv base("QVL_API_BASE", "http://127.0.0.1:9/v1");
    const QuorvelSettings s = LoadQuorvelSettings();
    EXPECT_EQ(U8(s.model), " spaced model ");
    EXPECT_EQ(s.apiKey, String(u"caf\u00C3\u00A9")) << "each byte becomes one character";
    EXPECT_EQ(U8(s.endpoint), "http://127.0.0.1:9/v1");
  }
}

// Save writes 13 keys: version "1", the provider's name and the clamped numbers, not the raw ones,
// so maxTokens 100 is stored as 256. Endpoint, key and model go to the provider file, and prompt
// and template to their own files, none of them to the settings. A successful save writes nothing
// to the console.
TEST_F(QuorvelSettingsStore, SaveWritesValidatedValuesAndLoadReadsThemBack) {
  SaveQuorvelSettings(Customised());
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(host::SettingsSnapshot(), (Keys{{"Quorvel/version", "1"},
                                            {"Quorvel/provider", "openrouter"},
                                            {"Quorvel/temperature", "1.5"},
                                            {"Quorvel/maxTokens", "256"},
                                            {"Quorvel/enableVision", "false"},
                                            {"Quorvel/visionMaxPixels", "1024"},
                                            {"Quorvel/includeHistorySnapshot", "false"},
                                            {"Quorvel/historyMaxItems", "20"},
                                            {"Quorvel/enableRichFormatting", "false"},
                                            {"Quorvel/enableStreamingResponses", "false"},
                                            {"Quorvel/enableDebugConsole", "true"},
                                            {"Quorvel/workspaceModeEnabled", "true"},
                                            {"Quorvel/visualMemoryLimit", "20"}}));
  EXPECT_EQ(ReadRaw("openrouter.conf"), "endpoint=https://or.example/api/v1\napiKey=or-key\nmodel=vendor/model\n");
  EXPECT_EQ(ReadRaw(kPromptFile), "# my prompt\n");
  EXPECT_EQ(ReadRaw(kTemplateFile), "## my template\n");
  EXPECT_EQ(Mode(Dir()), 0700u);
  for (const char* file : {"openrouter.conf", kPromptFile, kTemplateFile})
    EXPECT_EQ(Mode(PathOf(file)), 0600u) << file;
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{kTemplateFile, "openrouter.conf", kPromptFile}));

  // Loading back returns every field as saved after clamping, including both set flags.
  const QuorvelSettings s = LoadQuorvelSettings();
  EXPECT_EQ(s.provider, QuorvelSettings::openrouter);
  EXPECT_EQ(U8(s.endpoint), "https://or.example/api/v1");
  EXPECT_EQ(U8(s.apiKey), "or-key");
  EXPECT_EQ(U8(s.model), "vendor/model");
  EXPECT_DOUBLE_EQ(s.temperature, 1.5);
  EXPECT_TRUE(s.temperatureSet);
  EXPECT_EQ(s.maxTokens, 256u);
  EXPECT_FALSE(s.enableVision);
  EXPECT_EQ(s.visionMaxPixels, 1024u);
  EXPECT_EQ(U8(s.systemPrompt), "# my prompt\n");
  EXPECT_FALSE(s.includeHistorySnapshot);
  EXPECT_EQ(s.historyMaxItems, 20u);
  EXPECT_FALSE(s.enableRichFormatting);
  EXPECT_FALSE(s.enableStreamingResponses);
  EXPECT_EQ(U8(s.richFormattingTemplate), "## my template\n");
  EXPECT_TRUE(s.enableDebugConsole);
  EXPECT_EQ(s.visualMemoryLimit, 20u);
  EXPECT_TRUE(s.workspaceModeEnabled);
  EXPECT_TRUE(s.workspaceModePreferenceSet);
}

// Clearing temperatureSet or workspaceModePreferenceSet removes the key an earlier save wrote, so
// the next load falls back to 0.7 and to no preference.
TEST_F(QuorvelSettingsStore, SaveWithoutTemperatureOrPreferenceRemovesTheirKeys) {
  SaveQuorvelSettings(Customised());
  QuorvelSettings s = Customised();
  s.temperatureSet = false;
  s.workspaceModePreferenceSet = false;
  SaveQuorvelSettings(s);
  EXPECT_FALSE(host::SettingsHasKey("Quorvel/temperature"));
  EXPECT_FALSE(host::SettingsHasKey("Quorvel/workspaceModeEnabled"));
  const QuorvelSettings loaded = LoadQuorvelSettings();
  EXPECT_DOUBLE_EQ(loaded.temperature, 0.7);
  EXPECT_FALSE(loaded.temperatureSet);
  EXPECT_FALSE(loaded.workspaceModePreferenceSet);
  EXPECT_FALSE(loaded.workspaceModeEnabled);
}

TEST_F(QuorvelSettingsStore, KeyFromTheEnvironmentIsNotCopiedIntoTheProviderFile) {
  WriteRaw("openai.conf", "endpoint=https://file/v1\napiKey=file-key\nmodel=file-model\n");
  ScopedEnv key("QVL_API_KEY", "env-secret");
  ScopedEnv model("QVL_MODEL", "env-model");
  ScopedEnv base("QVL_API_BASE", "http://127.0.0.1:9/v1");

  // The key taken from QVL_API_KEY is never written, while the endpoint and model overrides are.
  QuorvelSettings s = LoadQuorvelSettings();
  ASSERT_EQ(U8(s.apiKey), "env-secret");
  host::ClearConsole();
  SaveQuorvelSettings(s);
  // Endpoint and model overrides land in the file; the key does not.
  EXPECT_EQ(ReadRaw("openai.conf"), "endpoint=http://127.0.0.1:9/v1\napiKey=file-key\nmodel=env-model\n");

  // While apiKey still equals the environment's value, the file keeps its previous key, or an
  // empty one when there was no file; a different value is saved.
  s.apiKey = "typed-by-user";
  SaveQuorvelSettings(s);
  EXPECT_EQ(ReadRaw("openai.conf"), "endpoint=http://127.0.0.1:9/v1\napiKey=typed-by-user\nmodel=env-model\n");

  // A provider without a file gets an empty key, not the environment's.
  s.provider = QuorvelSettings::gemini;
  s.apiKey = "env-secret";
  SaveQuorvelSettings(s);
  EXPECT_EQ(ReadRaw("gemini.conf"), "endpoint=http://127.0.0.1:9/v1\napiKey=\nmodel=env-model\n");
  EXPECT_EQ(ReadRaw("openai.conf").find("env-secret"), std::string::npos);
  EXPECT_TRUE(Lines().empty());
}

// The failing write on maxTokens stops the save. Keys written before it (version, provider,
// temperature) stay, no file is written, and the error becomes one critical line rather than an
// exception.
TEST_F(QuorvelSettingsStore, FailingKeyWriteStopsTheSaveWithOneCriticalLine) {
  host::FailSettingsWrite("Quorvel/maxTokens");
  SaveQuorvelSettings(Customised());
  EXPECT_EQ(Lines(), std::vector<ConsoleEntry>{Critical("Quorvel: Failed to save settings: Settings write failed")});
  EXPECT_EQ(host::SettingsSnapshot(),
            (Keys{{"Quorvel/version", "1"}, {"Quorvel/provider", "openrouter"}, {"Quorvel/temperature", "1.5"}}));
  EXPECT_FALSE(Exists("openrouter.conf"));
  EXPECT_FALSE(Exists(kPromptFile));
}

// All 13 keys are written before the provider file. When creating that file fails, the prompt and
// template files keep their earlier content and no other entry is left.
TEST_F(QuorvelSettingsStore, FailingProviderFileWriteKeepsKeysAndLeavesPromptAndTemplateUntouched) {
  WriteRaw(kPromptFile, "# earlier prompt\n");
  WriteRaw(kTemplateFile, "## earlier template\n");
  host::InjectFault("File::CreateNewFile", "disk full");
  SaveQuorvelSettings(Customised());
  EXPECT_EQ(Lines(), std::vector<ConsoleEntry>{Critical("Quorvel: Failed to save settings: disk full")});
  EXPECT_EQ(host::SettingsSnapshot().size(), 13u);
  EXPECT_EQ(host::SettingsSnapshot().at("Quorvel/visualMemoryLimit"), "20");
  EXPECT_EQ(ReadRaw(kPromptFile), "# earlier prompt\n");
  EXPECT_EQ(ReadRaw(kTemplateFile), "## earlier template\n");
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{kTemplateFile, kPromptFile}));
}

// An exception other than Error is reported as "(unknown error)". A console that throws while the
// failure is being reported still does not make the save throw.
TEST_F(QuorvelSettingsStore, SaveReportsOtherExceptionsAndSurvivesAFailingConsole) {
  host::InjectStdFault("Settings::Write");
  SaveQuorvelSettings(Customised());
  EXPECT_EQ(Lines(), std::vector<ConsoleEntry>{Critical("Quorvel: Failed to save settings (unknown error)")});

  host::ClearConsole();
  host::InjectFault("Settings::Write");
  host::SetConsoleThrows(1);
  EXPECT_NO_THROW(SaveQuorvelSettings(Customised()));
}

// Every row first saves a preference of true, so the removal row has a key to remove; a preference
// that is not set loads as disabled and unset. A write failure and a remove failure each give one
// critical line, the latter with "(unknown error)" because it is not an Error.
TEST_F(QuorvelSettingsStore, WorkspaceModePreferenceIsWrittenOrRemoved) {
  const struct {
    bool enabled, hasPreference;
    bool loadedEnabled, loadedSet;
  } cases[] = {{true, true, true, true}, {false, true, false, true}, {true, false, false, false}};
  for (const auto& c : cases) {
    SaveWorkspaceModePreference(true, true);
    SaveWorkspaceModePreference(c.enabled, c.hasPreference);
    const QuorvelSettings s = LoadQuorvelSettings();
    EXPECT_EQ(s.workspaceModeEnabled, c.loadedEnabled) << c.enabled << c.hasPreference;
    EXPECT_EQ(s.workspaceModePreferenceSet, c.loadedSet) << c.enabled << c.hasPreference;
  }
  host::ClearConsole();
  host::FailSettingsWrite("Quorvel/workspaceModeEnabled");
  SaveWorkspaceModePreference(true, true);
  host::InjectStdFault("Settings::Remove");
  SaveWorkspaceModePreference(false, false);
  EXPECT_EQ(Lines(), (std::vector<ConsoleEntry>{
                       Critical("Quorvel: Failed to save workspace mode preference: Settings write failed"),
                       Critical("Quorvel: Failed to save workspace mode preference (unknown error)")}));
}

// Reset removes every Quorvel key except Quorvel/ui/width and visualMemoryLimit. It deletes the
// provider, prompt and template files but not the models- list file, and clears the pending prompt
// upgrade offer. The next load then behaves as on a fresh installation, with the kept limit of 3.
TEST_F(QuorvelSettingsStore, ResetRemovesKeysAndFilesButKeepsVisualMemoryAndWindowSize) {
  QuorvelSettings s = Customised();
  s.visualMemoryLimit = 3;
  SaveQuorvelSettings(s);
  SaveProviderConfig(QuorvelSettings::openai, "e", "k", "m");
  SaveProviderConfig(QuorvelSettings::gemini, "e", "k", "m");
  WriteRaw("models-openai-0123456789ABCDEF.txt", "gpt\n");
  for (const char* key : {"Quorvel/systemPrompt", "Quorvel/systemPromptUTF8", "Quorvel/systemPromptDeclinedDefaultId",
                          "Quorvel/systemPromptDefaultId", "Quorvel/systemPromptLastAppliedHash",
                          "Quorvel/gemini/model", "Quorvel/openai_compat/endpoint", "Quorvel/ui/width"})
    Settings::Write(key, String("x"));
  PendingSystemPromptUpgradeOfferStorage() = "system-prompt-v8.6";
  host::ClearConsole();

  ResetQuorvelSettings();

  EXPECT_EQ(Lines(), std::vector<ConsoleEntry>{Note("Quorvel: Settings reset completed.")});
  EXPECT_EQ(host::SettingsSnapshot(), (Keys{{"Quorvel/ui/width", "x"}, {"Quorvel/visualMemoryLimit", "3"}}));
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"models-openai-0123456789ABCDEF.txt"});
  EXPECT_FALSE(HasPendingSystemPromptUpgradeOffer());

  host::ClearConsole();
  ExpectFreshDefaults(LoadQuorvelSettings(), 3);
  EXPECT_EQ(Lines(), (std::vector<ConsoleEntry>{Note(CreatedPrompt()), Note(CreatedTemplate())}));
}

// Reset removes keys before files. A failure removing Quorvel/provider leaves version already
// gone, provider still present and the provider file in place, reported on one critical line. A
// non-Error fault from File::Remove gives the "(unknown error)" line, and the file stays.
TEST_F(QuorvelSettingsStore, FailingResetStopsWithOneCriticalLine) {
  SaveQuorvelSettings(Customised());
  host::FailSettingsRemove("Quorvel/provider", "store is read-only");
  ResetQuorvelSettings();
  EXPECT_EQ(Lines(), std::vector<ConsoleEntry>{Critical("Quorvel: Failed to reset settings: store is read-only")});
  EXPECT_FALSE(host::SettingsHasKey("Quorvel/version"));
  EXPECT_TRUE(host::SettingsHasKey("Quorvel/provider"));
  EXPECT_TRUE(Exists("openrouter.conf"));

  host::ClearConsole();
  host::InjectStdFault("File::Remove");
  ResetQuorvelSettings();
  EXPECT_EQ(Lines(), std::vector<ConsoleEntry>{Critical("Quorvel: Failed to reset settings (unknown error)")});
  EXPECT_TRUE(Exists("openrouter.conf"));
}

// A read failure in the provider file throws out of the load. So does a failed move during
// migration, which keeps the legacy key for the next start.
TEST_F(QuorvelSettingsStore, LoadLetsFileErrorsThrough) {
  WriteRaw("openai.conf", "model=m\n");
  host::InjectFault("File::ReadFile", "permission denied");
  EXPECT_THROW(LoadQuorvelSettings(), Error);

  host::ClearFaults();
  Settings::Write("Quorvel/openai/model", String("legacy"));
  host::InjectFault("File::Move");
  EXPECT_THROW(LoadQuorvelSettings(), Error);
  EXPECT_TRUE(host::SettingsHasKey("Quorvel/openai/model"));
}

// When the stored default id is older and the prompt file still matches the last applied hash, the
// load replaces the prompt with the current default and notes it. The template is then reset to
// the default unless it holds the user's own text. The outdated built-in text, the current default
// and a missing file all count as resettable, and a reset adds its note followed by the creation
// note.
TEST_F(QuorvelSettingsStore, AutomaticPromptUpdateResetsOnlyADefaultTemplate) {
  const std::string older = "# An earlier managed default\n";
  const std::string outdatedTemplate =
    "## 12. Rich UI & Styling Guidelines\nYou have access to a rich HTML interface.\n"
    "The Action callout should appear at the end of the message.\n### 12.6 Tool Links\n";
  const std::string autoNote = "Quorvel: Auto-updated the managed default system prompt to system-prompt-v8.6.";
  const std::string resetNote = "Quorvel: Reset the rich formatting template after managed system prompt migration.";
  const struct {
    const char* name;
    std::optional<std::string> templateFile;
    std::string templateAfter;
    bool reset;
  } cases[] = {
    {"outdated built-in template", outdatedTemplate, DefaultTemplate(), true},
    {"current built-in template", DefaultTemplate(), DefaultTemplate(), true},
    {"no template file", std::nullopt, DefaultTemplate(), true},
    {"the user's own template", "## my template\n", "## my template\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // TearDown then SetUp gives each case a fresh sandbox, since the load rewrites the prompt and
    // template files.
    TearDown();
    SetUp();
    WriteRaw(kPromptFile, older);
    Settings::Write("Quorvel/systemPromptDefaultId", String("system-prompt-v8.5"));
    // The hash of the file's own text marks the prompt as the unedited managed default, the
    // condition under which the update is applied.
    Settings::Write("Quorvel/systemPromptLastAppliedHash", HashPromptText(S(older)));
    if (c.templateFile) WriteRaw(kTemplateFile, *c.templateFile);

    const QuorvelSettings s = LoadQuorvelSettings();

    EXPECT_EQ(U8(s.systemPrompt), DefaultPrompt());
    EXPECT_EQ(U8(s.richFormattingTemplate), c.templateAfter);
    EXPECT_EQ(ReadRaw(kTemplateFile), c.templateAfter);
    std::vector<ConsoleEntry> expected = {Note(autoNote)};
    if (c.reset) {
      expected.push_back(Note(resetNote));
      expected.push_back(Note(CreatedTemplate()));
    }
    EXPECT_EQ(Lines(), expected);
  }
}

} // namespace
