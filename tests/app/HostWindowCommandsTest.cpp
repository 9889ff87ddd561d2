// The commands that drive the chat window in memory: chat (the question
// typed into the composer and sent with Send), window-headless, panel (the
// settings panel's controls) and debug-bundle (the window's export).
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

// A chat completion sent in one piece, as a provider answers without streaming.
fakeprovider::Reply WholeReply(const std::string& text) {
  fakeprovider::Reply reply;
  reply.body = json{{"object", "chat.completion"},
                    {"choices", json::array({{{"index", 0},
                                              {"message", {{"role", "assistant"}, {"content", text}}},
                                              {"finish_reason", "stop"}}})}}
                   .dump();
  return reply;
}

std::vector<fakeprovider::RecordedRequest> ChatRequests(const fakeprovider::FakeProvider& provider) {
  std::vector<fakeprovider::RecordedRequest> out;
  for (const fakeprovider::RecordedRequest& r : provider.Requests())
    if (r.path == "/v1/chat/completions") out.push_back(r);
  return out;
}

class HostWindowCommands : public HostProgram {};

TEST_F(HostWindowCommands, ChatRunsTheTurnThroughTheWindow) {
  struct Case {
    std::vector<std::string> arguments;
    fakeprovider::Reply reply;
    std::string out;
    bool streamed;
  } cases[] = {
      {{"chat", "Is it linear?"}, StreamReply({"Still ", "linear; ", "stretch it."}), "Still linear; stretch it.\n", true},
      {{"chat", "--no-stream", "Is it linear?"}, WholeReply("Linear, as far as I can tell."),
       "Linear, as far as I can tell.\n", false},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    provider.Enqueue(c.reply, "/v1/chat/completions");
    std::vector<std::string> arguments{"--open", kFits + "M31_Light_0012.fits"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const HostRun r = Run(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    const std::vector<fakeprovider::RecordedRequest> requests = ChatRequests(provider);
    ASSERT_EQ(requests.size(), ++sent) << r.err;
    const json body = json::parse(requests.back().body);
    EXPECT_EQ(body.value("stream", false), c.streamed) << body.dump();
    // The window sent the typed question with the active image's context.
    const std::string user = body["messages"].back()["content"].is_string()
                                 ? body["messages"].back()["content"].get<std::string>()
                                 : body["messages"].back()["content"].dump();
    EXPECT_EQ(user.rfind("Is it linear?", 0), 0u) << user;
    EXPECT_NE(user.find("M31_Light_0012"), std::string::npos) << user;
    EXPECT_EQ((r.out + r.err).find("sk-host-key"), std::string::npos);
  }

  // A provider error: the window's failed status, the error row without the
  // key, and a failing exit status.
  provider.Enqueue(ErrorReply(401, "Incorrect API key provided: sk-host-key."), "/v1/chat/completions");
  const HostRun failed = Run({"chat", "--no-stream", "Hello?"});
  EXPECT_EQ(failed.exitCode, 1) << failed.err;
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(failed.err.find("Request failed"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("[API key]"), std::string::npos) << failed.err;
  EXPECT_EQ(failed.err.find("sk-host-key"), std::string::npos) << failed.err;
}

TEST_F(HostWindowCommands, WindowHeadlessWritesTheTranscriptPage) {
  const std::string page = root + "/page.html";
  const HostRun r = Run({"window-headless", "--transcript-out", page});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string html = Read(page);
  EXPECT_NE(html.find("<html"), std::string::npos) << html.substr(0, 200);
  EXPECT_NE(r.err.find("Wrote the transcript page to " + page), std::string::npos) << r.err;

  // A file that cannot be written fails the command.
  const HostRun unwritable = Run({"window-headless", "--transcript-out", root + "/no/such/folder/page.html"});
  EXPECT_EQ(unwritable.exitCode, 1) << unwritable.err;
  EXPECT_NE(unwritable.err.find("cannot write the transcript page"), std::string::npos) << unwritable.err;
}

TEST_F(HostWindowCommands, TranscriptPageReplacesTheFileWholeOrNotAtAll) {
  // A link at the path is replaced by the page; the file it pointed to stays.
  const std::string elsewhere = root + "/elsewhere.html", link = root + "/link.html";
  std::ofstream(elsewhere) << "keep me";
  fs::create_symlink(elsewhere, link);
  const HostRun linked = Run({"window-headless", "--transcript-out", link}, true);
  ASSERT_EQ(linked.exitCode, 0) << linked.err;
  EXPECT_EQ(Read(elsewhere), "keep me");
  ASSERT_FALSE(fs::is_symlink(link));
  const std::string page = Read(link);
  EXPECT_NE(page.find("<html"), std::string::npos);
  // A document of the user's: the usual permissions of a new file.
  EXPECT_EQ(Mode(link), 0666u);

  // A disk that fills up during the write: the earlier file stays as it was.
  const std::string good = root + "/good.html";
  std::ofstream(good) << "<html>earlier page</html>";
  fileSizeLimit = long(page.size() / 2);
  const HostRun full = Run({"window-headless", "--transcript-out", good});
  fileSizeLimit = 0;
  EXPECT_EQ(full.exitCode, 1) << full.err;
  EXPECT_NE(full.err.find("cannot write the transcript page: Unable to write file: " + good + " (File too large)"), std::string::npos)
      << full.err;
  EXPECT_EQ(Read(good), "<html>earlier page</html>");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.path().filename().string().find("good.html") != std::string::npos)
      names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"good.html"}) << "no temporary file is left";
}

TEST_F(HostWindowCommands, PanelSetsSavesAndShowsWithoutTheKey) {
  // Only what the panel stores counts here, not the environment's settings.
  ScopedEnv base("QVL_API_BASE", nullptr), key("QVL_API_KEY", nullptr), model("QVL_MODEL", nullptr);
  const std::string secret = "sk-panel-secret-4711";
  const std::string keyFile = root + "/key";
  std::ofstream(keyFile) << secret << "\n";

  const HostRun saved =
      Finish(Start({"panel", "set", "endpoint", provider.BaseUrl(), "set", "model", "m-panel", "set", "streaming",
                    "off", "set", "api-key", "--stdin", "save"},
                   false, std::string(), keyFile));
  ASSERT_EQ(saved.exitCode, 0) << saved.out << saved.err;
  // Each action prints the panel's status line.
  EXPECT_NE(saved.out.find("API key updated (unsaved).\n"), std::string::npos) << saved.out;

  // A set without save is not kept.
  const HostRun unsaved = Run({"panel", "set", "model", "m-unsaved"});
  ASSERT_EQ(unsaved.exitCode, 0) << unsaved.err;

  const HostRun shown = Run({"panel", "show"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.out.find("endpoint: " + provider.BaseUrl() + "\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("model: m-panel\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("streaming: off\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("api-key: set\n"), std::string::npos) << shown.out;
  for (const HostRun& r : {saved, unsaved, shown}) {
    EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
  }

  // A key on the command line is refused, and a reset wants confirmation.
  const HostRun keyOnLine = Run({"panel", "set", "api-key", secret});
  EXPECT_NE(keyOnLine.exitCode, 0);
  EXPECT_EQ(keyOnLine.err.find(secret), std::string::npos) << keyOnLine.err;
  const HostRun unconfirmed = Run({"panel", "reset", "defaults"});
  EXPECT_NE(unconfirmed.exitCode, 0);
  EXPECT_NE(unconfirmed.err.find("--yes"), std::string::npos) << unconfirmed.err;
  EXPECT_NE(Run({"panel", "show"}).out.find("model: m-panel\n"), std::string::npos);
}

TEST_F(HostWindowCommands, PanelKeepsTheKeyWhenStandardInputHasNoLine) {
  ScopedEnv base("QVL_API_BASE", nullptr), key("QVL_API_KEY", nullptr), model("QVL_MODEL", nullptr);
  const std::string keyFile = root + "/key", emptyLine = root + "/empty-line", noLine = root + "/no-line";
  std::ofstream(keyFile) << "sk-stored-key\n";
  std::ofstream(emptyLine) << "\n";
  std::ofstream(noLine) << "";
  const HostRun stored = Finish(Start({"panel", "set", "endpoint", provider.BaseUrl(), "set", "model", "m-changed",
                                       "set", "api-key", "--stdin", "save"},
                                      false, std::string(), keyFile));
  ASSERT_EQ(stored.exitCode, 0) << stored.err;

  // An input that ends before any line: refused, nothing changed or saved.
  for (const std::string& input : {noLine, std::string("/dev/null")}) {
    const HostRun refused = Finish(Start(
        {"panel", "set", "model", "m-unsaved", "set", "api-key", "--stdin", "save"}, false, std::string(), input));
    EXPECT_NE(refused.exitCode, 0) << input;
    EXPECT_NE(refused.err.find("read no line from standard input; the API key is unchanged"), std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out.find("API key cleared"), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("Settings saved"), std::string::npos) << refused.out;
    const HostRun shown = Run({"panel", "show"});
    EXPECT_NE(shown.out.find("api-key: set\n"), std::string::npos) << input << "\n" << shown.out;
    EXPECT_NE(shown.out.find("model: m-changed\n"), std::string::npos) << input << "\n" << shown.out;
  }

  // An empty line is an empty key: it clears the stored one.
  const HostRun cleared =
      Finish(Start({"panel", "set", "api-key", "--stdin", "save"}, false, std::string(), emptyLine));
  EXPECT_EQ(cleared.exitCode, 0) << cleared.err;
  EXPECT_NE(cleared.out.find("API key cleared (unsaved).\n"), std::string::npos) << cleared.out;
  EXPECT_NE(Run({"panel", "show"}).out.find("api-key: not set\n"), std::string::npos);
}

TEST_F(HostWindowCommands, DebugBundleExportsAFolderWithoutTheKey) {
  provider.Enqueue(StreamReply({"Bundle ", "answer."}), "/v1/chat/completions");
  const HostRun r =
      Run({"--open", kFits + "M31_Light_0012.fits", "debug-bundle", "--question", "What next?", root + "/bundle"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Standard output holds the folder alone, for dir=$(quorvel-host ... debug-bundle ...).
  ASSERT_GT(r.out.size(), 1u);
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  const std::string path = r.out.substr(0, r.out.size() - 1);
  EXPECT_EQ(path.rfind(root + "/bundle-", 0), 0u) << path;
  ASSERT_TRUE(fs::is_directory(path)) << path << "\n" << r.err;
  ASSERT_TRUE(fs::is_regular_file(path + "/manifest.json"));
  EXPECT_TRUE(json::accept(Read(path + "/manifest.json")));
  const std::string all = AllFileContents(path);
  EXPECT_NE(all.find("What next?"), std::string::npos);
  // The answer is in the bundle, and was shown on standard error as it came.
  EXPECT_NE(all.find("Bundle answer."), std::string::npos);
  EXPECT_NE(r.err.find("Bundle answer.\n"), std::string::npos) << r.err;
  EXPECT_EQ(all.find("sk-host-key"), std::string::npos);
  EXPECT_NE(r.err.find("Debug bundle exported to "), std::string::npos) << r.err;
}

TEST_F(HostWindowCommands, DebugBundleFolderIsPrintedOnOneLine) {
  provider.Enqueue(StreamReply({"Answer."}), "/v1/chat/completions");
  const HostRun r = Run({"debug-bundle", "--question", "What next?", root + "/two\nlines\tand tab"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string& printed = r.out;
  EXPECT_EQ(printed.rfind(root + "/two\\x0alines\\x09and tab-", 0), 0u) << r.out;
  EXPECT_EQ(printed.find('\n'), printed.size() - 1) << r.out;
  EXPECT_NE(r.err.find("Debug bundle exported to two\\x0alines\\x09and tab-"), std::string::npos) << r.err;
  // The folder itself carries the name as chosen.
  std::string folder = printed.substr(0, printed.size() - 1);
  folder.replace(folder.find("\\x0a"), 4, "\n");
  folder.replace(folder.find("\\x09"), 4, "\t");
  EXPECT_TRUE(fs::is_directory(folder)) << folder;
}

} // namespace
} // namespace apptest
