/*
 * Unit tests for the settings helpers: validators that clamp or snap numeric fields, conversion
 * between provider names and enum values, default endpoints per provider, predicates that decide
 * model fetching and workspace mode, and a process-wide debug flag. Most tests are table-driven:
 * each loops over a local array of input/expected pairs and tags every failure with the input that
 * caused it. None of the tests share state except the debug flag, which the last test sets back to
 * false.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "module/QuorvelSettings.h"

using namespace pcl;

namespace {

// Largest uint32 value, used to show each clamp still holds at the very top of the input range.
const uint32 kMax32 = UINT32_MAX;

// Values below 0 become 0.0 and values above 2.0 become 2.0, even 2.0000001, which is only just
// over the limit.
TEST(QuorvelSettingsValidators, TemperatureClampsToZeroToTwo) {
  const struct { double in, out; } cases[] = {
    {-0.1, 0.0}, {-100, 0.0}, {0.0, 0.0}, {1.3, 1.3}, {2.0, 2.0}, {2.0000001, 2.0}, {2.5, 2.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ValidateTemperature(c.in), c.out) << "input " << c.in;
}

// Zero passes through unchanged, inputs from 1 to 255 are raised to 256, and anything above 65536
// drops to 65536.
TEST(QuorvelSettingsValidators, MaxTokensKeepsZeroAndClampsTheRest) {
  const struct { uint32 in, out; } cases[] = {{0, 0},         {1, 256},         {255, 256},     {256, 256},
                                              {4096, 4096},   {65536, 65536},   {65537, 65536}, {70000, 65536},
                                              {kMax32, 65536}};
  for (const auto& c : cases) EXPECT_EQ(ValidateMaxTokens(c.in), c.out) << "input " << c.in;
}

// The allowed sizes are 512, 768, 1024, 1536 and 2048. A midpoint goes to the smaller neighbour:
// 640 sits halfway between 512 and 768, so it gives 512, while 641 gives 768. The same holds at
// 896, 1280 and 1792. Inputs under 512, including 0, give 512, and anything above 2048 gives 2048.
TEST(QuorvelSettingsValidators, VisionPixelsSnapToNearestSizeSmallerOnTie) {
  const struct { uint32 in, out; } cases[] = {
    {0, 512},     {511, 512},   {512, 512},   {640, 512},   {641, 768},    {768, 768},    {896, 768},
    {897, 1024},  {900, 1024},  {1280, 1024}, {1281, 1536}, {1792, 1536},  {1793, 2048}, {2048, 2048},
    {5000, 2048}, {kMax32, 2048}};
  for (const auto& c : cases) EXPECT_EQ(ValidateVisionPixels(c.in), c.out) << "input " << c.in;
}

// Both validators share one cap of 20 and have no lower bound, so 0 stays 0.
TEST(QuorvelSettingsValidators, HistoryAndVisualMemoryHaveOnlyAnUpperBound) {
  const struct { uint32 in, out; } cases[] = {{0, 0}, {1, 1}, {20, 20}, {21, 20}, {50, 20}, {kMax32, 20}};
  for (const auto& c : cases) {
    EXPECT_EQ(ValidateHistoryMaxItems(c.in), c.out) << "input " << c.in;
    EXPECT_EQ(ValidateVisualMemoryLimit(c.in), c.out) << "input " << c.in;
  }
}

// Surrounding ASCII whitespace is trimmed and case is ignored before an exact whole-word match.
// "local" and "custom" are aliases for openai_compat, and "google" is an alias for gemini. Every
// unmatched input falls back to openai, including the empty string, the hyphenated "openai-compat"
// and names with inner spaces.
TEST(QuorvelSettingsProviders, FromStringTrimsFoldsAndMatchesWholeWords) {
  const struct {
    String in;
    QuorvelSettings::Provider out;
  } cases[] = {
    {"  OpenRouter\n", QuorvelSettings::openrouter},
    {"openrouter", QuorvelSettings::openrouter},
    {"openai_compat", QuorvelSettings::openai_compat},
    {"LOCAL", QuorvelSettings::openai_compat},
    {"\tCustom\r", QuorvelSettings::openai_compat},
    {"Google", QuorvelSettings::gemini},
    {"gemini", QuorvelSettings::gemini},
    {"openai", QuorvelSettings::openai},
    {"openai-compat", QuorvelSettings::openai},
    {"", QuorvelSettings::openai},
    {"geminis", QuorvelSettings::openai},
    {"open router", QuorvelSettings::openai},
    {"\xA0gemini", QuorvelSettings::openai}, // a no-break space is not trimmed
    // Each UTF-16 unit keeps its low byte: U+0147 narrows to 'G'.
    {String(u"\u0147oogle"), QuorvelSettings::gemini},
  };
  // The input is printed as UTF-8 so that inputs with non-ASCII characters stay readable in a
  // failure message.
  for (const auto& c : cases) EXPECT_EQ(ProviderFromString(c.in), c.out) << "input '" << c.in.ToUTF8().Std() << "'";
}

// Each value in kAllProviders must survive a round trip through its name. Enum values outside the
// declared set, positive or negative, print as "openai".
TEST(QuorvelSettingsProviders, ToStringRoundTripsAndUnknownValuesMeanOpenAI) {
  for (QuorvelSettings::Provider p : kAllProviders) EXPECT_EQ(ProviderFromString(ProviderToString(p)), p);
  EXPECT_EQ(ProviderToString(QuorvelSettings::openai), String("openai"));
  EXPECT_EQ(ProviderToString(QuorvelSettings::openrouter), String("openrouter"));
  EXPECT_EQ(ProviderToString(QuorvelSettings::openai_compat), String("openai_compat"));
  EXPECT_EQ(ProviderToString(QuorvelSettings::gemini), String("gemini"));
  EXPECT_EQ(ProviderToString(QuorvelSettings::Provider(7)), String("openai"));
  EXPECT_EQ(ProviderToString(QuorvelSettings::Provider(-1)), String("openai"));
}

// Each default endpoint must start with its scheme and end with its path, with no trailing slash.
// The local-server provider is the only one using plain http.
TEST(QuorvelSettingsProviders, DefaultEndpointsHaveTheirSchemeAndPath) {
  const struct {
    QuorvelSettings::Provider provider;
    const char* scheme;
    const char* path;
  } cases[] = {
    {QuorvelSettings::openai, "https://", "/v1"},
    {QuorvelSettings::openrouter, "https://", "/api/v1"},
    {QuorvelSettings::openai_compat, "http://", "/v1"},
    {QuorvelSettings::gemini, "https://", "/v1beta/openai"},
  };
  for (const auto& c : cases) {
    const String endpoint = DefaultEndpointForProvider(c.provider);
    EXPECT_TRUE(endpoint.StartsWith(c.scheme)) << endpoint.ToUTF8().Std();
    EXPECT_TRUE(endpoint.EndsWith(c.path)) << endpoint.ToUTF8().Std();
    EXPECT_FALSE(endpoint.EndsWith(String(c.path) + "/" )) << endpoint.ToUTF8().Std();
  }
  // The local-server default is pinned exactly: a loopback address with an explicit port.
  EXPECT_EQ(DefaultEndpointForProvider(QuorvelSettings::openai_compat), String("http://127.0.0.1:11434/v1"));
  // An unknown provider value falls back to the openai endpoint.
  EXPECT_EQ(DefaultEndpointForProvider(QuorvelSettings::Provider(7)),
            DefaultEndpointForProvider(QuorvelSettings::openai));
  // Four distinct services.
  EXPECT_NE(DefaultEndpointForProvider(QuorvelSettings::openai), DefaultEndpointForProvider(QuorvelSettings::openrouter));
  EXPECT_NE(DefaultEndpointForProvider(QuorvelSettings::openai), DefaultEndpointForProvider(QuorvelSettings::gemini));
}

// Builds settings with only the three connection fields set. Every other field keeps its default,
// so the predicates below see only these inputs.
QuorvelSettings Record(QuorvelSettings::Provider provider, const String& endpoint, const String& apiKey) {
  QuorvelSettings s;
  s.provider = provider;
  s.endpoint = endpoint;
  s.apiKey = apiKey;
  return s;
}

// An endpoint made only of whitespace never allows a fetch. openai and gemini also need a key, and
// a key made only of blanks counts as missing. openrouter and openai_compat waive the key. An
// unknown provider such as 9 does not waive it, so with an empty key it cannot fetch.
TEST(QuorvelSettingsPredicates, ModelFetchNeedsEndpointAndKeyUnlessProviderWaivesIt) {
  const struct {
    QuorvelSettings::Provider provider;
    const char* endpoint;
    const char* apiKey;
    bool optional, canFetch;
  } cases[] = {
    {QuorvelSettings::openai, " \t\r\n", "sk", false, false},
    {QuorvelSettings::openrouter, "   ", "", true, false},
    {QuorvelSettings::openai_compat, "", "", true, false},
    {QuorvelSettings::gemini, "  ", "key", false, false},
    {QuorvelSettings::openai, "https://x/v1", "", false, false},
    {QuorvelSettings::gemini, "https://x/v1", "  ", false, false},
    {QuorvelSettings::openrouter, "https://x/v1", "", true, true},
    {QuorvelSettings::openai_compat, "http://127.0.0.1:1/v1", "", true, true},
    {QuorvelSettings::openai, "https://x/v1", "sk", false, true},
    {QuorvelSettings::gemini, "https://x/v1", "key", false, true},
    {QuorvelSettings::Provider(9), "https://x/v1", "", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProviderApiKeyOptionalForModelFetch(c.provider), c.optional) << int(c.provider);
    EXPECT_EQ(CanFetchModelsForSettings(Record(c.provider, c.endpoint, c.apiKey)), c.canFetch)
      << int(c.provider) << " '" << c.endpoint << "' '" << c.apiKey << "'";
  }
}

// Every case is a copy of base with one change. Surrounding whitespace on the endpoint or key is
// ignored when comparing, but a change in the key's case counts as a change. Model and temperature
// never trigger a fetch.
TEST(QuorvelSettingsPredicates, AutoFetchAfterSaveFollowsConnectionChangesOnly) {
  const QuorvelSettings base = Record(QuorvelSettings::openai, "https://a/v1", "key");
  // Returns a modified copy so that base stays the reference both for building the cases and for
  // the comparison.
  auto with = [&](auto change) {
    QuorvelSettings s = base;
    change(s);
    return s;
  };
  const struct {
    const char* name;
    QuorvelSettings saved;
    bool fetch;
  } cases[] = {
    {"unchanged", base, false},
    {"model only", with([](QuorvelSettings& s) { s.model = "gpt"; s.temperature = 1.5; }), false},
    {"endpoint trailing blanks", with([](QuorvelSettings& s) { s.endpoint += "  \n"; }), false},
    {"key surrounding blanks", with([](QuorvelSettings& s) { s.apiKey = " key\t"; }), false},
    {"key changed", with([](QuorvelSettings& s) { s.apiKey = "key2"; }), true},
    {"key case", with([](QuorvelSettings& s) { s.apiKey = "KEY"; }), true},
    {"endpoint changed", with([](QuorvelSettings& s) { s.endpoint = "https://b/v1"; }), true},
    {"provider changed", with([](QuorvelSettings& s) { s.provider = QuorvelSettings::gemini; }), true},
  };
  for (const auto& c : cases) EXPECT_EQ(ShouldAutoFetchModelsAfterSave(base, c.saved), c.fetch) << c.name;
}

// With no stored preference the result equals the request. With a stored preference the request is
// kept only if the stored value is true. A stored preference can therefore switch a request off
// but never switch it on: set+false+requested gives false, and set+true+not requested gives false.
TEST(QuorvelSettingsPredicates, StoredWorkspacePreferenceOnlyOverridesARequest) {
  const struct {
    bool preferenceSet, stored, requested, result;
  } cases[] = {
    {false, false, false, false}, {true, true, false, false}, {false, true, true, true},
    {false, false, true, true},   {true, false, true, false}, {true, true, true, true},
  };
  for (const auto& c : cases) {
    QuorvelSettings s;
    s.workspaceModePreferenceSet = c.preferenceSet;
    s.workspaceModeEnabled = c.stored;
    EXPECT_EQ(ResolveWorkspaceModeEnabled(s, c.requested), c.result)
      << c.preferenceSet << c.stored << c.requested;
  }
}

// The flag is set on this thread and read on a freshly started thread that is joined before
// checking, once for true and once for false. The test ends with the flag false.
TEST(QuorvelSettingsDebugFlag, WorkerThreadsSeeTheValueSetOnTheGuiThread) {
  QuorvelSetDebugEnabled(true);
  // Atomic because a second thread writes it.
  std::atomic<bool> seen{false};
  std::thread([&] { seen = QuorvelIsDebugEnabled(); }).join();
  EXPECT_TRUE(seen);
  QuorvelSetDebugEnabled(false);
  std::thread([&] { seen = QuorvelIsDebugEnabled(); }).join();
  EXPECT_FALSE(seen);
}

} // namespace
