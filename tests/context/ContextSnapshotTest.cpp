// The snapshot entry points: collectors run per window, masks and the active
// image, flat mode targets, which host errors end a build, and one golden
// workspace snapshot of the FITS fixtures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <host/Clock.h>
#include <host/Faults.h>
#include <host/ProcessingHistory.h>
#include <host/Workspace.h>
#include <pcl/Exception.h>
#include <support/ScopedScriptModule.h>
#include <support/WorkspaceFixtures.h>

#include "context/QuorvelContext.h"
#include "module/QuorvelSettings.h"

namespace {

using namespace pcl;

// A fixed clock value in milliseconds, so timestamps in the snapshot text repeat from run to run
// and the golden comparison stays stable.
constexpr std::int64_t kClock = 1781237278123; // 2026-06-12T04:07:58.123Z

// Converts a PCL string array so whole orders can be compared with EXPECT_EQ.
std::vector<std::string> Strings(const Array<String>& a) {
  std::vector<std::string> out;
  for (const String& s : a) out.push_back(s.ToStdString());
  return out;
}

// The value on the first line "key: value" of the text, or "<absent>".
std::string Value(const String& text, const std::string& key) {
  // The match needs the "key: " prefix, so key "id" cannot match a line such as "idx: 1". The
  // remainder after the separator is returned untrimmed.
  std::istringstream in(text.ToStdString());
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ": ", 0) == 0) return line.substr(key.size() + 2);
  return "<absent>";
}

// Uses the same prefix rule as Value but counts every matching line, to check that a key appears
// only once.
int Count(const String& text, const std::string& key) {
  std::istringstream in(text.ToStdString());
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ": ", 0) == 0) ++n;
  return n;
}

// SetUp order matters: the base workspace first, then the virtual clock, then the script module.
// History snapshots are enabled with 10 items and debug output is off. TearDown runs in reverse,
// destroying the module before the real clock and the workspace are restored.
class ContextSnapshot : public qvltest::WorkspaceTest {
protected:
  void SetUp() override {
    qvltest::WorkspaceTest::SetUp();
    host::SetVirtualClock(kClock);
    module_.emplace();
    QuorvelContext::SetHistorySnapshotEnabled(true);
    QuorvelContext::SetHistorySnapshotMaxItems(10);
    QuorvelSetDebugEnabled(false);
  }
  void TearDown() override {
    module_.reset();
    host::UseRealClock();
    qvltest::WorkspaceTest::TearDown();
  }

  // Held in an optional so it is constructed after the workspace setup and destroyed before the
  // workspace teardown.
  std::optional<qvltest::ScopedScriptModule> module_;
};

// With no windows the build still writes the format header, image_count 0 and active index -1.
// BuildWorkspaceContext(true, false) must yield the identical text.
TEST_F(ContextSnapshot, EmptyWorkspace) {
  const QuorvelPackedContextResult r = QuorvelContext::BuildPackedWorkspaceContext(32000, true, true, false, String());
  EXPECT_EQ(r.imageCount, 0);
  EXPECT_TRUE(r.imageOrder.IsEmpty() && r.imagesWithFloor.IsEmpty() && r.imageDetailLevels.IsEmpty());
  EXPECT_TRUE(r.activeImageId.IsEmpty());
  EXPECT_TRUE(r.packedText.StartsWith("core.context_format: flat_kv_v2\n"));
  EXPECT_EQ(Value(r.packedText, "workspace.image_count"), "0");
  EXPECT_EQ(Value(r.packedText, "workspace.active_image_index"), "-1");
  EXPECT_EQ(QuorvelContext::BuildWorkspaceContext(true, false), r.packedText);
}

TEST_F(ContextSnapshot, MasksAndTheActiveImage) {
  // The mask window opens before Ha, yet every ordering below lists it after Ha.
  ImageWindow m31 = qvltest::OpenWindow(qvltest::ConstantImage(8, 8, 0.2f), "M31");
  ImageWindow mask = qvltest::OpenWindow(qvltest::ConstantImage(8, 8, 1.0f), "StarMask");
  ImageWindow ha = qvltest::OpenWindow(qvltest::ConstantImage(8, 8, 0.3f), "Ha");
  host::SetMask(m31, mask, true, false, false);
  host::SetActiveWindow(m31);

  // With the default active id, the host's active window M31 comes first, and its mask id is
  // written under image index 0.
  const QuorvelPackedContextResult all = QuorvelContext::BuildPackedWorkspaceContext(0, false, true, false, String());
  EXPECT_EQ(Strings(all.imageOrder), (std::vector<std::string>{"M31", "Ha", "StarMask"}));
  EXPECT_EQ(all.activeImageId.ToStdString(), "M31");
  EXPECT_EQ(Value(all.packedText, "workspace.image.0.window.mask_view_id"), "StarMask");

  // The fourth argument set to true drops the mask window, leaving two images.
  const QuorvelPackedContextResult noMasks =
      QuorvelContext::BuildPackedWorkspaceContext(0, false, true, true, String());
  EXPECT_EQ(Strings(noMasks.imageOrder), (std::vector<std::string>{"M31", "Ha"}));
  EXPECT_EQ(noMasks.imageCount, 2);

  // An explicit active id wins over the host's active window; one that names
  // no main view leaves the snapshot without an active image.
  const QuorvelPackedContextResult haActive = QuorvelContext::BuildPackedWorkspaceContext(0, false, true, false, "Ha");
  EXPECT_EQ(Strings(haActive.imageOrder), (std::vector<std::string>{"Ha", "M31", "StarMask"}));
  // A preview id is not a main view, so the snapshot has no active image (index -1), while the
  // image order matches the "Ha" case.
  const QuorvelPackedContextResult none =
      QuorvelContext::BuildPackedWorkspaceContext(0, false, true, false, "M31->Preview01");
  EXPECT_TRUE(none.activeImageId.IsEmpty());
  EXPECT_EQ(Value(none.packedText, "workspace.active_image_index"), "-1");
  EXPECT_EQ(Strings(none.imageOrder), (std::vector<std::string>{"Ha", "M31", "StarMask"}));
}

TEST_F(ContextSnapshot, FlatTargets) {
  ImageWindow m31 = qvltest::OpenWindow(qvltest::ConstantImage(40, 30, 0.2f), "M31", "/data/m31.fits");
  qvltest::OpenWindow(qvltest::ConstantImage(8, 8, 0.3f), "Ha");
  // The preview rect runs from (2,3) to (12,8), so it measures 10 by 5 pixels, the values checked
  // on the preview snapshot below.
  const View preview = m31.CreatePreview(Rect(2, 3, 12, 8), "Preview01");

  // A flat build describes one image without listing imageIds. The file name is written without
  // its directory, and core.timestamp appears once. With the clock fixed, collectionMs is 0.
  const QuorvelPackedContextResult byView = QuorvelContext::BuildPackedFlatContext(m31.MainView(), 32000);
  EXPECT_EQ(byView.activeImageId.ToStdString(), "M31");
  EXPECT_EQ(byView.imageCount, 1);
  EXPECT_TRUE(byView.imageIds.IsEmpty());
  EXPECT_EQ(Value(byView.packedText, "id"), "M31");
  EXPECT_EQ(Value(byView.packedText, "active_view.file_name"), "m31.fits");
  EXPECT_EQ(Count(byView.packedText, "core.timestamp"), 1);
  EXPECT_FALSE(byView.rawText.IsEmpty());
  EXPECT_EQ(byView.collectionMs, 0);
  // The plain string entry point must return exactly the packed text.
  EXPECT_EQ(QuorvelContext::BuildFlatContext(m31.MainView()), byView.packedText);

  // A null view: the active window's displayed view.
  EXPECT_EQ(QuorvelContext::BuildPackedFlatContext(32000).activeImageId.ToStdString(), "Ha");
  // The preview is selected before the window is activated, so the no-argument build picks up the
  // preview as the displayed view.
  m31.SelectView(preview);
  host::SetActiveWindow(m31);
  const QuorvelPackedContextResult onPreview = QuorvelContext::BuildPackedFlatContext(32000);
  EXPECT_EQ(onPreview.activeImageId, String(preview.Id()));
  EXPECT_EQ(Value(onPreview.packedText, "active_view.width_px"), "10");
  EXPECT_EQ(Value(onPreview.packedText, "active_view.height_px"), "5");
  EXPECT_EQ(QuorvelContext::BuildFlatContext(), onPreview.packedText);
}

// With no window at all, the flat text still describes one active image, but with no id or
// geometry lines, and the floor fits.
TEST_F(ContextSnapshot, FlatWithoutAnyWindow) {
  const QuorvelPackedContextResult r = QuorvelContext::BuildPackedFlatContext(32000);
  EXPECT_EQ(r.imageCount, 1);
  EXPECT_TRUE(r.activeImageId.IsEmpty());
  EXPECT_TRUE(r.packedText.StartsWith("core.context_format: flat_kv_v2\n"));
  EXPECT_EQ(Value(r.packedText, "is_active"), "true");
  EXPECT_EQ(Value(r.packedText, "id"), "<absent>");
  EXPECT_EQ(Value(r.packedText, "active_view.width_px"), "<absent>");
  EXPECT_EQ(Value(r.packedText, "context.floor_fit_complete"), "true");
}

// Host errors while walking the windows or reading the version, an image's
// geometry or its file path end the build; the rest stays inside it.
TEST_F(ContextSnapshot, WhichHostErrorsEndTheBuild) {
  // M31 has both a file path and a mask, so the FilePath and Mask reads are actually reached.
  ImageWindow m31 = qvltest::OpenWindow(qvltest::ConstantImage(8, 8, 0.2f), "M31", "/data/m31.fits");
  ImageWindow mask = qvltest::OpenWindow(qvltest::ConstantImage(8, 8, 1.0f), "Mask");
  host::SetMask(m31, mask, true, false, false);

  const char* ending[] = {"ImageWindow::AllWindows", "PixInsightVersion::AsString", "ImageWindow::FilePath",
                          "View::Image"};
  // Faults are cleared on each pass, so only the named fault is active and the throw is attributed
  // to it.
  for (const char* fault : ending) {
    host::ClearFaults();
    host::InjectFault(fault, "host failure");
    EXPECT_THROW(QuorvelContext::BuildPackedWorkspaceContext(32000, false, true, false, String()), pcl::Error)
        << fault;
  }
  // The flat build on an explicit view is checked against the version, path and image faults.
  for (const char* fault : {"PixInsightVersion::AsString", "ImageWindow::FilePath", "View::Image"}) {
    host::ClearFaults();
    host::InjectFault(fault, "host failure");
    EXPECT_THROW(QuorvelContext::BuildPackedFlatContext(m31.MainView(), 32000), pcl::Error) << fault;
  }

  const char* contained[] = {"ImageWindow::Mask",   "ImageWindow::ActiveWindow",   "ImageWindow::Keywords",
                             "ImageWindow::CurrentView", "View::GetScreenTransferFunctions", "MetaModule::EvaluateScript",
                             "GenericImage::Median"};
  for (const char* fault : contained) {
    host::ClearFaults();
    // Contained faults must still leave both windows in the snapshot, with its floor fit complete,
    // and the flat build must still name M31.
    host::InjectFault(fault, "host failure", 0, -1);
    QuorvelPackedContextResult r;
    ASSERT_NO_THROW(r = QuorvelContext::BuildPackedWorkspaceContext(32000, false, true, false, String())) << fault;
    EXPECT_EQ(r.imageCount, 2) << fault;
    EXPECT_EQ(Value(r.packedText, "workspace.floor_fit_complete"), "true") << fault;
    ASSERT_NO_THROW(r = QuorvelContext::BuildPackedFlatContext(m31.MainView(), 32000)) << fault;
    EXPECT_EQ(r.activeImageId.ToStdString(), "M31") << fault;
  }

  // Without a readable active window a flat snapshot describes no image.
  host::ClearFaults();
  // With the active window unreadable, the no-view flat build falls back to the same empty
  // description as when no window exists.
  host::InjectFault("ImageWindow::ActiveWindow", "host failure", 0, -1);
  QuorvelPackedContextResult r;
  ASSERT_NO_THROW(r = QuorvelContext::BuildPackedFlatContext(32000));
  EXPECT_EQ(r.imageCount, 1);
  EXPECT_TRUE(r.activeImageId.IsEmpty());
  EXPECT_EQ(Value(r.packedText, "active_view.width_px"), "<absent>");
}

TEST_F(ContextSnapshot, BudgetReachesTheEntryPoints) {
  // Six windows make the full text long enough that halving the budget forces detail to be
  // dropped.
  for (int i = 0; i < 6; ++i)
    qvltest::OpenWindow(qvltest::ConstantImage(8, 8, 0.1f * float(i + 1)), ("Image" + std::to_string(i)).c_str());
  // A budget of 0 gives an untruncated build, which serves as the reference length.
  const QuorvelPackedContextResult full = QuorvelContext::BuildPackedWorkspaceContext(0, true, true, false, String());
  EXPECT_FALSE(full.truncated);
  // For example, a 6000-character full text gives a budget of 3000.
  const uint32 budget = uint32(full.packedText.Length() / 2);
  const QuorvelPackedContextResult half = QuorvelContext::BuildPackedWorkspaceContext(budget, true, true, false, String());
  // The packed text must fit the budget, report truncation and dropped sections, and flag
  // detail_reduced.
  EXPECT_LE(half.packedText.Length(), budget);
  EXPECT_TRUE(half.truncated);
  EXPECT_FALSE(half.droppedSections.IsEmpty());
  EXPECT_EQ(Value(half.packedText, "workspace.detail_reduced"), "true");
  // The unbudgeted text is the same whatever the budget.
  EXPECT_EQ(half.rawText, full.rawText);
}

// The FITS fixtures with a processing history, at the default budget and a
// fixed clock: the whole snapshot text, compared with the golden file.
// QVL_UPDATE_GOLDEN=1 rewrites the file instead.
TEST_F(ContextSnapshot, GoldenWorkspaceFromFixtures) {
  // File paths under one home directory are set on purpose: the final checks require that no part
  // of them leaks into either text.
  ImageWindow m31 = host::OpenFITSWindow(qvltest::FitsFixture("M31_Light_0012.fits"));
  ImageWindow flat = host::OpenFITSWindow(qvltest::FitsFixture("flat_Ha.fits"));
  ImageWindow ngc = host::OpenFITSWindow(qvltest::FitsFixture("mono8_mirrored.fits"));
  host::SetFilePath(m31, "/home/astro/lights/M31_Light_0012.fits");
  host::SetFilePath(flat, "/home/astro/flats/flat_Ha.fits");
  host::SetFilePath(ngc, "/home/astro/NGC7000_starless.fits");

  // Three history items, one with a script that embeds a path, plus a screen stretch, so the
  // history and STF collectors have content to write.
  host::ViewProcessingHistory history;
  history.processing.Add({"ImageSolver", false, String(), "var P = new ImageSolver;"});
  history.processing.Add({"DynamicBackgroundExtraction", false, String(),
                          "var P = new DynamicBackgroundExtraction;\nP.targetImage = \"/home/astro/lights/M31.xisf\";"});
  history.processing.Add({"HistogramTransformation", false, String(), "var P = new HistogramTransformation;"});
  host::SetProcessingHistory(m31.MainView(), history);
  m31.MainView().SetScreenTransferFunctions({HistogramTransformation(0.25, 0.01, 1)});
  host::SetActiveWindow(m31);

  const QuorvelPackedContextResult r = QuorvelContext::BuildPackedWorkspaceContext(32000, true, true, false, String());
  const std::string path = std::string(QVL_SOURCE_DIR) + "/tests/fixtures/snapshots/workspace_fixtures.flat_kv_v2.txt";
  // A trailing newline is appended so the stored file ends with one.
  const std::string text = r.packedText.ToStdString() + "\n";
  // Only the exact value "1" rewrites the file. The test is then skipped rather than compared
  // against itself.
  const char* update = std::getenv("QVL_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << text;
    GTEST_SKIP() << "golden file rewritten: " << path;
  }
  // Binary mode keeps line endings byte-exact for the comparison.
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << path;
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(text, golden.str());

  // The active M31 image comes first, and every image keeps full detail within 32000.
  EXPECT_EQ(Strings(r.imageOrder), (std::vector<std::string>{"M31_Light_0012", "flat_Ha", "mono8_mirrored"}));
  EXPECT_EQ(Strings(r.imageDetailLevels),
            (std::vector<std::string>{"M31_Light_0012=detailed", "flat_Ha=detailed", "mono8_mirrored=detailed"}));
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(r.rawText.ToStdString().find("/home/astro"), std::string::npos);
  EXPECT_EQ(r.packedText.ToStdString().find("/home/astro"), std::string::npos);
}

} // namespace
