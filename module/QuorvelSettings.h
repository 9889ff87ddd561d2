// The module's settings record, its validators and predicates, the provider
// texts and default endpoints, the module-wide debug flag, and the settings
// store (load, save, reset) over the host settings, the provider files and
// the environment.
#pragma once
#include <pcl/Array.h>
#include <pcl/String.h>

namespace pcl {

// One plain record with every user setting; copied by value to the workers.
// Numeric fields are clamped by the validators when loaded and saved, never
// inside the record.
struct QuorvelSettings {
  enum Provider : int32 {
    openai = 0,
    openrouter = 1,
    openai_compat = 2,
    gemini = 3
  };

  Provider provider = openai;
  String endpoint;
  String apiKey;
  String model;
  double temperature = 0.7;
  uint32 maxTokens = 0; // 0: no limit sent; otherwise 256..65536
  bool temperatureSet = false;
  bool enableVision = false;
  uint32 visionMaxPixels = 1024;
  String systemPrompt;
  bool includeHistorySnapshot = true;
  uint32 historyMaxItems = 10;
  bool enableRichFormatting = true;
  bool enableStreamingResponses = true;
  String richFormattingTemplate;
  uint32 maxContextChars = 32000; // never stored
  bool enableDebugConsole = false;
  uint32 visualMemoryLimit = 6;
  bool workspaceModeEnabled = false;
  bool workspaceModePreferenceSet = false;
};

// Every loop over all providers walks this order.
inline constexpr QuorvelSettings::Provider kAllProviders[] = {
  QuorvelSettings::openai, QuorvelSettings::openrouter, QuorvelSettings::openai_compat, QuorvelSettings::gemini};

// The module-wide debug switch: set by LoadQuorvelSettings, read by any
// thread (atomic).
bool QuorvelIsDebugEnabled();
void QuorvelSetDebugEnabled(bool enabled);

// Validators: pure, any thread.
// Below 0 gives 0, above 2 gives 2.
double ValidateTemperature(double value);
// 0 stays 0 (not set); anything else is clamped to 256..65536.
uint32 ValidateMaxTokens(uint32 value);
// Nearest of 512, 768, 1024, 1536, 2048; a tie picks the smaller size.
uint32 ValidateVisionPixels(uint32 value);
// At most 20.
uint32 ValidateHistoryMaxItems(uint32 value);
uint32 ValidateVisualMemoryLimit(uint32 value);

// Predicates for the settings panel and the workers; pure, any thread.
// True for openrouter and openai_compat, which list models without a key.
bool ProviderApiKeyOptionalForModelFetch(QuorvelSettings::Provider provider);
// A trimmed endpoint and either a trimmed key or a provider that needs none.
bool CanFetchModelsForSettings(const QuorvelSettings& settings);
// True when provider, trimmed endpoint or trimmed key changed.
bool ShouldAutoFetchModelsAfterSave(const QuorvelSettings& previous, const QuorvelSettings& saved);
// A requested workspace mode yields to a stored preference; false stays false.
bool ResolveWorkspaceModeEnabled(const QuorvelSettings& settings, bool requested);

// Provider texts and defaults; pure, any thread. Unknown texts and values mean openai.
QuorvelSettings::Provider ProviderFromString(const String& text);
String ProviderToString(QuorvelSettings::Provider provider);
String DefaultEndpointForProvider(QuorvelSettings::Provider provider);
// The model ids the settings panel offers before a list is fetched; the
// first is the model the window uses while none is stored.
Array<String> SuggestedModelsForProvider(QuorvelSettings::Provider provider);

// The settings store; GUI thread only.
//
// Reads host keys, the selected provider's file, the system prompt and the
// formatting template (creating or migrating their files), then applies the
// environment overrides QVL_API_KEY, QVL_MODEL and QVL_API_BASE. Sets the
// debug flag. Throws Error when a provider, prompt or template file cannot
// be read, or when moving legacy keys into provider files fails.
QuorvelSettings LoadQuorvelSettings();
// Writes host keys, the provider file, the prompt and the template file.
// Never throws: a failure stops the sequence and becomes a critical console
// line, and the result is false. A key that equals a set QVL_API_KEY is not copied into the provider
// file: the file keeps the key it already holds.
bool SaveQuorvelSettings(const QuorvelSettings& settings);
// Writes (hasPreference) or removes the workspace-mode key. Never throws.
void SaveWorkspaceModePreference(bool enabled, bool hasPreference);
// Removes the module's keys (except the visual-memory limit) and its
// provider, prompt and template files. Never throws: a failure becomes a
// critical console line, and the result is false.
bool ResetQuorvelSettings();

} // namespace pcl
