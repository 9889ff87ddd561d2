// Resampling of bitmaps, separable: each target row is first gathered from
// the source rows it covers, then each target pixel from that row, so only
// one row of intermediate values exists at a time.
#include <pcl/Bitmap.h>

#include <algorithm>
#include <cmath>

#include <pcl/Exception.h>

#include "../ParallelRows.h"

namespace pcl {

namespace {

// The source samples that make one target sample, with their weights (sum 1).
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weight;  // count[i] weights of target i, in order
  std::vector<size_t> offset; // start of target i's weights
};

Taps MakeTaps(int src, int dst, bool precise) {
  Taps t;
  t.first.resize(dst);
  t.count.resize(dst);
  t.offset.resize(dst);
  const double ratio = double(src) / double(dst);
  for (int i = 0; i < dst; ++i) {
    t.offset[i] = t.weight.size();
    if (!precise) {
      t.first[i] = std::min(src - 1, int((i + 0.5) * ratio));
      t.count[i] = 1;
      t.weight.push_back(1.0f);
    } else if (dst < src) {
      // Box filter: the share of each source sample inside [a, b).
      double a = i * ratio, b = (i + 1) * ratio;
      int j0 = int(std::floor(a)), j1 = std::min(src, int(std::ceil(b)));
      t.first[i] = j0;
      t.count[i] = j1 - j0;
      for (int j = j0; j < j1; ++j)
        t.weight.push_back(float((std::min(b, j + 1.0) - std::max(a, double(j))) / ratio));
    } else {
      // Linear interpolation between the two nearest source samples.
      double c = (i + 0.5) * ratio - 0.5;
      int j0 = int(std::floor(c));
      float f = float(c - j0);
      if (j0 < 0) {
        t.first[i] = 0, t.count[i] = 1, t.weight.push_back(1.0f);
      } else if (j0 >= src - 1) {
        t.first[i] = src - 1, t.count[i] = 1, t.weight.push_back(1.0f);
      } else {
        t.first[i] = j0, t.count[i] = 2;
        t.weight.push_back(1.0f - f);
        t.weight.push_back(f);
      }
    }
  }
  return t;
}

uint8 ToByte(float v) { return uint8(std::clamp(int(v + 0.5f), 0, 255)); }

} // namespace

Bitmap Bitmap::ScaledToSize(int width, int height, bool precise) const {
  if (width_ == 0 || height_ == 0) throw Error("Cannot scale a null bitmap");
  if (width < 1 || height < 1) throw Error("Invalid bitmap dimensions");
  Bitmap out(width, height);
  const Taps tx = MakeTaps(width_, width, precise);
  const Taps ty = MakeTaps(height_, height, precise);
  const size_t srcRow = size_t(width_) * 3;
  const uint8* const src = rgb_.get();
  uint8* const dst = out.ScanLine(0);
  const double samplesPerRow = double(srcRow) * height_ / height + 3.0 * width * (double(width_) / width);
  detail::ParallelRows(height, samplesPerRow, [&](int first, int end) {
    std::vector<float> row(srcRow);
    for (int y = first; y < end; ++y) {
      std::fill(row.begin(), row.end(), 0.0f);
      for (int k = 0; k < ty.count[y]; ++k) {
        const float w = ty.weight[ty.offset[y] + k];
        const uint8* s = src + size_t(ty.first[y] + k) * srcRow;
        for (size_t n = 0; n < srcRow; ++n) row[n] += w * s[n];
      }
      uint8* d = dst + size_t(y) * size_t(width) * 3;
      for (int x = 0; x < width; ++x) {
        float r = 0, g = 0, b = 0;
        const float* s = row.data() + size_t(tx.first[x]) * 3;
        const float* w = tx.weight.data() + tx.offset[x];
        for (int k = 0; k < tx.count[x]; ++k, s += 3) {
          r += w[k] * s[0];
          g += w[k] * s[1];
          b += w[k] * s[2];
        }
        d[0] = ToByte(r), d[1] = ToByte(g), d[2] = ToByte(b);
        d += 3;
      }
    }
  });
  return out;
}

} // namespace pcl
