// The window's context in single-image and workspace mode, driven the way the
// host drives it: image windows opening, closing and getting the focus, image
// updates, the context row's controls and the UI poll on the virtual clock.
#include <gtest/gtest.h>

#include <functional>

#include <host/Clock.h>
#include <host/EventLoop.h>
#include <host/Faults.h>
#include <host/ImageNotifications.h>
#include <host/Workspace.h>

#include "module/QuorvelSettings.h"
#include "support/WindowHarness.h"
#include "support/WorkspaceFixtures.h"

using namespace pcl;

namespace {

const char* const kStaleNote = "Snapshot may be stale. Refresh or send to recapture.";

struct ContextMode : qvltest::WindowTest {
  // Without a stored preference the window starts in workspace mode; these
  // tests start in single-image mode.
  void SetUp() override {
    qvltest::WindowTest::SetUp();
    SaveWorkspaceModePreference(false, true);
  }
  // Windows of different widths, so that a snapshot tells which one it describes.
  ImageWindow Open(const char* id, int width) { return qvltest::OpenWindow(qvltest::ConstantImage(width, 8, 0.25f), id); }

  std::string Summary() const { return G().ContextSummary_Label.Text().ToStdString(); }
  std::string Status() const { return G().Status_Label.Text().ToStdString(); }
  std::string Pane() const { return G().Context_TextBox.Text().ToStdString(); }
  bool Describes(int width) const {
    return W().currentContextText.Has(String::Format("active_view.width_px: %d", width));
  }
  // Types a question and clicks Send; the turn fails to start when its
  // context cannot be captured.
  void Send() {
    host::Type(G().Composer_CodeEditor, "Is it saturated?");
    EXPECT_TRUE(host::Click(G().Send_PushButton));
    EXPECT_FALSE(W().requestRunning);
  }
  // One tick of the UI poll, exactly: the clock moves on by its period and
  // the poll timer's handler runs once.
  void Tick() {
    host::AdvanceClock(200);
    W().e_UIPoll(*W().uiPollTimer);
  }
};

} // namespace

TEST_F(ContextMode, WithoutImagesTheBlockNamesNoViewAndIsReused) {
  LaunchReady();
  const QuorvelPreparedContextBlock first = W().currentContext;
  EXPECT_EQ(first.kind, 1);
  EXPECT_EQ(first.captureSignature, String("<no-view>"));
  EXPECT_TRUE(first.activeImageId.IsEmpty());
  EXPECT_FALSE(W().contextDirty);
  host::AdvanceClock(5000);
  W().RefreshActiveContext();
  EXPECT_EQ(W().currentContext.capturedAt, first.capturedAt);  // reused, not rebuilt
  EXPECT_FALSE(W().IsWorkspaceSnapshotStale());
}

TEST_F(ContextMode, SingleImageFollowsFocusAndImageUpdatesWithinOneTick) {
  Open("A", 10);
  LaunchReady();
  EXPECT_TRUE(Describes(10));
  EXPECT_EQ(W().contextViewId, String("A"));
  Open("B", 20);  // the host focuses a window it opens
  EXPECT_TRUE(Describes(20));
  EXPECT_EQ(W().lastActiveViewId, String("B"));
  EXPECT_EQ(G().Context_ViewList.CurrentView(), View::ViewById(IsoString("B")));
  EXPECT_FALSE(W().contextPinned);  // the window's own selection does not pin

  const String captured = W().currentContext.capturedAt;
  host::AdvanceClock(1000);
  host::DeliverImageUpdated(View::ViewById(IsoString("B")));
  EXPECT_TRUE(W().contextDirty);
  Tick();
  EXPECT_FALSE(W().contextDirty);
  EXPECT_NE(W().currentContext.capturedAt, captured);  // same view, rebuilt because it was dirty
  EXPECT_TRUE(Describes(20));
}

TEST_F(ContextMode, AWindowLaunchedWithImagesOpenListsTheActiveOne) {
  ImageWindow a = Open("A", 10);
  Open("B", 20);
  host::SetActiveWindow(a);
  LaunchReady();
  // Was "<No View Available>" while the context already described A.
  EXPECT_EQ(G().Context_ViewList.CurrentView(), a.MainView());
  EXPECT_TRUE(Describes(10));
  EXPECT_EQ(W().SelectedImageId(), String("A"));
  EXPECT_FALSE(W().contextPinned);  // shown, not chosen
  EXPECT_FALSE(G().Pin_ToolButton.IsChecked());
}

TEST_F(ContextMode, FocusOnAPreviewFollowsItsMainView) {
  ImageWindow a = Open("A", 10);
  View preview = a.CreatePreview(Rect(0, 0, 4, 4), "Crop");
  Open("B", 20);
  LaunchReady();
  host::DeliverImageFocused(preview);
  EXPECT_EQ(W().lastActiveViewId, String("A"));
  EXPECT_EQ(G().Context_ViewList.CurrentView(), a.MainView());
}

TEST_F(ContextMode, PinnedViewStaysUntilUnpinned) {
  ImageWindow a = Open("A", 10);
  ImageWindow b = Open("B", 20);
  LaunchReady();
  ASSERT_TRUE(host::SelectView(G().Context_ViewList, a.MainView()));
  EXPECT_TRUE(W().contextPinned);
  EXPECT_TRUE(G().Pin_ToolButton.IsChecked());
  EXPECT_EQ(Status(), "Pinned view set to A");
  EXPECT_TRUE(Describes(10));

  host::SetActiveWindow(a);
  host::SetActiveWindow(b);
  EXPECT_EQ(W().lastActiveViewId, String("B"));
  EXPECT_EQ(G().Context_ViewList.CurrentView(), a.MainView());
  Tick();
  EXPECT_TRUE(Describes(10));

  ASSERT_TRUE(host::Click(G().Pin_ToolButton));
  EXPECT_FALSE(W().contextPinned);
  EXPECT_EQ(Status(), "Context unpinned.");
  EXPECT_TRUE(Describes(20));
}

TEST_F(ContextMode, PinningWithNothingSelectedPinsAnEmptyId) {
  LaunchReady();
  ASSERT_TRUE(host::Click(G().Pin_ToolButton));
  EXPECT_TRUE(W().contextPinned);
  EXPECT_TRUE(W().pinnedViewId.IsEmpty());
  EXPECT_EQ(Status(), "Context pinned.");
  ASSERT_TRUE(host::Click(G().Pin_ToolButton));
  Open("C", 12);
  ASSERT_TRUE(host::Click(G().Pin_ToolButton));
  EXPECT_EQ(Status(), "Context pinned. View: C");
}

TEST_F(ContextMode, ClosingThePinnedViewReleasesThePinAndNeverMislabels) {
  ImageWindow a = Open("A", 10);
  Open("B", 20);
  LaunchReady();
  ASSERT_TRUE(host::SelectView(G().Context_ViewList, a.MainView()));
  ASSERT_TRUE(Describes(10));

  host::CloseWindow(a);
  Tick();
  EXPECT_FALSE(W().contextPinned);
  EXPECT_TRUE(W().pinnedViewId.IsEmpty());
  EXPECT_FALSE(G().Pin_ToolButton.IsChecked());
  EXPECT_EQ(Status(), "Pinned view A is no longer open. Context unpinned.");
  EXPECT_TRUE(Describes(20));
  EXPECT_EQ(W().currentContext.activeImageId, String("B"));
  EXPECT_EQ(W().currentContext.captureSignature, String("B"));

  // A block asked for a view that is gone names the view it describes.
  QuorvelPreparedContextBlock b = W().BuildPreparedFlatContext("Gone");
  EXPECT_TRUE(b.preparedText.Has("active_view.width_px: 20"));
  EXPECT_EQ(b.activeImageId, String("B"));
  EXPECT_EQ(b.captureSignature, String("B"));

  // So does a block for a remembered active view that was closed.
  W().lastActiveViewId = "Ghost";
  W().contextDirty = true;
  W().RefreshActiveContext();
  EXPECT_EQ(W().currentContext.activeImageId, String("B"));
}

TEST_F(ContextMode, WorkspaceModeOnlyMarksStaleBetweenCaptures) {
  ImageWindow a = Open("A", 10);
  Open("B", 20);
  LaunchReady();
  ASSERT_TRUE(host::Click(G().WorkspaceMode_ToolButton));
  EXPECT_TRUE(W().workspaceModeEnabled);
  EXPECT_EQ(Status(), "Workspace snapshot captured (2 images).");
  EXPECT_EQ(W().currentContext.kind, 2);
  EXPECT_EQ(W().currentContext.captureSignature, String("mode=workspace\nids=A,B\nmasks="));
  EXPECT_EQ(Summary().find(kStaleNote), std::string::npos);
  EXPECT_EQ(Summary().rfind("Workspace | 2 images | Active: ", 0), 0u);
  EXPECT_EQ(Pane(), W().currentContextText.ToStdString());  // shown exactly as prepared
  const String captured = W().currentContext.capturedAt;

  host::AdvanceClock(1000);
  host::SetActiveWindow(a);  // focus elsewhere: marked, not captured
  EXPECT_TRUE(W().workspaceStale);
  EXPECT_NE(Summary().find(kStaleNote), std::string::npos);
  host::DeliverImageUpdated(a.MainView());  // the user is not in the chat window: only marked
  EXPECT_TRUE(W().refreshPending);
  Tick();
  EXPECT_EQ(W().currentContext.capturedAt, captured);
  EXPECT_NE(Summary().find(kStaleNote), std::string::npos);

  ASSERT_TRUE(host::Click(G().WorkspaceRefresh_ToolButton));
  EXPECT_NE(W().currentContext.capturedAt, captured);
  EXPECT_FALSE(W().IsWorkspaceSnapshotStale());
  EXPECT_EQ(Summary().find(kStaleNote), std::string::npos);

  W().workspaceStale = true;
  ASSERT_TRUE(host::Click(G().WorkspaceMode_ToolButton));  // off
  EXPECT_FALSE(W().workspaceModeEnabled);
  EXPECT_FALSE(W().workspaceStale);
  EXPECT_FALSE(W().refreshPending);
  EXPECT_EQ(W().currentContext.kind, 1);
  EXPECT_FALSE(W().IsWorkspaceSnapshotStale());
  EXPECT_FALSE(W().settings.workspaceModeEnabled);
  EXPECT_TRUE(W().settings.workspaceModePreferenceSet);
}

TEST_F(ContextMode, RefreshButtonDoesNothingInSingleImageMode) {
  Open("A", 10);
  LaunchReady();
  G().WorkspaceRefresh_ToolButton.Enable();
  host::AdvanceClock(1000);
  const String captured = W().currentContext.capturedAt;
  host::Click(G().WorkspaceRefresh_ToolButton);
  EXPECT_EQ(W().currentContext.capturedAt, captured);
  EXPECT_EQ(W().currentContext.kind, 1);
}

// The substitute of a failed capture is applied like any block: clean, so
// the poll leaves it until the next image update or focus change.
TEST_F(ContextMode, AFailedCaptureIsCleanAndRetriedOnTheNextOccasion) {
  Open("A", 10);
  ConfigureProvider();  // so that Send starts a turn
  SaveWorkspaceModePreference(false, true);  // saving the provider replaced the preference
  LaunchReady();
  host::AdvanceClock(1000);
  host::InjectFault("PixInsightVersion::AsString", "disk gone");
  host::DeliverImageUpdated(View::ViewById(IsoString("A")));
  Tick();
  EXPECT_EQ(W().currentContextText, String("<context unavailable>"));
  EXPECT_EQ(Pane(), "<context unavailable>");
  EXPECT_EQ(Status(), "Context refresh failed: disk gone");
  EXPECT_FALSE(W().contextDirty);
  const int calls = host::FaultCallCount("PixInsightVersion::AsString");
  for (int i = 0; i < 5; ++i) Tick();  // the poll does not try again
  EXPECT_EQ(host::FaultCallCount("PixInsightVersion::AsString"), calls);
  EXPECT_EQ(W().currentContextText, String("<context unavailable>"));
  host::ClearFaults();
  host::DeliverImageUpdated(View::ViewById(IsoString("A")));  // an image update does, at the next tick
  Tick();
  EXPECT_TRUE(Describes(10));
  EXPECT_FALSE(W().contextDirty);

  // Workspace mode: the substitute stands for the workspace, as a stale
  // snapshot does, until the refresh button, a mode switch or Send. A failed
  // attempt stops at its first version lookup, so each adds one call.
  host::InjectFault("PixInsightVersion::AsString", "disk gone");
  int before = host::FaultCallCount("PixInsightVersion::AsString");
  ASSERT_TRUE(host::Click(G().WorkspaceMode_ToolButton));
  EXPECT_EQ(host::FaultCallCount("PixInsightVersion::AsString"), before + 1);
  EXPECT_EQ(Status(), "Workspace snapshot failed: disk gone");
  EXPECT_EQ(W().currentContextText, String("<context unavailable>"));
  EXPECT_EQ(W().currentContext.kind, 2);
  EXPECT_FALSE(W().contextDirty);
  ASSERT_TRUE(host::Focus(G().Composer_CodeEditor));
  EXPECT_EQ(host::FaultCallCount("PixInsightVersion::AsString"), before + 1);
  EXPECT_EQ(W().currentContextText, String("<context unavailable>"));
  host::InjectFault("PixInsightVersion::AsString", "disk gone");
  before = host::FaultCallCount("PixInsightVersion::AsString");
  Send();
  EXPECT_EQ(host::FaultCallCount("PixInsightVersion::AsString"), before + 1);
  EXPECT_EQ(Status(), "Unable to start chat request: disk gone");
  EXPECT_EQ(W().currentContextText, String("<context unavailable>"));
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(host::FaultCallCount("PixInsightVersion::AsString"), before + 1);
  ASSERT_TRUE(host::Click(G().WorkspaceRefresh_ToolButton));
  EXPECT_TRUE(W().currentContextText.Has("workspace.image_count: 1"));
  EXPECT_FALSE(W().IsWorkspaceSnapshotStale());
}

// A capture that keeps failing is tried once per occasion (image update,
// focus change, refresh, mode switch, Send), not on every poll tick, and its
// message never replaces the status line of a running turn. Each capture
// attempt fails at its first version lookup, so the fault's call count is
// the number of attempts.
TEST_F(ContextMode, APersistentCaptureFailureIsNotRetriedByThePoll) {
  Open("A", 10);
  Open("B", 20);
  ConfigureProvider();  // so that Send starts a turn, whose context capture fails
  SaveWorkspaceModePreference(false, true);  // saving the provider replaced the preference
  LaunchReady();
  const char* const fault = "PixInsightVersion::AsString";
  host::InjectFault(fault, "disk gone", 0, -1);
  host::DeliverImageUpdated(View::ViewById(IsoString("B")));
  Tick();
  EXPECT_EQ(Status(), "Context refresh failed: disk gone");
  const int calls = host::FaultCallCount(fault);
  G().Status_Label.SetText("Typing.");
  for (int i = 0; i < 25; ++i) Tick();
  EXPECT_EQ(host::FaultCallCount(fault), calls);
  EXPECT_EQ(Status(), "Typing.");
  EXPECT_EQ(W().currentContextText, String("<context unavailable>"));

  struct Occasion {
    const char* name;
    std::function<void()> happen;
  } occasions[] = {
      {"image update", [this] {
         host::DeliverImageUpdated(View::ViewById(IsoString("B")));
         Tick();
       }},
      {"image focus", [] { host::SetActiveWindow(ImageWindow::WindowById(IsoString("A"))); }},
      {"composer focus", [this] { host::Focus(G().Composer_CodeEditor); }},
      {"mode switch", [this] { host::Click(G().WorkspaceMode_ToolButton); }},
      {"refresh", [this] { host::Click(G().WorkspaceRefresh_ToolButton); }},
      {"Send in workspace mode", [this] { Send(); }},
      {"mode switch back", [this] { host::Click(G().WorkspaceMode_ToolButton); }},
      {"Send", [this] { Send(); }},
  };
  for (const Occasion& occasion : occasions) {
    SCOPED_TRACE(occasion.name);
    const int before = host::FaultCallCount(fault);
    occasion.happen();
    EXPECT_EQ(host::FaultCallCount(fault), before + 1);
    EXPECT_NE(Status(), "Typing.");
    EXPECT_EQ(W().currentContextText, String("<context unavailable>"));
    const int after = host::FaultCallCount(fault);
    G().Status_Label.SetText("Typing.");
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(host::FaultCallCount(fault), after);
    EXPECT_EQ(Status(), "Typing.");
  }

  // During a turn a change of the active view still tries, silently.
  W().requestRunning = true;
  G().Status_Label.SetText("Working...");
  const int before = host::FaultCallCount(fault);
  host::SetActiveWindow(ImageWindow::WindowById(IsoString("B")));
  Tick();
  EXPECT_EQ(host::FaultCallCount(fault), before + 1);
  EXPECT_EQ(Status(), "Working...");
  W().requestRunning = false;

  host::ClearFaults();
  host::SetActiveWindow(ImageWindow::WindowById(IsoString("A")));
  EXPECT_TRUE(Describes(10));
  EXPECT_FALSE(W().contextDirty);
}

TEST_F(ContextMode, ImageUpdateInTheChatWindowCapturesOnlyAMissingWorkspaceBlock) {
  ImageWindow a = Open("A", 10);
  LaunchReady();
  ASSERT_TRUE(host::Click(G().WorkspaceMode_ToolButton));
  ASSERT_TRUE(host::Focus(G().Composer_CodeEditor));
  EXPECT_TRUE(W().chatFocused);
  const String captured = W().currentContext.capturedAt;
  host::AdvanceClock(1000);
  host::DeliverImageUpdated(a.MainView());
  EXPECT_EQ(W().currentContext.capturedAt, captured);  // a block exists: only marked
  EXPECT_TRUE(W().refreshPending);

  W().currentContext = QuorvelPreparedContextBlock();  // as if none had been captured yet
  host::DeliverImageUpdated(a.MainView());
  EXPECT_EQ(W().currentContext.kind, 2);
  EXPECT_NE(W().currentContext.capturedAt, captured);
}

TEST_F(ContextMode, WorkspaceSignatureListsIdsAndMasksInOrder) {
  ImageWindow m42 = Open("M42", 10);
  Open("M31", 10);
  ImageWindow mask = Open("M42_mask", 10);
  host::SetMask(m42, mask, true, false, true);
  int ms = -2;
  EXPECT_EQ(W().BuildWorkspaceContextSignature(&ms), String("mode=workspace\nids=M31,M42,M42_mask\nmasks=M42_mask"));
  EXPECT_GE(ms, 0);
  host::CloseAllWindows();
  EXPECT_EQ(W().BuildWorkspaceContextSignature(nullptr), String("mode=workspace\nids=\nmasks="));
}

TEST_F(ContextMode, SummaryLineTable) {
  LaunchReady();
  struct Case {
    int32 kind, count;
    const char* active;
    const char* captured;
    bool truncated;
    const char* expected;
  } cases[] = {
      {2, -1, "", "", false, "Workspace | ? images | Active: <none> | Captured: unknown"},
      {1, 1, " M42 ", "T1", false, "Single Image | 1 image | Active: M42 | Captured: T1"},
      {1, 0, "NGC7000_HaRGB_integration_final", "T", false,
       "Single Image | 0 images | Active: NGC7000_HaRGB_integra... | Captured: T"},
      {1, 3, "ABCDEFGHIJKLMNOPQRSTUVWX", "T", true,
       "Single Image | 3 images | Active: ABCDEFGHIJKLMNOPQRSTUVWX | Captured: T\n"
       "Prepared context was truncated to the configured max context size."},
  };
  for (const Case& c : cases) {
    QuorvelPreparedContextBlock b;
    b.kind = c.kind;
    b.imageCount = c.count;
    b.activeImageId = c.active;
    b.capturedAt = c.captured;
    b.truncated = c.truncated;
    W().UpdateContextTransparencyUI(b);
    EXPECT_EQ(Summary(), c.expected);
  }
}

TEST_F(ContextMode, PageActionPollWaitsForTheReadyPage) {
  host::SetAutomaticLoadFinished(false);
  Launch();
  Tick();
  Tick();
  for (const std::string& s : Scripts()) EXPECT_EQ(s.find("__qvlTakePendingAction"), std::string::npos) << s;
  host::PostLoadFinished(G().Transcript_WebView, true);
  host::Pump(100);
  const size_t before = ScriptCount();
  Tick();
  bool asked = false;
  for (const std::string& s : ScriptsSince(before)) asked = asked || s.find("__qvlTakePendingAction") != std::string::npos;
  EXPECT_TRUE(asked);
}
