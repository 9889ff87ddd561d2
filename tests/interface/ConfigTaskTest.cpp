// Configuration tasks started from the settings panel: connection test,
// models-cache load and model fetch against the local test provider, their
// status texts and model lists, refusals, and abandoning a running task.
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "SettingsFixture.h"

namespace {

using namespace settingstest;
using fakeprovider::Reply;
using pcl::QuorvelConfigWorker;
using pcl::String;

Reply Json(int status, const std::string& body) {
  Reply reply;
  reply.status = status;
  reply.body = body;
  return reply;
}

Reply Stalled() {
  Reply reply = Json(200, R"({"data":[{"id":"late"}]})");
  reply.stallBeforeHeaders = true;
  return reply;
}

class ConfigTask : public SettingsWindow {
protected:
  void OpenLocal(const std::string& key = std::string()) {
    UseLocalProvider(key);
    Open();
    W().uiLogCapture = true;
  }

  std::string CachePath() const {
    return U8(pcl::ModelsCacheFilePath(QuorvelSettings::openai_compat, S(provider.BaseUrl())));
  }

  bool Logged(const std::string& line) const {
    for (const String& l : W().uiLogLines)
      if (U8(l) == line) return true;
    return false;
  }
};

TEST_F(ConfigTask, FetchModelsShowsTheListOrFallsBackToTheSuggestions) {
  OpenLocal();
  struct Case {
    const char* name;
    Reply reply;
    std::string status;
    std::vector<std::string> items;
    std::string hint;
  };
  const std::vector<Case> cases = {
    {"success", Json(200, R"({"data":[{"id":"beta"},{"id":"alpha"}]})"),
     "Loaded 2 models. Model list fetched from API.", {"alpha", "beta"},
     "Available models from API (2). Pick one or type your own id."},
    {"HTTP error with a message", Json(500, R"({"error":{"message":"upstream exploded"}})"),
     "Model refresh failed: upstream exploded Using defaults.", {"llama3.2"},
     "Common models (1). Pick one or type your own id."},
    {"HTTP error without JSON", Json(503, "busy"),
     "Model refresh failed: HTTP error 503: <Error response not JSON> Using defaults.", {"llama3.2"},
     "Common models (1). Pick one or type your own id."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(CachePath());
    ASSERT_TRUE(host::Type(G().Model_ComboBox, "typed-model"));
    provider.Enqueue(c.reply, "/v1/models");
    ASSERT_TRUE(host::Click(G().FetchModels_PushButton));
    EXPECT_EQ(Status(), "Fetching models...");
    EXPECT_TRUE(Logged("StartConfigTask: FetchModels provider=2 endpoint=" + provider.BaseUrl()));
    Finish();
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(ModelItems(), c.items);
    EXPECT_EQ(Hint(), c.hint);
    // The refill keeps what was typed.
    EXPECT_EQ(U8(G().Model_ComboBox.EditText()), "typed-model");
    EXPECT_TRUE(G().FetchModels_PushButton.IsEnabled());
  }
}

TEST_F(ConfigTask, ConnectionTestReportsTheProvidersVerdict) {
  OpenLocal();
  struct Case {
    const char* name;
    bool scripted;
    Reply reply;
    std::string status;
  };
  const std::vector<Case> cases = {
    {"built-in answer", false, Reply(), "Connection test succeeded."},
    {"rejected key", true, Json(401, R"({"error":{"message":"Invalid API key"}})"),
     "Connection test failed: Invalid API key"},
    {"error member in a 200 reply", true, Json(200, R"({"error":{"message":"model not found"}})"),
     "Connection test failed: model not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.scripted) provider.Enqueue(c.reply, "/v1/chat/completions");
    const size_t before = provider.Requests().size();
    ASSERT_TRUE(host::Click(G().Test_PushButton));
    EXPECT_EQ(Status(), "Testing connection...");
    EXPECT_FALSE(G().Test_PushButton.IsEnabled());
    Finish();
    EXPECT_EQ(Status(), c.status);
    const auto requests = provider.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_TRUE(Contains(requests.back().body, "\"model\":\"m\""));
    // A connection test leaves the model list alone.
    EXPECT_EQ(ModelItems(), std::vector<std::string>{"llama3.2"});
  }
  EXPECT_TRUE(Logged("StartConfigTask: Testing provider=2 endpoint=" + provider.BaseUrl() + " model=m"));
}

// curl ends a transfer that runs past its time limit with exit code 28; a
// stand-in curl reports exactly that for every request, and the panel says
// which limit ended it.
TEST_F(ConfigTask, FetchThatTimesOutFallsBackToTheSuggestions) {
  OpenLocal("sk-local-key");  // with a key the model list goes through curl
  const std::string stubDir = configDir + "/stub";
  std::filesystem::create_directories(stubDir);
  const std::string stub = stubDir + "/curl";
  std::ofstream(stub) << "#!/bin/sh\n[ \"$1\" = \"--version\" ] && exit 0\nexit 28\n";
  ::chmod(stub.c_str(), 0755);
  const char* path = std::getenv("PATH");
  qvltest::ScopedEnv pathEnv("PATH", (stubDir + ":" + (path ? path : "")).c_str());

  ASSERT_TRUE(host::Click(G().FetchModels_PushButton));
  Finish();
  EXPECT_EQ(Status(), "Model refresh failed: The provider did not answer within 60 seconds. Using defaults.");
  EXPECT_EQ(ModelItems(), std::vector<std::string>{"llama3.2"});
  EXPECT_TRUE(provider.Requests().empty());
}

TEST_F(ConfigTask, StalledFetchRunsUntilAProviderSwitchAbandonsIt) {
  OpenLocal();
  provider.Enqueue(Stalled(), "/v1/models");
  ASSERT_TRUE(host::Click(G().FetchModels_PushButton));
  ASSERT_TRUE(provider.WaitForRequests(1));
  pcl::QuorvelConfigWorker* const running = W().configWorker.get();

  // No timeout of the window's own: a minute and a half later it still waits.
  host::Pump(90'000);
  EXPECT_TRUE(W().configTaskRunning);
  EXPECT_EQ(Status(), "Fetching models...");
  EXPECT_FALSE(G().Test_PushButton.IsEnabled());
  EXPECT_FALSE(G().FetchModels_PushButton.IsEnabled());
  EXPECT_FALSE(G().ResetChoice_ComboBox.IsEnabled());
  EXPECT_TRUE(G().Save_PushButton.IsEnabled());

  // A second fetch is neither started nor queued.
  EXPECT_FALSE(host::Click(G().FetchModels_PushButton));
  W().StartConfigTask(QuorvelConfigWorker::FetchModels, true, String());
  EXPECT_EQ(W().configWorker.get(), running);

  ASSERT_TRUE(host::SelectItem(G().Provider_ComboBox, QuorvelSettings::gemini));
  EXPECT_TRUE(W().configTaskAbort);
  EXPECT_EQ(Status(), "Provider updated (unsaved).");
  EXPECT_EQ(ModelItems().size(), 5u);
  EXPECT_EQ(W().configWorker.get(), running);  // no cache load for the new provider
  Finish();

  // The abandoned result reaches neither the list nor the status line.
  EXPECT_EQ(Status(), "Provider updated (unsaved).");
  EXPECT_EQ(ModelItems().front(), "gemini-2.5-pro");
  EXPECT_EQ(Hint(), "Common models (5). Pick one or type your own id.");
  EXPECT_EQ(W().configWorker, nullptr);
  EXPECT_FALSE(W().configPollTimer->IsRunning());
  EXPECT_FALSE(Logged("StartConfigTask: LoadModelsCache provider=3 endpoint=" +
                      U8(pcl::DefaultEndpointForProvider(QuorvelSettings::gemini))));
}

TEST_F(ConfigTask, ChangedEndpointAbandonsARunningFetch) {
  OpenLocal();
  fakeprovider::FakeProvider other;
  other.Enqueue(Json(200, R"({"data":[{"id":"other-model"}]})"), "/v1/models");
  provider.Enqueue(Stalled(), "/v1/models");
  ASSERT_TRUE(host::Click(G().FetchModels_PushButton));
  ASSERT_TRUE(provider.WaitForRequests(1));

  ASSERT_TRUE(host::Type(G().Endpoint_Edit, S(other.BaseUrl())));
  ASSERT_TRUE(host::CompleteEdit(G().Endpoint_Edit));
  EXPECT_TRUE(W().configTaskAbort);
  EXPECT_EQ(Status(), "Endpoint updated (unsaved).");
  provider.ReleaseStalls();
  Finish();
  EXPECT_EQ(Status(), "Endpoint updated (unsaved).");
  EXPECT_EQ(ModelItems(), std::vector<std::string>{"llama3.2"});

  ASSERT_TRUE(host::Click(G().FetchModels_PushButton));
  Finish();
  EXPECT_EQ(ModelItems(), std::vector<std::string>{"other-model"});
}

TEST_F(ConfigTask, UnchangedEndpointEditLetsTheFetchFinish) {
  OpenLocal();
  provider.Enqueue(Stalled(), "/v1/models");
  ASSERT_TRUE(host::Click(G().FetchModels_PushButton));
  ASSERT_TRUE(provider.WaitForRequests(1));
  ASSERT_TRUE(host::CompleteEdit(G().Endpoint_Edit));
  EXPECT_FALSE(W().configTaskAbort);
  provider.ReleaseStalls();
  Finish();
  EXPECT_EQ(Status(), "Loaded 1 models. Model list fetched from API.");
  EXPECT_EQ(ModelItems(), std::vector<std::string>{"late"});
}

TEST_F(ConfigTask, ListOfAnEndpointReplacedMeanwhileIsDiscarded) {
  OpenLocal();
  provider.Enqueue(Stalled(), "/v1/models");
  ASSERT_TRUE(host::Click(G().FetchModels_PushButton));
  ASSERT_TRUE(provider.WaitForRequests(1));

  // Typed and saved without completing the edit: the running fetch is for
  // the old endpoint.
  ASSERT_TRUE(host::Type(G().Endpoint_Edit, "http://127.0.0.1:9/v1"));
  ASSERT_TRUE(host::Click(G().Save_PushButton));
  EXPECT_EQ(Status(), "Settings saved. Model fetch skipped while another settings task is running.");
  provider.ReleaseStalls();
  Finish();
  EXPECT_EQ(Status(), "Model list discarded: the endpoint changed while it was loading.");
  EXPECT_EQ(ModelItems(), std::vector<std::string>{"llama3.2"});
  EXPECT_FALSE(W().fetchedModelsFromApi);
}

TEST_F(ConfigTask, ModelsCacheIsUsedAtLaunchAndRefreshedByFetch) {
  UseLocalProvider();
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) ids.push_back("cached-" + std::to_string(10 + i));
  WriteCache(QuorvelSettings::openai_compat, provider.BaseUrl(), ids, 3 * 3600);
  Open();
  EXPECT_EQ(Status(), "Loaded 12 cached models. Using cached model list (3h old).");
  EXPECT_EQ(Hint(), "Available models from API (12). Pick one or type your own id.");
  EXPECT_EQ(ModelItems(), ids);
  EXPECT_TRUE(provider.Requests().empty());

  // Fetch Models asks the provider even though the cache is fresh.
  ASSERT_TRUE(host::Click(G().FetchModels_PushButton));
  Finish();
  ASSERT_EQ(provider.Requests().size(), 1u);
  EXPECT_EQ(Status(), "Loaded 1 models. Model list refreshed (was 3h old).");
  ASSERT_EQ(ModelItems().size(), 1u);
  const std::string served = ModelItems().front();
  EXPECT_TRUE(Contains(ReadFile(CachePath()), "\n" + served + "\n"));

  // A completed endpoint edit reads the refreshed cache.
  ASSERT_TRUE(host::CompleteEdit(G().Endpoint_Edit));
  EXPECT_EQ(Status(), "Endpoint updated (unsaved).");
  Finish();
  // Seconds old, however many the loop's clock has moved on.
  EXPECT_TRUE(std::regex_match(Status(), std::regex(R"(Loaded 1 cached models\. Using cached model list \(\d+s old\)\.)")))
    << Status();
  EXPECT_EQ(ModelItems(), std::vector<std::string>{served});
  EXPECT_EQ(provider.Requests().size(), 1u);
}

TEST_F(ConfigTask, RefusedTasksStartNothingAndStoreNothing) {
  OpenLocal();
  const std::string storedFile = ProviderFile(QuorvelSettings::openai_compat);
  ASSERT_TRUE(Contains(storedFile, "endpoint=" + provider.BaseUrl()));
  struct Case {
    QuorvelSettings::Provider provider;
    const char* endpoint;
    const char* key;
    const char* model;
    QuorvelConfigWorker::Task task;
    const char* status;
  };
  // The buttons are disabled in these states; the handler must refuse anyway.
  const Case cases[] = {
    {QuorvelSettings::openai_compat, "  ", "", "m", QuorvelConfigWorker::TestConnection,
     "Specify an endpoint URL before testing."},
    {QuorvelSettings::openai, "https://api.example/v1", " ", "m", QuorvelConfigWorker::TestConnection,
     "Add an API key before testing."},
    {QuorvelSettings::openai_compat, "https://api.example/v1", "", " ", QuorvelConfigWorker::TestConnection,
     "Enter a model identifier before testing."},
    {QuorvelSettings::openai_compat, "", "", "m", QuorvelConfigWorker::FetchModels,
     "Specify an endpoint URL before refreshing models."},
    {QuorvelSettings::gemini, "https://api.example/v1", "", "m", QuorvelConfigWorker::FetchModels,
     "Add an API key before refreshing models."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    W().settings.provider = c.provider;
    TypePanel(c.endpoint, c.key, c.model);
    W().StartConfigTask(c.task, false, String());
    EXPECT_EQ(Status(), c.status);
    EXPECT_FALSE(W().configTaskRunning);
    EXPECT_EQ(W().configWorker, nullptr);
  }
  EXPECT_TRUE(provider.Requests().empty());
  // An endpoint emptied by mistake never reached the stored settings.
  EXPECT_EQ(ProviderFile(QuorvelSettings::openai_compat), storedFile);
}

TEST_F(ConfigTask, CacheLoadWithoutEndpointDoesNothingVisible) {
  OpenLocal();
  ASSERT_TRUE(host::Click(G().Save_PushButton));
  ASSERT_TRUE(host::Type(G().Endpoint_Edit, "   "));
  W().StartConfigTask(QuorvelConfigWorker::LoadModelsCache, false, String());
  EXPECT_EQ(Status(), "Settings saved.");
  EXPECT_FALSE(W().configTaskRunning);
  for (const String& line : W().uiLogLines) EXPECT_FALSE(Contains(U8(line), "LoadModelsCache"));
}

TEST_F(ConfigTask, LogLinesShowTheEndpointWithoutCredentials) {
  OpenLocal();
  ASSERT_TRUE(host::Type(G().Endpoint_Edit, "http://user:pass@127.0.0.1:9/v1?token=abc"));
  ASSERT_TRUE(host::Click(G().FetchModels_PushButton));
  Finish();
  EXPECT_TRUE(Logged("StartConfigTask: FetchModels provider=2 endpoint=http://127.0.0.1:9/v1"));
  for (const String& line : W().uiLogLines) {
    EXPECT_FALSE(Contains(U8(line), "pass")) << U8(line);
    EXPECT_FALSE(Contains(U8(line), "token")) << U8(line);
  }
}

TEST_F(ConfigTask, AbortWithWaitEndsAStalledTaskAtOnce) {
  OpenLocal();
  provider.Enqueue(Stalled(), "/v1/models");
  ASSERT_TRUE(host::Click(G().FetchModels_PushButton));
  ASSERT_TRUE(provider.WaitForRequests(1));
  W().AbortConfigTask(true);
  EXPECT_EQ(W().configWorker, nullptr);
  EXPECT_FALSE(W().configTaskRunning);
  EXPECT_FALSE(W().configTaskAbort);
  EXPECT_FALSE(W().configPollTimer->IsRunning());
  EXPECT_TRUE(G().FetchModels_PushButton.IsEnabled());
}

} // namespace
