/*
 * Tests the statistics collectors, which write key: value lines into a ContextBuilder.
 * EmitStatisticsFromImage gives per-image figures and EmitHistogramSummary a 32-bin histogram
 * summary, while CollectImageStatistics and CollectAnalysisRegion run on an open view. Small
 * images of known samples pin the exact numbers. The window tests also check that a selection set
 * on the shared image survives a collection. FITS fixtures and an injected fault cover non-finite
 * samples and a histogram that cannot be computed.
 */
#include "context/ContextStatisticsCollectors.h"

#include <gtest/gtest.h>

#include <complex>
#include <limits>

#include "CollectorTestSupport.h"
#include "support/WorkspaceFixtures.h"

namespace {

using namespace pcl;
using qvltest::Lines;
using qvltest::LinesWithPrefix;
using qvltest::OpenWindow;
using Strings = std::vector<std::string>;

using StatisticsCollectors = qvltest::WorkspaceTest;

// Fills a 2x2 image row by row, so the values land at (0,0), (1,0), (0,1) and (1,1). The list must
// hold at least four values, since the iterator is not checked.
template <class Img>
ImageVariant Gray2x2(std::initializer_list<typename Img::sample> v) {
  Img img(2, 2);
  auto it = v.begin();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) img(x, y) = *it++;
  return ImageVariant(std::move(img));
}

// Sum of the counts of one histogram_bins_32 line.
unsigned long long BinSum(const std::string& line) {
  unsigned long long sum = 0;
  // The counts start after the first ": ", which separates the key from the comma-separated
  // values.
  std::string values = line.substr(line.find(": ") + 2);
  size_t start = 0;
  int count = 0;
  // Each pass parses one count. The last count has no comma after it, so find gives npos, substr
  // takes the rest and the loop breaks. An empty piece, such as one left by a trailing comma,
  // makes stoull throw.
  while (start <= values.size()) {
    size_t comma = values.find(',', start);
    sum += std::stoull(values.substr(start, comma - start));
    ++count;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  EXPECT_EQ(count, 32) << line;
  return sum;
}

// Integer samples are scaled to [0,1] by the type's maximum, and complex samples by magnitude.
// avg_dev is the mean absolute deviation from the median, and snr is median over avg_dev, or 0
// when avg_dev is 0. For uint8 {0,128,255,128} the median is 128/255 = 0.5020, the deviations
// 0.502 and 0.498 sum to 1.0 over 4 samples = 0.25, and snr is 0.502/0.25 = 2.01. For complex,
// magnitudes {5,0,1,2} give median 1.5 and max 5.
TEST(StatisticsFromImage, KnownDataOfEverySampleType) {
  using C = std::complex<float>;
  struct Case {
    const char* name;
    ImageVariant image;
    Strings lines;
  } cases[] = {
      {"uint8", Gray2x2<UInt8Image>({0, 128, 255, 128}),
       {"s.median: 0.5020", "s.avg_dev: 0.2500", "s.snr: 2.01", "s.min_sample: 0.0000", "s.max_sample: 1.0000"}},
      {"uint16", Gray2x2<UInt16Image>({65535, 0, 0, 0}),
       {"s.median: 0.0000", "s.avg_dev: 0.2500", "s.snr: 0.00", "s.min_sample: 0.0000", "s.max_sample: 1.0000"}},
      {"uint32", Gray2x2<UInt32Image>({4294967295u, 4294967295u, 0, 2147483648u}),
       {"s.median: 0.7500", "s.avg_dev: 0.3750", "s.snr: 2.00", "s.min_sample: 0.0000", "s.max_sample: 1.0000"}},
      {"float", Gray2x2<FImage>({0.1f, 0.2f, 0.3f, 0.4f}),
       {"s.median: 0.2500", "s.avg_dev: 0.1000", "s.snr: 2.50", "s.min_sample: 0.1000", "s.max_sample: 0.4000"}},
      {"double", Gray2x2<DImage>({-0.5, 2.0, 0.5, 0.5}),
       {"s.median: 0.5000", "s.avg_dev: 0.6250", "s.snr: 0.80", "s.min_sample: -0.5000", "s.max_sample: 2.0000"}},
      {"complex", Gray2x2<ComplexImage>({C(3, 4), C(0, 0), C(1, 0), C(0, 2)}),
       {"s.median: 1.5000", "s.avg_dev: 1.5000", "s.snr: 1.00", "s.min_sample: 0.0000", "s.max_sample: 5.0000"}},
      {"constant", qvltest::ConstantImage(3, 3, 0.25f),
       {"s.median: 0.2500", "s.avg_dev: 0.0000", "s.snr: 0.00", "s.min_sample: 0.2500", "s.max_sample: 0.2500"}},
  };
  for (const Case& c : cases) {
    ContextBuilder b;
    EmitStatisticsFromImage(b, c.image, "s.");
    EXPECT_EQ(Lines(b), c.lines) << c.name;
  }
  // An empty ImageVariant emits no lines at all.
  ContextBuilder none;
  EmitStatisticsFromImage(none, ImageVariant(), "s.");
  EXPECT_TRUE(none.lines.IsEmpty());
}

TEST(StatisticsFromImage, ColourSnrIsARatioOfMeansAndExtremesIncludeAlpha) {
  // R {0.1, 0.3}, G {0.2, 0.2}, B {0.5, 0.9}, alpha {1, 1}.
  const float values[4][2] = {{0.1f, 0.3f}, {0.2f, 0.2f}, {0.5f, 0.9f}, {1.0f, 1.0f}};
  ImageVariant img = qvltest::MakeImage<FImage>(2, 1, 4, ColorSpace::RGB,
                                               [&](int x, int, int c) { return values[c][x]; });
  // Each channel gets its own median and deviation lines. snr is the mean of the medians over the
  // mean of the deviations: (0.2+0.2+0.7)/3 = 0.3667 over (0.1+0+0.2)/3 = 0.1 gives 3.67.
  // max_sample 1.0 comes from the alpha channel.
  ContextBuilder b;
  EmitStatisticsFromImage(b, img, "statistics.");
  EXPECT_EQ(Lines(b), (Strings{"statistics.median_r: 0.2000", "statistics.median_g: 0.2000",
                               "statistics.median_b: 0.7000", "statistics.avg_dev_r: 0.1000",
                               "statistics.avg_dev_g: 0.0000", "statistics.avg_dev_b: 0.2000", "statistics.snr: 3.67",
                               "statistics.min_sample: 0.1000", "statistics.max_sample: 1.0000"}));
}

// Each channel's 65536 bins fold into 32 bins of 2048. Channel 0 gets 10+1+2+3 = 16 in the first,
// 4 in the second and 6+5+7 = 18 in the last. The fractions use all channels, 58 samples in total.
// Bins up to 654 count as near zero (10+1+20, so 31/58 = 0.534483), and bins from 64881 count as
// near one (5+7, so 12/58 = 0.206897).
TEST(HistogramSummary, BinsFractionsAndCounters) {
  UI64Matrix h(2, 65536);
  h(0, 0) = 10;
  h(0, 654) = 1;
  h(0, 655) = 2;
  h(0, 2047) = 3;
  h(0, 2048) = 4;
  h(0, 64880) = 6;
  h(0, 64881) = 5;
  h(0, 65535) = 7;
  h(1, 100) = 20;
  ContextBuilder b;
  EmitHistogramSummary(b, "x.", h);
  std::string zeros30;
  for (int i = 0; i < 30; ++i) zeros30 += ",0";
  EXPECT_EQ(Lines(b), (Strings{"x.histogram_channel_count: 2",
                               "x.histogram_bins_32.0: 16,4" + zeros30.substr(0, 29 * 2) + ",18",
                               "x.histogram_bins_32.1: 20" + zeros30 + ",0",
                               "x.near_zero_fraction: 0.534483", "x.near_one_fraction: 0.206897"}));
  // A 0x0 matrix and a matrix with no columns both emit nothing.
  ContextBuilder empty;
  EmitHistogramSummary(empty, "x.", UI64Matrix());
  EmitHistogramSummary(empty, "x.", UI64Matrix(1, 0));
  EXPECT_TRUE(empty.lines.IsEmpty());
  ContextBuilder zero;
  EmitHistogramSummary(zero, "x.", UI64Matrix(1, 65536));
  EXPECT_EQ(zero.lines.Length(), 2u);  // count and bins, no fractions of a zero total
}

TEST_F(StatisticsCollectors, WholeImageFiguresIgnoreAndKeepALeftoverSelection) {
  ImageVariant img = qvltest::MakeImage<UInt16Image>(
      64, 48, 3, ColorSpace::RGB, [](int x, int y, int c) { return uint16((x * 1000 + y * 37 + c * 5000) % 65536); });
  ImageWindow w = OpenWindow(img, "Stats");
  ContextBuilder reference;
  CollectImageStatistics(reference, w.MainView());

  // The rectangle and the single channel selected here must neither change the figures nor be
  // lost. The lines match the reference run, and the selection is the same afterwards.
  img.SelectRectangle(Rect(2, 2, 5, 5));
  img.SelectChannel(2);
  ContextBuilder b;
  CollectImageStatistics(b, w.MainView());
  EXPECT_EQ(Lines(b), Lines(reference));
  EXPECT_EQ(img.SelectedRectangle(), Rect(2, 2, 5, 5));
  EXPECT_EQ(img.FirstSelectedChannel(), 2);
  EXPECT_EQ(img.LastSelectedChannel(), 2);

  Strings bins = LinesWithPrefix(b, "statistics.histogram_bins_32.");
  ASSERT_EQ(bins.size(), 3u);
  // Each channel has 64x48 samples, so each bin line sums to 3072.
  for (const std::string& line : bins) EXPECT_EQ(BinSum(line), 64u * 48u) << line;
  EXPECT_EQ(LinesWithPrefix(b, "statistics.histogram_channel_count"), Strings{"statistics.histogram_channel_count: 3"});
  EXPECT_EQ(LinesWithPrefix(b, "statistics.near_").size(), 2u);
  // Nine statistics lines (three medians, three deviations, snr, min, max), one channel count,
  // three bin lines and two fractions.
  EXPECT_EQ(b.lines.Length(), 9u + 1 + 3 + 2);
}

// PCL rectangles are given by their corners, so Rect(0,0,20,10) covers the whole image and
// Rect(5,0,5,10) has zero width. Neither of these, nor a preview covering everything, counts as a
// region.
TEST_F(StatisticsCollectors, NoRegionWhenNothingOrEverythingIsSelected) {
  ImageWindow w = OpenWindow(qvltest::ConstantImage(20, 10, 0.5f), "R");
  auto region = [&] {
    ContextBuilder b;
    CollectAnalysisRegion(b, w, w.MainView());
    return Lines(b);
  };
  EXPECT_TRUE(region().empty());
  host::SetSelection(w, Rect(0, 0, 20, 10));
  EXPECT_TRUE(region().empty());
  host::SetSelection(w, Rect(5, 0, 5, 10));
  EXPECT_TRUE(region().empty());
  host::ClearSelection(w);
  w.SelectView(w.CreatePreview(Rect(0, 0, 20, 10), "All"));
  EXPECT_TRUE(region().empty());
}

TEST_F(StatisticsCollectors, SelectionRegionDescribesOnlyTheSelectedSamples) {
  // Left half 0.2, right half 0.8: the selection covers 3 columns of the right half.
  ImageVariant img = qvltest::MakeImage<FImage>(10, 4, 1, ColorSpace::Gray,
                                               [](int x, int, int) { return x < 5 ? 0.2f : 0.8f; });
  ImageWindow w = OpenWindow(img, "Sel");
  // A selection is put on the shared image first, so the test can check that the region run leaves
  // it in place.
  img.SelectChannel(0);
  img.SelectRectangle(Rect(0, 0, 1, 1));
  host::SetSelection(w, Rect(9, 4, 6, 0));  // drawn from bottom-right to top-left
  ContextBuilder b;
  CollectAnalysisRegion(b, w, w.MainView());
  Strings lines = Lines(b);
  ASSERT_GE(lines.size(), 7u);
  // The rect line keeps the corners as drawn. The figures cover columns 6 to 8 of rows 0 to 3,
  // which is 12 samples all at 0.8, so the left half never enters.
  EXPECT_EQ(Strings(lines.begin(), lines.begin() + 7),
            (Strings{"analysis_region.kind: selection", "analysis_region.rect: 9,4,6,0",
                     "analysis_region.statistics.median: 0.8000", "analysis_region.statistics.avg_dev: 0.0000",
                     "analysis_region.statistics.snr: 0.00", "analysis_region.statistics.min_sample: 0.8000",
                     "analysis_region.statistics.max_sample: 0.8000"}));
  // The histogram is the selection's own: 12 samples, all near 0.8.
  Strings bins = LinesWithPrefix(b, "analysis_region.histogram_bins_32.");
  ASSERT_EQ(bins.size(), 1u);
  EXPECT_EQ(BinSum(bins[0]), 12u);
  EXPECT_EQ(LinesWithPrefix(b, "analysis_region.near_zero_fraction"),
            Strings{"analysis_region.near_zero_fraction: 0.000000"});
  // The shared image keeps the selection it had.
  EXPECT_EQ(img.SelectedRectangle(), Rect(0, 0, 1, 1));
}

TEST_F(StatisticsCollectors, ActivePreviewWinsOverASelection) {
  ImageVariant img = qvltest::MakeImage<UInt8Image>(8, 8, 1, ColorSpace::Gray,
                                                   [](int x, int y, int) { return uint8(x < 4 ? 0 : 255); });
  ImageWindow w = OpenWindow(img, "Pw");
  host::SetSelection(w, Rect(0, 0, 4, 4));
  // The preview covers columns 4 to 7 of rows 0 and 1, eight samples of 255, while the selection
  // holds only dark samples. Bright figures therefore show that the preview was used.
  w.SelectView(w.CreatePreview(Rect(4, 0, 8, 2), "Bright"));
  ContextBuilder b;
  CollectAnalysisRegion(b, w, w.MainView());
  Strings lines = Lines(b);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(Strings(lines.begin(), lines.begin() + 8),
            (Strings{"analysis_region.kind: preview", "analysis_region.id: Bright", "analysis_region.rect: 4,0,8,2",
                     "analysis_region.statistics.median: 1.0000", "analysis_region.statistics.avg_dev: 0.0000",
                     "analysis_region.statistics.snr: 0.00", "analysis_region.statistics.min_sample: 1.0000",
                     "analysis_region.statistics.max_sample: 1.0000"}));
  Strings bins = LinesWithPrefix(b, "analysis_region.histogram_bins_32.");
  ASSERT_EQ(bins.size(), 1u);
  EXPECT_EQ(BinSum(bins[0]), 8u);
  EXPECT_EQ(LinesWithPrefix(b, "analysis_region.near_one_fraction"),
            Strings{"analysis_region.near_one_fraction: 1.000000"});
}

TEST_F(StatisticsCollectors, NonFiniteSamplesOfFitsFilesAreLeftOut) {
  // float_inf.fits: (x + 4 (r - 1)) / 16 with +Inf, -Inf and NaN in place of 0, 1 and 2.
  ImageWindow inf = host::OpenFITSWindow(qvltest::FitsFixture("float_inf.fits"));
  ContextBuilder b;
  CollectImageStatistics(b, inf.MainView());
  Strings lines = Lines(b);
  // Of the fixture's 12 samples, the nine finite ones are 3/16 to 11/16. That gives median 7/16 =
  // 0.4375, deviations summing to 20/16 over 9 samples = 0.1389, and snr 3.15.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(Strings(lines.begin(), lines.begin() + 5),
            (Strings{"statistics.median: 0.4375", "statistics.avg_dev: 0.1389", "statistics.snr: 3.15",
                     "statistics.min_sample: 0.1875", "statistics.max_sample: 0.6875"}));
  Strings bins = LinesWithPrefix(b, "statistics.histogram_bins_32.");
  ASSERT_EQ(bins.size(), 1u);
  EXPECT_EQ(BinSum(bins[0]), 9u);

  // double_huge.fits: the same values with +1e308 and -1e308 at 0 and 1. The
  // host maps real data from its extremes at load: those two become 0 and 1
  // (no overflow on the way), the other ten about 0.5.
  ImageWindow huge = host::OpenFITSWindow(qvltest::FitsFixture("double_huge.fits"));
  ContextBuilder h;
  CollectImageStatistics(h, huge.MainView());
  EXPECT_EQ(LinesWithPrefix(h, "statistics.median"), Strings{"statistics.median: 0.5000"});
  // Ten samples near 0.5 plus two at 0 and 1 give a mean deviation of 1/12, so snr is 0.5 × 12 =
  // 6.
  EXPECT_EQ(LinesWithPrefix(h, "statistics.snr"), Strings{"statistics.snr: 6.00"});
  EXPECT_EQ(LinesWithPrefix(h, "statistics.min_sample"), Strings{"statistics.min_sample: 0.0000"});
  EXPECT_EQ(LinesWithPrefix(h, "statistics.max_sample"), Strings{"statistics.max_sample: 1.0000"});
  // No line may carry a non-finite value printed as text.
  for (const std::string& line : Lines(h)) {
    EXPECT_EQ(line.find("inf"), std::string::npos) << line;
    EXPECT_EQ(line.find("nan"), std::string::npos) << line;
  }
}

TEST_F(StatisticsCollectors, SamplesThatAreAllNaNOrInfiniteHaveNoStatistics) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  qvltest::TempFolder temp;
  // Column 0 is +Inf, the rest of row 0 is -Inf and every other sample is NaN, so the file holds
  // no finite value.
  host::WriteFITSFile(temp.File("blank.fits"),
                      qvltest::MakeImage<FImage>(4, 3, 1, ColorSpace::Gray,
                                                 [&](int x, int y, int) { return x == 0 ? inf : y == 0 ? -inf : nan; }),
                      FITSKeywordArray());
  ImageWindow blank = host::OpenFITSWindow(temp.File("blank.fits"));
  ContextBuilder b;
  CollectImageStatistics(b, blank.MainView());
  // Was median, avg_dev, snr, min_sample and max_sample, all 0.
  EXPECT_EQ(LinesWithPrefix(b, "statistics."),
            (Strings{"statistics.finite_samples: none", "statistics.histogram_channel_count: 1",
                     "statistics.histogram_bins_32.0: 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
                     "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"}));

  // A colour image with no finite colour sample, and a region of NaN in an
  // image that has finite samples elsewhere.
  ContextBuilder colour;
  EmitStatisticsFromImage(colour,
                          qvltest::MakeImage<DImage>(2, 2, 3, ColorSpace::RGB, [](int, int, int) {
                            return std::numeric_limits<double>::quiet_NaN();
                          }),
                          "s.");
  // With no finite sample in any colour channel, the whole output is the one finite_samples line.
  EXPECT_EQ(Lines(colour), Strings{"s.finite_samples: none"});
  ImageWindow half = OpenWindow(qvltest::MakeImage<FImage>(4, 4, 1, ColorSpace::Gray,
                                                           [&](int x, int, int) { return x < 2 ? nan : 0.25f; }),
                                "Half");
  // The selection covers exactly the NaN columns, so the whole image still has a median of 0.25
  // while the region has no finite sample.
  host::SetSelection(half, Rect(0, 0, 2, 4));
  ContextBuilder region;
  CollectImageStatistics(region, half.MainView());
  CollectAnalysisRegion(region, half, half.MainView());
  EXPECT_EQ(LinesWithPrefix(region, "statistics.median"), Strings{"statistics.median: 0.2500"});
  EXPECT_EQ(LinesWithPrefix(region, "analysis_region.statistics."),
            Strings{"analysis_region.statistics.finite_samples: none"});
}

TEST_F(StatisticsCollectors, HistogramThatCannotBeObtainedLeavesTheStatistics) {
  ImageWindow w = OpenWindow(qvltest::ConstantImage(4, 4, 0.5f), "NoHist");
  // The fault targets View::ComputeProperty so the histogram cannot be obtained. The five
  // statistics lines must still appear, with no histogram line after them.
  host::InjectFault("View::ComputeProperty", "no histogram", 0, -1);
  ContextBuilder b;
  CollectImageStatistics(b, w.MainView());
  EXPECT_EQ(Lines(b), (Strings{"statistics.median: 0.5000", "statistics.avg_dev: 0.0000", "statistics.snr: 0.00",
                               "statistics.min_sample: 0.5000", "statistics.max_sample: 0.5000"}));
  // ComputeHistogram16Matrix gives an empty matrix both for the faulted view and for a default
  // View.
  EXPECT_TRUE(ComputeHistogram16Matrix(w.MainView()).IsEmpty());
  EXPECT_TRUE(ComputeHistogram16Matrix(View()).IsEmpty());
}

} // namespace
