// Images queued for the next message: adding by source, replacing the same
// picture, removing by id and by source, ids, status texts and the attach
// controls as windows open and close.
#include <gtest/gtest.h>

#include <host/EventLoop.h>
#include <host/FileDialogs.h>
#include <host/Workspace.h>
#include <pcl/Bitmap.h>

#include "module/QuorvelSettings.h"
#include "support/WindowHarness.h"
#include "support/WorkspaceFixtures.h"

using namespace pcl;
using Kind = QuorvelInterface::AttachmentSourceKind;

namespace {

struct DraftAttachments : qvltest::WindowTest {
  void SetUp() override {
    qvltest::WindowTest::SetUp();
    host::ClearFileDialogs();
    SaveWorkspaceModePreference(false, true);  // single-image mode: the selected view follows the focus
  }
  void TearDown() override {
    host::ClearFileDialogs();
    qvltest::WindowTest::TearDown();
  }
  void LaunchWithVision() {
    LaunchReady();
    W().settings.enableVision = true;
    W().UpdateAttachControls();
  }
  ImageWindow Open(const char* id, int width) { return qvltest::OpenWindow(qvltest::ConstantImage(width, 30, 0.5f), id); }
  std::string Status() const { return G().Status_Label.Text().ToStdString(); }
  static std::string Tip(const Control& c) { return c.ToolTip().ToStdString(); }
  std::vector<uint32> DraftIds() const {
    std::vector<uint32> ids;
    for (const auto& a : W().draftAttachments) ids.push_back(a.id);
    return ids;
  }
  // A screenshot file whose content depends on `shade`.
  String Screenshot(const char* name, uint32 shade) {
    Bitmap b(40, 20);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x) b.SetPixel(x, y, shade * 0x010101);
    String path = dir.File(name);
    b.Save(path);
    return path;
  }
  bool LoadScreenshot(const String& path) {
    host::ScriptFileDialogAnswers({host::ChooseFile(path)});
    return host::Click(G().Screenshot_ToolButton);
  }
  static QuorvelInterface::ChatAttachment Draft(uint32 id, Kind kind, uint64 hash) {
    QuorvelInterface::ChatAttachment a;
    a.id = id;
    a.sourceKind = kind;
    a.label = kind == QuorvelInterface::Screenshot ? "Screenshot" : "V";
    a.attachment.jpegBase64 = IsoString::Format("img%llu", static_cast<unsigned long long>(hash));
    a.attachment.widthPx = a.attachment.heightPx = 8;
    a.attachment.contentHash = hash;
    return a;
  }
  qvltest::TempFolder dir;
};

using Ids = std::vector<uint32>;

} // namespace

TEST_F(DraftAttachments, SameViewTwiceKeepsOneCardWithItsIdAndPlace) {
  Open("A", 40);
  LaunchWithVision();
  ASSERT_TRUE(host::Click(G().AttachView_ToolButton));
  EXPECT_EQ(Status(), "Image queued.");
  EXPECT_EQ(DraftIds(), (Ids{1}));
  EXPECT_EQ(W().draftAttachments[0].label, String("A"));
  ASSERT_TRUE(host::Click(G().AttachView_ToolButton));
  EXPECT_EQ(DraftIds(), (Ids{1}));  // replaced in place
  EXPECT_EQ(W().nextAttachmentId, 3u);  // the replaced capture used up id 2

  Open("B", 60);  // focused: the selected view is now B
  ASSERT_TRUE(host::Click(G().AttachView_ToolButton));
  EXPECT_EQ(DraftIds(), (Ids{1, 3}));
  EXPECT_EQ(W().draftAttachments[1].label, String("B"));
  EXPECT_EQ(Status(), "2 view attachments ready.");
  EXPECT_EQ(W().CountDraftAttachmentsOfSource(QuorvelInterface::SingleView), 2u);
  EXPECT_FALSE(W().HasDraftAttachmentOfSource(QuorvelInterface::Screenshot));
}

TEST_F(DraftAttachments, ScreenshotsAreCountedApartFromViews) {
  Open("A", 40);
  Open("B", 60);
  LaunchWithVision();
  ASSERT_TRUE(host::Click(G().AttachView_ToolButton));
  host::SetActiveWindow(ImageWindow::WindowById("A"));
  ASSERT_TRUE(host::Click(G().AttachView_ToolButton));
  ASSERT_EQ(W().draftAttachments.size(), 2u);

  ASSERT_TRUE(LoadScreenshot(Screenshot("one.jpg", 10)));
  EXPECT_EQ(Status(), "Screenshot queued.");
  ASSERT_TRUE(LoadScreenshot(Screenshot("two.jpg", 200)));
  EXPECT_EQ(Status(), "2 screenshots ready.");
  EXPECT_EQ(W().CountDraftAttachmentsOfSource(QuorvelInterface::Screenshot), 2u);
  EXPECT_EQ(W().draftAttachments.back().label, String("Screenshot"));
  EXPECT_EQ(W().draftAttachments.back().attachment.viewId, String("screenshot"));
  W().UpdateAttachControls();
  EXPECT_EQ(Tip(G().Screenshot_ToolButton), "<p>2 screenshots are queued in the chat composer. Click to load another.</p>");
}

TEST_F(DraftAttachments, CancelledDialogClearsTheStatusAndFailuresAreShown) {
  LaunchWithVision();
  G().Status_Label.SetText("earlier");
  host::ScriptFileDialogAnswers({host::CancelFileDialog()});
  ASSERT_TRUE(host::Click(G().Screenshot_ToolButton));
  EXPECT_EQ(Status(), "");
  EXPECT_TRUE(W().draftAttachments.empty());
  ASSERT_TRUE(LoadScreenshot(dir.File("missing.jpg")));
  EXPECT_EQ(Status(), "Selected file does not exist.");
  EXPECT_TRUE(W().draftAttachments.empty());
}

TEST_F(DraftAttachments, DeleteByIdAndRefusalWhileARequestRuns) {
  LaunchWithVision();
  W().SetDraftAttachments({Draft(0, QuorvelInterface::SingleView, 1), Draft(0, QuorvelInterface::Screenshot, 2)}, true);
  ASSERT_EQ(DraftIds(), (Ids{1, 2}));
  G().Status_Label.SetText("before");
  W().DeleteDraftAttachment(9);
  EXPECT_EQ(DraftIds(), (Ids{1, 2}));
  EXPECT_EQ(Status(), "before");
  W().requestRunning = true;
  W().DeleteDraftAttachment(1);
  EXPECT_EQ(DraftIds(), (Ids{1, 2}));
  W().requestRunning = false;
  W().DeleteDraftAttachment(1);
  EXPECT_EQ(DraftIds(), (Ids{2}));
  EXPECT_EQ(Status(), "Attachment removed.");
  W().ClearPendingAttachment(true);
  EXPECT_TRUE(W().draftAttachments.empty());
}

TEST_F(DraftAttachments, SetDraftsKeepsGivenIdsAndMovesTheCounterPastThem) {
  LaunchWithVision();
  QuorvelInterface::ChatAttachment empty = Draft(0, QuorvelInterface::SingleView, 5);
  empty.attachment.jpegBase64.Clear();
  W().SetDraftAttachments({Draft(7, QuorvelInterface::SingleView, 1), Draft(0, QuorvelInterface::SingleView, 2), empty},
                          true);
  EXPECT_EQ(DraftIds(), (Ids{7, 1}));
  EXPECT_EQ(W().nextAttachmentId, 8u);
  W().AddDraftAttachment(Draft(0, QuorvelInterface::Screenshot, 9));
  EXPECT_EQ(DraftIds(), (Ids{7, 1, 8}));
  W().RemoveDraftAttachmentBySource(QuorvelInterface::SingleView);
  EXPECT_EQ(DraftIds(), (Ids{8}));
  // A picture with hash 0 never counts as the same as another.
  W().AddDraftAttachment(Draft(0, QuorvelInterface::SingleView, 0));
  W().AddDraftAttachment(Draft(0, QuorvelInterface::SingleView, 0));
  EXPECT_EQ(W().draftAttachments.size(), 3u);
}

TEST_F(DraftAttachments, ClosingTheLastWindowDropsOnlyViewDrafts) {
  ImageWindow a = Open("A", 40);
  LaunchWithVision();
  ASSERT_TRUE(host::Click(G().AttachView_ToolButton));
  ASSERT_TRUE(LoadScreenshot(Screenshot("s.jpg", 90)));
  ASSERT_EQ(W().draftAttachments.size(), 2u);
  EXPECT_TRUE(G().AttachView_ToolButton.IsEnabled());
  host::CloseWindow(a);
  host::Pump(200);  // the UI poll notices
  ASSERT_EQ(W().draftAttachments.size(), 1u);
  EXPECT_EQ(W().draftAttachments[0].sourceKind, QuorvelInterface::Screenshot);
  EXPECT_FALSE(W().hasOpenImages);
  EXPECT_FALSE(G().AttachView_ToolButton.IsEnabled());
  EXPECT_EQ(Tip(G().Context_ViewList), "No main images are currently open.");
}

TEST_F(DraftAttachments, VisionOffDropsViewDraftsButAttachStillUsesTheVisionCap) {
  Open("A", 1000);
  LaunchWithVision();
  W().settings.visionMaxPixels = 512;
  W().settings.enableVision = false;
  // The button is disabled with vision off; the handler still uses the vision cap.
  W().e_AttachImageClicked(G().AttachView_ToolButton, false);
  ASSERT_EQ(W().draftAttachments.size(), 1u);
  EXPECT_EQ(W().draftAttachments[0].attachment.widthPx, 512u);
  W().SetDraftAttachments({W().draftAttachments[0], Draft(0, QuorvelInterface::Screenshot, 3)}, true);
  W().UpdateAttachControls();
  ASSERT_EQ(W().draftAttachments.size(), 1u);
  EXPECT_EQ(W().draftAttachments[0].sourceKind, QuorvelInterface::Screenshot);
  EXPECT_FALSE(G().AttachView_ToolButton.IsEnabled());
  EXPECT_FALSE(G().Screenshot_ToolButton.IsEnabled());
  EXPECT_EQ(Tip(G().Screenshot_ToolButton), "Enable visual analysis in LLM Settings to attach screenshots.");
}

TEST_F(DraftAttachments, AttachWithoutAnyViewSaysSo) {
  LaunchWithVision();
  W().e_AttachImageClicked(G().AttachView_ToolButton, false);
  EXPECT_EQ(Status(), "No image available to attach.");
  EXPECT_TRUE(W().draftAttachments.empty());
}

TEST_F(DraftAttachments, ScreenshotAndViewListTooltips) {
  Open("A", 40);
  LaunchWithVision();
  EXPECT_EQ(Tip(G().Screenshot_ToolButton), "<p>Load a screenshot file to attach.</p>");
  EXPECT_EQ(Tip(G().Context_ViewList), "Tracks the active image unless pinned. Pick another view to pin it.");
  ASSERT_TRUE(LoadScreenshot(Screenshot("s.jpg", 30)));
  W().UpdateAttachControls();
  EXPECT_EQ(Tip(G().Screenshot_ToolButton),
            "<p>One screenshot is queued in the chat composer. Click to load another.</p>");
  W().requestRunning = true;  // a running request leaves the Screenshot button off
  W().UpdateAttachControls();
  EXPECT_FALSE(G().Screenshot_ToolButton.IsEnabled());
  EXPECT_TRUE(G().AttachView_ToolButton.IsEnabled());
  W().requestRunning = false;
}
