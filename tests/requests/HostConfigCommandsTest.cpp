// The host program's "models" and "test-connection" commands, run as a user
// runs them, against the local test provider.
#include <gtest/gtest.h>

#include <string>

#include "HostCommandFixture.h"

namespace configtest {
namespace {

class HostConfigCommands : public HostCommandSandbox {};

TEST_F(HostConfigCommands, ModelsFetchesThenServesTheCache) {
  CommandResult fetched = Run("models");
  EXPECT_EQ(fetched.exitCode, 0) << fetched.out << fetched.err;
  // The notes on the files the first settings load creates go to standard
  // error with the status: standard output holds the ids alone.
  EXPECT_EQ(fetched.out, "quorvel-local-test\n");
  EXPECT_NE(fetched.err.find("** Quorvel: Created default system prompt at: "), std::string::npos) << fetched.err;
  EXPECT_NE(fetched.err.find("Model list fetched from API."), std::string::npos) << fetched.err;

  CommandResult fresh = Run("models");
  EXPECT_EQ(fresh.out, "quorvel-local-test\n");
  EXPECT_NE(fresh.err.find("Using cached model list ("), std::string::npos) << fresh.err;

  CommandResult cached = Run("models --cached");
  EXPECT_EQ(cached.out, "quorvel-local-test\n");

  CommandResult refreshed = Run("models --refresh");
  EXPECT_EQ(refreshed.exitCode, 0);
  EXPECT_NE(refreshed.err.find("Model list refreshed (was "), std::string::npos) << refreshed.err;

  // Only the first and the forced run asked the provider.
  EXPECT_EQ(provider.Requests().size(), 2u);
  EXPECT_EQ(provider.Requests()[0].Header("Authorization"), "Bearer sk-host-key");

  CommandResult wrong = Run("models --everything");
  EXPECT_NE(wrong.exitCode, 0);
}

TEST_F(HostConfigCommands, TestConnectionNeverShowsTheDebugKey) {
  const std::string secret = "sk-debug-secret-0123456789";
  ScopedEnv debugKey("QVL_DEBUG_OAI_KEY", secret.c_str());

  CommandResult ok = Run("test-connection");
  EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
  EXPECT_NE(ok.out.find("Connection OK: openai at " + provider.BaseUrl() + " answered with model gpt-4o."),
            std::string::npos)
      << ok.out;

  fakeprovider::Reply rejected;
  rejected.status = 401;
  rejected.body = R"({"error":{"message":"Incorrect API key provided: )" + secret + R"(."}})";
  provider.Enqueue(rejected, "/v1/chat/completions");
  CommandResult failed = Run("test-connection");
  EXPECT_NE(failed.exitCode, 0);
  EXPECT_NE((failed.out + failed.err).find("Incorrect API key provided: [API key]."), std::string::npos)
      << failed.out << failed.err;

  ASSERT_EQ(provider.Requests().size(), 2u);
  EXPECT_EQ(provider.Requests()[0].Header("Authorization"), "Bearer " + secret);
  for (const CommandResult& r : {ok, failed}) {
    EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
  }
}

} // namespace
} // namespace configtest
