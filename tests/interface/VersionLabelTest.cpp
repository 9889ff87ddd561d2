// The settings section's version line and its tooltip.
#include <pcl/Settings.h>

#include <regex>

#include "SettingsFixture.h"
#include "context/ContextWindowCollectors.h"
#include "module/QuorvelSystemPromptStore.h"

namespace {

using namespace settingstest;
using pcl::QuorvelInterface;
using pcl::String;

class VersionLabel : public SettingsWindow {};

TEST_F(VersionLabel, TextsNameTheVersionAndAnyPromptState) {
  const std::string build = pcl::QuorvelBuildVersion();
  ASSERT_TRUE(std::regex_match(build, std::regex(R"(1\.3\.0\+\d{8}T\d{6}Z\.b\d+\.g[0-9a-f]+)"))) << build;
  struct Case {
    const char* prompt;
    std::string label;
    std::string tip;
  };
  const Case cases[] = {
    {"", "Installed version: 1.3.0", "<p><b>Installed version</b></p><p>" + build + "</p>"},
    {"custom", "Installed version: 1.3.0 | Prompt: custom",
     "<p><b>Installed version</b></p><p>" + build + "</p><p><b>Prompt state</b></p><p>custom</p>"},
    {"update pending", "Installed version: 1.3.0 | Prompt: update pending",
     "<p><b>Installed version</b></p><p>" + build + "</p><p><b>Prompt state</b></p><p>update pending</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    EXPECT_EQ(U8(QuorvelInterface::InstalledVersionLabelForTests(c.prompt)), c.label);
    EXPECT_EQ(U8(QuorvelInterface::InstalledVersionToolTipForTests(c.prompt)), c.tip);
  }
}

TEST_F(VersionLabel, LaunchedWindowShowsThePromptStoresState) {
  struct Case {
    const char* name;
    const char* promptFile;  // null: none
    bool declined;
    const char* state;
  };
  const Case cases[] = {
    {"fresh configuration", nullptr, false, "managed default"},
    {"own prompt, upgrade declined", "# My prompt\n", true, "custom"},
    {"own prompt, upgrade on offer", "# My prompt\n", false, "update pending"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.promptFile != nullptr) std::ofstream(U8(pcl::QuorvelSystemPromptFilePath())) << c.promptFile;
    if (c.declined) pcl::Settings::Write("Quorvel/systemPromptDeclinedDefaultId", String("system-prompt-v8.6"));
    Launch();
    EXPECT_EQ(U8(G().Version_Label.Text()), std::string("Installed version: 1.3.0 | Prompt: ") + c.state);
    EXPECT_EQ(G().Version_Label.ToolTip(), QuorvelInterface::InstalledVersionToolTipForTests(c.state));
  }
}

} // namespace
