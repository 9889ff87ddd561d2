// --debug-ui: the chat window's UI log on standard error from the window's
// launch on, for every command that opens the window, and nothing of it on
// standard output; what of it a debug bundle holds; and the window command's
// notes on standard error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "HostProgramFixture.h"
#include "ProviderReplies.h"

namespace apptest {
namespace {

class HostDebugUi : public HostProgram {
protected:
  // The lines every opened window writes: its launch, and the settings it
  // loaded (the key never among them).
  void ExpectLaunchLines(const std::string& err) {
    EXPECT_NE(err.find("[ui] Launch: GUI created\n"), std::string::npos) << err;
    const std::string settings = "[ui] Settings loaded: provider=0 endpoint=" + provider.BaseUrl();
    EXPECT_NE(err.find(settings + " model=quorvel-local-test\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("sk-host-key"), std::string::npos) << err;
  }
};

TEST_F(HostDebugUi, ShowsTheWindowsLogFromItsLaunchOn) {
  struct Case {
    std::vector<std::string> arguments;
    std::string uiLine; // a line of what the command did in the window
  } cases[] = {
      {{"window-headless"}, "[ui] Transcript shell initialized\n"},
      {{"panel", "show"}, "[ui] StartConfigTask: LoadModelsCache provider=0 endpoint=" + provider.BaseUrl() + "\n"},
      {{"panel", "fetch-models"}, "[ui] StartConfigTask: FetchModels provider=0 endpoint=" + provider.BaseUrl() + "\n"},
      {{"chat", "Linear?"}, "[ui] StartChatRequest: begin\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A configuration folder of its own for each run: a models cache left
    // by the run before would change what the panel says.
    config = root + "/host" + std::to_string(++n);
    provider.Enqueue(StreamReply({"Yes."}), "/v1/chat/completions");
    std::vector<std::string> arguments{"--debug-ui"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const HostRun debug = Run(arguments);
    ASSERT_EQ(debug.exitCode, 0) << debug.err;
    ExpectLaunchLines(debug.err);
    EXPECT_NE(debug.err.find(c.uiLine), std::string::npos) << debug.err;

    // Without the option, the same result and no UI log.
    config = root + "/host" + std::to_string(++n);
    provider.Enqueue(StreamReply({"Yes."}), "/v1/chat/completions");
    const HostRun plain = Run(c.arguments);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.err.find("[ui] "), std::string::npos) << plain.err;
    EXPECT_EQ(debug.out, plain.out);
  }
}

// A turn starts the window's log afresh: a bundle exported after one holds
// that turn's lines alone, with --debug-ui as without; one exported before
// any turn holds, with --debug-ui, the lines since the launch.
TEST_F(HostDebugUi, TheDebugBundleHoldsTheLogSinceTheLastTurnStarted) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> turn;
    std::string first; // the first line of ui_log.txt
  } cases[] = {
      {{"--debug-ui"}, {"--question", "Linear?"}, "[Quorvel/ui] StartChatRequest: begin"},
      {{}, {"--question", "Linear?"}, "[Quorvel/ui] StartChatRequest: begin"},
      {{"--debug-ui"}, {}, "[Quorvel/ui] Launch: GUI created"},
  };
  int n = 0;
  for (const Case& c : cases) {
    provider.Enqueue(StreamReply({"Yes."}), "/v1/chat/completions");
    std::vector<std::string> arguments = c.options;
    arguments.push_back("debug-bundle");
    arguments.insert(arguments.end(), c.turn.begin(), c.turn.end());
    arguments.push_back(root + "/bundle" + std::to_string(++n));
    const HostRun r = Run(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    const std::string log = Read(r.out.substr(0, r.out.size() - 1) + "/ui_log.txt");
    EXPECT_EQ(log.substr(0, log.find('\n')), c.first) << log;
    EXPECT_EQ(log.find("Launch: GUI created") != std::string::npos, c.turn.empty()) << log;
  }
}

#ifdef QVL_WITH_WINDOW
// The window on screen (offscreen here): its one result, the screenshot
// written, on standard output; the images it opened, the page's load time and
// the UI log on standard error.
TEST_F(HostDebugUi, WindowPrintsOnlyItsResultOnStandardOutput) {
  ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  // Chromium's sandbox does not run as root (CI containers).
  ScopedEnv sandbox("QTWEBENGINE_DISABLE_SANDBOX", ::geteuid() == 0 ? "1" : nullptr);
  const std::string image = kFits + "M31_Light_0012.fits";
  const std::string shot = root + "/window.png";
  const HostRun r = Run({"--debug-ui", "window", "--open", image, "--screenshot", shot});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Screenshot written to " + shot + "\n");
  EXPECT_NE(r.err.find("Opened " + image + " as M31_Light_0012\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("The window is shown; its transcript page loaded "), std::string::npos) << r.err;
  ExpectLaunchLines(r.err);
  EXPECT_GT(fs::file_size(shot), 0u);
}
#endif

} // namespace
} // namespace apptest
