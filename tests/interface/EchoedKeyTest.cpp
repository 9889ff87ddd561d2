// A provider that quotes the API key it refused: no key the window holds
// (panel, saved settings, another provider's draft, the environment) reaches
// the error row, the debug console or Export Chat. A short placeholder key is
// no secret, and the user's words that equal it are kept.
#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <host/ConsoleControl.h>
#include <host/FileDialogs.h>
#include <host/GuiDriver.h>

#include "ExportTestSupport.h"
#include "TurnFixture.h"
#include "module/QuorvelSettings.h"
#include "support/ScopedEnv.h"

namespace {

using namespace pcl;
using fakeprovider::JsonReply;
using qvltest::ScopedEnv;

struct EchoedKey : qvltest::TurnWindowTest {
  void SetUp() override {
    qvltest::TurnWindowTest::SetUp();
    if (HasFatalFailure()) return;
    host::ClearFileDialogs();
    outDir = configDir + "/out";
    std::filesystem::create_directories(outDir);
    QuorvelSetDebugEnabled(true);
  }
  void TearDown() override {
    QuorvelSetDebugEnabled(false);
    host::ClearFileDialogs();
    qvltest::TurnWindowTest::TearDown();
  }

  std::string ExportChat(const std::string& name) {
    const std::string path = outDir + "/" + name;
    host::ScriptFileDialogAnswers({host::ChooseFile(path.c_str())});
    EXPECT_TRUE(host::Click(G().ExportChat_PushButton));
    return qvltest::ReadBytes(path);
  }

  std::string outDir;
  // Set by the cases, put back afterwards.
  ScopedEnv apiKeyEnv{"QVL_API_KEY", nullptr};
  ScopedEnv debugKeyEnv{"QVL_DEBUG_OAI_KEY", nullptr};
};

std::vector<std::string> LinesStartingWith(const std::string& prefix) {
  std::vector<std::string> out;
  for (const host::ConsoleLine& line : host::ConsoleLines()) {
    const std::string text = line.text.ToStdString();
    if (text.rfind(prefix, 0) == 0) out.push_back(text);
  }
  return out;
}

TEST_F(EchoedKey, NoPathShowsTheKey) {
  struct Case {
    const char* name;
    std::string key;
    std::function<void(const std::string&)> hold;  // makes the window hold the key
  };
  const std::string base = provider.BaseUrl();
  const char* const url = base.c_str();
  std::vector<Case> cases;
  cases.push_back({"panel key", "sk-panel-SECRET-0123456789",
                   [this, url](const std::string& key) { TypePanel(url, key.c_str(), "test-model"); }});
  cases.push_back({"saved key", "sk-saved-SECRET-0123456789", [this](const std::string& key) {
                     W().savedSettings.apiKey = String(key.c_str());
                   }});
  cases.push_back({"draft of another provider", "or-draft-SECRET-0123456789", [this](const std::string& key) {
                     W().providerDrafts[QuorvelSettings::openrouter].apiKey = String(key.c_str());
                   }});
  cases.push_back({"QVL_API_KEY", "sk-env-SECRET-0123456789", [](const std::string& key) {
                     ::setenv("QVL_API_KEY", key.c_str(), 1);
                   }});
  cases.push_back({"QVL_DEBUG_OAI_KEY", "sk-debug-SECRET-0123456789", [](const std::string& key) {
                     ::setenv("QVL_DEBUG_OAI_KEY", key.c_str(), 1);
                   }});

  int turn = 0;
  for (const bool streaming : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (streaming ? " streaming" : " not streaming"));
      W().ResetChatPane();
      TypePanel(url, "", "test-model");
      c.hold(c.key);
      G().Streaming_CheckBox.SetChecked(streaming);
      host::ClearConsole();
      provider.Enqueue(JsonReply(401, R"({"error":{"message":"Incorrect API key provided: )" + c.key + R"(."}})"));
      ASSERT_TRUE(Send("Hello?"));
      ASSERT_TRUE(Finish());

      // The error row.
      const std::vector<qvltest::Row> rows = Rows();
      ASSERT_FALSE(rows.empty());
      const qvltest::Row& row = rows.back();
      EXPECT_EQ(row.role, "korrin:error");
      EXPECT_NE(row.text.find("Incorrect API key provided: [API key]."), std::string::npos) << row.text;
      EXPECT_EQ(row.text.find(c.key), std::string::npos) << row.text;
      EXPECT_EQ(W().lastTurnExport.errorText.ToStdString().find(c.key), std::string::npos);

      // The window's and the worker's console line with the error (the worker
      // words it after how the request failed), and no line with the key.
      const auto ui = LinesStartingWith("[Quorvel/ui] Poll: worker finished with error: ");
      ASSERT_EQ(ui.size(), 1u);
      EXPECT_NE(ui[0].find("Incorrect API key provided: [API key]."), std::string::npos) << ui[0];
      std::vector<std::string> chat;
      for (const std::string& line : LinesStartingWith("[Quorvel/chat] Worker "))
        if (line.find("Incorrect API key provided: [API key].") != std::string::npos) chat.push_back(line);
      EXPECT_EQ(chat.size(), 1u);
      for (const host::ConsoleLine& line : host::ConsoleLines())
        EXPECT_EQ(line.text.ToStdString().find(c.key), std::string::npos) << line.text.ToStdString();
      for (const String& line : W().workerLogLines)
        EXPECT_EQ(line.ToStdString().find(c.key), std::string::npos) << line.ToStdString();

      // Export Chat: the error row as shown, and the key typed into a message
      // redacted as in the debug bundle.
      W().AppendChatLine("user", String(("my key is " + c.key + ", is it right?").c_str()));
      const std::string exported = ExportChat("chat-" + std::to_string(++turn) + ".md");
      EXPECT_NE(exported.find("Incorrect API key provided: [API key]."), std::string::npos) << exported;
      EXPECT_NE(exported.find("my key is [redacted], is it right?"), std::string::npos) << exported;
      EXPECT_EQ(exported.find(c.key), std::string::npos) << exported;

      ::unsetenv("QVL_API_KEY");
      ::unsetenv("QVL_DEBUG_OAI_KEY");
      W().savedSettings.apiKey.Clear();
      W().providerDrafts[QuorvelSettings::openrouter].apiKey.Clear();
    }
  }
}

// "none", "x" or "local" is what a local server takes for a key; blanking it
// would rewrite "none of the 1024 x 768 pixels" in every copy of the turn.
// A key is a secret from 8 characters on: one character less leaves the
// text alone, even where it is part of a longer key the text holds.
TEST_F(EchoedKey, PlaceholderKeysLeaveTheUsersWordsAlone) {
  const std::string longKey = "sk-live-0123456789abcdefghijklmnopqrstuv";
  ASSERT_EQ(longKey.size(), 40u);
  const std::string words = "Is none of the 1024 x 768 pixels saturated on the local disk? Keys 7654321 and ";
  const std::string question = words + "87654321, " + longKey;
  const std::string answer = "None of them: x stays local, 1024 x 768 is fine.";
  const std::string base = provider.BaseUrl();
  struct Row {
    std::string key;
    std::string expected; // the question as every copy holds it
  } rows[] = {
      {"none", question},
      {"x", question},
      {"local", question},
      {"7654321", question},                           // 7 characters: a placeholder
      {"87654321", words + "[redacted], " + longKey}, // 8 characters: a secret
      {longKey, words + "87654321, [redacted]"},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string& key = row.key;
    const std::string& expected = row.expected;
    SCOPED_TRACE(key);
    const bool secret = expected != question;
    W().ResetChatPane();
    TypePanel(base.c_str(), key.c_str(), "test-model");
    G().Streaming_CheckBox.SetChecked(false);
    provider.Enqueue(JsonReply(
      200, R"({"choices":[{"message":{"role":"assistant","content":")" + answer + R"("},"finish_reason":"stop"}]})"));
    ASSERT_TRUE(Send(question.c_str()));
    ASSERT_TRUE(Finish());
    ASSERT_EQ(provider.Requests().back().Header("Authorization"), "Bearer " + key);

    const std::string chat = ExportChat("placeholder-" + std::to_string(++n) + ".md");
    EXPECT_NE(chat.find(expected), std::string::npos) << chat;
    EXPECT_NE(chat.find(answer), std::string::npos) << chat;

    const std::string chosen = outDir + "/bundle-" + std::to_string(n);
    host::ScriptFileDialogAnswers({host::ChooseFile(String::UTF8ToUTF16(chosen))});
    ASSERT_TRUE(host::Click(G().ExportDebugBundle_PushButton));
    std::string folder;
    for (const auto& e : std::filesystem::directory_iterator(outDir))
      if (e.path().filename().string().rfind("bundle-" + std::to_string(n) + "-", 0) == 0) folder = e.path().string();
    ASSERT_FALSE(folder.empty()) << G().Status_Label.Text().ToStdString();
    for (const char* file : {"chat.md", "prompt.txt", "request.json"})
      EXPECT_NE(qvltest::ReadBytes(folder + "/" + file).find(expected), std::string::npos) << file;
    EXPECT_EQ(qvltest::ReadBytes(folder + "/assistant.txt"), answer);
    // The JSON copies stay JSON, whatever the key.
    for (const char* file : {"request.json", "response.json", "request_meta.json", "manifest.json"})
      EXPECT_TRUE(nlohmann::json::accept(qvltest::ReadBytes(folder + "/" + file))) << file;
    EXPECT_EQ(qvltest::FilesContaining(folder, "[redacted]").empty(), !secret);
    if (secret) {
      EXPECT_EQ(qvltest::FilesContaining(folder, key), std::vector<std::string>{});
    }
  }
}

} // namespace
