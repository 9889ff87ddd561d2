// Statistics collectors on a full-size 6000 x 4000 RGB frame, beside the
// naive baseline of a median by copying each channel and nth_element.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <pcl/ImageWindow.h>

#include <host/Workspace.h>

#include "BenchSizes.h"
#include "context/ContextStatisticsCollectors.h"

namespace {

using namespace pcl;

// A smoke run (BenchSizes.h) takes a frame a hundredth of the size.
const int kWidth = int(BenchSize(6000, 600));
const int kHeight = int(BenchSize(4000, 400));

// Sky background near 0.08 with triangular noise; a xorshift generator keeps
// building the frame cheap next to what is measured.
template <class Img>
ImageVariant Frame() {
  Img img(kWidth, kHeight, 3, ColorSpace::RGB);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto uniform = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return double(state >> 11) * (1.0 / 9007199254740992.0);
  };
  for (int c = 0; c < 3; ++c) {
    auto* p = img.PixelData(c);
    for (size_t i = 0; i < img.NumberOfPixels(); ++i) {
      double v = 0.08 + (uniform() + uniform() - 1) * 0.02;
      if constexpr (Img::pixel_traits::IsFloatSample)
        p[i] = typename Img::sample(v);
      else
        p[i] = typename Img::sample(v * Img::pixel_traits::MaxSampleValue);
    }
  }
  return ImageVariant(std::move(img));
}

template <class Img>
void BM_CollectImageStatistics(benchmark::State& state) {
  ImageWindow window = host::OpenImageWindow(Frame<Img>(), "Frame");
  for (auto _ : state) {
    ContextBuilder builder;
    CollectImageStatistics(builder, window.MainView());
    benchmark::DoNotOptimize(builder.lines.data());
  }
  host::CloseAllWindows();
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight * 3);
}
BENCHMARK_TEMPLATE(BM_CollectImageStatistics, UInt16Image)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_CollectImageStatistics, FImage)->Unit(benchmark::kMillisecond);

template <class Img>
void BM_GenericImageMedian(benchmark::State& state) {
  ImageVariant frame = Frame<Img>();
  Img& img = *frame.ImageAs<typename Img::pixel_traits>();
  img.SelectChannel(1);
  for (auto _ : state) benchmark::DoNotOptimize(img.Median());
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK_TEMPLATE(BM_GenericImageMedian, UInt16Image)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GenericImageMedian, FImage)->Unit(benchmark::kMillisecond);

// Baseline: one channel's median by copying it and selecting with nth_element.
void BM_BaselineCopyNthElementMedian(benchmark::State& state) {
  ImageVariant frame = Frame<FImage>();
  const FImage& img = *frame.ImageAs<FloatPixelTraits>();
  for (auto _ : state) {
    std::vector<float> copy(img.PixelData(1), img.PixelData(1) + img.NumberOfPixels());
    std::nth_element(copy.begin(), copy.begin() + copy.size() / 2, copy.end());
    benchmark::DoNotOptimize(copy[copy.size() / 2]);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_BaselineCopyNthElementMedian)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
