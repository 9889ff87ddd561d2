// The stand-in's statistics against a brute-force reference (sort the
// selected normalised samples) for every sample type, selections included.
#include <gtest/gtest.h>

#include <pcl/ImageVariant.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace pcl;

// Complex parts lie in [-1, 1) and real samples in [-0.5, 1.5), so some fall outside [0, 1];
// integer samples keep the low bits of a 64-bit draw, which spreads them over the whole unsigned
// range.
template <class P>
typename P::sample RandomSample(std::mt19937_64& rng) {
  using S = typename P::sample;
  if constexpr (P::IsComplexSample) {
    std::uniform_real_distribution<double> d(-1, 1);
    return S(typename S::value_type(d(rng)), typename S::value_type(d(rng)));
  } else if constexpr (P::IsFloatSample) {
    std::uniform_real_distribution<double> d(-0.5, 1.5);
    return S(d(rng));
  } else {
    return S(rng());
  }
}

struct Reference {
  double median = 0, avgDev = 0, minMagnitude = 0, maxMagnitude = 0;
};

// Non-finite normalised samples are left out of every statistic. The mean deviation is taken
// around the sorted median, and an empty selection gives all zeros.
template <class P>
Reference BruteForce(const GenericImage<P>& img) {
  std::vector<double> v;
  Rect r = img.SelectedRectangle();
  double lo = INFINITY, hi = -INFINITY;
  for (int c = img.FirstSelectedChannel(); c <= img.LastSelectedChannel(); ++c)
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x) {
        double n = P::ToNormalized(img(x, y, c));
        if (!std::isfinite(n)) continue;
        v.push_back(n);
        lo = std::min(lo, P::Magnitude(img(x, y, c)));
        hi = std::max(hi, P::Magnitude(img(x, y, c)));
      }
  Reference ref;
  if (v.empty()) return ref;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  ref.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  for (double x : v) ref.avgDev += std::abs(x - ref.median);
  ref.avgDev /= double(n);
  ref.minMagnitude = lo;
  ref.maxMagnitude = hi;
  return ref;
}

template <class P>
class ImageStatistics : public ::testing::Test {};

using SampleTypes = ::testing::Types<UInt8PixelTraits, UInt16PixelTraits, UInt32PixelTraits, FloatPixelTraits,
                                     DoublePixelTraits, ComplexPixelTraits, DComplexPixelTraits>;
TYPED_TEST_SUITE(ImageStatistics, SampleTypes);

TYPED_TEST(ImageStatistics, AgreeWithASortedReferenceOverSelections) {
  using P = TypeParam;
  std::mt19937_64 rng(42);
  // 37 x 23 x 3 = 2553 samples, an odd count, with no zero samples left.
  GenericImage<P> img(37, 23, 3, ColorSpace::RGB);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) img(x, y, c) = RandomSample<P>(rng);

  struct Selection {
    Rect rect;
    int c0, c1;
  } selections[] = {
      {Rect(37, 23), 0, 2},        // whole image, odd count
      {Rect(37, 23), 1, 1},        // one channel
      {Rect(3, 4, 13, 9), 0, 1},   // even count
      {Rect(36, 22, 37, 23), 2, 2} // one sample
  };
  for (const Selection& s : selections) {
    img.SelectRectangle(s.rect);
    img.SelectChannelRange(s.c0, s.c1);
    Reference ref = BruteForce(img);
    // Relative tolerance for medians away from 0, and at least 1e-9 absolute.
    double tolerance = 1e-9 * std::max(1.0, std::abs(ref.median));
    EXPECT_NEAR(img.Median(), ref.median, tolerance) << s.rect.x0 << "," << s.c0;
    // AvgDev is given the reference median, so only the deviation pass is under test.
    EXPECT_NEAR(img.AvgDev(ref.median), ref.avgDev, 1e-9) << s.rect.x0 << "," << s.c0;
    EXPECT_DOUBLE_EQ(P::Magnitude(img.MinimumSampleValue()), ref.minMagnitude);
    EXPECT_DOUBLE_EQ(P::Magnitude(img.MaximumSampleValue()), ref.maxMagnitude);
  }
}

TEST(ImageStatisticsLarge, ParallelPassesAgreeWithTheReferenceOnTiesAndNaN) {
  // Over a million samples: the passes run on worker threads, and more
  // candidates than the selection step collects at once, so the histogram
  // refinement runs too; ties and NaN must not disturb either.
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(0.1, 0.02);
  DImage img(1200, 900, 2);
  for (int c = 0; c < 2; ++c)
    for (int y = 0; y < 900; ++y)
      for (int x = 0; x < 1200; ++x) img(x, y, c) = (x % 5 == 0) ? 0.1 : noise(rng);
  img(3, 3) = NAN;
  img(4, 4, 1) = NAN;
  // The one sample far above the rest must come out as the maximum.
  img(1100, 800, 1) = 7.5;
  Reference ref = BruteForce(img);
  EXPECT_DOUBLE_EQ(img.Median(), ref.median);
  EXPECT_NEAR(img.AvgDev(ref.median), ref.avgDev, 1e-12);
  EXPECT_EQ(img.MaximumSampleValue(), 7.5);
  EXPECT_DOUBLE_EQ(img.MinimumSampleValue(), ref.minMagnitude);
  // The rectangle reaches past the 900 rows; selection clamps it, as the ImageSelection test
  // shows.
  img.SelectRectangle(Rect(100, 100, 1150, 1100));
  img.SelectChannel(1);
  ref = BruteForce(img);
  EXPECT_DOUBLE_EQ(img.Median(), ref.median);

  // 1500 x 700 = 1050000 samples, half 0.25 and half 0.75, so the median is (0.25 + 0.75) / 2 =
  // 0.5. With 751 columns selected, 750 columns hold 0.25, so the median is 0.25.
  FImage halves(1500, 700);
  for (int y = 0; y < 700; ++y)
    for (int x = 0; x < 1500; ++x) halves(x, y) = x < 750 ? 0.25f : 0.75f;
  EXPECT_DOUBLE_EQ(halves.Median(), 0.5);
  halves.SelectRectangle(Rect(0, 0, 751, 700));
  EXPECT_DOUBLE_EQ(halves.Median(), 0.25);

  // 1100000 integer samples spread over many 16-bit levels.
  UInt16Image counts(1100, 1000);
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 1100; ++x) counts(x, y) = uint16((x * 37 + y * 101) % 65536);
  EXPECT_DOUBLE_EQ(counts.Median(), BruteForce(counts).median);
}

TEST(ImageStatisticsNonFinite, InfiniteAndHugeSamplesAreHandled) {
  // Infinite samples are left out like NaN; finite samples near the ends of
  // the double range neither overflow the median's range nor its mean.
  struct Case {
    const char* name;
    std::vector<double> samples;
    double median, avgDev, minimum, maximum;
  } cases[] = {
      {"infinities", {INFINITY, -INFINITY, 0.25, 0.5, NAN, 0.75}, 0.5, 0.5 / 3, 0.25, 0.75},
      {"only infinities", {INFINITY, -INFINITY, NAN}, 0, 0, 0, 0},
      {"1e308 either side", {1e308, -1e308, 0.1, 0.2}, 0.15, 1e308 / 2, -1e308, 1e308},
      {"two equal huge", {1e308, 1e308}, 1e308, 0, 1e308, 1e308},
      {"extremes", {-DBL_MAX, DBL_MAX, 0}, 0, DBL_MAX / 1.5, -DBL_MAX, DBL_MAX},
      {"deviations beyond the double range", {-DBL_MAX, -DBL_MAX, DBL_MAX, DBL_MAX, 0}, 0, DBL_MAX * 0.8, -DBL_MAX,
       DBL_MAX},
      {"huge and infinite", {-1.7e308, 1.7e308, 1.7e308, INFINITY}, 1.7e308, 1.7e308 / 1.5, -1.7e308, 1.7e308},
  };
  for (const Case& c : cases) {
    DImage d(int(c.samples.size()), 1);
    FImage f(int(c.samples.size()), 1);
    for (size_t i = 0; i < c.samples.size(); ++i) {
      d(int(i), 0) = c.samples[i];
      f(int(i), 0) = float(c.samples[i]);
    }
    // Relative tolerance of 1e-12, never below 1e-12 absolute.
    auto near = [](double expected) { return std::max(1e-12, std::abs(expected) * 1e-12); };
    EXPECT_NEAR(d.Median(), c.median, near(c.median)) << c.name;
    EXPECT_NEAR(d.AvgDev(c.median), c.avgDev, near(c.avgDev)) << c.name;
    EXPECT_EQ(d.MinimumSampleValue(), c.minimum) << c.name;
    EXPECT_EQ(d.MaximumSampleValue(), c.maximum) << c.name;
    // As floats the huge values are infinite themselves.
    if (c.maximum < 1e30) {
      EXPECT_NEAR(f.Median(), c.median, 1e-7) << c.name;
      EXPECT_EQ(f.MinimumSampleValue(), float(c.minimum)) << c.name;
      EXPECT_EQ(f.MaximumSampleValue(), float(c.maximum)) << c.name;
    }
  }

  // Over a million samples, through the threaded refinement passes.
  std::mt19937_64 rng(11);
  std::normal_distribution<double> noise(0.2, 0.05);
  DImage img(1200, 900);
  for (int y = 0; y < 900; ++y)
    for (int x = 0; x < 1200; ++x) img(x, y) = noise(rng);
  // Forty samples down a diagonal that stays inside the frame: 20 infinite ones, left out, and 20
  // huge finite ones, kept.
  for (int i = 0; i < 40; ++i) img(i * 29, i * 21) = (i % 4 == 0)   ? INFINITY
                                                     : (i % 4 == 1) ? -INFINITY
                                                     : (i % 4 == 2) ? DBL_MAX
                                                                    : -1e308;
  Reference ref = BruteForce(img);
  EXPECT_DOUBLE_EQ(img.Median(), ref.median);
  EXPECT_NEAR(img.AvgDev(ref.median), ref.avgDev, ref.avgDev * 1e-12);
  EXPECT_EQ(img.MaximumSampleValue(), DBL_MAX);
  EXPECT_EQ(img.MinimumSampleValue(), -1e308);
  std::vector<uint64> h(65536);
  img.Histogram16(h.data(), 0, img.Bounds());
  uint64 total = 0;
  for (uint64 n : h) total += n;
  // The 20 infinite samples are not counted; DBL_MAX and -1e308 are clamped into the end bins.
  EXPECT_EQ(total, uint64(1200 * 900 - 20));
}

TEST(ImageStatisticsKnown, IntegerSamplesUseTheNormalisedScale) {
  UInt8Image a(3, 1);
  a(0, 0) = 128;
  a(1, 0) = 200;
  a(2, 0) = 255;
  // The median comes out on the normalised scale (200 of 255), while the extremes stay in sample
  // units.
  EXPECT_NEAR(a.Median(), 200 / 255.0, 1e-15);
  EXPECT_EQ(a.MinimumSampleValue(), 128);
  EXPECT_EQ(a.MaximumSampleValue(), 255);
  UInt16Image b(2, 1);
  b(0, 0) = 0;
  b(1, 0) = 65535;
  EXPECT_DOUBLE_EQ(b.Median(), 0.5);
  // Levels 0 and 65535 normalise to 0 and 1: median 0.5, and each deviation is 0.5.
  EXPECT_DOUBLE_EQ(b.AvgDev(0.5), 0.5);
}

TEST(ImageSelection, ClampsAndRestores) {
  FImage img(10, 8, 2);
  // Corners out of order and outside the image: x is ordered to 4..12 and clamped to 10, and y -3
  // is clamped to 0.
  img.SelectRectangle(Rect(12, -3, 4, 5));
  EXPECT_EQ(img.SelectedRectangle(), Rect(4, 0, 10, 5));
  // Channel 7 is clamped to the last channel, 1.
  img.SelectChannel(7);
  EXPECT_EQ(img.FirstSelectedChannel(), 1);
  img.PushSelections();
  img.ResetSelection();
  EXPECT_TRUE(img.IsFullSelection());
  img.PopSelections();
  EXPECT_EQ(img.SelectedRectangle(), Rect(4, 0, 10, 5));
  EXPECT_EQ(img.LastSelectedChannel(), 1);
  // A zero width throws, and so does an RGB image with two channels.
  EXPECT_THROW(FImage(0, 3), Error);
  EXPECT_THROW(FImage(3, 3, 2, ColorSpace::RGB), Error);
}

TEST(ImageHistogram16, MapsEverySampleTypeOntoSixteenBits) {
  UInt32Image u(2, 1);
  u(0, 0) = 0xFFFFFFFFu;
  // 65537 * 300 maps to level 300 under the rounded 32-bit scaling.
  u(1, 0) = 65537u * 300;
  FImage f(3, 1);
  f(0, 0) = -0.5f;
  // -0.5 is clamped to level 0, 2.0 to level 65535, and NaN is not counted.
  f(1, 0) = 2.0f;
  f(2, 0) = NAN;
  FImage infinite(2, 1);
  infinite(0, 0) = INFINITY;
  infinite(1, 0) = -INFINITY;
  std::vector<uint64> h(65536);
  infinite.Histogram16(h.data(), 0, infinite.Bounds());
  EXPECT_EQ(h[0] + h[65535], 0u);
  u.Histogram16(h.data(), 0, u.Bounds());
  EXPECT_EQ(h[65535], 1u);
  EXPECT_EQ(h[300], 1u);
  // The same array is reused, and h[65535] is 1, not 2, so Histogram16 clears the array before it
  // counts.
  f.Histogram16(h.data(), 0, f.Bounds());
  EXPECT_EQ(h[0], 1u);
  EXPECT_EQ(h[65535], 1u);
  // Only the 2.0 sample is in the rectangle, so bin 0 is empty.
  f.Histogram16(h.data(), 0, Rect(1, 0, 2, 1));
  EXPECT_EQ(h[0], 0u);
  EXPECT_EQ(h[65535], 1u);
}

} // namespace
