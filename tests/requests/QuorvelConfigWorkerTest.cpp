// The configuration worker against the local test provider: key rules of
// each provider, the connection test's verdicts, and model fetches with
// fresh, stale, forced, unreadable and unwritable caches.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "ConfigWorkerFixture.h"
#include "support/ParamNames.h"

namespace configtest {
namespace {

using pcl::QuorvelConfigWorker;
using pcl::QuorvelSettings;
using Task = QuorvelConfigWorker::Task;
using fakeprovider::JsonReply;

// The ids are out of order and "alpha" appears twice. Every successful fetch below expects exactly
// "alpha", "zeta", sorted and de-duplicated.
const std::string kDefaultModelList = R"({"object":"list","data":[{"id":"zeta"},{"id":"alpha"},{"id":"alpha"}]})";

// --- Before any work -------------------------------------------------------

TEST_F(WorkerSandbox, AbortBeforeStartChangesNothingAndSendsNothing) {
  // A fresh cache exists, so LoadModelsCache would have something to report if the abort were
  // ignored.
  WriteCache(QuorvelSettings::openai_compat, provider.BaseUrl(), {"cached"}, 600);
  for (Task task : {QuorvelConfigWorker::TestConnection, QuorvelConfigWorker::LoadModelsCache,
                    QuorvelConfigWorker::FetchModels}) {
    QuorvelConfigWorker worker(task, Settings(QuorvelSettings::openai_compat, provider.BaseUrl(), ""), true);
    // Abort is set before Start. The worker still reaches the finished state, but every output
    // stays empty and the provider records nothing.
    worker.Abort();
    worker.Start();
    worker.Wait();
    EXPECT_TRUE(worker.IsFinished());
    EXPECT_TRUE(worker.error.IsEmpty()) << task;
    EXPECT_TRUE(worker.status.IsEmpty()) << task;
    EXPECT_TRUE(worker.models.empty()) << task;
    EXPECT_TRUE(worker.testModel.IsEmpty()) << task;
    EXPECT_FALSE(worker.usedCache) << task;
  }
  EXPECT_TRUE(provider.Requests().empty());
}

TEST_F(WorkerSandbox, BlankEndpointIsRefusedByEveryTask) {
  for (Task task : {QuorvelConfigWorker::TestConnection, QuorvelConfigWorker::LoadModelsCache,
                    QuorvelConfigWorker::FetchModels}) {
    // An endpoint of only whitespace counts as blank. Every task, including the cache read that
    // needs no network, refuses it before sending anything.
    auto worker = RunTask(task, Settings(QuorvelSettings::openai, " \t\r\n", "sk-some-key-123"));
    EXPECT_EQ(U8(worker->error), "Endpoint URL is required.") << task;
  }
  EXPECT_TRUE(provider.Requests().empty());
}

TEST_F(WorkerSandbox, UnknownTaskIsAnError) {
  // 7 is not a named task. The worker reports a fixed error rather than silently doing nothing.
  auto worker = RunTask(static_cast<Task>(7), Settings(QuorvelSettings::openai, provider.BaseUrl(), "k"));
  EXPECT_EQ(U8(worker->error), "Unknown configuration worker task.");
}

// The abort flag published for a task must not outlive it: the thread would
// keep a pointer into a deleted worker.
TEST_F(WorkerSandbox, TaskLeavesNoAbortFlagOnItsThread) {
  for (Task task : {QuorvelConfigWorker::TestConnection, QuorvelConfigWorker::FetchModels}) {
    // The worker is run directly with Run() rather than Start(), so its per-thread abort state
    // lives on the test thread. After the task returns, Abort() must no longer reach
    // QuorvelIsDownloadAbortRequested on this thread.
    QuorvelConfigWorker worker(task, Settings(QuorvelSettings::openai, "", ""), false);
    worker.Run(); // on this thread, so its per-thread state can be inspected
    EXPECT_EQ(U8(worker.error), "Endpoint URL is required.");
    worker.Abort();
    EXPECT_FALSE(pcl::QuorvelIsDownloadAbortRequested()) << task;
  }
}

// --- Connection test -------------------------------------------------------

struct TestKeyCase {
  // Key and model are raw inputs. Cases below pad them with whitespace that the worker must trim.
  QuorvelSettings::Provider provider;
  const char* key;
  const char* model;
  const char* error;           // empty: the test passes
  const char* testModel;       // model sent, empty when nothing is sent
  const char* tokenLimitKey;   // member carrying the limit of 64
  const char* authorization;   // expected header, empty: absent
  const char* title;           // X-Title, empty: absent
  const char* googKey;         // x-goog-api-key, empty: absent
};
// Lets gtest print a failing case as its provider number, key and model instead of raw bytes.
void PrintTo(const TestKeyCase& c, std::ostream* os) {
  *os << "provider " << int(c.provider) << ", key [" << c.key << "], model [" << c.model << "]";
}

class ConnectionTestKeys : public WorkerSandbox, public ::testing::WithParamInterface<TestKeyCase> {};

// Per provider, the worker trims the key and model, uses a default model when the model is blank,
// and refuses when a required key is missing. Otherwise exactly one POST is sent with a limit of
// 64 under the provider's member name, plus that provider's headers.
TEST_P(ConnectionTestKeys, FollowTheProviderRules) {
  const TestKeyCase& c = GetParam();
  auto worker = RunTask(QuorvelConfigWorker::TestConnection, Settings(c.provider, provider.BaseUrl(), c.key, c.model));
  EXPECT_EQ(U8(worker->error), c.error);
  EXPECT_EQ(U8(worker->testModel), c.testModel);
  EXPECT_TRUE(worker->status.IsEmpty());
  EXPECT_TRUE(worker->models.empty());

  const auto requests = provider.Requests();
  // A refused case, or one with no model to test, must reach the provider not at all.
  if (*c.testModel == '\0' || *c.error != '\0') {
    EXPECT_TRUE(requests.empty());
    return;
  }
  ASSERT_EQ(requests.size(), 1u);
  const fakeprovider::RecordedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/v1/chat/completions");
  // The expected body is built as json and dumped with sorted keys. The request body must
  // therefore match the compact form byte for byte.
  nlohmann::json expected = {{"model", c.testModel},
                             {c.tokenLimitKey, 64},
                             {"messages", {{{"role", "user"}, {"content", "Reply with the single word: OK"}}}}};
  EXPECT_EQ(r.body, expected.dump());
  // HasHeader separates an absent Authorization header from an empty one, which comparing Header
  // alone cannot.
  EXPECT_EQ(r.HasHeader("Authorization"), *c.authorization != '\0');
  EXPECT_EQ(r.Header("Authorization"), c.authorization);
  EXPECT_EQ(r.Header("X-Title"), c.title);
  EXPECT_EQ(r.Header("x-goog-api-key"), c.googKey);
}

// A key of only whitespace is refused as missing. openai_compat needs no key and uses
// "max_tokens". openrouter adds an X-Title header. gemini sends its key both as a Bearer token and
// in x-goog-api-key. Provider 9 with a blank model is refused because it has no default.
INSTANTIATE_TEST_SUITE_P(
    Providers, ConnectionTestKeys,
    ::testing::Values(
        TestKeyCase{QuorvelSettings::openai, "sk-openai-key", "", "", "gpt-4o", "max_completion_tokens",
                    "Bearer sk-openai-key", "", ""},
        TestKeyCase{QuorvelSettings::openai, "  sk-openai-key\n", " \tgpt-4.1-mini\r\n", "", "gpt-4.1-mini",
                    "max_completion_tokens", "Bearer sk-openai-key", "", ""},
        TestKeyCase{QuorvelSettings::openai, " \t ", "", "An API key is required.", "", "", "", "", ""},
        TestKeyCase{QuorvelSettings::openrouter, "or-key", "", "", "openrouter/auto", "max_completion_tokens",
                    "Bearer or-key", "Quorvel", ""},
        // A test needs a key even where a model list does not.
        TestKeyCase{QuorvelSettings::openrouter, "", "", "An API key is required.", "", "", "", "", ""},
        TestKeyCase{QuorvelSettings::openai_compat, "", "", "", "llama3.2", "max_tokens", "", "", ""},
        TestKeyCase{QuorvelSettings::gemini, "gm-key", "", "", "gemini-2.5-pro", "max_completion_tokens",
                    "Bearer gm-key", "", "gm-key"},
        TestKeyCase{QuorvelSettings::gemini, "", "", "An API key is required.", "", "", "", "", ""},
        // An unknown provider has no default model to test with.
        TestKeyCase{static_cast<QuorvelSettings::Provider>(9), "k", " ",
                    "Enter a model identifier before testing the connection.", "", "", "", "", ""}),
    [](const auto& info) {
      const pcl::String name = pcl::ProviderToString(info.param.provider);
      // The provider's name is used only if it maps back to the same value; provider 9 is labelled
      // "unknown provider". The index keeps names unique.
      const bool known = pcl::ProviderFromString(name) == info.param.provider;
      const std::string outcome = *info.param.error != '\0' ? "refused" : std::string("tests ") + info.param.testModel;
      return qvltest::ParamName((known ? name.ToStdString() : "unknown provider") + " " + outcome, info.index);
    });

struct VerdictCase {
  int status;
  std::string body;
  std::string error;
  // Set only for the parse-failure case.
  bool prefixOnly = false; // the rest is the JSON parser's own text
};
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.status << " " << c.body; }

class ConnectionTestVerdicts : public WorkerSandbox, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(ConnectionTestVerdicts, JudgeTheReply) {
  // The queued reply answers the test's chat request. openai_compat is chosen so no key is needed,
  // and the model is given explicitly.
  provider.Enqueue(JsonReply(GetParam().status, GetParam().body), "/v1/chat/completions");
  auto worker = RunTask(QuorvelConfigWorker::TestConnection,
                        Settings(QuorvelSettings::openai_compat, provider.BaseUrl(), "", "local-model"));
  // Only the fixed prefix is compared here, since the parser's own wording follows it.
  if (GetParam().prefixOnly)
    EXPECT_EQ(U8(worker->error).rfind(GetParam().error, 0), 0u) << U8(worker->error);
  else
    EXPECT_EQ(U8(worker->error), GetParam().error) << GetParam().body;
  EXPECT_EQ(U8(worker->testModel), "local-model");
}

// A pass needs a non-empty "choices" array and no "error" member at all. A top-level array counts
// as no choices. A non-empty string "message" inside an "error" object is shown as given. A
// non-2xx reply without one reads "HTTP error" plus the status.
INSTANTIATE_TEST_SUITE_P(
    Replies, ConnectionTestVerdicts,
    ::testing::Values(
        VerdictCase{200, R"({"choices":[{"message":{"content":"OK"}}]})", ""},
        VerdictCase{200, R"({"choices":[]})", "Response parse error: no choices returned."},
        VerdictCase{200, R"({"id":"x"})", "Response parse error: no choices returned."},
        VerdictCase{200, R"([{"choices":[1]}])", "Response parse error: no choices returned."},
        VerdictCase{200, R"({"error":{"message":"quota"},"choices":[{}]})", "quota"},
        VerdictCase{200, R"({"error":"x"})", "API returned an error."},
        VerdictCase{200, R"({"error":{"message":7}})", "API returned an error."},
        // An empty message is still an error, never a pass.
        VerdictCase{200, R"({"error":{"message":""}})", "API returned an error."},
        // An "error" member fails the test whatever its value, choices or not.
        VerdictCase{200, R"({"error":null,"choices":[{"message":{"content":"OK"}}]})", "API returned an error."},
        VerdictCase{401, R"({"error":{"message":"Modèle inconnu"}})", "Modèle inconnu"},
        VerdictCase{404, R"({})", "HTTP error 404"},
        VerdictCase{200, "not json", "Response JSON parse error: ", true}),
    [](const auto& info) {
      // Names each case from its status and verdict.
      const std::string verdict = info.param.error.empty() ? std::string("passes") : info.param.error;
      return qvltest::ParamName("HTTP " + std::to_string(info.param.status) + " " + verdict, info.index);
    });

// --- Debug key ---------------------------------------------------------------

TEST_F(WorkerSandbox, DebugKeyReplacesTheConfiguredKeyAndIsNeverEchoed) {
  // A key in QVL_DEBUG_OAI_KEY replaces the configured key, and fills in where none is configured:
  // the openai test with an empty key passes. Any echo of it in an error text comes back as "[API
  // key]".
  const std::string debugKey = "sk-debug-0123456789abcdef";
  {
    ScopedEnv env("QVL_DEBUG_OAI_KEY", debugKey.c_str());
    // The third argument of RunTask forces a refresh, so this fetch reaches the provider even if a
    // cache exists.
    auto fetch = RunTask(QuorvelConfigWorker::FetchModels,
                         Settings(QuorvelSettings::gemini, provider.BaseUrl(), "sk-configured"), true);
    EXPECT_TRUE(fetch->error.IsEmpty()) << U8(fetch->error);
    auto test = RunTask(QuorvelConfigWorker::TestConnection,
                        Settings(QuorvelSettings::openai, provider.BaseUrl(), ""));
    EXPECT_TRUE(test->error.IsEmpty()) << U8(test->error);

    // A provider that repeats the key in its error text.
    provider.Enqueue(JsonReply(401, R"({"error":{"message":"Incorrect API key provided: )" + debugKey + R"(."}})"),
                     "/v1/chat/completions");
    auto rejected = RunTask(QuorvelConfigWorker::TestConnection,
                            Settings(QuorvelSettings::openai, provider.BaseUrl(), "sk-configured"));
    EXPECT_EQ(U8(rejected->error), "Incorrect API key provided: [API key].");
  }
  {
    // An empty variable falls back to the configured key, as the fourth request shows.
    ScopedEnv env("QVL_DEBUG_OAI_KEY", "");
    RunTask(QuorvelConfigWorker::TestConnection, Settings(QuorvelSettings::openai, provider.BaseUrl(), "sk-configured"));
  }
  const auto requests = provider.Requests();
  // The four requests are: the fetch, the passing test, the rejected test, and the test with the
  // empty variable.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/v1/models");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer " + debugKey);
  // For gemini, the debug key fills both key headers, just as a configured key does.
  EXPECT_EQ(requests[0].Header("x-goog-api-key"), debugKey);
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer " + debugKey);
  EXPECT_EQ(requests[2].Header("Authorization"), "Bearer " + debugKey);
  // An empty variable is ignored.
  EXPECT_EQ(requests[3].Header("Authorization"), "Bearer sk-configured");
}

// --- Model list --------------------------------------------------------------

struct FetchKeyCase {
  QuorvelSettings::Provider provider;
  const char* key;
  const char* error;
  const char* authorization;
  const char* title;
  const char* googKey;
};
void PrintTo(const FetchKeyCase& c, std::ostream* os) { *os << "provider " << int(c.provider) << ", key [" << c.key << "]"; }

class FetchKeys : public WorkerSandbox, public ::testing::WithParamInterface<FetchKeyCase> {};

// openai and gemini need a key to list models; openrouter and openai_compat do not. The list is a
// GET with no Content-Type, and the ids come back sorted and de-duplicated.
TEST_P(FetchKeys, FollowTheProviderRules) {
  const FetchKeyCase& c = GetParam();
  provider.Enqueue(JsonReply(200, kDefaultModelList), "/v1/models");
  auto worker = RunTask(QuorvelConfigWorker::FetchModels, Settings(c.provider, provider.BaseUrl(), c.key));
  EXPECT_EQ(U8(worker->error), c.error);
  const auto requests = provider.Requests();
  // A refused fetch sends nothing and leaves status and models empty.
  if (*c.error != '\0') {
    EXPECT_TRUE(worker->status.IsEmpty());
    EXPECT_TRUE(worker->models.empty());
    EXPECT_TRUE(requests.empty());
    return;
  }
  EXPECT_EQ(U8(worker->models), (std::vector<std::string>{"alpha", "zeta"}));
  EXPECT_EQ(U8(worker->status), "Model list fetched from API.");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/v1/models");
  EXPECT_EQ(requests[0].HasHeader("Authorization"), *c.authorization != '\0');
  EXPECT_EQ(requests[0].Header("Authorization"), c.authorization);
  EXPECT_EQ(requests[0].Header("X-Title"), c.title);
  EXPECT_EQ(requests[0].Header("x-goog-api-key"), c.googKey);
  EXPECT_FALSE(requests[0].HasHeader("Content-Type"));
}

// openrouter without a key still sends X-Title, but no Authorization header.
INSTANTIATE_TEST_SUITE_P(
    Providers, FetchKeys,
    ::testing::Values(FetchKeyCase{QuorvelSettings::openai, "sk-o", "", "Bearer sk-o", "", ""},
                      FetchKeyCase{QuorvelSettings::openai, "", "An API key is required.", "", "", ""},
                      FetchKeyCase{QuorvelSettings::openrouter, "", "", "", "Quorvel", ""},
                      FetchKeyCase{QuorvelSettings::openrouter, "or-k", "", "Bearer or-k", "Quorvel", ""},
                      FetchKeyCase{QuorvelSettings::openai_compat, "", "", "", "", ""},
                      FetchKeyCase{QuorvelSettings::gemini, "", "An API key is required.", "", "", ""},
                      FetchKeyCase{QuorvelSettings::gemini, "gm-k", "", "Bearer gm-k", "", "gm-k"}),
    [](const auto& info) {
      const std::string key = *info.param.key != '\0' ? " with key" : " without key";
      return qvltest::ParamName(pcl::ProviderToString(info.param.provider).ToStdString() + key, info.index);
    });

// Fetch pads the base URL with spaces and a trailing slash. The cache written and read under the
// bare URL is still the one used, so the worker normalises the URL before choosing the cache file.
class FetchWithCache : public WorkerSandbox {
protected:
  std::unique_ptr<QuorvelConfigWorker> Fetch(bool force) {
    return RunTask(QuorvelConfigWorker::FetchModels,
                   Settings(QuorvelSettings::openrouter, "  " + provider.BaseUrl() + "/  ", "or-key"), force);
  }
  // Reads the cache file directly, ignoring its age, to check what a fetch wrote.
  std::vector<std::string> CachedIds() {
    pcl::Array<pcl::String> ids;
    double age = 0;
    pcl::TryLoadModelsCache(QuorvelSettings::openrouter, S(provider.BaseUrl()), ids, age);
    return U8(ids);
  }
  // Counts every recorded request. In this fixture each one is a model list request.
  size_t ModelRequests() { return provider.Requests().size(); }
};

// A cache 600 seconds old is fresh enough to answer without a request. The status gives its age as
// "10m", and the ids come back sorted.
TEST_F(FetchWithCache, FreshCacheAnswersWithoutARequest) {
  WriteCache(QuorvelSettings::openrouter, provider.BaseUrl(), {"cached-b", "cached-a"}, 600);
  auto worker = Fetch(false);
  EXPECT_TRUE(worker->error.IsEmpty());
  EXPECT_EQ(U8(worker->status), "Using cached model list (10m old).");
  EXPECT_TRUE(worker->usedCache);
  EXPECT_EQ(U8(worker->models), (std::vector<std::string>{"cached-a", "cached-b"}));
  EXPECT_EQ(ModelRequests(), 0u);
}

// A forced refresh, a cache 3 days old, and a cache dated an hour ahead all refetch. The status
// reports the old cache's age, and the file is rewritten with the new ids.
TEST_F(FetchWithCache, ForcedOrStaleCacheIsRefreshedAndRewritten) {
  struct Case {
    long long ageSeconds;
    bool force;
    const char* status;
  };
  for (const Case& c : {Case{600, true, "Model list refreshed (was 10m old)."},
                        Case{3 * 86400, false, "Model list refreshed (was 3d old)."},
                        // A cache from the future is expired, and said to be.
                        Case{-3600, false, "Model list refreshed (was dated in the future)."}}) {
    WriteCache(QuorvelSettings::openrouter, provider.BaseUrl(), {"old-model"}, c.ageSeconds);
    provider.Enqueue(JsonReply(200, kDefaultModelList), "/v1/models");
    // Requests pile up across iterations, so each case checks for exactly one more.
    const size_t before = ModelRequests();
    auto worker = Fetch(c.force);
    EXPECT_TRUE(worker->error.IsEmpty()) << U8(worker->error);
    EXPECT_EQ(U8(worker->status), c.status);
    EXPECT_FALSE(worker->usedCache);
    EXPECT_EQ(U8(worker->models), (std::vector<std::string>{"alpha", "zeta"}));
    EXPECT_EQ(ModelRequests(), before + 1);
    EXPECT_EQ(CachedIds(), (std::vector<std::string>{"alpha", "zeta"}));
  }
}

// A failed refresh, whether an HTTP error or a reply with no ids, falls back to the stale cache.
// The reason goes into status rather than error, and the old file is left as it was.
TEST_F(FetchWithCache, FailedRefreshFallsBackToAnOldCache) {
  WriteCache(QuorvelSettings::openrouter, provider.BaseUrl(), {"old-model"}, 3 * 86400);
  struct Case {
    fakeprovider::Reply reply;
    const char* reason;
  };
  for (const Case& c : {Case{JsonReply(503, R"({"error":{"message":"Service down."}})"), "Service down."},
                        Case{JsonReply(200, R"({"data":[]})"), "Response parse error: no model ids returned."}}) {
    provider.Enqueue(c.reply, "/v1/models");
    auto worker = Fetch(true);
    EXPECT_TRUE(worker->error.IsEmpty());
    EXPECT_EQ(U8(worker->status),
              std::string("Model refresh failed: ") + c.reason + " Using cached list (3d old).");
    EXPECT_TRUE(worker->usedCache);
    EXPECT_EQ(U8(worker->models), std::vector<std::string>{"old-model"});
  }
  EXPECT_EQ(CachedIds(), std::vector<std::string>{"old-model"});
}

TEST_F(FetchWithCache, FailedRefreshOfACacheFromTheFutureSaysSo) {
  WriteCache(QuorvelSettings::openrouter, provider.BaseUrl(), {"old-model"}, -86400);
  provider.Enqueue(JsonReply(503, R"({"error":{"message":"Service down."}})"), "/v1/models");
  // Even without force, a cache dated in the future sends a request. The fallback status names
  // that date instead of giving an age.
  auto worker = Fetch(false);
  EXPECT_EQ(ModelRequests(), 1u);
  EXPECT_TRUE(worker->error.IsEmpty());
  EXPECT_EQ(U8(worker->status), "Model refresh failed: Service down. Using cached list (dated in the future).");
  EXPECT_EQ(U8(worker->models), std::vector<std::string>{"old-model"});
}

TEST_F(FetchWithCache, FailedFetchWithoutCacheIsAnError) {
  provider.Enqueue(JsonReply(503, R"({"error":{"message":"Service down."}})"), "/v1/models");
  auto worker = Fetch(false);
  // With no cache to fall back on, the failure becomes the error, and no cache file is created.
  EXPECT_EQ(U8(worker->error), "Service down.");
  EXPECT_TRUE(worker->status.IsEmpty());
  EXPECT_TRUE(worker->models.empty());
  EXPECT_FALSE(worker->usedCache);
  EXPECT_FALSE(std::filesystem::exists(CachePath(QuorvelSettings::openrouter, provider.BaseUrl())));
}

TEST_F(FetchWithCache, UnreadableCacheCountsAsNone) {
  // A failed cache read counts as no cache. The fetch goes to the API and reports the plain
  // fetched status.
  WriteCache(QuorvelSettings::openrouter, provider.BaseUrl(), {"old-model"}, 600);
  // Only the first read fails: the cache's. The curl transport reads files too.
  host::InjectFault("File::ReadFile", "Input/output error", 0, 1);
  provider.Enqueue(JsonReply(200, kDefaultModelList), "/v1/models");
  auto worker = Fetch(false);
  EXPECT_TRUE(worker->error.IsEmpty()) << U8(worker->error);
  EXPECT_EQ(U8(worker->status), "Model list fetched from API.");
  EXPECT_EQ(U8(worker->models), (std::vector<std::string>{"alpha", "zeta"}));
  EXPECT_EQ(ModelRequests(), 1u);
  EXPECT_EQ(host::FaultCallCount("File::ReadFile"), 2); // the cache and curl's header dump (the body comes through a pipe)
}

// A failed cache write keeps the fetched models and adds a warning to status that begins "Model
// cache not saved: ". The error stays empty.
TEST_F(FetchWithCache, UnwritableCacheIsOnlyAWarning) {
  struct Case {
    const char* name;
    void (*prepare)(const std::string& root);
  };
  const Case cases[] = {
      // Root ignores permission bits, so the folder sits under a plain file instead.
      {"FolderUnderAPlainFile",
       [](const std::string& root) {
         WriteRaw(root + "/plain", "x");
         // The config directory now sits under a regular file, so creating the cache folder fails.
         host::SetGlobalString("Application/ConfigDirectory", S(root + "/plain"));
       }},
      // The replacing rename is the step no other file operation of a fetch uses.
      {"RenameFails", [](const std::string&) { host::InjectFault("File::Move", "Read-only file system", 0, -1); }},
  };
  for (const Case& c : cases) {
    c.prepare(root);
    provider.Enqueue(JsonReply(200, kDefaultModelList), "/v1/models");
    auto worker = Fetch(false);
    EXPECT_TRUE(worker->error.IsEmpty()) << c.name << ": " << U8(worker->error);
    EXPECT_EQ(U8(worker->models), (std::vector<std::string>{"alpha", "zeta"})) << c.name;
    EXPECT_EQ(U8(worker->status).rfind("Model list fetched from API. Model cache not saved: ", 0), 0u)
        << c.name << ": " << U8(worker->status);
    EXPECT_FALSE(worker->usedCache);
    // Faults and the config directory are reset so the next case starts from the normal sandbox.
    host::ClearFaults();
    host::SetGlobalString("Application/ConfigDirectory", S(root));
  }
  EXPECT_FALSE(std::filesystem::exists(CachePath(QuorvelSettings::openrouter, provider.BaseUrl())));
}

// Ids with a newline or NUL are dropped from both the models and the cache. The raw file text is
// searched so that a split line cannot hide.
TEST_F(FetchWithCache, IdsWithControlCharactersNeverReachTheCache) {
  provider.Enqueue(JsonReply(200, R"({"data":[{"id":"good"},{"id":"evil\nsmuggled"},{"id":"nul\u0000x"}]})"),
                   "/v1/models");
  auto worker = Fetch(false);
  EXPECT_EQ(U8(worker->models), std::vector<std::string>{"good"});
  const std::string text = ReadRaw(CachePath(QuorvelSettings::openrouter, provider.BaseUrl()));
  EXPECT_EQ(text.find("smuggled"), std::string::npos) << text;
  EXPECT_EQ(text.find("nul"), std::string::npos) << text;
  EXPECT_EQ(CachedIds(), std::vector<std::string>{"good"});
}

// An abort set while the provider has not answered stops the transfer at its
// first block of data. Without a key the list goes through the host's
// network transfer, the path that honours the flag.
TEST_F(WorkerSandbox, AbortStopsARunningFetch) {
  fakeprovider::Reply reply = JsonReply(200, kDefaultModelList);
  // The reply is held until ReleaseStalls. WaitForRequests makes sure the request is in flight
  // before Abort, and the release then lets data flow so the transfer sees the flag.
  reply.stallBeforeHeaders = true;
  provider.Enqueue(reply, "/v1/models");
  QuorvelConfigWorker worker(QuorvelConfigWorker::FetchModels,
                             Settings(QuorvelSettings::openai_compat, provider.BaseUrl(), ""), true);
  worker.Start();
  ASSERT_TRUE(provider.WaitForRequests(1));
  worker.Abort();
  provider.ReleaseStalls();
  worker.Wait();
  EXPECT_TRUE(worker.IsFinished());
  // An aborted fetch ends with some error, no models and no cache file.
  EXPECT_FALSE(worker.error.IsEmpty());
  EXPECT_TRUE(worker.models.empty());
  EXPECT_FALSE(std::filesystem::exists(CachePath(QuorvelSettings::openai_compat, provider.BaseUrl())));
}

// A provider that accepts the request and never answers: each task ends at
// its time limit with a clear message, on the network transfer (no key) and
// on the curl program (a key), instead of leaving the panel waiting for good.
TEST_F(WorkerSandbox, RequestThatGetsNoAnswerEndsAtTheTimeLimit) {
  // The default limit is 60 seconds. The field is public, so the cases below shorten it.
  EXPECT_EQ(QuorvelConfigWorker(QuorvelConfigWorker::FetchModels, QuorvelSettings(), false).transferTimeLimit,
            std::chrono::seconds(60));
  // The error states the limit in seconds: 500 ms reads "0.5 seconds", and 1000 ms reads "1
  // second" in the singular.
  struct Case {
    const char* name;
    Task task;
    const char* key;
    std::chrono::milliseconds limit;
    const char* error;
  } cases[] = {
      {"test_on_the_network_transfer", QuorvelConfigWorker::TestConnection, "", std::chrono::milliseconds(500),
       "The provider did not answer within 0.5 seconds."},
      {"fetch_on_the_network_transfer", QuorvelConfigWorker::FetchModels, "", std::chrono::milliseconds(500),
       "The provider did not answer within 0.5 seconds."},
      {"fetch_through_curl", QuorvelConfigWorker::FetchModels, "sk-local-key", std::chrono::milliseconds(1000),
       "The provider did not answer within 1 second."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakeprovider::Reply silent = JsonReply(200, kDefaultModelList);
    silent.stallBeforeHeaders = true;
    // Queued with no path, since the cases call different endpoints.
    provider.Enqueue(silent);
    QuorvelConfigWorker worker(c.task, Settings(QuorvelSettings::openai_compat, provider.BaseUrl(), c.key, "m"), true);
    worker.transferTimeLimit = c.limit;
    worker.Start();
    worker.Wait();
    EXPECT_TRUE(worker.IsFinished());
    EXPECT_EQ(U8(worker.error), c.error);
    EXPECT_TRUE(worker.models.empty());
  }
  // One request per case, so each reached the provider before its limit ran out.
  EXPECT_EQ(provider.Requests().size(), 3u);
}

// Every depth of a reply gives the models or the connection verdict, or the
// clear error; none may exhaust the worker's stack.
TEST_F(WorkerSandbox, DeeplyNestedRepliesAreReadOrRefused) {
  const std::string kDeepError = "The provider's reply is nested too deeply.";
  // The refusal line sits at depth 256 here. Depth 100000 checks that reading such a reply fails
  // with the message rather than exhausting the stack.
  for (size_t depth : {size_t(10), size_t(300), size_t(10000), size_t(100000)}) {
    const std::string nest = std::string(depth, '[') + std::string(depth, ']');
    const bool refused = depth > 256;
    for (const char* key : {"", "sk-local-key"}) { // the network transfer, then the curl program
      SCOPED_TRACE(std::to_string(depth) + " models, key [" + key + "]");
      // The cache is removed each pass so the fetch always asks the provider, never an earlier
      // result.
      std::filesystem::remove(CachePath(QuorvelSettings::openai_compat, provider.BaseUrl()));
      // The deep array sits in an unused member "x" beside valid data, so any refusal comes from
      // depth alone.
      provider.Enqueue(JsonReply(200, R"({"data":[{"id":"m1"}],"x":)" + nest + "}"), "/v1/models");
      auto fetch = RunTask(QuorvelConfigWorker::FetchModels, Settings(QuorvelSettings::openai_compat, provider.BaseUrl(), key));
      EXPECT_EQ(U8(fetch->error), refused ? kDeepError : "");
      EXPECT_EQ(U8(fetch->models), refused ? std::vector<std::string>() : std::vector<std::string>{"m1"});
    }
    SCOPED_TRACE(std::to_string(depth) + " connection test");
    provider.Enqueue(JsonReply(200, R"({"choices":[{"message":{"content":"OK"}}],"x":)" + nest + "}"),
                     "/v1/chat/completions");
    auto test = RunTask(QuorvelConfigWorker::TestConnection,
                        Settings(QuorvelSettings::openai_compat, provider.BaseUrl(), "", "local-model"));
    EXPECT_EQ(U8(test->error), refused ? kDeepError : "");
  }
  // Four depths times three requests (two fetches and one test) make 12.
  EXPECT_EQ(provider.Requests().size(), 12u);
}

// --- Cache task --------------------------------------------------------------

TEST_F(WorkerSandbox, CacheTaskReportsAgeAndExpiry) {
  struct Case {
    long long ageSeconds; // < -10^9: no file
    const char* error;
    const char* status;
  };
  // No file is an error. A cache 600 seconds old is reported with its age. One 3 days old or dated
  // in the future is still used but marked expired.
  for (const Case& c : {Case{-2000000000LL, "No cached model list found.", ""},
                        Case{600, "", "Using cached model list (10m old)."},
                        Case{3 * 86400, "", "Using cached model list (3d old; expired)."},
                        Case{-7200, "", "Using cached model list (dated in the future; expired)."}}) {
    std::filesystem::remove(CachePath(QuorvelSettings::openai, provider.BaseUrl()));
    // The sentinel age means no cache file is written.
    if (c.ageSeconds > -1000000000LL)
      WriteCache(QuorvelSettings::openai, provider.BaseUrl(), {"m2", "m1"}, c.ageSeconds);
    // No key is needed to read the cache.
    auto worker = RunTask(QuorvelConfigWorker::LoadModelsCache, Settings(QuorvelSettings::openai, provider.BaseUrl(), ""));
    EXPECT_EQ(U8(worker->error), c.error);
    EXPECT_EQ(U8(worker->status), c.status);
    // usedCache is true exactly when a cache was found, and the models then come back sorted.
    EXPECT_EQ(worker->usedCache, *c.error == '\0');
    const std::vector<std::string> expected = *c.error == '\0' ? std::vector<std::string>{"m1", "m2"} : std::vector<std::string>();
    EXPECT_EQ(U8(worker->models), expected);
  }
  // The cache task never contacts the provider.
  EXPECT_TRUE(provider.Requests().empty());
}

} // namespace
} // namespace configtest
