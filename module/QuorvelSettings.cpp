/*
 * Implements the pure helpers around the settings record: a module-wide debug flag kept in an
 * atomic, clamps that force numeric settings into their ranges, predicates that decide when models
 * can be fetched or should be refetched, and the mapping between providers, their texts, default
 * endpoints and suggested model ids. None of these functions touch stored settings. The store
 * applies the validators when it loads and saves. Every provider's text from ProviderToString maps
 * back to that same provider in ProviderFromString.
 */
#include "module/QuorvelSettings.h"

#include <atomic>

namespace pcl {

namespace {

// Written on the GUI thread during a settings load, read by the chat worker
// and the history collector on their own threads.
std::atomic<bool> g_debugConsoleEnabled{false};

} // namespace

// Relaxed ordering is enough because the flag is a lone switch; no other data is published along
// with it.
bool QuorvelIsDebugEnabled() { return g_debugConsoleEnabled.load(std::memory_order_relaxed); }

void QuorvelSetDebugEnabled(bool enabled) { g_debugConsoleEnabled.store(enabled, std::memory_order_relaxed); }

double ValidateTemperature(double value) {
  // A NaN fails both comparisons and comes out as 2.0.
  if (value < 0) return 0.0;
  return value < 2.0 ? value : 2.0;
}

uint32 ValidateMaxTokens(uint32 value) {
  // For example, 100 becomes 256 and 70000 becomes 65536, while 0 still means that no limit is
  // sent.
  if (value == 0) return 0;
  if (value < 256) return 256;
  return value > 65536 ? 65536 : value;
}

uint32 ValidateVisionPixels(uint32 value) {
  static const uint32 sizes[] = {512, 768, 1024, 1536, 2048};
  uint32 best = sizes[0];
  // The largest possible distance makes sure the first size is always taken.
  uint64 bestDistance = ~uint64(0);
  for (uint32 size : sizes) {
    // The smaller value is subtracted from the larger, so the unsigned result cannot wrap. For
    // example, 640 is 128 from both 512 and 768 and gives 512, and 1280 gives 1024.
    const uint64 distance = value > size ? uint64(value - size) : uint64(size - value);
    // Strictly smaller: on a tie the smaller size, met first, stays.
    if (distance < bestDistance) {
      best = size;
      bestDistance = distance;
    }
  }
  return best;
}

// There is only an upper bound, so 0 stays 0.
uint32 ValidateHistoryMaxItems(uint32 value) { return value < 20 ? value : 20; }

uint32 ValidateVisualMemoryLimit(uint32 value) { return value < 20 ? value : 20; }

bool ProviderApiKeyOptionalForModelFetch(QuorvelSettings::Provider provider) {
  return provider == QuorvelSettings::openrouter || provider == QuorvelSettings::openai_compat;
}

bool CanFetchModelsForSettings(const QuorvelSettings& settings) {
  // A blank-only endpoint counts as empty. With a blank key, gemini gives false and openrouter
  // gives true.
  if (settings.endpoint.Trimmed().IsEmpty()) return false;
  return !settings.apiKey.Trimmed().IsEmpty() || ProviderApiKeyOptionalForModelFetch(settings.provider);
}

bool ShouldAutoFetchModelsAfterSave(const QuorvelSettings& previous, const QuorvelSettings& saved) {
  // A change of model alone does not trigger a refetch, and differences only in surrounding blanks
  // are ignored.
  return previous.provider != saved.provider || previous.endpoint.Trimmed() != saved.endpoint.Trimmed() ||
         previous.apiKey.Trimmed() != saved.apiKey.Trimmed();
}

bool ResolveWorkspaceModeEnabled(const QuorvelSettings& settings, bool requested) {
  // For example, a request of true with a stored preference of false gives false, and a request of
  // false gives false whatever is stored.
  if (requested && settings.workspaceModePreferenceSet) return settings.workspaceModeEnabled;
  return requested;
}

QuorvelSettings::Provider ProviderFromString(const String& text) {
  // Latin-1 lower-casing maps no non-ASCII byte onto ASCII, so the ASCII
  // lower-casing of IsoString gives the same matches.
  const IsoString word = text.ToIsoString().Trimmed().Lowercase();
  if (word == "openrouter") return QuorvelSettings::openrouter;
  if (word == "openai_compat" || word == "local" || word == "custom") return QuorvelSettings::openai_compat;
  if (word == "gemini" || word == "google") return QuorvelSettings::gemini;
  // Any other text, empty included, falls back to openai.
  return QuorvelSettings::openai;
}

String ProviderToString(QuorvelSettings::Provider provider) {
  switch (provider) {
  case QuorvelSettings::openrouter: return "openrouter";
  case QuorvelSettings::openai_compat: return "openai_compat";
  case QuorvelSettings::gemini: return "gemini";
  // The default branch covers openai and any value outside the four enumerators.
  default: return "openai";
  }
}

String DefaultEndpointForProvider(QuorvelSettings::Provider provider) {
  switch (provider) {
  case QuorvelSettings::openrouter: return "https://openrouter.ai/api/v1";
  case QuorvelSettings::openai_compat: return "http://127.0.0.1:11434/v1";
  case QuorvelSettings::gemini: return "https://generativelanguage.googleapis.com/v1beta/openai";
  default: return "https://api.openai.com/v1";
  }
}

Array<String> SuggestedModelsForProvider(QuorvelSettings::Provider provider) {
  switch (provider) {
  case QuorvelSettings::openai:
    return Array<String>({"gpt-5.2", "gpt-5.1", "gpt-5", "gpt-5-mini", "gpt-5-nano", "gpt-4o", "gpt-4o-mini",
                          "gpt-4.1", "gpt-4.1-mini", "gpt-4.1-nano", "o4-mini", "o3", "o3-mini"});
  case QuorvelSettings::openrouter:
    return Array<String>({"openrouter/auto", "anthropic/claude-sonnet-4.5", "google/gemini-2.5-pro",
                          "google/gemini-2.5-pro-experimental", "meta-llama/llama-4-maverick",
                          "mistralai/mistral-large", "openai/gpt-4o", "openai/gpt-4o-mini",
                          "perplexity/sonar-pro-search", "qwen/qwen3-235b-a22b", "deepseek/deepseek-r1-0528"});
  case QuorvelSettings::openai_compat:
    return Array<String>({"llama3.2"});
  case QuorvelSettings::gemini:
    return Array<String>({"gemini-2.5-pro", "gemini-2.5-flash", "gemini-2.5-flash-lite", "gemini-2.0-flash",
                          "gemini-2.0-flash-lite"});
  default:
    // A value outside the four providers gets an empty list.
    return Array<String>();
  }
}

} // namespace pcl
