// A stalled provider no longer holds the host program: Ctrl-C stops a turn
// the way the chat window's Cancel does, keeping what arrived, and
// --timeout ends it with a message that says so.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "HostProgramFixture.h"
#include "ProviderReplies.h"

namespace apptest {
namespace {

const char kTimeoutMessage[] = "The provider did not finish within 1 seconds (--timeout 1); the request was stopped.";

fakeprovider::Reply StallBeforeHeaders() {
  fakeprovider::Reply reply;
  reply.stallBeforeHeaders = true;
  return reply;
}

class HostCancel : public HostProgram {};

TEST_F(HostCancel, CtrlCDuringAStreamedAnswerKeepsWhatArrived) {
  provider.Enqueue(StreamReply({"First part. ", "Second part."}, 1), "/v1/chat/completions");
  const Child child = Start({"chat", "Tell me more"});
  ASSERT_TRUE(WaitForText(child.outPath, "First part. "));
  ASSERT_EQ(::kill(child.pid, SIGINT), 0);
  const HostRun r = Finish(child);
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_EQ(r.out, "First part. \n");
  EXPECT_NE(r.err.find("\nCanceled.\n"), std::string::npos) << r.err;
  // No retry without streaming and no continuation went out after the cancel.
  EXPECT_EQ(provider.Requests().size(), 1u);
}

TEST_F(HostCancel, CtrlCStopsAConnectionTestThatGetsNoAnswer) {
  provider.Enqueue(StallBeforeHeaders(), "/v1/chat/completions");
  const Child child = Start({"test-connection"});
  ASSERT_TRUE(provider.WaitForRequests(1));
  ASSERT_EQ(::kill(child.pid, SIGINT), 0);
  const HostRun r = Finish(child);
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Canceled.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Connection test failed"), std::string::npos) << r.err;
}

TEST_F(HostCancel, CtrlCDuringAModelListFetchedWithCurlIsACancel) {
  // Ctrl-C on a terminal reaches the whole process group: the curl program
  // that fetches the list ends at once, usually before the program sees it.
  provider.Enqueue(StallBeforeHeaders(), "/v1/models");
  const Child child = Start({"models", "--refresh"});
  ASSERT_TRUE(provider.WaitForRequests(1));
  ASSERT_EQ(::kill(-child.pid, SIGINT), 0);
  const HostRun r = Finish(child);
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Canceled.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Curl execution failed"), std::string::npos) << r.err;
}

TEST_F(HostCancel, TimeoutIsTheLimitOfTheCurlProgramToo) {
  provider.Enqueue(StallBeforeHeaders(), "/v1/models");
  const auto start = std::chrono::steady_clock::now();
  const HostRun r = Run({"--timeout", "2", "models", "--refresh"});
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("The provider did not finish within 2 seconds (--timeout 2); the request was stopped."),
            std::string::npos)
      << r.err;
  // Not curl's own limit of a minute: only that is told apart here.
  EXPECT_LT(seconds.count(), 45) << r.err;
}

TEST_F(HostCancel, TimeoutEndsAStalledTurn) {
  struct Case {
    std::vector<std::string> arguments;
    fakeprovider::Reply reply;
    std::string out;
  } cases[] = {
      {{"--timeout", "1", "chat", "Anyone there?"}, StallBeforeHeaders(), ""},
      {{"--timeout", "1", "chat", "Anyone there?"}, StreamReply({"Half an ", "answer"}, 1), "Half an \n"},
      {{"--timeout", "1", "chat", "--no-stream", "Anyone there?"}, StallBeforeHeaders(), ""},
      {{"--timeout", "1", "test-connection"}, StallBeforeHeaders(), ""},
  };
  size_t requests = 0;
  for (const Case& c : cases) {
    provider.Enqueue(c.reply, "/v1/chat/completions");
    const HostRun r = Run(c.arguments);
    EXPECT_EQ(r.exitCode, 1) << c.arguments[2] << r.err;
    // The clock starts when the request leaves, and what arrived before the
    // cancel is printed however late the loop saw it: nothing here depends
    // on the machine's speed.
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(std::string("*** Error: ") + kTimeoutMessage + "\n"), std::string::npos) << r.err;
    // The provider got the request the message speaks of; its server may
    // record it only after the program has ended.
    EXPECT_TRUE(provider.WaitForRequests(++requests)) << r.err;
    EXPECT_EQ(provider.Requests().size(), requests) << "one request, no retry: " << r.err;
  }

  for (const char* bad : {"0", "-3", "soon", "1e9", "nan"}) {
    const HostRun r = Run({"--timeout", bad, "test-connection"});
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_NE(r.err.find("--timeout needs a number of seconds"), std::string::npos) << r.err;
  }
  EXPECT_EQ(provider.Requests().size(), requests);
}

} // namespace
} // namespace apptest
