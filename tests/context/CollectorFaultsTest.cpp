// Which host errors each collector catches (keeping the lines it wrote
// before) and which it passes on to the snapshot build.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "CollectorTestSupport.h"
#include "context/ContextFITSCollectors.h"
#include "context/ContextStatisticsCollectors.h"
#include "context/ContextWindowCollectors.h"
#include "support/WorkspaceFixtures.h"

namespace {

using namespace pcl;
using qvltest::Lines;
using Strings = std::vector<std::string>;

// The fixture opens a FITS window with a mask, a selection, channel 1, an sRGB profile, a screen
// transfer function and a selected preview. This gives the collectors state to read, so their
// fault-free runs write more lines than each case keeps.
class CollectorFaults : public qvltest::WorkspaceTest {
protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    window = host::OpenFITSWindow(qvltest::FitsFixture("M31_Light_0012.fits"));
    ImageWindow mask = qvltest::OpenWindow(qvltest::ConstantImage(24, 16, 1), "Mask");
    host::SetMask(window, mask, true, false, true);
    host::SetSelection(window, Rect(1, 1, 5, 5));
    host::SetCurrentChannel(window, 1);
    host::SetICCProfile(window, host::MakeICCProfile("sRGB"));
    window.MainView().SetScreenTransferFunctions({HistogramTransformation(0.2)});
    // The preview is selected as it is made, so the window's selected view is Pv and not the main
    // view.
    window.SelectView(window.CreatePreview(Rect(2, 2, 10, 10), "Pv"));
  }
  ImageWindow window;
};

// Makes every call of `fault` fail from now on, with a host error or, when
// `standard`, a standard exception.
void InjectBoom(const char* fault, bool standard) {
  if (standard)
    host::InjectStdFault(fault, "boom", 0, -1);
  else
    host::InjectFault(fault, "boom", 0, -1);
}

// Pairs the name used by the cases below with a call that runs one collector into a builder on a
// window.
struct Collector {
  const char* name;
  std::function<void(ContextBuilder&, const ImageWindow&)> run;
};

// Collectors expected to catch both kinds of fault. Each one that needs a view is given the main
// view, and the integration collector gets two null arguments.
const Collector kCatching[] = {
    {"astrometry", [](ContextBuilder& b, const ImageWindow& w) { CollectAstrometry(b, w, w.MainView()); }},
    {"stf", [](ContextBuilder& b, const ImageWindow& w) { CollectSTFState(b, w.MainView()); }},
    {"icc", [](ContextBuilder& b, const ImageWindow& w) { CollectICCProfile(b, w); }},
    {"window", [](ContextBuilder& b, const ImageWindow& w) { CollectWindowState(b, w); }},
    {"display", [](ContextBuilder& b, const ImageWindow& w) { CollectDisplayState(b, w); }},
    {"preview", [](ContextBuilder& b, const ImageWindow& w) { CollectPreviewAndSelectionMetadata(b, w); }},
    {"fits", [](ContextBuilder& b, const ImageWindow& w) { CollectFITSKeywords(b, w); }},
    {"integration",
     [](ContextBuilder& b, const ImageWindow& w) { CollectIntegrationMetadata(b, w, w.MainView(), nullptr, nullptr); }},
    {"statistics", [](ContextBuilder& b, const ImageWindow& w) { CollectImageStatistics(b, w.MainView()); }},
    {"region", [](ContextBuilder& b, const ImageWindow& w) { CollectAnalysisRegion(b, w, w.MainView()); }},
};

// A fault-free run gives the reference lines. With the named call failing, the collector must not
// throw and must write exactly the first keptLines reference lines. For example, with IsSelection
// failing, the window collector keeps its first 6 lines.
TEST_F(CollectorFaults, CatchingCollectorsStopAtTheFailedCallAndKeepEarlierLines) {
  struct Case {
    const char* collector;
    const char* fault;
    int keptLines;  // lines of the fault-free run that stay
  } cases[] = {
      {"astrometry", "AstrometricMetadata::AstrometricMetadata", 0},
      {"astrometry", "View::Image", 5},
      {"stf", "View::GetScreenTransferFunctions", 0},
      {"icc", "ImageWindow::GetICCProfile", 0},
      {"window", "ImageWindow::ModifyCount", 0},
      {"window", "ImageWindow::IsSelection", 6},
      {"window", "ImageWindow::Previews", 8},
      {"display", "ImageWindow::CurrentView", 1},
      {"display", "View::IsMainView", 1},
      {"preview", "View::IsMainView", 0},
      {"preview", "ImageWindow::PreviewRect", 1},
      {"preview", "ImageWindow::SelectionRect", 2},
      {"fits", "ImageWindow::Keywords", 0},
      {"integration", "IntegrationMetadata::IntegrationMetadata", 0},
      {"integration", "View::Properties", 0},
      // The frame tests have their own guard: the summary lines stay, no flag line.
      {"integration", "ImageWindow::FilePath", 9},
      {"statistics", "View::Image", 0},
      {"region", "ImageWindow::CurrentView", 0},
      {"region", "ImageWindow::PreviewRect", 0},
  };
  for (const Case& c : cases) {
    // Lookup by name: a name missing from kCatching leaves the pointer null and the ASSERT stops
    // the test there.
    const Collector* collector = nullptr;
    for (const Collector& k : kCatching)
      if (std::string(k.name) == c.collector) collector = &k;
    ASSERT_NE(collector, nullptr) << c.collector;
    ContextBuilder clean;
    collector->run(clean, window);
    // The clean run must write more than the kept lines, or an unchanged output could not show
    // that the fault cut anything.
    ASSERT_GT(clean.lines.Length(), size_t(c.keptLines)) << c.collector << " " << c.fault;

    // Each fault is tried as a host error and then as a standard exception.
    for (bool standard : {false, true}) {
      InjectBoom(c.fault, standard);
      ContextBuilder b;
      EXPECT_NO_THROW(collector->run(b, window)) << c.collector << " " << c.fault;
      Strings all = Lines(clean);
      Strings expected(all.begin(), all.begin() + c.keptLines);
      EXPECT_EQ(Lines(b), expected) << c.collector << " " << c.fault << (standard ? " (std)" : "");
      // The faulted call must have been reached, so an equal prefix cannot come from a collector
      // that never made the call.
      EXPECT_GT(host::FaultCallCount(c.fault), 0) << c.fault;
      // Faults last until cleared, so without this the next case's clean reference run would fail
      // too.
      host::ClearFaults();
    }
  }
}

// Sets a rectangle and channel selection on the main image first, to check that both come back
// after the statistics calls fail part-way.
TEST_F(CollectorFaults, StatisticsFailuresKeepEarlierLinesAndRestoreTheSelection) {
  window.SelectView(window.MainView());
  ImageVariant img = window.MainView().Image();
  img.SelectRectangle(Rect(3, 3, 4, 4));
  img.SelectChannel(1);

  ContextBuilder clean;
  CollectImageStatistics(clean, window.MainView());
  Strings cleanLines = Lines(clean);
  ASSERT_EQ(cleanLines.size(), 9u + 1 + 3 + 2);

  // The maximum search fails: the seven median, deviation and snr lines
  // stay, both extreme lines go (they are written together), the histogram
  // still follows.
  host::InjectFault("GenericImage::MaximumSampleValue", "boom", 0, -1);
  ContextBuilder b;
  CollectImageStatistics(b, window.MainView());
  Strings lines = Lines(b);
  ASSERT_EQ(lines.size(), 7u + 1 + 3 + 2);
  EXPECT_EQ(Strings(lines.begin(), lines.begin() + 7), Strings(cleanLines.begin(), cleanLines.begin() + 7));
  // After the two extreme lines, the failed run's lines match the clean run from index 9 on.
  EXPECT_EQ(Strings(lines.begin() + 7, lines.end()), Strings(cleanLines.begin() + 9, cleanLines.end()));
  EXPECT_TRUE(qvltest::LinesWithPrefix(b, "statistics.min_sample").empty());
  EXPECT_EQ(qvltest::LinesWithPrefix(b, "statistics.histogram_bins_32.").size(), 3u);
  // The selection set above survives the failed collection.
  EXPECT_EQ(img.SelectedRectangle(), Rect(3, 3, 4, 4));
  EXPECT_EQ(img.FirstSelectedChannel(), 1);
  EXPECT_EQ(img.LastSelectedChannel(), 1);
  host::ClearFaults();

  // Median fails inside the analysis region collector. The statistics lines go, but kind and rect
  // still come first and the 3 histogram lines remain.
  host::InjectFault("GenericImage::Median", "boom", 0, -1);
  ContextBuilder r;
  CollectAnalysisRegion(r, window, window.MainView());
  EXPECT_EQ(qvltest::LinesWithPrefix(r, "analysis_region.statistics.").size(), 0u);
  EXPECT_EQ(Lines(r)[0], "analysis_region.kind: selection");
  // The rectangle is the window's selection from SetUp, not the image selection 3,3,4,4.
  EXPECT_EQ(Lines(r)[1], "analysis_region.rect: 1,1,5,5");
  EXPECT_EQ(qvltest::LinesWithPrefix(r, "analysis_region.histogram_bins_32.").size(), 3u);
  EXPECT_EQ(img.SelectedRectangle(), Rect(3, 3, 4, 4));
  EXPECT_EQ(img.FirstSelectedChannel(), 1);
}

// These collectors let the error out: a host fault arrives as Error and a standard one as
// std::runtime_error. Lines written before the throw stay in the builder.
TEST_F(CollectorFaults, CoreAndActiveViewPassHostErrorsOn) {
  struct Case {
    const char* fault;
    bool core;
    int keptLines;
  } cases[] = {
      {"PixInsightVersion::AsString", true, 2},
      {"View::Image", false, 0},
      {"ImageWindow::FilePath", false, 6},
  };
  for (const Case& c : cases) {
    for (bool standard : {false, true}) {
      InjectBoom(c.fault, standard);
      ContextBuilder b;
      // The call is wrapped once so both EXPECT_THROW branches run the same collector.
      auto run = [&] {
        if (c.core)
          CollectCoreMetadata(b);
        else
          CollectActiveView(b, window, window.MainView());
      };
      if (standard)
        EXPECT_THROW(run(), std::runtime_error) << c.fault;
      else
        EXPECT_THROW(run(), Error) << c.fault;
      // For example, a FilePath failure in CollectActiveView leaves the 6 lines it wrote before
      // the call.
      EXPECT_EQ(b.lines.Length(), size_t(c.keptLines)) << c.fault;
      host::ClearFaults();
    }
  }
}

} // namespace
