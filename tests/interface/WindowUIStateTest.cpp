// The enabled state of the window's controls, the Send/Cancel texts, the
// page's action flags and the explanatory tooltips.
#include <host/EventLoop.h>
#include <host/GuiDriver.h>
#include <host/Workspace.h>

#include "support/WindowHarness.h"
#include "support/WorkspaceFixtures.h"

namespace {

using qvltest::WindowTest;
using namespace pcl;

struct WindowUIState : WindowTest {
  void TypePanel(const char* endpoint, const char* key, const char* model) {
    G().Endpoint_Edit.SetText(endpoint);
    G().ApiKey_Edit.SetText(key);
    G().Model_ComboBox.SetEditText(model);
  }
  QuorvelInterface::UIState State() const { return W().ComputeUIState(); }
  int CountScripts(const std::string& text) const {
    int n = 0;
    for (const auto& s : Scripts()) n += s.find(text) != std::string::npos;
    return n;
  }
};

TEST_F(WindowUIState, SendNeedsTextConfigurationAndAReadyPage) {
  LaunchReady();
  W().settings.provider = QuorvelSettings::openai;
  struct Row {
    const char* endpoint;
    const char* key;
    const char* model;
    const char* composer;
    bool send;
    bool test;
  };
  const Row rows[] = {
    {"https://api.example/v1", "k", "m", "hello", true, true},
    {"https://api.example/v1", "k", "m", "   ", false, true},
    {"https://api.example/v1", "", "m", "hello", false, false},   // OpenAI needs a key
    {"", "k", "m", "hello", false, false},
    {"https://api.example/v1", "k", " ", "hello", false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.endpoint) + "|" + r.key + "|" + r.model + "|" + r.composer);
    TypePanel(r.endpoint, r.key, r.model);
    host::Type(G().Composer_CodeEditor, r.composer);
    EXPECT_EQ(State().sendEnabled, r.send);
    EXPECT_EQ(State().testEnabled, r.test);
    EXPECT_EQ(G().Send_PushButton.IsEnabled(), r.send);
  }

  // The OpenAI-compatible provider needs no key.
  W().settings.provider = QuorvelSettings::openai_compat;
  TypePanel("http://127.0.0.1:8080/v1", "", "local");
  host::Type(G().Composer_CodeEditor, "hello");
  EXPECT_TRUE(State().sendEnabled);
  EXPECT_TRUE(State().testEnabled);
  EXPECT_TRUE(State().fetchModelsEnabled);
  EXPECT_EQ(G().Status_Label.Text(), String("Press Send to submit."));
  host::Type(G().Composer_CodeEditor, "");
  EXPECT_EQ(G().Status_Label.Text(), String("Ready."));
}

TEST_F(WindowUIState, APageStillLoadingHoldsSendAndAttachOnlyWhenTheTranscriptHasRows) {
  LaunchReady();
  W().settings.provider = QuorvelSettings::openai_compat;
  W().settings.enableVision = true;
  qvltest::OpenWindow(qvltest::ConstantImage(8, 8, 0.5f), "M31");
  TypePanel("http://127.0.0.1/v1", "", "m");
  host::Type(G().Composer_CodeEditor, "question");
  EXPECT_TRUE(State().sendEnabled);
  EXPECT_TRUE(State().attachViewEnabled);

  W().RebuildTranscriptDocumentFromModel();  // a new page is loading
  EXPECT_FALSE(State().sendEnabled);
  EXPECT_FALSE(State().attachViewEnabled);

  W().transcript.clear();  // an empty transcript does not wait for the page
  EXPECT_TRUE(State().sendEnabled);
  EXPECT_TRUE(State().attachViewEnabled);
}

TEST_F(WindowUIState, ModesChangeTextsAndFlags) {
  LaunchReady();
  TypePanel("", "", "");  // not configured
  host::Type(G().Composer_CodeEditor, "");

  // Editing the last turn with nothing typed: Apply Edit only needs the page.
  W().rewriteSession.active = true;
  W().RefreshUIState();
  EXPECT_EQ(State().mode, 1);
  EXPECT_TRUE(G().Send_PushButton.IsEnabled());
  EXPECT_TRUE(G().Cancel_PushButton.IsEnabled());
  EXPECT_EQ(G().Send_PushButton.Text(), String("Apply Edit"));
  EXPECT_EQ(G().Cancel_PushButton.Text(), String("Cancel Edit"));
  EXPECT_EQ(G().Send_PushButton.ToolTip(), String("Replace the selected turn and continue from this edited branch."));
  EXPECT_TRUE(G().EditMode_Label.IsVisible());
  EXPECT_EQ(G().EditMode_Label.Text(),
            String("Editing this turn. Apply Edit to replace it, or Cancel Edit to keep the current conversation."));

  // With text typed, the edit needs a configured provider again.
  host::Type(G().Composer_CodeEditor, "changed");
  EXPECT_FALSE(G().Send_PushButton.IsEnabled());

  W().rewriteSession.editingEarlierTurn = true;
  W().RefreshUIState();
  EXPECT_EQ(State().mode, 2);
  EXPECT_EQ(G().EditMode_Label.Text(),
            String("Editing an earlier turn. Applying this edit will replace everything after this point."));

  // A running request wins over an edit session.
  W().requestRunning = true;
  W().RefreshUIState();
  const auto s = State();
  EXPECT_EQ(s.mode, 3);
  EXPECT_FALSE(s.sendEnabled);
  EXPECT_TRUE(s.cancelEnabled);
  EXPECT_FALSE(s.newChatEnabled);
  EXPECT_FALSE(s.workspaceModeToggleEnabled);
  EXPECT_EQ(G().Send_PushButton.Text(), String("Send"));
  EXPECT_EQ(G().Cancel_PushButton.ToolTip(), String("Abort the running request."));
  EXPECT_FALSE(G().EditMode_Label.IsVisible());
  EXPECT_TRUE(G().EditMode_Label.Text().IsEmpty());
  W().requestRunning = false;
  W().rewriteSession = {};
}

TEST_F(WindowUIState, ConfigurationTasksAndVisionGateTheirControls) {
  LaunchReady();
  W().settings.provider = QuorvelSettings::openai;
  TypePanel("https://api.example/v1", "k", "m");
  W().configTaskRunning = true;
  G().ResetChoice_ComboBox.SetCurrentItem(1);
  auto s = State();
  EXPECT_FALSE(s.testEnabled);
  EXPECT_FALSE(s.fetchModelsEnabled);
  EXPECT_FALSE(s.resetChoiceEnabled);
  EXPECT_FALSE(s.resetEnabled);
  EXPECT_TRUE(s.saveEnabled);

  W().configTaskRunning = false;
  s = State();
  EXPECT_TRUE(s.resetEnabled);
  G().ResetChoice_ComboBox.SetCurrentItem(0);
  EXPECT_FALSE(State().resetEnabled);

  W().settings.enableVision = false;
  s = State();
  EXPECT_FALSE(s.visionOptionsEnabled);
  EXPECT_FALSE(s.screenshotEnabled);
  W().settings.enableVision = true;
  W().RefreshUIState();
  EXPECT_TRUE(G().VisionMaxPixels_NumericControl.IsEnabled());
  EXPECT_TRUE(G().Screenshot_ToolButton.IsEnabled());
  EXPECT_EQ(G().VisionMaxPixels_NumericControl.UpperBound(), 2048);
  EXPECT_EQ(G().VisionMaxPixels_NumericControl.LowerBound(), 512);

  W().workspaceModeEnabled = true;
  EXPECT_TRUE(State().workspaceRefreshEnabled);
}

TEST_F(WindowUIState, PageFlagsAreSentOncePerChangeAndAgainForEveryNewPage) {
  LaunchReady();
  const int actionsOn = CountScripts("window.__qvlSetActionsEnabled(true);");
  const int transcriptOn = CountScripts("window.__qvlSetTranscriptActionsEnabled(true);");
  EXPECT_GE(actionsOn, 1);
  EXPECT_GE(transcriptOn, 1);

  W().RefreshUIState();
  W().RefreshUIState();
  EXPECT_EQ(CountScripts("window.__qvlSetActionsEnabled(true);"), actionsOn);

  // A running request: actions off, transcript actions off, sent at once.
  W().requestRunning = true;
  W().RefreshUIState();
  EXPECT_EQ(CountScripts("window.__qvlSetActionsEnabled(false);"), 1);
  EXPECT_EQ(CountScripts("window.__qvlSetTranscriptActionsEnabled(false);"), 1);
  W().requestRunning = false;
  W().RefreshUIState();

  // A new page gets both flags again even though nothing changed: queued
  // with the document, and sent again by the ready pass of its load (a load
  // event may belong to a document replaced since, which took the queue).
  const int before = CountScripts("window.__qvlSetActionsEnabled(true);");
  W().RebuildTranscriptDocumentFromModel();
  SettlePage();
  EXPECT_EQ(CountScripts("window.__qvlSetActionsEnabled(true);"), before + 2);
  const auto last = Scripts();
  ASSERT_GE(last.size(), 2u);
  const std::string guard = "if(window.__qvlTranscriptGeneration===" + std::to_string(W().transcriptGeneration) + "){";
  EXPECT_EQ(last[last.size() - 2], guard + "window.__qvlSetActionsEnabled(true);}");
  EXPECT_EQ(last.back(), guard + "window.__qvlSetTranscriptActionsEnabled(true);}");
}

TEST_F(WindowUIState, ModifierIndicatorTooltips) {
  LaunchReady();
  auto draft = [](uint32 id, QuorvelInterface::AttachmentSourceKind kind) {
    QuorvelInterface::ChatAttachment a;
    a.id = id;
    a.sourceKind = kind;
    a.attachment.jpegBase64 = "AAAA";
    return a;
  };
  W().UpdateModifierIndicators();
  EXPECT_EQ(G().AttachView_ToolButton.ToolTip(),
            String("<p><b>Attach Image</b></p><p>Click to attach the selected view.</p>"));
  EXPECT_EQ(G().Pin_ToolButton.ToolTip(), String("<p><b>Pin Context</b></p><p>Click to pin the current view.</p>"));

  W().draftAttachments = {draft(1, QuorvelInterface::SingleView), draft(2, QuorvelInterface::SingleView),
                          draft(3, QuorvelInterface::Screenshot)};
  W().contextPinned = true;
  W().pinnedViewId = "M31";
  W().UpdateModifierIndicators();
  EXPECT_EQ(G().AttachView_ToolButton.ToolTip(),
            String("<p><b>Attach Image</b></p><p>One screenshot is queued in the chat composer.</p>"
                   "<p>2 view attachments are also queued.</p>"));
  EXPECT_EQ(G().Pin_ToolButton.ToolTip(), String("<p><b>Pin Context</b></p><p>Pinned to: M31</p>"));

  // Workspace mode with an uncounted context shows 0 images until the next
  // apply replaces the tooltip with the short one.
  W().workspaceModeEnabled = true;
  W().currentContext.imageCount = -1;
  W().UpdateModifierIndicators();
  EXPECT_NE(G().WorkspaceMode_ToolButton.ToolTip().ToStdString().find("<p>Active: 0 images</p>"), std::string::npos);
  W().RefreshUIState();
  EXPECT_EQ(G().WorkspaceMode_ToolButton.ToolTip(),
            String("<b>Workspace Mode:</b> Enable combination of all open images for multi-image reasoning."));
  W().draftAttachments.clear();
}

} // namespace
