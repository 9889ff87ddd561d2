// The settings panel from the command line: what it refuses and why, the
// provider names it takes, what a save says when the model refresh after it
// fails, and the model `settings` and `panel show` name for a turn.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "HostProgramFixture.h"
#include "ProviderReplies.h"

namespace apptest {
namespace {

using nlohmann::json;

// One field of `panel show`: the text after "<field>: " on its line.
std::string Shown(const std::string& show, const std::string& field) {
  const std::string lines = "\n" + show;
  const size_t at = lines.find("\n" + field + ": ");
  if (at == std::string::npos) return "(missing)";
  const size_t from = at + field.size() + 3;
  return lines.substr(from, lines.find('\n', from) - from);
}

// Only what the panel stores counts here, not the environment's settings.
class HostPanel : public HostProgram {
protected:
  ScopedEnv base_{"QVL_API_BASE", nullptr}, key_{"QVL_API_KEY", nullptr}, model_{"QVL_MODEL", nullptr};
};

TEST_F(HostPanel, RefusesAValueItCannotTakeAndChangesNothing) {
  const HostRun stored = Run({"panel", "set", "endpoint", "http://127.0.0.1:9/v1", "set", "model", "m-stored", "save"});
  ASSERT_EQ(stored.exitCode, 0) << stored.out << stored.err;
  const std::string before = Run({"panel", "show"}).out;
  ASSERT_EQ(Shown(before, "endpoint"), "http://127.0.0.1:9/v1") << before;
  const std::string providerFile = config + "/Quorvel/openai.conf";
  const std::string fileBefore = Read(providerFile);
  ASSERT_NE(fileBefore.find("model=m-stored\n"), std::string::npos) << fileBefore;

  struct Case {
    std::vector<std::string> actions; // each ends with a save that must not run
    std::string error;
  } cases[] = {
      // The window keeps these fields disabled until their switch is on.
      {{"set", "temperature", "1.5", "save"},
       "the window did not take temperature: the temperature field is enabled only with temperature-override on"},
      {{"set", "vision", "off", "set", "image-limit", "3", "save"},
       "the window did not take image-limit: the image-limit field is enabled only with vision on"},
      {{"set", "history-snapshot", "off", "set", "history-steps", "4", "save"},
       "the window did not take history-steps: the history-steps field is enabled only with history-snapshot on"},
      // A one-line field would drop the line break and keep the rest; a
      // save before the bad value does not run either.
      {{"set", "model", "m-new", "save", "set", "endpoint", "http://127.0.0.1:9/v\n2", "save"},
       "endpoint takes a single line; the value given has a line break (CR or LF). Nothing was changed."},
      {{"set", "endpoint", "http://127.0.0.1:9/v2\r", "save"}, "endpoint takes a single line"},
      {{"set", "model", "m\nnew", "save"}, "model takes a single line"},
      {{"set", "provider", "openai-ish", "save"},
       "provider is one of: OpenAI (openai), OpenRouter (openrouter), OpenAI-compatible (openai_compat), Google "
       "Gemini (gemini)"},
      {{"set", "streaming", "maybe", "save"}, "streaming takes on or off, not maybe"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"panel"};
    arguments.insert(arguments.end(), c.actions.begin(), c.actions.end());
    const HostRun r = Run(arguments);
    EXPECT_EQ(r.exitCode, 1) << c.error;
    EXPECT_NE(r.err.find("*** Error: panel: " + c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Settings saved"), std::string::npos) << r.out;
    EXPECT_EQ(Read(providerFile), fileBefore) << c.error;
    EXPECT_EQ(Run({"panel", "show"}).out, before) << c.error;
  }

  // With its switch on, the field takes the value.
  const HostRun taken = Run({"panel", "set", "temperature-override", "on", "set", "temperature", "1.5", "show"});
  EXPECT_EQ(taken.exitCode, 0) << taken.err;
  EXPECT_EQ(Shown(taken.out, "temperature"), "1.5") << taken.out;
}

TEST_F(HostPanel, TakesTheProviderNamesThatSettingsPrints) {
  struct Case {
    const char* given;
    const char* shown;  // by panel show
    const char* stored; // by settings
  } cases[] = {
      {"openai_compat", "OpenAI-compatible", "openai_compat"},
      {"OpenAI-compatible", "OpenAI-compatible", "openai_compat"},
      {"gemini", "Google Gemini", "gemini"},
      {"google gemini", "Google Gemini", "gemini"},
      {"openrouter", "OpenRouter", "openrouter"},
      {"openai", "OpenAI", "openai"},
  };
  for (const Case& c : cases) {
    // A new provider's models are fetched after the save: from here.
    const HostRun r = Run({"panel", "set", "provider", c.given, "set", "endpoint", provider.BaseUrl(), "save", "show"});
    ASSERT_EQ(r.exitCode, 0) << c.given << "\n" << r.err;
    EXPECT_EQ(Shown(r.out, "provider"), c.shown) << r.out;
    const HostRun settings = Run({"settings"});
    EXPECT_NE(settings.out.find(std::string("Provider:              ") + c.stored + "\n"), std::string::npos)
        << c.given << "\n" << settings.out;
  }
}

TEST_F(HostPanel, ASaveSaysItSavedWhateverTheModelRefreshAfterIt) {
  struct Case {
    bool listDown; // the model list fetched after the save fails
    int exitCode;
    std::string status;
  } cases[] = {
      {true, 1, "Settings saved. Model refresh failed: "},
      {false, 0, "Settings saved. Loaded 1 models."},
  };
  int n = 0;
  for (const Case& c : cases) {
    if (c.listDown) provider.Enqueue(ErrorReply(500, "The model list is down."), "/v1/models");
    // A new key each time: the window refreshes the models after a save
    // that changed the endpoint or the key.
    const std::string keyFile = root + "/key" + std::to_string(++n);
    std::ofstream(keyFile) << "sk-panel-key-012" << n << "\n";
    const HostRun r = Finish(
        Start({"panel", "set", "endpoint", provider.BaseUrl(), "set", "api-key", "--stdin", "save"}, false, "", keyFile));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    ASSERT_GT(r.out.size(), 1u) << r.err;
    const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_EQ(last.rfind(c.status, 0), 0u) << r.out;
    // Saved, whatever the refresh did.
    EXPECT_NE(Read(config + "/Quorvel/openai.conf").find("endpoint=" + provider.BaseUrl() + "\n"), std::string::npos);
    EXPECT_EQ(Shown(Run({"panel", "show"}).out, "endpoint"), provider.BaseUrl());
  }
}

TEST_F(HostPanel, SettingsAndPanelNameTheModelThatATurnSends) {
  // The provider as stored, no model stored: the window fills in the
  // provider's first suggestion, and a turn sends that.
  ScopedEnv base("QVL_API_BASE", provider.BaseUrl().c_str()), key("QVL_API_KEY", "sk-host-key");
  struct Case {
    const char* provider;
    const char* model;
  } cases[] = {{"openai", "gpt-5.2"}, {"openrouter", "openrouter/auto"}, {"openai_compat", "llama3.2"}};
  for (const Case& c : cases) {
    config = root + "/host-" + c.provider;
    fs::create_directories(config);
    std::ofstream(config + "/settings.json") << json{{"Quorvel/provider", {{"type", "string"}, {"value", c.provider}}}};

    const HostRun settings = Run({"settings"});
    EXPECT_NE(settings.out.find(std::string("Model:                 ") + c.model + " (none stored; the chat window's "
                                "default for " + c.provider + ")\n"),
              std::string::npos)
        << settings.out;
    const HostRun shown = Run({"panel", "show"});
    EXPECT_EQ(Shown(shown.out, "model"), c.model) << shown.out;

    provider.Enqueue(StreamReply({"Fine."}), "/v1/chat/completions");
    const HostRun chat = Run({"chat", "Which model?"});
    ASSERT_EQ(chat.exitCode, 0) << chat.err;
    const fakeprovider::RecordedRequest sent = provider.Requests().back();
    ASSERT_EQ(sent.path, "/v1/chat/completions");
    EXPECT_EQ(json::parse(sent.body).value("model", ""), c.model) << c.provider;
  }
}

} // namespace
} // namespace apptest
