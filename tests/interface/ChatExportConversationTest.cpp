// A whole conversation through the window against the local test provider
// (a question with an image, a second question, that question edited and
// answered with a warning), exported as Markdown and as a debug bundle.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include <host/FileDialogs.h>
#include <host/GuiDriver.h>

#include "ExportTestSupport.h"
#include "TurnFixture.h"
#include "module/QuorvelHash.h"

namespace {

using namespace pcl;
using nlohmann::json;
using qvltest::ReadBytes;
namespace fs = std::filesystem;

const char* const kApiKey = "sk-test-Conversation-0123456789";
const char* const kPassword = "hunter2-Conversation";

fakeprovider::Reply Completion(const std::string& content, const char* finishReason) {
  fakeprovider::Reply r;
  r.body = json({{"object", "chat.completion"},
                 {"choices", {{{"index", 0},
                               {"message", {{"role", "assistant"}, {"content", content}}},
                               {"finish_reason", finishReason}}}}})
             .dump();
  return r;
}

QuorvelInterface::ChatAttachment Picture() {
  QuorvelInterface::ChatAttachment a;
  a.label = " M31 (crop) ";
  a.attachment.viewId = "M31 crop/1";
  a.attachment.jpegBase64 = "/9j/4E0zMSBsaWdodP/Z";
  a.attachment.widthPx = 1024;
  a.attachment.heightPx = 768;
  a.attachment.maxPixels = 1024;
  a.attachment.contentHash = 0xA1B2C3D4E5F60718ull;
  return a;
}

class ExportedConversation : public qvltest::TurnWindowTest {
protected:
  void SetUp() override {
    TurnWindowTest::SetUp();
    if (HasFatalFailure()) return;
    host::ClearFileDialogs();
    outDir = configDir + "/out";
    fs::create_directories(outDir);
    // The endpoint carries a user name and password; neither may reach an export.
    endpoint = "http://korrin:" + std::string(kPassword) + "@127.0.0.1:" + std::to_string(provider.Port()) + "/v1";
    TypePanel(endpoint.c_str(), kApiKey, "test-model");
    G().Streaming_CheckBox.SetChecked(false);
    W().settings.enableVision = true;
    // With debug output on, the worker's lines go into the bundle too.
    QuorvelSetDebugEnabled(true);
    Converse();
  }
  void TearDown() override {
    host::ClearFileDialogs();
    QuorvelSetDebugEnabled(false);
    TurnWindowTest::TearDown();
  }

  void Converse() {
    W().AddDraftAttachment(Picture());
    provider.Enqueue(Completion("It is the **Andromeda galaxy**, M31.", "stop"));
    ASSERT_TRUE(Send("What is in this image?"));
    ASSERT_TRUE(Finish());
    SettlePage();

    provider.Enqueue(Completion("About 2.5 million.", "stop"));
    ASSERT_TRUE(Send("How far?"));
    ASSERT_TRUE(Finish());
    SettlePage();

    // The second question, edited: its answer is cut by the length limit on
    // every attempt, which ends with a warning row.
    W().EditMessage(W().transcript[W().transcript.size() - 2].id);
    ASSERT_TRUE(W().rewriteSession.active);
    SettlePage();
    for (const char* part : {"About ", "2.5 million ", "light-", "years."})
      provider.Enqueue(Completion(part, "length"));
    ASSERT_TRUE(Send("How far away is M31, in light-years?"));
    ASSERT_TRUE(Finish());
    SettlePage();
  }

  // The Markdown with the welcome text, which is not this test's, replaced.
  std::string NormalisedMarkdown(const std::string& md) const {
    std::string out = md;
    const std::string welcome = W().transcript.front().text.ToStdString();
    const size_t at = out.find(welcome);
    if (at != std::string::npos) out.replace(at, welcome.size(), "{{WELCOME}}");
    return out;
  }

  std::string outDir;
  std::string endpoint;
};

TEST_F(ExportedConversation, MarkdownMatchesTheGolden) {
  ASSERT_EQ(W().transcript.front().role.ToStdString(), "korrin");  // the welcome entry
  host::ScriptFileDialogAnswers({host::ChooseFile(String::UTF8ToUTF16(outDir + "/andromeda.md"))});
  ASSERT_TRUE(host::Click(G().ExportChat_PushButton));
  EXPECT_EQ(G().Status_Label.Text().ToStdString(), "Chat exported to andromeda.md");
  qvltest::ExpectGolden("chat-conversation.md", NormalisedMarkdown(ReadBytes(outDir + "/andromeda.md")));
}

TEST_F(ExportedConversation, BundleOfTheLastTurn) {
  host::ScriptFileDialogAnswers({host::ChooseFile(String::UTF8ToUTF16(outDir + "/andromeda"))});
  ASSERT_TRUE(host::Click(G().ExportDebugBundle_PushButton));
  std::string folder;
  for (const auto& e : fs::directory_iterator(outDir)) folder = e.path().string();
  ASSERT_FALSE(folder.empty()) << G().Status_Label.Text().ToStdString();
  EXPECT_TRUE(std::regex_match(fs::path(folder).filename().string(),
                               std::regex(R"(andromeda-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d(_\d+)?\.quorvel-debug)")))
    << folder;

  qvltest::ExpectGolden("conversation-bundle-files.txt", qvltest::Lines(qvltest::TreeOf(folder)));
  EXPECT_EQ(NormalisedMarkdown(ReadBytes(folder + "/chat.md")), qvltest::ExportFixture("chat-conversation.md"));
  EXPECT_EQ(ReadBytes(folder + "/assistant.txt"), "About 2.5 million light-years.");
  EXPECT_EQ(ReadBytes(folder + "/notice.txt"),
            "Response hit provider length limits repeatedly; appended as much as possible.");

  // No key or credentials anywhere in the folder.
  for (const std::string& secret : {std::string(kApiKey), std::string(kPassword), std::string("korrin:")})
    EXPECT_EQ(qvltest::FilesContaining(folder, secret), std::vector<std::string>{}) << secret;

  // The manifest agrees with the files beside it: hashes and sizes of the copies.
  json m = json::parse(ReadBytes(folder + "/manifest.json"));
  for (const char* name : {"request", "response", "response_meta", "request_meta"}) {
    const String text = String::UTF8ToUTF16(ReadBytes(folder + "/" + name + ".json"));
    EXPECT_EQ(m[std::string(name) + "_hash_fnv1a64"], QuorvelFNV1a64Hex(text).ToStdString()) << name;
    EXPECT_EQ(m["sizes"][std::string(name) + "_chars"], int(text.Length())) << name;
  }
  EXPECT_EQ(m["context_prepared_hash_fnv1a64"],
            QuorvelFNV1a64Hex(String::UTF8ToUTF16(ReadBytes(folder + "/context_prepared.txt"))).ToStdString());

  // The rest against a golden, with what changes from run to run normalised:
  // versions and capture time, hashes and sizes of texts that other parts
  // of the window compose, and the provider's port.
  m["created_utc"] = "<time>";
  m["quorvel_version"] = "<version>";
  if (m.contains("pixinsight_version")) m["pixinsight_version"] = "<version>";
  for (auto& item : m.items())
    if (item.key().find("_hash_fnv1a64") != std::string::npos) item.value() = "<hash>";
  for (auto& item : m["sizes"].items())
    if (item.key() != "attachments_pixel_count_proxy" && item.key() != "assistant_chars" &&
        item.key() != "notice_chars")
      item.value() = item.value().get<int>() > 0 ? json("<positive>") : json(0);
  std::string text = m.dump(2);
  const std::string port = std::to_string(provider.Port());
  for (size_t at; (at = text.find(":" + port + "/")) != std::string::npos;) text.replace(at + 1, port.size(), "<port>");
  qvltest::ExpectGolden("manifest-conversation.json", text);
}

} // namespace
