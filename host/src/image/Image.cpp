// Images and their statistics. Statistics passes split the selected rows of
// the selected channels among worker threads (for selections of a million
// samples or more); each thread reduces its rows into its own accumulator and
// the accumulators are merged in row order after all threads have finished.
#include <pcl/Exception.h>
#include <pcl/Image.h>
#include <pcl/ImageVariant.h>

#include <host/Faults.h>

#include "StatisticsThreads.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace pcl {

AbstractImage::AbstractImage(int width, int height, int channels, pcl::ColorSpace cs)
    : width_(width), height_(height), channels_(channels), colorSpace_(cs) {
  if (width <= 0 || height <= 0 || channels <= 0) throw Error("Invalid image geometry");
  if (cs == ColorSpace::RGB && channels < 3) throw Error("An RGB image needs at least three channels");
  rect_ = Bounds();
  c0_ = 0;
  c1_ = channels - 1;
}

void AbstractImage::SelectChannelRange(int first, int last) {
  first = ClampChannel(first);
  last = ClampChannel(last);
  if (first > last) std::swap(first, last);
  c0_ = first;
  c1_ = last;
}

void AbstractImage::PopSelections() {
  if (saved_.empty()) return;
  rect_ = saved_.back().rect;
  c0_ = saved_.back().c0;
  c1_ = saved_.back().c1;
  saved_.pop_back();
}

namespace {

constexpr int kLevels = 65536;
// Below this many candidates the k-th value is found by nth_element on a copy
// of just those candidates.
constexpr size_type kCollectLimit = size_type(1) << 18;

// Reduces every selected row segment of every selected channel:
// row(acc, pointer, count) per segment, then merge(total, acc) per worker.
template <class P, class Acc, class RowF, class MergeF>
Acc ReduceSelectedRows(const GenericImage<P>& img, const Acc& init, RowF row, MergeF merge) {
  Rect r = img.SelectedRectangle();
  Acc total = init;
  if (r.Width() <= 0 || r.Height() <= 0) return total;
  const size_type height = size_type(r.Height());
  const size_type rows = height * size_type(img.NumberOfSelectedChannels());
  auto runRows = [&](Acc& acc, size_type from, size_type to) {
    for (size_type i = from; i < to; ++i) {
      int c = img.FirstSelectedChannel() + int(i / height);
      int y = r.y0 + int(i % height);
      row(acc, img.PixelData(c) + size_type(y) * size_type(img.Width()) + size_type(r.x0), r.Width());
    }
  };
  int workers = detail::StatisticsWorkerCount(img.NumberOfSelectedSamples(), rows);
  if (workers == 1) {
    runRows(total, 0, rows);
    return total;
  }
  std::vector<Acc> parts(size_type(workers), init);
  std::vector<std::exception_ptr> errors(static_cast<size_type>(workers));
  std::vector<std::thread> threads;
  for (int t = 0; t < workers; ++t)
    threads.emplace_back([&, t] {
      try {
        runRows(parts[size_type(t)], rows * size_type(t) / size_type(workers), rows * size_type(t + 1) / size_type(workers));
      } catch (...) {
        errors[size_type(t)] = std::current_exception();
      }
    });
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  for (const Acc& part : parts) merge(total, part);
  return total;
}

template <class P>
constexpr bool IsSmallInteger() {
  return !P::IsFloatSample && P::BitsPerSample <= 16;
}

// Median of 8- and 16-bit samples from one counting pass.
template <class P>
double CountingMedian(const GenericImage<P>& img) {
  using Counts = std::vector<uint64>;
  Counts counts = ReduceSelectedRows(
      img, Counts(size_type(1) << P::BitsPerSample, 0),
      [](Counts& acc, const typename P::sample* p, int w) {
        for (int i = 0; i < w; ++i) ++acc[p[i]];
      },
      [](Counts& total, const Counts& part) {
        for (size_type i = 0; i < total.size(); ++i) total[i] += part[i];
      });
  uint64 n = 0;
  for (uint64 c : counts) n += c;
  if (n == 0) return 0;
  auto kth = [&](uint64 k) {
    uint64 cum = 0;
    for (size_type v = 0; v < counts.size(); ++v) {
      cum += counts[v];
      if (cum > k) return double(v);
    }
    return double(counts.size() - 1);
  };
  double m = (n % 2) ? kth(n / 2) : (kth(n / 2 - 1) + kth(n / 2)) / 2;
  return m / P::MaxSampleValue;
}

struct RangeStats {
  uint64 count = 0;
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
};

// Counts of one refinement round: samples below the range and, per bin, the
// count and the exact extreme values.
struct BinCounts {
  uint64 below = 0;
  std::vector<uint64> counts;
  std::vector<double> binMin, binMax;
  BinCounts()
      : counts(kLevels, 0), binMin(kLevels, std::numeric_limits<double>::infinity()),
        binMax(kLevels, -std::numeric_limits<double>::infinity()) {}
};

struct Candidates {
  uint64 below = 0;
  std::vector<double> values;
};

// The k-th smallest (0-based) of the normalised finite samples, known to lie
// in [lo, hi]. Each round histograms the candidates into 65536 bins and keeps
// the bin holding rank k, tracking the bin's exact minimum and maximum so that
// membership never depends on rounding; few enough candidates are selected
// with nth_element.
template <class P>
double KthValue(const GenericImage<P>& img, uint64 k, double lo, double hi) {
  for (int round = 0;; ++round) {
    if (lo == hi) return lo;
    // Halved, so that a range spanning most of the double range (-1e308 to
    // 1e308) does not overflow to an infinite width.
    double scale = kLevels / (hi / 2 - lo / 2);
    if (round < 4 && std::isfinite(scale)) {
      BinCounts bins = ReduceSelectedRows(
          img, BinCounts(),
          [lo, hi, scale](BinCounts& acc, const typename P::sample* p, int w) {
            for (int i = 0; i < w; ++i) {
              double v = P::ToNormalized(p[i]);
              if (!std::isfinite(v) || v > hi) continue;
              if (v < lo) {
                ++acc.below;
                continue;
              }
              int b = int(std::min((v / 2 - lo / 2) * scale, double(kLevels - 1)));
              ++acc.counts[size_type(b)];
              acc.binMin[size_type(b)] = std::min(acc.binMin[size_type(b)], v);
              acc.binMax[size_type(b)] = std::max(acc.binMax[size_type(b)], v);
            }
          },
          [](BinCounts& total, const BinCounts& part) {
            total.below += part.below;
            for (size_type i = 0; i < total.counts.size(); ++i) {
              total.counts[i] += part.counts[i];
              total.binMin[i] = std::min(total.binMin[i], part.binMin[i]);
              total.binMax[i] = std::max(total.binMax[i], part.binMax[i]);
            }
          });
      uint64 cum = bins.below;
      size_type b = 0;
      for (; b < size_type(kLevels - 1); ++b) {
        if (cum + bins.counts[b] > k) break;
        cum += bins.counts[b];
      }
      bool shrinks = !(bins.binMin[b] == lo && bins.binMax[b] == hi);
      lo = bins.binMin[b];
      hi = bins.binMax[b];
      if (bins.counts[b] > kCollectLimit && shrinks) continue;
      if (lo == hi) return lo;
    }
    Candidates found = ReduceSelectedRows(
        img, Candidates(),
        [lo, hi](Candidates& acc, const typename P::sample* p, int w) {
          for (int i = 0; i < w; ++i) {
            double v = P::ToNormalized(p[i]);
            if (!std::isfinite(v)) continue;
            if (v < lo)
              ++acc.below;
            else if (v <= hi)
              acc.values.push_back(v);
          }
        },
        [](Candidates& total, const Candidates& part) {
          total.below += part.below;
          total.values.insert(total.values.end(), part.values.begin(), part.values.end());
        });
    if (found.values.empty()) return lo;
    uint64 r = k >= found.below ? k - found.below : 0;
    if (r >= found.values.size()) r = found.values.size() - 1;
    std::nth_element(found.values.begin(), found.values.begin() + std::ptrdiff_t(r), found.values.end());
    return found.values[size_type(r)];
  }
}

template <class P>
double RefinedMedian(const GenericImage<P>& img) {
  RangeStats range = ReduceSelectedRows(
      img, RangeStats(),
      [](RangeStats& acc, const typename P::sample* p, int w) {
        for (int i = 0; i < w; ++i) {
          double v = P::ToNormalized(p[i]);
          if (!std::isfinite(v)) continue;
          ++acc.count;
          acc.lo = std::min(acc.lo, v);
          acc.hi = std::max(acc.hi, v);
        }
      },
      [](RangeStats& total, const RangeStats& part) {
        total.count += part.count;
        total.lo = std::min(total.lo, part.lo);
        total.hi = std::max(total.hi, part.hi);
      });
  uint64 n = range.count;
  if (n == 0) return 0;
  if (n % 2) return KthValue(img, n / 2, range.lo, range.hi);
  double a = KthValue(img, n / 2 - 1, range.lo, range.hi);
  // The next order statistic: a itself when it repeats, else the smallest larger value.
  struct Next {
    uint64 notAbove = 0;
    double next = std::numeric_limits<double>::infinity();
  };
  Next next = ReduceSelectedRows(
      img, Next(),
      [a](Next& acc, const typename P::sample* p, int w) {
        for (int i = 0; i < w; ++i) {
          double v = P::ToNormalized(p[i]);
          if (!std::isfinite(v)) continue;
          if (v <= a)
            ++acc.notAbove;
          else
            acc.next = std::min(acc.next, v);
        }
      },
      [](Next& total, const Next& part) {
        total.notAbove += part.notAbove;
        total.next = std::min(total.next, part.next);
      });
  double b = (n / 2 < next.notAbove) ? a : next.next;
  // Halves first: the sum of two values near the largest double overflows.
  return a / 2 + b / 2;
}

// Extreme sample by magnitude; `wantMax` picks the largest.
template <class P>
typename P::sample ExtremeSample(const GenericImage<P>& img, bool wantMax) {
  struct Best {
    bool found = false;
    double key = 0;
    typename P::sample value{};
  };
  auto better = [wantMax](double m, const Best& b) { return !b.found || (wantMax ? m > b.key : m < b.key); };
  Best best = ReduceSelectedRows(
      img, Best(),
      [&better](Best& acc, const typename P::sample* p, int w) {
        for (int i = 0; i < w; ++i) {
          double m = P::Magnitude(p[i]);
          if (!std::isfinite(m)) continue;
          if (better(m, acc)) {
            acc.found = true;
            acc.key = m;
            acc.value = p[i];
          }
        }
      },
      [&better](Best& total, const Best& part) {
        if (part.found && better(part.key, total)) total = part;
      });
  return best.value;
}

} // namespace

template <class P>
GenericImage<P>::GenericImage(int width, int height, int channels, pcl::ColorSpace cs)
    : AbstractImage(width, height, channels, cs), data_(NumberOfPixels() * size_type(channels), sample()) {}

template <class P>
std::shared_ptr<AbstractImage> GenericImage<P>::CropImage(const Rect& rect) const {
  Rect r = rect.ClippedTo(width_, height_);
  if (!r.IsRect()) throw Error("Empty crop rectangle");
  auto out = std::make_shared<GenericImage>(r.Width(), r.Height(), channels_, colorSpace_);
  for (int c = 0; c < channels_; ++c)
    for (int y = r.y0; y < r.y1; ++y)
      std::copy_n(&(*this)(r.x0, y, c), size_type(r.Width()), &(*out)(0, y - r.y0, c));
  return out;
}

template <class P>
double GenericImage<P>::Median() const {
  host::CheckFault("GenericImage::Median");
  if constexpr (IsSmallInteger<P>())
    return CountingMedian(*this);
  else
    return RefinedMedian(*this);
}

template <class P>
double GenericImage<P>::AvgDev(double center) const {
  host::CheckFault("GenericImage::AvgDev");
  struct Sum {
    long double total = 0;
    uint64 n = 0;
  };
  // Sums of half deviations: a deviation between samples near -1e308 and
  // 1e308 exceeds the double range. A row whose double sum still overflows
  // is summed again in long double (slower, so only then).
  Sum sum = ReduceSelectedRows(
      *this, Sum(),
      [center](Sum& acc, const sample* p, int w) {
        const double half = center / 2;
        double row = 0;
        for (int i = 0; i < w; ++i) {
          double v = P::ToNormalized(p[i]);
          if (!std::isfinite(v)) continue;
          row += std::abs(v / 2 - half);
          ++acc.n;
        }
        if (std::isfinite(row)) {
          acc.total += row;
          return;
        }
        for (int i = 0; i < w; ++i) {
          double v = P::ToNormalized(p[i]);
          if (std::isfinite(v)) acc.total += std::abs(static_cast<long double>(v) / 2 - half);
        }
      },
      [](Sum& total, const Sum& part) {
        total.total += part.total;
        total.n += part.n;
      });
  return sum.n ? double(2 * sum.total / sum.n) : 0.0;
}

template <class P>
typename P::sample GenericImage<P>::MinimumSampleValue() const {
  host::CheckFault("GenericImage::MinimumSampleValue");
  return ExtremeSample(*this, false);
}

template <class P>
typename P::sample GenericImage<P>::MaximumSampleValue() const {
  host::CheckFault("GenericImage::MaximumSampleValue");
  return ExtremeSample(*this, true);
}

template <class P>
void GenericImage<P>::Histogram16(uint64* counts, int channel, const Rect& rect) const {
  std::fill(counts, counts + kLevels, uint64(0));
  Rect r = rect.ClippedTo(width_, height_);
  const sample* plane = PixelData(ClampChannel(channel));
  for (int y = r.y0; y < r.y1; ++y) {
    const sample* p = plane + size_type(y) * size_type(width_);
    for (int i = r.x0; i < r.x1; ++i) {
      if constexpr (P::BitsPerSample == 8 && !P::IsFloatSample) {
        ++counts[size_type(p[i]) * 257];
      } else if constexpr (P::BitsPerSample == 16 && !P::IsFloatSample) {
        ++counts[p[i]];
      } else if constexpr (P::BitsPerSample == 32 && !P::IsFloatSample) {
        ++counts[(uint64(p[i]) * 65535 + 2147483647ull) / 4294967295ull];
      } else {
        double v = P::ToNormalized(p[i]);
        if (!std::isfinite(v)) continue;
        v = std::clamp(v, 0.0, 1.0);
        ++counts[size_type(v * 65535 + 0.5)];
      }
    }
  }
}

template class GenericImage<UInt8PixelTraits>;
template class GenericImage<UInt16PixelTraits>;
template class GenericImage<UInt32PixelTraits>;
template class GenericImage<FloatPixelTraits>;
template class GenericImage<DoublePixelTraits>;
template class GenericImage<ComplexPixelTraits>;
template class GenericImage<DComplexPixelTraits>;

ImageVariant ImageVariant::Create(int bitsPerSample, bool isFloat, bool isComplex, int width, int height, int channels,
                                  pcl::ColorSpace cs) {
  std::shared_ptr<AbstractImage> img;
  if (isComplex) {
    if (bitsPerSample == 64)
      img = std::make_shared<ComplexImage>(width, height, channels, cs);
    else if (bitsPerSample == 128)
      img = std::make_shared<DComplexImage>(width, height, channels, cs);
  } else if (isFloat) {
    if (bitsPerSample == 32)
      img = std::make_shared<FImage>(width, height, channels, cs);
    else if (bitsPerSample == 64)
      img = std::make_shared<DImage>(width, height, channels, cs);
  } else if (bitsPerSample == 8) {
    img = std::make_shared<UInt8Image>(width, height, channels, cs);
  } else if (bitsPerSample == 16) {
    img = std::make_shared<UInt16Image>(width, height, channels, cs);
  } else if (bitsPerSample == 32) {
    img = std::make_shared<UInt32Image>(width, height, channels, cs);
  }
  if (!img) throw Error(String::Format("Unsupported sample format: %d bits", bitsPerSample));
  return ImageVariant(std::move(img));
}

} // namespace pcl
