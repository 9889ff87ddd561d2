// The host program keeps what decides where the API key goes to its owner:
// an owner-only configuration folder and settings file, and endpoints shown
// and recorded without the name and password they may carry.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "HostProgramFixture.h"

namespace apptest {
namespace {

class HostSecrets : public HostProgram {};

TEST_F(HostSecrets, ConfigurationFolderAndSettingsFileAreOwnerOnly) {
  // A folder left open by an earlier version, and a permissive umask.
  fs::create_directories(config);
  fs::permissions(config, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const HostRun r = Run({"settings"}, true);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Mode(config), 0700u);
  ASSERT_TRUE(fs::exists(config + "/settings.json")) << r.err;
  EXPECT_EQ(Mode(config + "/settings.json"), 0600u);

  // A new folder is owner-only from the start.
  const std::string fresh = root + "/fresh/host";
  Child child = Start({"--config-dir", fresh, "settings"}, true);
  EXPECT_EQ(Finish(child).exitCode, 0);
  EXPECT_EQ(Mode(fresh), 0700u);
}

TEST_F(HostSecrets, EndpointUserInfoIsNeitherShownNorStoredInTheModelsCache) {
  const std::string plain = provider.BaseUrl();
  const std::string withPassword = "http://alice:s3cret-pass@" + plain.substr(std::string("http://").size());
  ScopedEnv base("QVL_API_BASE", withPassword.c_str());

  const HostRun settings = Run({"settings"});
  EXPECT_EQ(settings.exitCode, 0) << settings.err;
  EXPECT_NE(settings.out.find("Endpoint:              " + plain + " (from QVL_API_BASE; a save stores it)\n"),
            std::string::npos)
      << settings.out;

  // The settings panel shows the endpoint the same way.
  const HostRun panel = Run({"panel", "show"});
  EXPECT_EQ(panel.exitCode, 0) << panel.err;
  EXPECT_NE(panel.out.find("endpoint: " + plain + "\n"), std::string::npos) << panel.out;

  const HostRun test = Run({"test-connection"});
  EXPECT_EQ(test.exitCode, 0) << test.err;
  EXPECT_NE(test.out.find("Connection OK: openai at " + plain + " answered"), std::string::npos) << test.out;

  const HostRun models = Run({"models"});
  EXPECT_EQ(models.exitCode, 0) << models.err;
  std::string caches;
  for (const auto& entry : fs::directory_iterator(config + "/Quorvel"))
    if (entry.path().filename().string().rfind("models-", 0) == 0) caches += Read(entry.path().string());
  EXPECT_NE(caches.find("# endpoint=" + plain + "\n"), std::string::npos) << caches;

  for (const std::string& text :
       {settings.out, settings.err, panel.out, panel.err, test.out, test.err, models.out, models.err, caches})
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

// What the environment supplies overrides the stored settings: `settings`
// says so beside each such value, and what a save does with it (the
// endpoint and model are stored, the key never is), and never shows the key.
TEST_F(HostSecrets, SettingsMarkWhatTheEnvironmentSupplies) {
  const std::string keyFile = root + "/key";
  std::ofstream(keyFile) << "sk-stored-key-5150\n";
  {
    ScopedEnv base("QVL_API_BASE", nullptr), key("QVL_API_KEY", nullptr), model("QVL_MODEL", nullptr);
    const HostRun stored = Finish(Start({"panel", "set", "endpoint", "http://127.0.0.1:9/stored", "set", "model",
                                         "m-stored", "set", "api-key", "--stdin", "save"},
                                        false, std::string(), keyFile));
    ASSERT_EQ(stored.exitCode, 1) << stored.out << stored.err; // nothing answers there to refresh the models
    ASSERT_NE(stored.out.find("Settings saved."), std::string::npos) << stored.out;
  }
  struct Case {
    bool environment;
    std::vector<std::string> lines;
  } cases[] = {
      {false,
       {"Endpoint:              http://127.0.0.1:9/stored\n", "Model:                 m-stored\n",
        "API key:               set\n"}},
      {true,
       {"Endpoint:              " + provider.BaseUrl() + " (from QVL_API_BASE; a save stores it)\n",
        "Model:                 quorvel-local-test (from QVL_MODEL; a save stores it)\n",
        "API key:               set (from QVL_API_KEY, never stored)\n"}},
  };
  for (const Case& c : cases) {
    // The fixture's environment, or none (an empty variable is none too).
    ScopedEnv base("QVL_API_BASE", c.environment ? provider.BaseUrl().c_str() : "");
    ScopedEnv key("QVL_API_KEY", c.environment ? "sk-host-key" : nullptr);
    ScopedEnv model("QVL_MODEL", c.environment ? "quorvel-local-test" : nullptr);
    const HostRun r = Run({"settings"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_EQ(r.out.find("sk-"), std::string::npos) << r.out;
  }

  // A save with the variables set, of another setting alone: the endpoint
  // and model the environment supplied are stored with it, the key is not.
  const HostRun save = Run({"panel", "set", "streaming", "off", "save"});
  ASSERT_NE(save.out.find("Settings saved."), std::string::npos) << save.out << save.err;
  ScopedEnv base("QVL_API_BASE", nullptr), key("QVL_API_KEY", nullptr), model("QVL_MODEL", nullptr);
  const HostRun after = Run({"settings"});
  ASSERT_EQ(after.exitCode, 0) << after.err;
  for (const std::string& line : {"Endpoint:              " + provider.BaseUrl() + "\n",
                                  std::string("Model:                 quorvel-local-test\n"),
                                  std::string("API key:               set\n")})
    EXPECT_NE(after.out.find(line), std::string::npos) << line << after.out;
  const std::string stored = Read(config + "/Quorvel/openai.conf");
  EXPECT_NE(stored.find("apiKey=sk-stored-key-5150\n"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("sk-host-key"), std::string::npos) << stored;
}

} // namespace
} // namespace apptest
