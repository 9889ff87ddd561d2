// The control tree's sizes and fixed texts, and the window's UI log.
#include <host/GuiDriver.h>
#include <host/ModuleControl.h>

extern "C" int InstallPixInsightModule(int mode);

#include "support/WindowHarness.h"
#include "interface/QuorvelUILog.h"
#include "module/QuorvelSettings.h"

namespace {

using qvltest::WindowTest;
using namespace pcl;

TEST_F(WindowTest, ControlsStartAsTheWindowDescribes) {
  Launch();
  EXPECT_FALSE(G().Send_PushButton.IsEnabled());
  EXPECT_FALSE(G().Cancel_PushButton.IsEnabled());
  EXPECT_FALSE(G().Reset_PushButton.IsEnabled());
  // Workspace mode is on without a stored preference, so its refresh works.
  EXPECT_EQ(G().WorkspaceRefresh_ToolButton.IsEnabled(), W().workspaceModeEnabled);
  EXPECT_FALSE(G().EditMode_Label.IsVisible());
  EXPECT_FALSE(G().RequestPreview_Label.IsVisible());
  EXPECT_FALSE(G().Context_Control.IsVisible());
  EXPECT_FALSE(G().Settings_Control.IsVisible());
  EXPECT_FALSE(G().chatDownloadSink.IsVisible());
  EXPECT_TRUE(G().ApiKey_Edit.IsPasswordMode());
  EXPECT_TRUE(G().Model_ComboBox.IsEditEnabled());
  EXPECT_TRUE(G().Pin_ToolButton.IsCheckable());
  EXPECT_TRUE(G().SettingsSpacer_Label.Text().IsEmpty());
  // The models-cache task started by the launch has replaced "Settings ready.".
  EXPECT_EQ(G().SettingsStatus_Label.Text(), String("Loading cached models..."));
  ASSERT_EQ(G().Provider_ComboBox.NumberOfItems(), 4);
  EXPECT_EQ(G().Provider_ComboBox.ItemText(2), String("OpenAI-compatible"));
  ASSERT_EQ(G().ResetChoice_ComboBox.NumberOfItems(), 4);
  EXPECT_EQ(G().ResetChoice_ComboBox.ItemText(0), String("Reset..."));
  EXPECT_EQ(G().HistorySteps_NumericControl.ToolTip(),
            String("Maximum number of recent history entries to include (0-20)."));
  EXPECT_EQ(G().Chat_SectionBar.Title(), String("Korrin Chat"));
  EXPECT_EQ(G().Temperature_NumericControl.UpperBound(), 2.0);
  EXPECT_EQ(G().Temperature_NumericControl.Precision(), 2);
}

TEST_F(WindowTest, SizesFollowTheDisplayPixelRatio) {
  // The window takes its ratio when it is created.
  host::UninstallModule();
  host::SetDisplayPixelRatio(2.0);
  host::SetFontCharWidth(8);
  ASSERT_EQ(InstallPixInsightModule(host::FullInstallation), 0);
  const auto m = QuorvelInterface::ComputeLayoutMetrics(W());
  EXPECT_EQ(m.labelWidth, 18 * 8);
  EXPECT_EQ(m.editMinWidth, 40 * 8);
  EXPECT_EQ(m.textMinWidth, 60 * 8);
  EXPECT_EQ(m.numericEditWidth, 7 * 8);
  EXPECT_EQ(m.nestedIndent, 48);
  EXPECT_EQ(m.checkIndent, 18 * 8 + 8);

  Launch();
  EXPECT_EQ(G().Transcript_WebView.MinHeight(), 1400);
  EXPECT_EQ(G().Composer_CodeEditor.MinHeight(), 160);
  EXPECT_EQ(G().Context_TextBox.MinHeight(), 160);
  EXPECT_EQ(G().Template_TextBox.MinHeight(), 200);
  EXPECT_EQ(G().SystemPrompt_TextBox.MinHeight(), 200);
  EXPECT_EQ(G().Pin_ToolButton.Width(), 44);
}

TEST_F(WindowTest, TogglingASectionKeepsTheWindowSize) {
  Launch();
  W().Resize(800, 900);
  ASSERT_TRUE(host::ToggleSection(G().Context_SectionBar));
  EXPECT_TRUE(G().Context_Control.IsVisible());
  EXPECT_EQ(W().Width(), 800);
  EXPECT_EQ(W().Height(), 900);
  ASSERT_TRUE(host::ToggleSection(G().Settings_SectionBar));
  EXPECT_EQ(W().Height(), 900);
}

TEST_F(WindowTest, UILogGoesToTheConsoleWithDebugAndIsKeptDuringATurn) {
  QuorvelSetDebugEnabled(false);
  UILog("quiet");
  EXPECT_TRUE(ConsoleTexts(host::ConsoleKind::Plain).empty());
  EXPECT_TRUE(W().uiLogLines.empty());

  W().uiLogCapture = true;
  for (int i = 1; i <= 501; ++i) UILog(String::Format("line %d", i));
  EXPECT_TRUE(ConsoleTexts(host::ConsoleKind::Plain).empty());
  ASSERT_EQ(W().uiLogLines.size(), 500u);
  EXPECT_EQ(W().uiLogLines.front(), String("line 2"));
  W().uiLogCapture = false;

  QuorvelSetDebugEnabled(true);
  UILog("loud");
  EXPECT_EQ(ConsoleTexts(host::ConsoleKind::Plain).back(), "[Quorvel/ui] loud");
  EXPECT_EQ(W().uiLogLines.back(), String("line 501"));
  QuorvelSetDebugEnabled(false);
}

TEST(UILogFormats, ValuesAndEndpointsNeverShowCredentials) {
  EXPECT_EQ(IntLogValue(-1), String("-1"));
  EXPECT_EQ(UIntLogValue(4294967295u), String("4294967295"));
  EXPECT_EQ(BuildProviderEndpointLog("StartConfigTask: FetchModels", QuorvelSettings::openrouter, "e"),
            String("StartConfigTask: FetchModels provider=1 endpoint=e"));
  EXPECT_EQ(BuildProviderEndpointModelLog("StartConfigTask: Testing", QuorvelSettings::openai_compat,
                                          "https://user:secret@host.example:8443/v1/?key=abc#frag", "m"),
            String("StartConfigTask: Testing provider=2 endpoint=https://host.example:8443/v1/ model=m"));
}

} // namespace
