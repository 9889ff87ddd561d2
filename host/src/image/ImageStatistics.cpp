// Statistics of GenericImage: exact, over every selected sample, in as few
// passes over the pixels as the statistic allows (StatisticsPasses.h splits
// each pass among worker threads). The results do not depend on the number
// of workers: counts and extremes are merged in row order, and sums are
// taken row by row and added up in row order.
#include <pcl/Image.h>

#include <host/Faults.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "CountBufferPool.h"
#include "StatisticsPasses.h"

namespace pcl {

namespace {

using detail::SelectedRows;

constexpr int kLevels = 65536;
// Below this many candidates the k-th value is found by nth_element on a copy
// of just those candidates.
constexpr size_type kCollectLimit = size_type(1) << 18;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

template <class P>
constexpr bool IsSmallInteger() {
  return !P::IsFloatSample && P::BitsPerSample <= 16;
}

// One count table per worker, taken from the count-buffer pool when the
// statistic starts and reused by each of its passes; a worker zeroes and
// fills only its own. Buffers go back to the pool at the end, so that the
// next statistic finds its memory already mapped.
class CountTables {
public:
  CountTables(int workers, size_type size) : size_(size) {
    tables_.reserve(size_type(workers));
    for (int i = 0; i < workers; ++i) tables_.push_back(detail::TakeCountBuffer());
  }
  ~CountTables() {
    for (std::vector<uint64>& t : tables_) detail::ReturnCountBuffer(std::move(t));
  }
  CountTables(const CountTables&) = delete;
  CountTables& operator=(const CountTables&) = delete;
  uint64* Fresh(int worker) {
    std::vector<uint64>& t = tables_[size_type(worker)];
    t.assign(size_, 0);
    return t.data();
  }
  // Adds the first `n` counts of every table to `out`.
  void SumInto(uint64* out, size_type n) const {
    for (const std::vector<uint64>& t : tables_)
      for (size_type i = 0; i < n && i < t.size(); ++i) out[i] += t[i];
  }

private:
  std::vector<std::vector<uint64>> tables_;
  size_type size_;
};

// Counts of level(sample) over the rows, added to out[0 .. levels - 1]; a
// level of `levels` counts nothing (it is each table's discard slot, so the
// tables hold levels + 1 counts).
template <class P, class LevelF>
void CountLevels(const SelectedRows<P>& rows, CountTables& tables, size_type levels, uint64* out, LevelF level) {
  const int workers = rows.Workers();
  rows.ForEachBlock(workers, [&](int t, size_type from, size_type to) {
    uint64* counts = tables.Fresh(t);
    const int w = rows.Width();
    for (size_type i = from; i < to; ++i) {
      const typename P::sample* p = rows.Row(i);
      for (int x = 0; x < w; ++x) ++counts[level(p[x])];
    }
  });
  tables.SumInto(out, levels);
}

// Median of 8- and 16-bit samples from one counting pass.
template <class P>
double CountingMedian(const GenericImage<P>& img) {
  constexpr size_type levels = size_type(1) << P::BitsPerSample;
  std::vector<uint64> counts(levels, 0);
  const SelectedRows<P> rows(img);
  CountTables tables(rows.Workers(), levels + 1);
  CountLevels(rows, tables, levels, counts.data(), [](typename P::sample s) { return size_type(s); });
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

// The histogram bins of one refinement round over [lo, hi]: a monotone map
// of values onto 0 .. kLevels - 1. Halved, so that a range spanning most of
// the double range (-1e308 to 1e308) does not overflow to an infinite width.
struct Bins {
  double lo, hi, scale;
  Bins(double l, double h) : lo(l), hi(h), scale(kLevels / (h / 2 - l / 2)) {}
  bool Holds(double v) const { return v >= lo && v <= hi; }
  // For a value that Holds.
  size_type Of(double v) const { return size_type(int(std::min((v / 2 - lo / 2) * scale, double(kLevels - 1)))); }
};

// Exact extremes of a set of samples; ties keep the earliest sample in row
// order, as the merged per-worker minima do.
struct Extremes {
  bool found = false;
  double lo = kInfinity, hi = -kInfinity;
  void Add(double v) {
    found = true;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  void Merge(const Extremes& o) {
    if (!o.found) return;
    found = true;
    lo = std::min(lo, o.lo);
    hi = std::max(hi, o.hi);
  }
};

// What the selection of rank k left known about rank k + 1: the number of
// samples not above the k-th value, and the smallest value above it.
struct Following {
  bool known = false;
  uint64 notAbove = 0;
  double next = kInfinity;
};

// The k-th smallest (0-based) of the normalised finite samples, known to lie
// in [lo, hi] with `below` samples under lo. Each round counts the samples
// of [lo, hi] in 65536 bins and keeps the bin holding rank k: a bin of few
// enough samples is collected (in row order) and the rank selected with
// nth_element; a larger one becomes the next round's range, its exact
// extremes found first, so that membership never depends on rounding.
// `following`, when given, receives what the collecting pass also learnt
// about rank k + 1 (unknown when the rank was settled otherwise).
template <class P>
double KthValue(const SelectedRows<P>& rows, CountTables& tables, uint64 k, double lo, double hi,
                Following* following) {
  using sample = typename P::sample;
  const int workers = rows.Workers();
  const int w = rows.Width();
  uint64 below = 0;
  for (int round = 0;; ++round) {
    if (lo == hi) return lo;
    const Bins bins(lo, hi);
    // A bin to collect, and the next non-empty bin after it (kLevels: none).
    size_type bin = kLevels, nextBin = kLevels;
    if (round < 4 && std::isfinite(bins.scale)) {
      std::vector<uint64> counts(kLevels, 0);
      CountLevels(rows, tables, kLevels, counts.data(), [bins](sample s) {
        const double v = P::ToNormalized(s);
        return bins.Holds(v) ? bins.Of(v) : size_type(kLevels);
      });
      uint64 cum = below;
      size_type b = 0;
      for (; b < size_type(kLevels - 1); ++b) {
        if (cum + counts[b] > k) break;
        cum += counts[b];
      }
      if (counts[b] > kCollectLimit) {
        Extremes e = rows.Reduce(
            Extremes(),
            [bins, b](Extremes& acc, const sample* p, int width, size_type) {
              for (int x = 0; x < width; ++x) {
                const double v = P::ToNormalized(p[x]);
                if (bins.Holds(v) && bins.Of(v) == b) acc.Add(v);
              }
            },
            [](Extremes& total, const Extremes& part) { total.Merge(part); });
        const bool shrinks = !(e.lo == lo && e.hi == hi);
        lo = e.lo;
        hi = e.hi;
        below = cum;
        if (shrinks) continue;
        if (lo == hi) return lo;
      } else {
        bin = b;
        below = cum;
        for (nextBin = b + 1; nextBin < size_type(kLevels) && counts[nextBin] == 0; ++nextBin) {
        }
      }
    }
    // Collect the candidates: the bin's samples, or all of [lo, hi].
    struct Found {
      std::vector<double> values;
      double nextMin = kInfinity;
    };
    std::vector<Found> parts(static_cast<size_type>(workers));
    rows.ForEachBlock(workers, [&](int t, size_type from, size_type to) {
      Found found;
      for (size_type i = from; i < to; ++i) {
        const sample* p = rows.Row(i);
        for (int x = 0; x < w; ++x) {
          const double v = P::ToNormalized(p[x]);
          if (!bins.Holds(v)) continue;
          const size_type b = bin == kLevels ? bin : bins.Of(v);
          if (b == bin)
            found.values.push_back(v);
          else if (b == nextBin)
            found.nextMin = std::min(found.nextMin, v);
        }
      }
      parts[size_type(t)] = std::move(found);
    });
    Found found = std::move(parts[0]);
    for (size_type t = 1; t < parts.size(); ++t) {
      found.values.insert(found.values.end(), parts[t].values.begin(), parts[t].values.end());
      found.nextMin = std::min(found.nextMin, parts[t].nextMin);
    }
    if (found.values.empty()) return lo;
    Extremes e;
    for (double v : found.values) e.Add(v);
    if (bin != kLevels && e.lo == e.hi) return e.lo;
    uint64 r = k >= below ? k - below : 0;
    if (r >= found.values.size()) r = found.values.size() - 1;
    std::vector<double> ordered = found.values;
    std::nth_element(ordered.begin(), ordered.begin() + std::ptrdiff_t(r), ordered.end());
    const double value = ordered[size_type(r)];
    if (following != nullptr && bin != kLevels) {
      // Samples above the bin lie in later bins; the bin's own samples are
      // at hand, in row order.
      uint64 notAbove = below;
      double next = kInfinity;
      for (double v : found.values) {
        if (v <= value)
          ++notAbove;
        else
          next = std::min(next, v);
      }
      if (next == kInfinity) next = found.nextMin;
      // Above the last bin lie only samples above hi, and in the first
      // round (over the whole range) there are none.
      if (next != kInfinity || (nextBin == kLevels && round == 0)) *following = Following{true, notAbove, next};
    }
    return value;
  }
}

template <class P>
double RefinedMedian(const GenericImage<P>& img) {
  using sample = typename P::sample;
  const SelectedRows<P> rows(img);
  struct Range {
    uint64 count = 0;
    double lo = kInfinity, hi = -kInfinity;
  };
  Range range = rows.Reduce(
      Range(),
      [](Range& acc, const sample* p, int w, size_type) {
        uint64 n = acc.count;
        double lo = acc.lo, hi = acc.hi;
        for (int x = 0; x < w; ++x) {
          const double v = P::ToNormalized(p[x]);
          const bool finite = std::isfinite(v);
          n += finite;
          lo = finite && v < lo ? v : lo;
          hi = finite && v > hi ? v : hi;
        }
        acc.count = n;
        acc.lo = lo;
        acc.hi = hi;
      },
      [](Range& total, const Range& part) {
        total.count += part.count;
        total.lo = std::min(total.lo, part.lo);
        total.hi = std::max(total.hi, part.hi);
      });
  const uint64 n = range.count;
  if (n == 0) return 0;
  CountTables tables(rows.Workers(), kLevels + 1);
  if (n % 2) return KthValue(rows, tables, n / 2, range.lo, range.hi, nullptr);
  Following following;
  const double a = KthValue(rows, tables, n / 2 - 1, range.lo, range.hi, &following);
  if (range.lo == range.hi) following = Following{true, n, kInfinity};
  if (!following.known) {
    // The next order statistic: a itself when it repeats, else the smallest larger value.
    following = rows.Reduce(
        Following{true, 0, kInfinity},
        [a](Following& acc, const sample* p, int w, size_type) {
          for (int x = 0; x < w; ++x) {
            const double v = P::ToNormalized(p[x]);
            if (!std::isfinite(v)) continue;
            if (v <= a)
              ++acc.notAbove;
            else
              acc.next = std::min(acc.next, v);
          }
        },
        [](Following& total, const Following& part) {
          total.notAbove += part.notAbove;
          total.next = std::min(total.next, part.next);
        });
  }
  const double b = (n / 2 < following.notAbove) ? a : following.next;
  // Halves first: the sum of two values near the largest double overflows.
  return a / 2 + b / 2;
}

// Extreme sample by magnitude, the earliest in row order among equals; the
// zero sample when no magnitude is finite. Each row's extreme magnitude
// comes from a loop without branches; the sample itself is looked up in the
// winning row at the end.
template <bool WantMax, class P>
typename P::sample ExtremeSample(const GenericImage<P>& img) {
  using sample = typename P::sample;
  const SelectedRows<P> rows(img);
  constexpr double none = WantMax ? -kInfinity : kInfinity;
  struct Best {
    double key = none;
    size_type row = 0;
  };
  auto better = [](double a, double b) { return WantMax ? a > b : a < b; };
  Best best = rows.Reduce(
      Best(),
      [&better](Best& acc, const sample* p, int w, size_type i) {
        if constexpr (!P::IsFloatSample) {
          // Integer samples are their own magnitudes: compared as stored.
          if (w <= 0) return;
          sample e = p[0];
          for (int x = 1; x < w; ++x) e = (WantMax ? p[x] > e : p[x] < e) ? p[x] : e;
          if (better(double(e), acc.key)) acc = Best{double(e), i};
          return;
        }
        double lanes[4] = {none, none, none, none};
        int x = 0;
        for (; x + 4 <= w; x += 4)
          for (int j = 0; j < 4; ++j) {
            const double m = P::Magnitude(p[x + j]);
            const double key = std::isfinite(m) ? m : none;
            lanes[j] = better(key, lanes[j]) ? key : lanes[j];
          }
        for (; x < w; ++x) {
          const double m = P::Magnitude(p[x]);
          const double key = std::isfinite(m) ? m : none;
          lanes[0] = better(key, lanes[0]) ? key : lanes[0];
        }
        double key = lanes[0];
        for (int j = 1; j < 4; ++j) key = better(lanes[j], key) ? lanes[j] : key;
        if (better(key, acc.key)) acc = Best{key, i};
      },
      [&better](Best& total, const Best& part) {
        if (better(part.key, total.key)) total = part;
      });
  if (best.key == none) return sample{};
  const sample* p = rows.Row(best.row);
  for (int x = 0; x < rows.Width(); ++x)
    if (P::Magnitude(p[x]) == best.key) return p[x];
  return sample{};
}

} // namespace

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
  // Half deviations (a deviation between samples near -1e308 and 1e308
  // exceeds the double range), summed in double along each row on the
  // workers; the row sums are added in row order in long double. A row whose
  // double sum overflows adds its deviations one by one in long double
  // instead (slower, so only then).
  const SelectedRows<P> rows(*this);
  const double half = center / 2;
  std::vector<double> rowSums(rows.Rows(), 0.0);
  const int workers = rows.Workers();
  std::vector<uint64> counts(size_type(workers), 0);
  rows.ForEachBlock(workers, [&](int t, size_type from, size_type to) {
    uint64 n = 0;
    const int w = rows.Width();
    for (size_type i = from; i < to; ++i) {
      const sample* p = rows.Row(i);
      double row = 0;
      for (int x = 0; x < w; ++x) {
        const double v = P::ToNormalized(p[x]);
        const bool finite = std::isfinite(v);
        row += finite ? std::abs(v / 2 - half) : 0.0;
        n += finite;
      }
      rowSums[i] = row;
    }
    counts[size_type(t)] = n;
  });
  uint64 n = 0;
  for (uint64 c : counts) n += c;
  long double total = 0;
  for (size_type i = 0; i < rowSums.size(); ++i) {
    if (std::isfinite(rowSums[i])) {
      total += rowSums[i];
      continue;
    }
    const sample* p = rows.Row(i);
    for (int x = 0; x < rows.Width(); ++x) {
      const double v = P::ToNormalized(p[x]);
      if (std::isfinite(v)) total += std::abs(static_cast<long double>(v) / 2 - half);
    }
  }
  return n ? double(2 * total / n) : 0.0;
}

template <class P>
typename P::sample GenericImage<P>::MinimumSampleValue() const {
  host::CheckFault("GenericImage::MinimumSampleValue");
  return ExtremeSample<false>(*this);
}

template <class P>
typename P::sample GenericImage<P>::MaximumSampleValue() const {
  host::CheckFault("GenericImage::MaximumSampleValue");
  return ExtremeSample<true>(*this);
}

template <class P>
void GenericImage<P>::Histogram16(uint64* counts, int channel, const Rect& rect) const {
  std::fill(counts, counts + kLevels, uint64(0));
  const SelectedRows<P> rows(*this, rect.ClippedTo(width_, height_), ClampChannel(channel), 1);
  CountTables tables(rows.Workers(), kLevels + 1);
  CountLevels(rows, tables, kLevels, counts, [](sample s) {
    if constexpr (P::BitsPerSample == 8 && !P::IsFloatSample) {
      return size_type(s) * 257;
    } else if constexpr (P::BitsPerSample == 16 && !P::IsFloatSample) {
      return size_type(s);
    } else if constexpr (P::BitsPerSample == 32 && !P::IsFloatSample) {
      return size_type((uint64(s) * 65535 + 2147483647ull) / 4294967295ull);
    } else {
      const double v = P::ToNormalized(s);
      const bool finite = std::isfinite(v);
      const double clipped = finite ? std::clamp(v, 0.0, 1.0) : 0.0;
      return finite ? size_type(clipped * 65535 + 0.5) : size_type(kLevels);
    }
  });
}

#define QVL_IMAGE_STATISTICS(P)                                                  \
  template double GenericImage<P>::Median() const;                               \
  template double GenericImage<P>::AvgDev(double) const;                         \
  template GenericImage<P>::sample GenericImage<P>::MinimumSampleValue() const;  \
  template GenericImage<P>::sample GenericImage<P>::MaximumSampleValue() const;  \
  template void GenericImage<P>::Histogram16(uint64*, int, const Rect&) const;

QVL_IMAGE_STATISTICS(UInt8PixelTraits)
QVL_IMAGE_STATISTICS(UInt16PixelTraits)
QVL_IMAGE_STATISTICS(UInt32PixelTraits)
QVL_IMAGE_STATISTICS(FloatPixelTraits)
QVL_IMAGE_STATISTICS(DoublePixelTraits)
QVL_IMAGE_STATISTICS(ComplexPixelTraits)
QVL_IMAGE_STATISTICS(DComplexPixelTraits)

#undef QVL_IMAGE_STATISTICS

} // namespace pcl
