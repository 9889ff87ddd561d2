// The window's life: the first and later launches, the controls it builds,
// the timers, the start-up console output and the teardown.
#include <host/EventLoop.h>
#include <host/ModuleControl.h>
#include <host/SettingsControl.h>
#include <pcl/ProcessInterface.h>

#include "support/WindowHarness.h"
#include "module/QuorvelProcess.h"
#include "module/QuorvelSettings.h"

namespace {

using qvltest::WindowTest;
using namespace pcl;

TEST_F(WindowTest, NothingIsBuiltBeforeTheFirstLaunch) {
  EXPECT_EQ(W().GUI, nullptr);
  EXPECT_FALSE(W().uiPollTimer);
  // Operations that touch controls are harmless without them.
  W().RebuildTranscriptDocumentFromModel();
  W().QueueTranscriptScript("x();");
  W().ResetChatPane();
  EXPECT_EQ(W().transcriptGeneration, 0u);
  EXPECT_TRUE(W().pendingTranscriptScripts.empty());
  EXPECT_EQ(W().ComputeUIState(), QuorvelInterface::UIState());
}

TEST_F(WindowTest, FirstLaunchBuildsTheWindowAndShowsTheWelcome) {
  EXPECT_TRUE(Launch());
  ASSERT_NE(W().GUI, nullptr);
  EXPECT_EQ(W().WindowTitle(), String("Quorvel"));

  // The six timers: the UI poll runs from now on, the others wait.
  ASSERT_TRUE(W().chatPollTimer && W().configPollTimer && W().uiPollTimer && W().transcriptReadyTimer &&
              W().promptUpgradeTimer && W().workspaceRefreshTimer);
  EXPECT_TRUE(W().uiPollTimer->IsRunning());
  EXPECT_FALSE(W().uiPollTimer->IsSingleShot());
  EXPECT_DOUBLE_EQ(W().uiPollTimer->Interval(), 0.2);
  EXPECT_TRUE(W().transcriptReadyTimer->IsSingleShot());
  EXPECT_DOUBLE_EQ(W().transcriptReadyTimer->Interval(), 0.01);
  EXPECT_DOUBLE_EQ(W().promptUpgradeTimer->Interval(), 0.05);
  EXPECT_DOUBLE_EQ(W().workspaceRefreshTimer->Interval(), 0.2);
  EXPECT_FALSE(W().workspaceRefreshTimer->IsRunning());

  // The transcript holds only the welcome, which never reaches the provider.
  ASSERT_EQ(W().transcript.size(), 1u);
  const auto& welcome = W().transcript.front();
  EXPECT_EQ(welcome.id, 1u);
  EXPECT_EQ(welcome.role, String("korrin"));
  EXPECT_TRUE(welcome.text.StartsWith("### Welcome to Quorvel"));
  EXPECT_FALSE(welcome.counted);
  EXPECT_TRUE(W().chatHistory.empty());

  // Banner: nine plain lines, five of them glyph rows in 24-bit colour.
  const auto plain = ConsoleTexts(host::ConsoleKind::Plain);

  ASSERT_GE(plain.size(), 9u);
  EXPECT_EQ(plain[0], "");
  EXPECT_EQ(plain[8], "");
  for (int row = 2; row <= 6; ++row) EXPECT_NE(plain[row].find("\x1b[38;2;180;100;255m"), std::string::npos);
  EXPECT_NE(plain[2].find("#### "), std::string::npos);  // R, row 1

  const auto notes = ConsoleTexts(host::ConsoleKind::Note);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back().rfind("Quorvel: 1.3.0 | prompt: ", 0), 0u);

  // The page: loaded, then ready after its timer; the welcome opens at the top.
  EXPECT_GE(W().transcriptGeneration, 1u);
  SettlePage();
  EXPECT_TRUE(W().CurrentPageReady());
  EXPECT_NE(Documents().back().find("Welcome to Quorvel"), std::string::npos);
  EXPECT_EQ(G().Status_Label.Text(), String("Ready. Type a question and press Send."));
}

TEST_F(WindowTest, LaterLaunchesOnlyRefreshTheContext) {
  Launch();
  auto* gui = W().GUI;
  Timer* poll = W().uiPollTimer.get();
  const size_t consoleLines = host::ConsoleLines().size();
  const uint32 generation = W().transcriptGeneration;

  EXPECT_TRUE(Launch());
  EXPECT_EQ(W().GUI, gui);
  EXPECT_EQ(W().uiPollTimer.get(), poll);
  EXPECT_EQ(W().transcript.size(), 1u);
  EXPECT_EQ(W().transcriptGeneration, generation);
  EXPECT_EQ(host::ConsoleLines().size(), consoleLines);
}

TEST_F(WindowTest, LaunchForAnotherProcessStillBuildsButAnswersFalse) {
  struct Other : MetaProcess {
    IsoString Id() const override { return "Other"; }
    ProcessImplementation* Create() const override { return nullptr; }
    ProcessImplementation* Clone(const ProcessImplementation&) const override { return nullptr; }
  } other;
  bool dynamic = true;
  unsigned flags = 7;
  EXPECT_FALSE(W().Launch(other, nullptr, dynamic, flags));
  EXPECT_FALSE(dynamic);
  EXPECT_EQ(flags, 7u);
  EXPECT_NE(W().GUI, nullptr);
}

TEST_F(WindowTest, HostFacingOverrides) {
  EXPECT_EQ(W().Id(), IsoString("Quorvel"));
  EXPECT_EQ(W().Process(), TheQuorvelProcess);
  EXPECT_EQ(W().Features(), InterfaceFeatures(InterfaceFeature::ResetButton));
  EXPECT_TRUE(W().WantsImageNotifications());
  EXPECT_TRUE(W().RequiresInstanceValidation());
  EXPECT_TRUE(W().IconImageSVGFile().IsEmpty());
  EXPECT_EQ(W().IconImageSVG(), TheQuorvelProcess->IconImageSVG());

  String why;
  ProcessImplementation foreign(TheQuorvelProcess);
  EXPECT_FALSE(W().ValidateProcess(foreign, why));
  EXPECT_EQ(why, String("Not a Quorvel instance."));
  std::unique_ptr<ProcessImplementation> copy(W().NewProcess());
  ASSERT_NE(dynamic_cast<QuorvelInstance*>(copy.get()), nullptr);
  String none;
  EXPECT_TRUE(W().ValidateProcess(*copy, none));
}

TEST_F(WindowTest, TeardownStopsTimersAndStoresTheWindowSize) {
  LaunchReady();
  W().Resize(900, 700);
  host::UninstallModule();
  EXPECT_EQ(TheQuorvelInterface, nullptr);
  // Nothing the window armed may run after it is gone.
  EXPECT_EQ(host::NextEventDelay(), -1);
  host::Pump(1000);

  const auto keys = host::SettingsSnapshot();
  ASSERT_TRUE(keys.count("Quorvel/ui/width") && keys.count("Quorvel/ui/height") && keys.count("Quorvel/ui/displayRatio"));
  EXPECT_EQ(keys.at("Quorvel/ui/width"), "900");
  EXPECT_EQ(keys.at("Quorvel/ui/height"), "700");
}

TEST_F(WindowTest, TeardownWithoutALaunchStillWritesTheSizeKeys) {
  host::UninstallModule();
  EXPECT_TRUE(host::SettingsHasKey("Quorvel/ui/width"));
  EXPECT_TRUE(host::SettingsHasKey("Quorvel/ui/height"));
  EXPECT_TRUE(host::SettingsHasKey("Quorvel/ui/displayRatio"));
}

TEST_F(WindowTest, TeardownSurvivesAFailingSettingsStore) {
  LaunchReady();
  host::FailSettingsWrite("Quorvel/ui/width");
  host::UninstallModule();
  EXPECT_EQ(TheQuorvelInterface, nullptr);
}

} // namespace
