// Image capture for the provider, and the GUI-thread cost of a Send in
// workspace mode.
//
// Capture: a 6000 x 4000 RGB float view with a screen transfer function,
// shown whole at 1:1, captured as the Attach View button does (render the
// viewport through the stretch, scale to the cap with the smooth filter,
// encode as JPEG, thumbnail, Base64, hash) at 1024 and 2048 px. Beside it, in
// the same run, libjpeg-turbo compresses the same scaled pixels directly
// (same quality and subsampling): the bare encode, the least any capture
// must do. The counter x_bare_encode is the capture's time over the bare
// encode's. BM_CaptureStage breaks a capture into its stages.
//
// Send: N open images (640 x 480 mono float, with a header), workspace mode
// on; the time of StartChatRequest on the GUI thread, from the prompt to the
// chat worker started: the fresh workspace snapshot with raw text, the image
// plan, the request metadata and the transcript rebuild. The worker (which
// finds no provider listening) is stopped outside the timed part. The Send
// case closes the big view so that its snapshot holds only its frames; the
// capture cases open it again (same pixels), so the cases run in any order.
// workspace_send_bench measures the Send on full-size frames.
//
// A smoke run (BenchSizes.h) uses a 600 x 400 view, 64 x 48 frames and the
// smallest size of each case.
#include <benchmark/benchmark.h>

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <host/Workspace.h>
#include <pcl/Bitmap.h>
#include <pcl/ImageWindow.h>

#include "BenchSizes.h"
#include "ChatWindowBench.h"

namespace {

using namespace pcl;

const int kWidth = int(BenchSize(6000, 600));
const int kHeight = int(BenchSize(4000, 400));

QuorvelInterface& Window() { return qvlbench::ChatWindow(); }

// The big view's pixels, made once: smooth gradients plus a little texture,
// so the JPEG has real work to do.
const ImageVariant& BigImage() {
  static ImageVariant image = [] {
    FImage img(kWidth, kHeight, 3, ColorSpace::RGB);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          img(x, y, c) = float(0.02 + 0.1 * (x + c * 500) / kWidth * (y + 300.0) / kHeight +
                               0.01 * ((x * 7 + y * 13 + c * 3) % 17) / 17.0);
    return ImageVariant(std::move(img));
  }();
  return image;
}

// The big view, open again if the Send case closed it.
const ImageWindow& BigView() {
  static ImageWindow window;
  if (window.IsNull() || window.MainView().IsNull()) {
    window = host::OpenImageWindow(BigImage(), "Big");
    window.MainView().SetScreenTransferFunctions(View::stf_list{HistogramTransformation(0.08, 0.01)});
  }
  return window;
}

const Bitmap& Rendered() {
  static Bitmap bitmap = BigView().ViewportBitmap(BigView().VisibleViewportRect());
  return bitmap;
}

Bitmap ScaledTo(const Bitmap& b, int cap) {
  double s = double(cap) / std::max(b.Width(), b.Height());
  return b.ScaledToSize(std::max(1, int(std::nearbyint(b.Width() * s))), std::max(1, int(std::nearbyint(b.Height() * s))));
}

// libjpeg-turbo alone on the pixels, as the capture's encoder configures it.
size_t BareEncode(tjhandle h, const Bitmap& b) {
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompress2(h, b.ScanLine(0), b.Width(), 0, b.Height(), TJPF_RGB, &jpeg, &size, TJSAMP_420,
                  Bitmap::DefaultJPEGQuality, 0) != 0)
    std::abort();
  tjFree(jpeg);
  return size;
}

double SecondsOf(const std::function<void()>& f, int runs) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void BM_BareEncode(benchmark::State& state) {
  Bitmap scaled = ScaledTo(Rendered(), int(state.range(0)));
  tjhandle h = tjInitCompress();
  for (auto _ : state) benchmark::DoNotOptimize(BareEncode(h, scaled));
  tjDestroy(h);
  state.SetLabel(std::to_string(scaled.Width()) + "x" + std::to_string(scaled.Height()));
}
BENCHMARK(BM_BareEncode)->Apply([](benchmark::internal::Benchmark* b) { ApplyBenchSizes(b, {320, 1024, 2048}); })
    ->Unit(benchmark::kMillisecond);

void BM_CaptureView(benchmark::State& state) {
  QuorvelInterface& w = Window();
  BigView();
  const uint32 cap = uint32(state.range(0));
  Bitmap scaled = ScaledTo(Rendered(), int(cap));
  tjhandle h = tjInitCompress();
  const double bare = SecondsOf([&] { BareEncode(h, scaled); }, 5);
  tjDestroy(h);
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    VisualAttachment a;
    String error;
    if (!w.CaptureImageAttachment("Big", cap, a, error)) state.SkipWithError(error.ToStdString().c_str());
    benchmark::DoNotOptimize(a.contentHash);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["bare_encode_ms"] = bare * 1000;
  state.counters["x_bare_encode"] = total / double(state.iterations()) / bare;
}
BENCHMARK(BM_CaptureView)->Apply([](benchmark::internal::Benchmark* b) { ApplyBenchSizes(b, {1024, 2048}); })
    ->Unit(benchmark::kMillisecond);

// Stages of one capture at 1024 px: 0 render the viewport through the
// stretch, 1 scale to 1024, 2 encode the scaled image in memory, 3 the
// thumbnail (scale to 320 and encode), 4 everything after rendering
// (EncodeImageForAttachment: scale, encode, thumbnail, Base64, hash).
void BM_CaptureStage(benchmark::State& state) {
  QuorvelInterface& w = Window();
  const Bitmap& rendered = Rendered();
  Bitmap scaled = ScaledTo(rendered, 1024);
  const char* names[] = {"render", "scale", "encode", "thumbnail", "encode_for_attachment"};
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: benchmark::DoNotOptimize(BigView().ViewportBitmap(BigView().VisibleViewportRect()).Width()); break;
      case 1: benchmark::DoNotOptimize(ScaledTo(rendered, 1024).Width()); break;
      case 2: benchmark::DoNotOptimize(scaled.EncodeJPEG().size()); break;
      case 3: benchmark::DoNotOptimize(ScaledTo(scaled, 320).EncodeJPEG().size()); break;
      default: {
        VisualAttachment a;
        String error;
        w.EncodeImageForAttachment(rendered, 1024, a, error);
        benchmark::DoNotOptimize(a.contentHash);
      }
    }
  }
  state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_CaptureStage)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Opens `count` frames as the only windows (the big view is closed).
std::vector<ImageWindow> OpenFrames(int count) {
  host::CloseAllWindows();
  const int width = int(BenchSize(640, 64)), height = int(BenchSize(480, 48));
  std::vector<ImageWindow> windows;
  for (int i = 0; i < count; ++i) {
    FImage image(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) image(x, y, 0) = float(0.05 + 0.001 * ((x * 7 + y * 13 + i) % 97));
    ImageWindow w = host::OpenImageWindow(ImageVariant(std::move(image)), IsoString::Format("Light_%03d", i));
    w.SetKeywords(FITSKeywordArray{{"OBJECT", "'M 42'"}, {"IMAGETYP", "'Light Frame'"}, {"EXPTIME", "180."},
                                   {"FILTER", "'Ha'"}, {"DATE-OBS", "'2025-01-18T20:41:12.500'"}});
    windows.push_back(w);
  }
  return windows;
}

void BM_WorkspaceSend(benchmark::State& state) {
  std::vector<ImageWindow> frames = OpenFrames(int(state.range(0)));
  qvlbench::TimeWorkspaceSends(state);
  state.counters["images"] = double(state.range(0));
  for (const ImageWindow& frame : frames) host::CloseWindow(frame);
}
BENCHMARK(BM_WorkspaceSend)->Apply([](benchmark::internal::Benchmark* b) { ApplyBenchSizes(b, {10, 50}); })
    ->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
