// chat prints the window's notices for the turn: a stream that ended early
// keeps its text on standard output, and the notice the window stores as a
// "system" row follows on standard error, before the status line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "HostProgramFixture.h"
#include "ProviderReplies.h"

namespace apptest {
namespace {

using nlohmann::json;

class HostChatNotices : public HostProgram {};

TEST_F(HostChatNotices, EveryNoticeOfTheTurnPrecedesTheStatus) {
  fakeprovider::Reply cut = StreamReply({"Partial ", "answer", " never sent"});
  // The connection closes inside the third event.
  cut.closeAfterBytes = long(TextEvent("Partial ").size() + TextEvent("answer").size() + 10);
  const json toolCall = {
      {"object", "chat.completion.chunk"},
      {"choices", json::array({{{"index", 0},
                                {"delta", {{"tool_calls", json::array({{{"index", 0}, {"id", "call_1"}, {"type", "function"},
                                                                        {"function", {{"name", "f"}, {"arguments", "{}"}}}}})}}},
                                {"finish_reason", "tool_calls"}}})}};
  struct Case {
    const char* name;
    fakeprovider::Reply reply;
    const char* notice;
  } cases[] = {
      {"provider error after text",
       fakeprovider::StreamReply(TextEvent("Partial ") + TextEvent("answer") +
                                 Event({{"error", {{"message", "Upstream overloaded"}}}})),
       "Stream error (partial content recovered): Upstream overloaded"},
      {"tool call after text", fakeprovider::StreamReply(TextEvent("Partial ") + TextEvent("answer") + Event(toolCall)),
       "Stream error (partial content recovered): Model requested tool calls; Quorvel streaming only supports text."},
      {"provider disconnect", cut, "Stream error (partial content recovered): Stream interrupted."},
  };
  for (const Case& c : cases) {
    provider.Enqueue(c.reply, "/v1/chat/completions");
    const HostRun r = Run({"chat", "Tell me"});
    EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, "Partial answer\n") << c.name;
    // The notice, then the status as the last line.
    const std::string tail = std::string(c.notice) + "\nResponse ready.\n";
    ASSERT_GE(r.err.size(), tail.size()) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << c.name << "\n" << r.err;
  }

  // A complete answer has no notice.
  provider.Enqueue(StreamReply({"Whole ", "answer."}), "/v1/chat/completions");
  const HostRun whole = Run({"chat", "Tell me"});
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_EQ(whole.out, "Whole answer.\n");
  EXPECT_EQ(whole.err.find("Stream error"), std::string::npos) << whole.err;
}

TEST_F(HostChatNotices, AFailedTurnPrintsItsErrorRowThenTheStatus) {
  provider.Enqueue(ErrorReply(500, "The model is resting."), "/v1/chat/completions");
  const HostRun r = Run({"chat", "Tell me"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "");
  const size_t error = r.err.find("\nThe model is resting.\n");
  const size_t status = r.err.rfind("Request failed.\n");
  ASSERT_NE(error, std::string::npos) << r.err;
  ASSERT_NE(status, std::string::npos) << r.err;
  EXPECT_LT(error, status) << r.err;
  EXPECT_EQ(status + std::string("Request failed.\n").size(), r.err.size()) << r.err;
}

} // namespace
} // namespace apptest
