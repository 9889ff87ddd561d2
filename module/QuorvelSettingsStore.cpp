// The settings store: LoadQuorvelSettings, SaveQuorvelSettings,
// SaveWorkspaceModePreference and ResetQuorvelSettings (declared in
// QuorvelSettings.h).
#include <pcl/Console.h>
#include <pcl/Exception.h>
#include <pcl/File.h>
#include <pcl/Settings.h>

#include <cstdlib>

#include "module/QuorvelConfigDirectory.h"
#include "module/QuorvelFormattingTemplate.h"
#include "module/QuorvelProviderConfig.h"
#include "module/QuorvelSettings.h"
#include "module/QuorvelSystemPromptStore.h"

namespace pcl {

namespace {

// Module-wide keys sit under "Quorvel/"; per-provider keys are built by MakeProviderKey instead.
IsoString MakeKey(const IsoString& name) { return "Quorvel/" + name; }

// Integer keys are stored signed; a negative value counts as 0 before the
// validator.
uint32 ReadCount(const IsoString& name, int32 defaultValue) {
  // The value starts at the default, so the default is what comes back when the key is absent. For
  // example, a stored -5 becomes 0 here and stays 0 through ValidateMaxTokens.
  int32 value = defaultValue;
  Settings::Read(MakeKey(name), value);
  return value < 0 ? 0u : uint32(value);
}

// A set, non-empty variable, taken byte for byte.
bool ReadEnvironment(const char* name, String& value) {
  const char* text = std::getenv(name);
  // An exported but empty variable is treated as unset, so it cannot blank out a stored value.
  if (text == nullptr || *text == '\0') return false;
  value = String(text);
  return true;
}

// The store operations must not throw, and the console may refuse a line too.
void WriteCritical(const String& line) {
  try {
    Console().CriticalLn(line);
  } catch (...) {
  }
}

void RemoveFileIfExists(const String& path) {
  // Existence is checked first, so a file that is already gone does not make a reset fail.
  if (File::Exists(path)) File::Remove(path);
}

} // namespace

QuorvelSettings LoadQuorvelSettings() {
  // Legacy keys are moved into provider files before any file is read below. A failure here
  // propagates out of the load.
  MigrateProviderConfigsFromRegistry();

  QuorvelSettings s;
  s.provider = QuorvelSettings::openai;
  s.endpoint = DefaultEndpointForProvider(QuorvelSettings::openai);
  s.model.Clear();
  s.systemPrompt.Clear();
  // A loaded record defaults vision to on, unlike the record's own initializer.
  s.enableVision = true;
  s.maxTokens = 0;
  s.temperature = 0.7;
  s.visionMaxPixels = 1024;
  s.includeHistorySnapshot = true;
  s.historyMaxItems = 10;
  s.enableRichFormatting = true;
  s.enableStreamingResponses = true;

  String providerText;
  // An unrecognized provider text yields openai.
  if (Settings::Read(MakeKey("provider"), providerText)) s.provider = ProviderFromString(providerText);

  // Each of these calls rereads the provider file. With no file, the result is the default
  // endpoint with an empty key and model.
  s.endpoint = LoadProviderEndpoint(s.provider);
  s.apiKey = LoadProviderApiKey(s.provider);
  s.model = LoadProviderModel(s.provider);

  double temperature = 0;
  // temperatureSet records whether the key existed, so a save can remove the key instead of
  // storing 0.7.
  s.temperatureSet = Settings::Read(MakeKey("temperature"), temperature);
  s.temperature = s.temperatureSet ? ValidateTemperature(temperature) : 0.7;
  s.maxTokens = ValidateMaxTokens(ReadCount("maxTokens", 0));
  Settings::Read(MakeKey("enableVision"), s.enableVision);
  s.visionMaxPixels = ValidateVisionPixels(ReadCount("visionMaxPixels", 1024));
  Settings::Read(MakeKey("includeHistorySnapshot"), s.includeHistorySnapshot);
  s.historyMaxItems = ValidateHistoryMaxItems(ReadCount("historyMaxItems", 10));
  Settings::Read(MakeKey("enableRichFormatting"), s.enableRichFormatting);
  Settings::Read(MakeKey("enableStreamingResponses"), s.enableStreamingResponses);
  Settings::Read(MakeKey("enableDebugConsole"), s.enableDebugConsole);
  // Updating the flag on every load lets the worker threads see the new value.
  QuorvelSetDebugEnabled(s.enableDebugConsole);

  bool workspaceMode = false;
  s.workspaceModePreferenceSet = Settings::Read(MakeKey("workspaceModeEnabled"), workspaceMode);
  // Both must hold: an absent key means off, whatever the stored value.
  s.workspaceModeEnabled = s.workspaceModePreferenceSet && workspaceMode;

  bool promptAutoUpdated = false;
  // The flag reports whether the managed default prompt was rewritten during this load.
  s.systemPrompt = LoadSystemPromptWithMigrationImpl(&promptAutoUpdated);
  // A new default prompt comes with the template it was written for, but a
  // template of the user's own is kept.
  if (promptAutoUpdated && RichFormattingTemplateFileIsDefault()) {
    ResetRichFormattingTemplate();
    Console().NoteLn("Quorvel: Reset the rich formatting template after managed system prompt migration.");
  }
  s.richFormattingTemplate = LoadRichFormattingTemplate();

  // A limit above 20 is cut to 20.
  s.visualMemoryLimit = ValidateVisualMemoryLimit(ReadCount("visualMemoryLimit", 6));

  // The environment overrides are applied last, so they win over both the host keys and the
  // provider file.
  ReadEnvironment("QVL_API_KEY", s.apiKey);
  ReadEnvironment("QVL_MODEL", s.model);
  ReadEnvironment("QVL_API_BASE", s.endpoint);
  return s;
}

bool SaveQuorvelSettings(const QuorvelSettings& settings) {
  try {
    Settings::Write(MakeKey("version"), int32(1));
    Settings::Write(MakeKey("provider"), ProviderToString(settings.provider));
    // Removing the key when the temperature is unset makes the next load report temperatureSet
    // false and use 0.7.
    if (settings.temperatureSet)
      Settings::Write(MakeKey("temperature"), ValidateTemperature(settings.temperature));
    else
      Settings::Remove(MakeKey("temperature"));
    // The validators run again, so out-of-range record values never reach storage. The cast to
    // int32 cannot overflow because the largest result is 65536.
    Settings::Write(MakeKey("maxTokens"), int32(ValidateMaxTokens(settings.maxTokens)));
    Settings::Write(MakeKey("enableVision"), settings.enableVision);
    Settings::Write(MakeKey("visionMaxPixels"), int32(ValidateVisionPixels(settings.visionMaxPixels)));
    Settings::Write(MakeKey("includeHistorySnapshot"), settings.includeHistorySnapshot);
    Settings::Write(MakeKey("historyMaxItems"), int32(ValidateHistoryMaxItems(settings.historyMaxItems)));
    Settings::Write(MakeKey("enableRichFormatting"), settings.enableRichFormatting);
    Settings::Write(MakeKey("enableStreamingResponses"), settings.enableStreamingResponses);
    Settings::Write(MakeKey("enableDebugConsole"), settings.enableDebugConsole);
    if (settings.workspaceModePreferenceSet)
      Settings::Write(MakeKey("workspaceModeEnabled"), settings.workspaceModeEnabled);
    else
      Settings::Remove(MakeKey("workspaceModeEnabled"));
    Settings::Write(MakeKey("visualMemoryLimit"), int32(ValidateVisualMemoryLimit(settings.visualMemoryLimit)));

    // A key supplied through QVL_API_KEY is a secret of the environment: the
    // load put it into the record, but saving other settings must not copy
    // it into a file. The file keeps its own key unless the user typed
    // another one. The settings panel trims the key it saves, so the
    // comparison ignores surrounding blanks.
    String apiKey = settings.apiKey;
    String environmentKey;
    // For example, with QVL_API_KEY set to "abc", a record key of " abc " leaves the file's own
    // key in place, while "xyz" is written as typed.
    if (ReadEnvironment("QVL_API_KEY", environmentKey) && apiKey.Trimmed() == environmentKey.Trimmed())
      apiKey = LoadProviderApiKey(settings.provider);
    // The host keys are written before this call, so a failure from here on leaves them saved.
    SaveProviderConfig(settings.provider, settings.endpoint, apiKey, settings.model);

    SaveSystemPrompt(settings.systemPrompt);
    SaveRichFormattingTemplate(settings.richFormattingTemplate);
    return true;
  } catch (const Exception& e) {
    WriteCritical("Quorvel: Failed to save settings: " + e.Message());
  } catch (...) {
    WriteCritical("Quorvel: Failed to save settings (unknown error)");
  }
  return false;
}

void SaveWorkspaceModePreference(bool enabled, bool hasPreference) {
  try {
    if (hasPreference)
      Settings::Write(MakeKey("workspaceModeEnabled"), enabled);
    else
      Settings::Remove(MakeKey("workspaceModeEnabled"));
  } catch (const Exception& e) {
    WriteCritical("Quorvel: Failed to save workspace mode preference: " + e.Message());
  } catch (...) {
    WriteCritical("Quorvel: Failed to save workspace mode preference (unknown error)");
  }
}

bool ResetQuorvelSettings() {
  try {
    // Including workspaceModeEnabled also makes a reset forget the stored workspace-mode
    // preference.
    for (const char* name : {"version", "provider", "temperature", "maxTokens", "enableVision", "visionMaxPixels",
                             "includeHistorySnapshot", "historyMaxItems", "enableRichFormatting",
                             "enableStreamingResponses", "enableDebugConsole", "workspaceModeEnabled"})
      Settings::Remove(MakeKey(name));

    // The managed-prompt metadata, the declined default id and any pending upgrade offer are
    // cleared together with the prompt keys and file below.
    ClearManagedSystemPromptMetadata();
    Settings::Remove(MakeKey("systemPromptDeclinedDefaultId"));
    PendingSystemPromptUpgradeOfferStorage().Clear();

    Settings::Remove(MakeKey("systemPrompt"));
    Settings::Remove(MakeKey("systemPromptUTF8"));

    // Legacy provider keys are removed too, so the migration on the next load finds nothing to
    // turn back into files.
    for (QuorvelSettings::Provider provider : kAllProviders)
      for (const char* name : {"endpoint", "apiKey", "model"})
        Settings::Remove(MakeProviderKey(provider, name));

    RemoveFileIfExists(QuorvelSystemPromptFilePath());
    for (QuorvelSettings::Provider provider : kAllProviders)
      RemoveFileIfExists(GetProviderConfigPath(provider));
    RemoveFileIfExists(QuorvelFormattingTemplateFilePath());

    // This note is printed only after every removal has succeeded.
    Console().NoteLn("Quorvel: Settings reset completed.");
    return true;
  } catch (const Exception& e) {
    WriteCritical("Quorvel: Failed to reset settings: " + e.Message());
  } catch (...) {
    WriteCritical("Quorvel: Failed to reset settings (unknown error)");
  }
  return false;
}

} // namespace pcl
