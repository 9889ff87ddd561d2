// The host program's "chat" command, run as a user runs it, against the local
// test provider: the streamed answer on standard output and the request the
// provider received.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "HostCommandFixture.h"

namespace configtest {
namespace {

using nlohmann::json;

// The macro supplies the source tree path, joined at compile time with the fixture folder of FITS
// files.
const std::string kFits = QVL_SOURCE_DIR "/tests/fixtures/fits/";

// Builds one server-sent event carrying a chat.completion.chunk whose delta holds the text.
// `finish` is JSON source, so "null" becomes JSON null and "\"stop\"" a string, and the blank line
// closes the event.
std::string ContentEvent(const std::string& text, const char* finish = "null") {
  return "data: " +
         json{{"object", "chat.completion.chunk"},
              {"choices", json::array({{{"index", 0}, {"delta", {{"content", text}}}, {"finish_reason", json::parse(finish)}}})}}
             .dump() +
         "\n\n";
}

// Streams the pieces as content events, marks only the last with finish_reason stop, then ends
// with the [DONE] marker.
fakeprovider::Reply StreamReply(const std::vector<std::string>& pieces) {
  fakeprovider::Reply reply;
  reply.headers = {{"Content-Type", "text/event-stream"}};
  for (size_t i = 0; i < pieces.size(); ++i)
    reply.body += ContentEvent(pieces[i], i + 1 == pieces.size() ? "\"stop\"" : "null");
  reply.body += "data: [DONE]\n\n";
  reply.chunked = true;
  reply.dripBytes = 40; // the events arrive in several pieces
  return reply;
}

// A non-streamed reply: one choice whose assistant message holds the whole content.
fakeprovider::Reply CompletionReply(const std::string& content) {
  fakeprovider::Reply reply;
  reply.body = json{{"object", "chat.completion"},
                    {"choices", json::array({{{"index", 0},
                                              {"message", {{"role", "assistant"}, {"content", content}}},
                                              {"finish_reason", "stop"}}})}}
                   .dump();
  return reply;
}

class HostChatCommand : public HostCommandSandbox {
protected:
  // The one chat request the provider received, parsed.
  json OnlyChatBody() const {
    // On no request, the size check fails and an empty object is returned so the later lookups do
    // not index an empty list.
    const auto requests = provider.Requests();
    EXPECT_EQ(requests.size(), 1u);
    if (requests.empty()) return json::object();
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    return json::parse(requests[0].body);
  }

  // Declared in the derived fixture, so it is set after the base fixture's QVL_MODEL guard and
  // undone before it; the model override holds only for these tests.
  ScopedEnv chatModel_{"QVL_MODEL", "quorvel-local-test"};
};

TEST_F(HostChatCommand, StreamsTheAnswerAndSendsTheActiveImageSnapshot) {
  provider.Enqueue(StreamReply({"The master light ", "is still linear; ", "stretch it after ", "background extraction."}),
                   "/v1/chat/completions");
  // The fixture image is opened first, so the chat sees it as the active image.
  const CommandResult r = Run("--open '" + kFits + "M31_Light_0012.fits' chat 'Is the light still linear?'");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The four streamed pieces must arrive joined, in order, as one line.
  EXPECT_NE(r.out.find("The master light is still linear; stretch it after background extraction.\n"),
            std::string::npos)
      << r.out;

  const json body = OnlyChatBody();
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["model"], "quorvel-local-test");
  const json& messages = body["messages"];
  // Only the system prompt and the user's turn are sent, with no earlier history.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["role"], "system");
  // The catalogue of installed tools rides in the system message.
  EXPECT_NE(messages[0]["content"].get<std::string>().find("## Installed Tools"), std::string::npos);
  EXPECT_EQ(messages[1]["role"], "user");
  const std::string user = messages[1]["content"];
  // The user turn begins with the question, then a rule line and the image context heading.
  EXPECT_EQ(user.rfind("Is the light still linear?\n\n---\n\nImage Context:\n", 0), 0u) << user;
  EXPECT_NE(user.find("core.context_format: flat_kv_v2\n"), std::string::npos) << user;
  EXPECT_NE(user.find("\nid: M31_Light_0012\n"), std::string::npos) << user;

  // The configured key is sent as a Bearer token but appears in neither output stream.
  EXPECT_EQ(provider.Requests()[0].Header("Authorization"), "Bearer sk-host-key");
  EXPECT_EQ(r.out.find("sk-host-key"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("sk-host-key"), std::string::npos) << r.err;
}

TEST_F(HostChatCommand, WorkspaceWithoutStreamingSendsEveryOpenImage) {
  provider.Enqueue(CompletionReply("Both frames are linear."), "/v1/chat/completions");
  const CommandResult r = Run("--open '" + kFits + "M31_Light_0012.fits' --open '" + kFits +
                              "flat_Ha.fits' chat --workspace --no-stream What next");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // Standard output holds the answer alone.
  EXPECT_EQ(r.out, "Both frames are linear.\n");

  const json body = OnlyChatBody();
  // With --no-stream the request carries no stream field at all, rather than false.
  EXPECT_FALSE(body.contains("stream"));
  const std::string user = body["messages"].back()["content"];
  EXPECT_EQ(body["messages"].back()["role"], "user");
  // Unquoted words make one question.
  EXPECT_EQ(user.rfind("What next\n\n---\n\nImage Context:\n", 0), 0u) << user;
  // Both opened images are listed, and flat_Ha, the one opened second, is expected to be active.
  EXPECT_NE(user.find("workspace.image_ids: flat_Ha,M31_Light_0012\n"), std::string::npos) << user;
  EXPECT_NE(user.find("workspace.active_image_id: flat_Ha\n"), std::string::npos) << user;
}

TEST_F(HostChatCommand, AProviderErrorFailsTheCommandWithoutShowingTheKey) {
  const std::string configured = "sk-host-key";
  const std::string debug = "sk-debug-secret-0123456789";
  // Two passes: the configured key, then the debug key from QVL_DEBUG_OAI_KEY, which the command
  // must send instead.
  for (const std::string& key : {configured, debug}) {
    std::unique_ptr<ScopedEnv> debugKey;
    // The guard lives until the end of this pass, so the second pass alone sees the debug key.
    if (key == debug) debugKey = std::make_unique<ScopedEnv>("QVL_DEBUG_OAI_KEY", debug.c_str());
    fakeprovider::Reply rejected;
    rejected.status = 401;
    rejected.body = R"({"error":{"message":"Incorrect API key provided: )" + key + R"(."}})";
    provider.Enqueue(rejected, "/v1/chat/completions");
    const CommandResult r = Run("chat --no-stream 'Hello?'");
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // The provider's message echoes the key; the command must mask it before printing.
    EXPECT_NE((r.out + r.err).find("Incorrect API key provided: [API key]."), std::string::npos) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find(key), std::string::npos) << r.out << r.err;
    EXPECT_EQ(provider.Requests().back().Header("Authorization"), "Bearer " + key);
  }
  EXPECT_EQ(provider.Requests().size(), 2u);

  // A chat with no question fails before any request, so the count stays at two.
  const CommandResult empty = Run("chat");
  EXPECT_NE(empty.exitCode, 0);
  EXPECT_NE((empty.out + empty.err).find("chat needs a question"), std::string::npos) << empty.out << empty.err;
  EXPECT_EQ(provider.Requests().size(), 2u);
}

// A reply nested 100000 levels deep, as one extra member of a good answer,
// once took the program down with a stack overflow; now the command fails
// with the clear error, streaming or not.
TEST_F(HostChatCommand, ADeeplyNestedReplyFailsTheCommandWithAClearError) {
  fakeprovider::Reply deep = CompletionReply("Never shown.");
  // size() - 1 is the final closing brace, so the deep array becomes an extra member "x" of the
  // top-level object, 100000 brackets deep.
  deep.body.insert(deep.body.size() - 1, ",\"x\":" + std::string(100000, '[') + std::string(100000, ']'));
  // Each pass enqueues its own reply, streaming first and then --no-stream, giving the two
  // requests counted below.
  for (const char* options : {"", "--no-stream "}) {
    SCOPED_TRACE(options);
    provider.Enqueue(deep, "/v1/chat/completions");
    const CommandResult r = Run(std::string("chat ") + options + "'Hello?'");
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("The provider's reply is nested too deeply."), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Never shown."), std::string::npos) << r.out;
  }
  EXPECT_EQ(provider.Requests().size(), 2u);
}

// A provider that keeps the stream open after its end, or after an event
// the parser refuses, once left the command waiting after the answer was
// printed; with --timeout it then blamed the provider's slowness.
TEST_F(HostChatCommand, AStreamKeptOpenAfterItsEndStillEndsTheCommand) {
  fakeprovider::Reply done = StreamReply({"Stretch it ", "after extraction."});
  fakeprovider::Reply malformed = StreamReply({"Kept text"});
  // A good content event followed by a truncated JSON event, so only the first text can be kept.
  malformed.body = ContentEvent("Kept text") + "data: {\"choices\": [\n\n";
  struct Row {
    const char* name;
    fakeprovider::Reply reply;
    const char* options;
    int exitCode;
    std::string out;
    std::string err; // "" when nothing in particular is expected
  } rows[] = {
      {"done_then_stall", done, "", 0, "Stretch it after extraction.\n", ""},
      {"done_then_stall_with_a_timeout", done, "--timeout 15 ", 0, "Stretch it after extraction.\n", ""},
      {"malformed_event_then_stall_with_a_timeout", malformed, "--timeout 15 ", 0, "Kept text\n",
       "Stream error (partial content recovered): Malformed SSE chunk: "},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The provider sends the whole body, then holds the connection open without closing it.
    row.reply.stallAfterBytes = long(row.reply.body.size());
    provider.Enqueue(row.reply, "/v1/chat/completions");
    // The 20-second guard ends a hung run with exit code 124, well above the --timeout 15 under
    // test.
    const CommandResult r = Run(std::string(row.options) + "chat 'Hello?'", 20);
    EXPECT_EQ(r.exitCode, row.exitCode) << "(124: still running after 20 s)\n" << r.out << r.err;
    EXPECT_EQ(r.out, row.out) << r.err;
    // An empty expected err matches at position 0, so those rows check nothing here.
    EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("did not finish"), std::string::npos) << r.err;
  }
  // One request per row, three rows.
  EXPECT_EQ(provider.Requests().size(), 3u);
}

} // namespace
} // namespace configtest
