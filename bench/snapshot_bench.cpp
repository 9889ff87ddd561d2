// Cost of the workspace snapshot for 1, 10, 50 and 200 open images, at the
// chat window's budget of 32000 code units and without a limit (0).
//
// The images are small (16 x 12 mono, with a solved header, acquisition
// keywords and a three-step processing history), so the time goes to the
// module's own work per image rather than to pixel loops. Two families:
//   BM_WorkspaceSnapshot  the whole build: every collector, the history
//                         script, derived facts, routing and packing;
//   BM_RouteAndPack       routing and packing alone, over the raw entries
//                         of the same images collected once.
// The counter ms_per_image is the time per image; it stays flat from 1 to
// 200 images when the build grows linearly, and the BigO line of each
// family reports the fitted complexity.
#include <benchmark/benchmark.h>

#include <cmath>
#include <malloc.h>
#include <map>
#include <optional>
#include <string>

#include <host/Clock.h>
#include <host/ProcessingHistory.h>
#include <host/Workspace.h>
#include <pcl/ImageVariant.h>
#include <support/ScopedScriptModule.h>

#include "BenchSizes.h"

#include "context/ContextPacking.h"
#include "context/ContextRouting.h"
#include "context/QuorvelContext.h"

namespace {

using namespace pcl;

FITSKeywordArray Header(int index) {
  const double ra = 83.8 + 0.01 * index, dec = -5.39;
  const double s = 1.41 / 3600;
  return FITSKeywordArray{
      {"OBJECT", "'M 42'"},          {"FILTER", index % 3 == 0 ? "'Ha'" : "'OIII'"},
      {"IMAGETYP", "'Light Frame'"}, {"EXPTIME", "180."},
      {"TELESCOP", "'Esprit 100ED'"}, {"INSTRUME", "'ZWO ASI2600MM Pro'"},
      {"FOCALLEN", "550."},          {"XPIXSZ", "3.76"},
      {"CCD-TEMP", "-10.0"},         {"DATE-OBS", "'2025-01-18T20:41:12.500'"},
      {"CTYPE1", "'RA---TAN'"},      {"CTYPE2", "'DEC--TAN'"},
      {"CRPIX1", "8.5"},             {"CRPIX2", "6.5"},
      {"CRVAL1", IsoString::Format("%.6f", ra)}, {"CRVAL2", IsoString::Format("%.6f", dec)},
      {"CD1_1", IsoString::Format("%.12g", -s)}, {"CD1_2", "0.0"},
      {"CD2_1", "0.0"},              {"CD2_2", IsoString::Format("%.12g", s)},
  };
}

// Opens `count` small solved frames with a short history; the last one is active.
void OpenWorkspace(int count) {
  host::CloseAllWindows();
  for (int i = 0; i < count; ++i) {
    FImage image(16, 12);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) image(x, y, 0) = float(0.05 + 0.4 * std::exp(-((x - 8) * (x - 8) + (y - 6) * (y - 6)) / 6.0) + 0.001 * ((x * 7 + y * 13 + i) % 11));
    const IsoString id = IsoString::Format("M42_Light_%04d", i);
    ImageWindow window = host::OpenImageWindow(ImageVariant(std::move(image)), id,
                                               String("/data/M42/") + String(id) + ".fits");
    window.SetKeywords(Header(i));
    host::ViewProcessingHistory history;
    history.processing.Add({"ImageSolver", false, String(), "var P = new ImageSolver;"});
    history.processing.Add({"DynamicBackgroundExtraction", false, String(),
                            "var P = new DynamicBackgroundExtraction;\nP.tolerance = 1.0;"});
    history.processing.Add({"HistogramTransformation", false, String(), "var P = new HistogramTransformation;"});
    host::SetProcessingHistory(window.MainView(), history);
  }
}

// The host state a snapshot needs: a GUI thread, a module for the history
// script and the history switched on, as the chat window leaves it.
struct SnapshotHost {
  SnapshotHost() {
    host::MakeCurrentThreadRoot();
    module.emplace();
    QuorvelContext::SetHistorySnapshotEnabled(true);
    QuorvelContext::SetHistorySnapshotMaxItems(10);
    // Every image's 16-bit histogram (half a megabyte per channel, made by
    // the stand-in host, as the real host makes it) would otherwise come from
    // a fresh memory mapping, page faults included, until glibc happens to
    // raise its mapping threshold, which made whichever run came first look
    // ten times slower. Fixed thresholds (mapping, and trimming the heap
    // back) keep the allocator out of the figures.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
  }
  std::optional<qvltest::ScopedScriptModule> module;
};

SnapshotHost& Host() {
  static SnapshotHost host;
  return host;
}

void SetPerImage(benchmark::State& state, int images) {
  state.counters["images"] = images;
  state.counters["ms_per_image"] = benchmark::Counter(
      double(images) * 1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetComplexityN(images);
}

template <uint32 budget>
void BM_WorkspaceSnapshot(benchmark::State& state) {
  Host();
  const int images = int(state.range(0));
  OpenWorkspace(images);
  // One build before timing: the first one also first-touches the memory of
  // every view's histogram property, which a workspace pays once, not per
  // question (it made the one timed run of 200 images look non-linear).
  QuorvelContext::BuildPackedWorkspaceContext(budget, false, true, false, String());
  size_t length = 0;
  for (auto _ : state) {
    QuorvelPackedContextResult r = QuorvelContext::BuildPackedWorkspaceContext(budget, false, true, false, String());
    length = r.packedText.Length();
    benchmark::DoNotOptimize(r);
  }
  SetPerImage(state, images);
  state.counters["text_units"] = double(length);
  host::CloseAllWindows();
}

// The raw entries of `count` images, collected once per count (both budgets
// share them): the unbudgeted flat text of each image holds its collected
// lines after the snapshot-wide core lines.
const Array<WorkspaceContextImageEntry>& RawEntries(int count) {
  static std::map<int, Array<WorkspaceContextImageEntry>> cache;
  auto found = cache.find(count);
  if (found != cache.end()) return found->second;
  OpenWorkspace(count);
  Array<WorkspaceContextImageEntry> entries;
  for (const ImageWindow& window : ImageWindow::AllWindows(true)) {
    WorkspaceContextImageEntry entry;
    entry.imageId = String(window.MainView().Id());
    for (const String& line : QuorvelContext::BuildPackedFlatContext(window.MainView(), 0).rawText.Split(u'\n'))
      if (!line.StartsWith("core.")) entry.text += (entry.text.IsEmpty() ? String() : String("\n")) + line;
    entry.isActive = window == ImageWindow::ActiveWindow();
    entries.Add(entry);
  }
  host::CloseAllWindows();
  return cache.emplace(count, std::move(entries)).first->second;
}

template <uint32 budget>
void BM_RouteAndPack(benchmark::State& state) {
  Host();
  const int images = int(state.range(0));
  const Array<WorkspaceContextImageEntry>& entries = RawEntries(images);
  size_t length = 0;
  for (auto _ : state) {
    Array<PreparedImageContext> prepared;
    for (const WorkspaceContextImageEntry& entry : entries) prepared.Add(BuildPreparedImageContextFromRawEntry(entry));
    QuorvelPackedContextResult r =
        PackPreparedImages(std::move(prepared), ContextPackingMode::Workspace, budget, String(), false);
    length = r.packedText.Length();
    benchmark::DoNotOptimize(r);
  }
  SetPerImage(state, images);
  state.counters["text_units"] = double(length);
}

void Sizes(benchmark::internal::Benchmark* b) {
  ApplyBenchSizes(b, {1, 10, 50, 200}, benchmark::oN);
  b->ArgName("images");
  b->Unit(benchmark::kMillisecond);
}

// Budget 32000 (the chat window's) and 0 (no limit).
BENCHMARK_TEMPLATE(BM_WorkspaceSnapshot, 32000)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_WorkspaceSnapshot, 0)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_RouteAndPack, 32000)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_RouteAndPack, 0)->Apply(Sizes);

} // namespace

BENCHMARK_MAIN();
