// The GUI-thread cost of a Send in workspace mode on realistic frames, and of
// one large image's flat snapshot (what the single-image poll rebuilds after
// the image changed).
//
//   BM_WorkspaceSend/float   10 mono 32-bit float frames of 4096 x 4096
//   BM_WorkspaceSend/rgb16   10 RGB 16-bit frames of 6000 x 4000
//   BM_FlatSnapshot          one 4096 x 4096 float frame, flat snapshot
//
// The frames hold a sky level, noise and a few thousand stars, so the
// median's refinement has real work. Every figure is also given as a ratio,
// x_read, to one single-threaded read of the same pixels measured in the same
// run (best of three reads of every frame's samples), so figures taken on a
// loaded machine stay comparable. A smoke run (BenchSizes.h) uses frames of a
// hundredth of the size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <host/Workspace.h>
#include <pcl/ImageVariant.h>
#include <pcl/ImageWindow.h>

#include "BenchSizes.h"
#include "ChatWindowBench.h"

namespace {

using namespace pcl;

constexpr int kFrames = 10;

class Random {
public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  double Uniform() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return double(state_ >> 11) * (1.0 / 9007199254740992.0);
  }
  // Roughly normal (sum of four uniforms), unit deviation.
  double Noise() { return (Uniform() + Uniform() + Uniform() + Uniform() - 2) * 1.7320508; }

private:
  uint64_t state_;
};

// One channel on the 0..1 scale: sky level with noise, then stars (Gaussian
// profiles, some saturated). Written through `put(index, value)`.
template <class Put>
void PaintChannel(int width, int height, double sky, double sigma, uint64_t seed, Put put) {
  Random random(seed);
  std::vector<float> plane(size_t(width) * size_t(height));
  for (float& v : plane) v = float(sky + sigma * random.Noise());
  const int stars = std::max(20, int(int64_t(width) * height / 6000));
  for (int s = 0; s < stars; ++s) {
    const double cx = random.Uniform() * width, cy = random.Uniform() * height;
    const double peak = 0.02 + 1.2 * std::pow(random.Uniform(), 4), r = 1.2 + 1.5 * random.Uniform();
    const int box = int(4 * r) + 1;
    for (int y = std::max(0, int(cy) - box); y < std::min(height, int(cy) + box + 1); ++y)
      for (int x = std::max(0, int(cx) - box); x < std::min(width, int(cx) + box + 1); ++x) {
        const double d2 = (x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy);
        plane[size_t(y) * width + x] += float(peak * std::exp(-d2 / (2 * r * r)));
      }
  }
  for (size_t i = 0; i < plane.size(); ++i) put(i, std::min(1.0f, plane[i]));
}

ImageVariant FloatFrame(int index) {
  const int side = int(BenchSize(4096, 410));
  FImage image(side, side);
  float* p = image.PixelData(0);
  PaintChannel(side, side, 0.1, 0.004, uint64_t(index) + 1, [p](size_t i, float v) { p[i] = v; });
  return ImageVariant(std::move(image));
}

ImageVariant RGB16Frame(int index) {
  const int width = int(BenchSize(6000, 600)), height = int(BenchSize(4000, 400));
  UInt16Image image(width, height, 3, ColorSpace::RGB);
  const double sky[3] = {0.08, 0.1, 0.12};
  for (int c = 0; c < 3; ++c) {
    uint16* p = image.PixelData(c);
    PaintChannel(width, height, sky[c], 0.003, uint64_t(index) * 3 + uint64_t(c) + 101,
                 [p](size_t i, float v) { p[i] = uint16(std::lround(std::max(0.0f, v) * 65535)); });
  }
  return ImageVariant(std::move(image));
}

// Seconds for one single-threaded read of every sample of the images (best
// of three): the bytes summed as 64-bit words, which the compiler vectorises.
double ReadSeconds(const std::vector<ImageVariant>& images) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    uint64_t sum = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (const ImageVariant& image : images)
      image.Dispatch([&sum](const auto& img) {
        const size_t bytes = img.NumberOfPixels() * size_t(img.NumberOfChannels()) * sizeof(*img.PixelData(0));
        const auto* words = reinterpret_cast<const uint64_t*>(img.PixelData(0));
        for (size_t i = 0; i < bytes / 8; ++i) sum += words[i];
      });
    benchmark::DoNotOptimize(sum);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

std::vector<ImageWindow> OpenFrames(ImageVariant (*make)(int), int count, std::vector<ImageVariant>& images) {
  std::vector<ImageWindow> windows;
  for (int i = 0; i < count; ++i) {
    images.push_back(make(i));
    ImageWindow w = host::OpenImageWindow(images.back(), IsoString::Format("Light_%03d", i));
    w.SetKeywords(FITSKeywordArray{{"OBJECT", "'M 42'"}, {"IMAGETYP", "'Light Frame'"}, {"EXPTIME", "180."},
                                   {"FILTER", "'Ha'"}, {"DATE-OBS", "'2025-01-18T20:41:12.500'"}});
    windows.push_back(w);
  }
  return windows;
}

void CloseFrames(const std::vector<ImageWindow>& windows) {
  for (const ImageWindow& w : windows) host::CloseWindow(w);
}

void SetRatio(benchmark::State& state, double seconds, double read) {
  state.counters["read_ms"] = read * 1000;
  state.counters["x_read"] = read > 0 ? seconds / read : 0;
}

void BM_WorkspaceSend(benchmark::State& state, ImageVariant (*make)(int)) {
  qvlbench::LaunchedChatWindow();
  std::vector<ImageVariant> images;
  std::vector<ImageWindow> windows = OpenFrames(make, kFrames, images);
  const double read = ReadSeconds(images);
  const double send = qvlbench::TimeWorkspaceSends(state);
  SetRatio(state, send, read);
  state.counters["images"] = kFrames;
  CloseFrames(windows);
}
BENCHMARK_CAPTURE(BM_WorkspaceSend, float, FloatFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WorkspaceSend, rgb16, RGB16Frame)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FlatSnapshot(benchmark::State& state) {
  QuorvelInterface& w = qvlbench::LaunchedChatWindow();
  w.SetWorkspaceModeEnabled(false, false);
  std::vector<ImageVariant> images;
  std::vector<ImageWindow> windows = OpenFrames(FloatFrame, 1, images);
  const double read = ReadSeconds(images);
  const String id(windows.front().MainView().Id());
  double total = 0;
  size_t length = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    QuorvelPreparedContextBlock block = w.BuildPreparedFlatContext(id);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    total += seconds;
    length = block.preparedText.Length();
  }
  SetRatio(state, state.iterations() ? total / double(state.iterations()) : 0, read);
  state.counters["context_chars"] = double(length);
  CloseFrames(windows);
}
BENCHMARK(BM_FlatSnapshot)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
