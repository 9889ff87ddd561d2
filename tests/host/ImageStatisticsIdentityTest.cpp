// Every statistic of the stand-in, bit for bit: the threaded passes give
// exactly what one thread gives, and both give exactly what a plain
// reference computes here (order statistics by nth_element, the mean
// deviation summed row by row as the passes sum it, extremes as the first
// sample of the extreme magnitude, histogram levels sample by sample). Run
// for every sample type on constant, noisy (sky, noise and stars), NaN- and
// Inf-laden, +/-1e308 and heavily tied data, over several selections.
#include <gtest/gtest.h>

#include <host/StatisticsThreads.h>
#include <host/Workspace.h>
#include <pcl/ImageVariant.h>
#include <pcl/Matrix.h>
#include <pcl/View.h>

#include <support/WorkspaceFixtures.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace pcl;

// Small frames, split among threads from 2^10 samples on.
constexpr int kWidth = 240;
constexpr int kHeight = 150;
constexpr int kChannels = 2;
// Passed to host::SetStatisticsThreading as the sample count from which passes split among
// workers; every selection below holds thousands of samples, so each one is split.
constexpr size_t kThreadedFrom = 1 << 10;

enum class Data { Constant, Noisy, NonFinite, Huge, Ties };
const char* Name(Data d) {
  switch (d) {
    case Data::Constant: return "constant";
    case Data::Noisy: return "noisy";
    case Data::NonFinite: return "NaN and Inf";
    case Data::Huge: return "+/-1e308";
    default: return "ties";
  }
}

template <class P>
typename P::sample FromNormalized(double v) {
  using S = typename P::sample;
  if constexpr (P::IsComplexSample) {
    using R = typename S::value_type;
    return S(R(v * 0.6), R(v * 0.8)); // magnitude v
  } else if constexpr (P::IsFloatSample) {
    return S(v);
  } else {
    return S(std::llround(std::clamp(v, 0.0, 1.0) * P::MaxSampleValue));
  }
}

// Out-of-range samples of each kind: non-finite ones for real and complex
// samples (the integer types get their two ends instead), and the largest
// magnitudes the type holds.
template <class S>
struct Component {
  using type = S;
};
template <class R>
struct Component<std::complex<R>> {
  using type = R;
};

// Integer types alternate 0 and the maximum by the parity of which. Real and complex types cycle
// NaN, +Inf, -Inf for NonFinite, or -huge, +huge and the largest finite value for Huge; complex
// samples put the value in the real part. which comes from int(u * 1000) with u < 0.05, so 0..49.
template <class P>
typename P::sample Special(Data d, int which) {
  using S = typename P::sample;
  if constexpr (!P::IsFloatSample) {
    return which % 2 ? S(P::MaxSampleValue) : S(0);
  } else {
    using R = typename Component<S>::type;
    R value;
    if (d == Data::NonFinite) {
      const R values[] = {R(NAN), R(INFINITY), R(-INFINITY)};
      value = values[which % 3];
    } else {
      // 1e308 for double and 3e38 for float, both finite and near the top of each range.
      const R huge = sizeof(R) == sizeof(double) ? R(1e308) : R(3e38);
      value = which % 3 == 0 ? R(-huge) : which % 3 == 1 ? huge : std::numeric_limits<R>::max();
    }
    if constexpr (P::IsComplexSample)
      return S(value, R(0));
    else
      return value;
  }
}

// Fills channel by channel from one seeded generator, so each seed gives the same image. One
// uniform draw per sample chooses its kind: Ties puts 60% at 0.25, NonFinite and Huge make 5%
// special, and the rest are noise around 0.1 except about 0.5% (u > 0.995) that take a second
// uniform draw.
template <class P>
GenericImage<P> MakeData(Data d, uint64 seed, int width = kWidth, int height = kHeight) {
  GenericImage<P> img(width, height, kChannels);
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> noise(0.1, 0.01);
  std::uniform_real_distribution<double> uniform(0, 1);
  for (int c = 0; c < kChannels; ++c)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        double u = uniform(rng);
        typename P::sample& s = img(x, y, c);
        if (d == Data::Constant)
          s = FromNormalized<P>(0.3);
        else if (d == Data::Ties && u < 0.6)
          s = FromNormalized<P>(0.25);
        else if ((d == Data::NonFinite || d == Data::Huge) && u < 0.05)
          s = Special<P>(d, int(u * 1000));
        else
          s = FromNormalized<P>(u > 0.995 ? uniform(rng) : noise(rng));
      }
  return img;
}

// Extremes are kept as raw bytes, so a match needs the same representation, including both parts
// of a complex sample.
struct Results {
  double median = 0, avgDev = 0;
  std::vector<unsigned char> minimum, maximum;
  std::vector<std::vector<uint64>> histograms;
};

template <class S>
std::vector<unsigned char> Bytes(const S& s) {
  std::vector<unsigned char> b(sizeof(S));
  std::memcpy(b.data(), &s, sizeof(S));
  return b;
}

// Compares doubles by bit pattern, so values that are equal under == but differ in bits, such as
// -0 and +0, count as different.
uint64 Bits(double v) {
  uint64 b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Everything goes through the image's own methods; AvgDev is given the measured median, and a
// histogram is made for every channel over the selected rectangle, whatever the channel selection.
template <class P>
Results Measure(const GenericImage<P>& img) {
  Results r;
  r.median = img.Median();
  r.avgDev = img.AvgDev(r.median);
  r.minimum = Bytes(img.MinimumSampleValue());
  r.maximum = Bytes(img.MaximumSampleValue());
  for (int c = 0; c < img.NumberOfChannels(); ++c) {
    r.histograms.emplace_back(65536);
    img.Histogram16(r.histograms.back().data(), c, img.SelectedRectangle());
  }
  return r;
}

// 8-bit levels times 257 put 255 at 65535. 32-bit levels are divided by 65537 with rounding: 65537
// * 300 gives (65537 * 300 * 65535 + 2147483647) / 4294967295 = 300. Real values are clamped to
// [0, 1] and rounded; non-finite ones set counted to false.
template <class P>
size_type HistogramLevel(typename P::sample s, bool& counted) {
  counted = true;
  if constexpr (P::BitsPerSample == 8 && !P::IsFloatSample) {
    return size_type(s) * 257;
  } else if constexpr (P::BitsPerSample == 16 && !P::IsFloatSample) {
    return s;
  } else if constexpr (P::BitsPerSample == 32 && !P::IsFloatSample) {
    return size_type((uint64(s) * 65535 + 2147483647ull) / 4294967295ull);
  } else {
    double v = P::ToNormalized(s);
    counted = std::isfinite(v);
    return counted ? size_type(std::clamp(v, 0.0, 1.0) * 65535 + 0.5) : 0;
  }
}

template <class P>
Results Reference(const GenericImage<P>& img) {
  Results r;
  const Rect rect = img.SelectedRectangle();
  std::vector<double> values;
  for (int c = img.FirstSelectedChannel(); c <= img.LastSelectedChannel(); ++c)
    for (int y = rect.y0; y < rect.y1; ++y)
      for (int x = rect.x0; x < rect.x1; ++x) {
        double v = P::ToNormalized(img(x, y, c));
        if (std::isfinite(v)) values.push_back(v);
      }
  const size_t n = values.size();
  if (n > 0) {
    auto kth = [&values](size_t k) {
      std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
      return values[k];
    };
    // nth_element may reorder values, but each call partitions again, so the second call still
    // finds its element. For n = 4, b is sorted element 2 and a is element 1; for odd n, a equals
    // b.
    const double b = kth(n / 2), a = n % 2 ? b : kth(n / 2 - 1);
    if constexpr (!P::IsFloatSample && P::BitsPerSample <= 16) {
      // On the integer levels first, as the counting median works.
      const double la = std::round(a * P::MaxSampleValue), lb = std::round(b * P::MaxSampleValue);
      // Both middle values are rounded to integer levels before averaging: levels 100 and 101 of
      // an 8-bit image give 100.5 / 255.
      r.median = (n % 2 ? lb : (la + lb) / 2) / P::MaxSampleValue;
    } else {
      // Halving before adding keeps two values near 1e308 from overflowing to infinity.
      r.median = n % 2 ? b : a / 2 + b / 2;
    }
  }

  // Half deviations summed in double along each row, row sums added in
  // order to a long double total; a row whose double sum overflows adds its
  // deviations to the total one by one, in long double.
  long double total = 0;
  // Deviations are taken as |v/2 - median/2| and doubled at the end, so a difference such as
  // DBL_MAX - (-DBL_MAX) stays finite inside each term.
  const double half = r.median / 2;
  for (int c = img.FirstSelectedChannel(); c <= img.LastSelectedChannel(); ++c)
    for (int y = rect.y0; y < rect.y1; ++y) {
      double row = 0;
      for (int x = rect.x0; x < rect.x1; ++x) {
        double v = P::ToNormalized(img(x, y, c));
        if (std::isfinite(v)) row += std::abs(v / 2 - half);
      }
      if (std::isfinite(row)) {
        total += row;
        continue;
      }
      // This row's double sum went infinite, so it is summed again term by term in long double.
      for (int x = rect.x0; x < rect.x1; ++x) {
        double v = P::ToNormalized(img(x, y, c));
        if (std::isfinite(v)) total += std::abs(static_cast<long double>(v) / 2 - half);
      }
    }
  // With no finite sample the mean deviation is 0.
  r.avgDev = n ? double(2 * total / n) : 0.0;

  bool found = false;
  double lo = 0, hi = 0;
  typename P::sample least{}, most{};
  for (int c = img.FirstSelectedChannel(); c <= img.LastSelectedChannel(); ++c)
    for (int y = rect.y0; y < rect.y1; ++y)
      for (int x = rect.x0; x < rect.x1; ++x) {
        const typename P::sample s = img(x, y, c);
        const double m = P::Magnitude(s);
        // Non-finite magnitudes are skipped; with no finite sample, both extremes stay
        // value-initialised.
        if (!std::isfinite(m)) continue;
        // The strict comparisons keep the first sample of extreme magnitude in channel, row,
        // column order, which matters when several samples share one magnitude, as complex samples
        // can.
        if (!found || m < lo) lo = m, least = s;
        if (!found || m > hi) hi = m, most = s;
        found = true;
      }
  r.minimum = Bytes(least);
  r.maximum = Bytes(most);

  // Every channel is counted over the selected rectangle, as in Measure, not just the selected
  // channels.
  for (int c = 0; c < img.NumberOfChannels(); ++c) {
    r.histograms.emplace_back(65536);
    for (int y = rect.y0; y < rect.y1; ++y)
      for (int x = rect.x0; x < rect.x1; ++x) {
        bool counted;
        size_type level = HistogramLevel<P>(img(x, y, c), counted);
        if (counted) ++r.histograms.back()[level];
      }
  }
  return r;
}

void ExpectIdentical(const Results& expected, const Results& actual, const std::string& what) {
  EXPECT_EQ(Bits(expected.median), Bits(actual.median)) << what << ": median " << expected.median << " vs " << actual.median;
  EXPECT_EQ(Bits(expected.avgDev), Bits(actual.avgDev)) << what << ": avg dev " << expected.avgDev << " vs " << actual.avgDev;
  EXPECT_EQ(expected.minimum, actual.minimum) << what << ": minimum";
  EXPECT_EQ(expected.maximum, actual.maximum) << what << ": maximum";
  ASSERT_EQ(expected.histograms.size(), actual.histograms.size()) << what;
  for (size_t c = 0; c < expected.histograms.size(); ++c)
    EXPECT_TRUE(expected.histograms[c] == actual.histograms[c]) << what << ": histogram of channel " << c;
}

struct Selection {
  const char* name;
  Rect rect;
  int c0, c1;
};
const Selection kSelections[] = {
    {"whole image", Rect(kWidth, kHeight), 0, kChannels - 1},
    {"one channel", Rect(kWidth, kHeight), 1, 1},
    {"rectangle, odd count", Rect(13, 7, 230, 144), 0, 1},
    {"rectangle, even count", Rect(100, 50, 201, 148), 0, 0},
};

// Resets the threading settings after each test so later tests do not inherit a worker count or
// threshold.
class StatisticsThreading : public ::testing::Test {
protected:
  void TearDown() override { host::ResetStatisticsThreading(); }
};

template <class P>
class ImageStatisticsIdentity : public StatisticsThreading {};

using SampleTypes = ::testing::Types<UInt8PixelTraits, UInt16PixelTraits, UInt32PixelTraits, FloatPixelTraits,
                                     DoublePixelTraits, ComplexPixelTraits, DComplexPixelTraits>;
TYPED_TEST_SUITE(ImageStatisticsIdentity, SampleTypes);

TYPED_TEST(ImageStatisticsIdentity, ThreadedSingleThreadedAndReferenceAgreeBitForBit) {
  using P = TypeParam;
  const Data data[] = {Data::Constant, Data::Noisy, Data::NonFinite, Data::Huge, Data::Ties};
  // Worker counts: one thread, an uneven split, the most the passes use.
  const int workers[] = {1, 3, 8};
  for (Data d : data) {
    // Each data kind gets its own seed, 17 plus its enumerator.
    GenericImage<P> img = MakeData<P>(d, 17 + uint64(d));
    for (const Selection& s : kSelections) {
      // The selection is set on the same image each time; Reference and Measure both read it from
      // the image.
      img.SelectRectangle(s.rect);
      img.SelectChannelRange(s.c0, s.c1);
      const std::string what = std::string(Name(d)) + ", " + s.name;
      const Results reference = Reference(img);
      for (int w : workers) {
        host::SetStatisticsThreading(w, kThreadedFrom);
        ExpectIdentical(reference, Measure(img), what + ", " + std::to_string(w) + " worker(s)");
      }
    }
  }
}

template <class P>
class LargeImageStatisticsIdentity : public StatisticsThreading {};

using RealSampleTypes = ::testing::Types<FloatPixelTraits, DoublePixelTraits>;
TYPED_TEST_SUITE(LargeImageStatisticsIdentity, RealSampleTypes);

TYPED_TEST(LargeImageStatisticsIdentity, RefinementRoundsAgreeBitForBit) {
  // Over 2^18 samples in one bin of the median's histogram (a value held by
  // most samples, or a range stretched by samples near the ends of the
  // double range), so the refinement runs several rounds before it selects.
  using P = TypeParam;
  for (Data d : {Data::Ties, Data::Huge}) {
    // 700 x 500 x 2 = 700000 samples, far more than the smaller frames above.
    GenericImage<P> img = MakeData<P>(d, 29 + uint64(d), 700, 500);
    for (const Selection& s : {kSelections[0], kSelections[1]}) {
      // Only the channel range changes; the rectangle stays as the image was built, the whole
      // frame.
      img.SelectChannelRange(s.c0, s.c1);
      const std::string what = std::string(Name(d)) + ", " + s.name;
      const Results reference = Reference(img);
      for (int w : {1, 8}) {
        host::SetStatisticsThreading(w, kThreadedFrom);
        ExpectIdentical(reference, Measure(img), what + ", " + std::to_string(w) + " worker(s)");
      }
    }
  }
}

class ViewHistogramIdentity : public qvltest::WorkspaceTest {
protected:
  void TearDown() override {
    host::ResetStatisticsThreading();
    qvltest::WorkspaceTest::TearDown();
  }
};

TEST_F(ViewHistogramIdentity, ComputedPropertyIsTheSameOnAnyNumberOfThreads) {
  ImageVariant image(MakeData<UInt16PixelTraits>(Data::Noisy, 5));
  View view = qvltest::OpenWindow(image, "Frame").MainView();
  std::vector<UI64Matrix> results;
  // Histogram16 comes back as one matrix row per channel with one column per level.
  for (int w : {1, 8}) {
    host::SetStatisticsThreading(w, kThreadedFrom);
    results.push_back(view.ComputeProperty("Histogram16", false).ToUI64Matrix());
  }
  ASSERT_EQ(results[0].Rows(), kChannels);
  uint64 total = 0;
  for (int c = 0; c < kChannels; ++c)
    for (int level = 0; level < 65536; ++level) {
      ASSERT_EQ(results[0][c][level], results[1][c][level]) << c << "," << level;
      total += results[0][c][level];
    }
  // 16-bit samples are never non-finite, so each sample of both channels lands in a bin.
  EXPECT_EQ(total, uint64(kWidth) * kHeight * kChannels);
}

} // namespace
