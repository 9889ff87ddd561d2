/*
 * Writes image statistics and 16-bit histogram summaries into a ContextBuilder, both for a whole
 * view and for an analysis region (a preview or a window selection). Each public entry point
 * catches every exception, so a failure keeps whatever lines were already emitted and then stops
 * quietly. SelectionGuard saves the selection and channel state of an ImageVariant and restores it
 * afterwards, because the statistics work by changing that state. Each collector emits the
 * statistics lines first and the histogram summary second.
 */
#include "context/ContextStatisticsCollectors.h"

#include <algorithm>
#include <cmath>

namespace pcl {

namespace {

// Keeps the shared image's selection as it was, whatever happens in between.
class SelectionGuard {
public:
  // Pushing in the constructor and popping in the destructor restores the selections even when an
  // exception unwinds through the guarded scope.
  explicit SelectionGuard(const ImageVariant& image) : image_(image) { image_.PushSelections(); }
  ~SelectionGuard() { image_.PopSelections(); }
  // Copying is disabled because a copy would pop the selection stack a second time.
  SelectionGuard(const SelectionGuard&) = delete;
  SelectionGuard& operator=(const SelectionGuard&) = delete;

private:
  ImageVariant image_;
};

bool IsWholeImage(const Rect& r, const ImageVariant& image) {
  // The x1 >= 1 and y1 >= 1 tests mean a 0×0 image never counts as fully covered.
  return r.x0 == 0 && r.y0 == 0 && r.x1 == image.Width() && r.y1 == image.Height() && r.x1 >= 1 && r.y1 >= 1;
}

// Histogram of the selected rectangle, all channels, as the host's
// "Histogram16" property would be for an image of just that region.
UI64Matrix RegionHistogram16(const ImageVariant& image, const Rect& rect) {
  // One row per channel and 65536 bins per row, the same shape as the host's "Histogram16".
  UI64Matrix h(image.NumberOfChannels(), 65536);
  image.Dispatch([&](const auto& img) {
    for (int c = 0; c < img.NumberOfChannels(); ++c) img.Histogram16(h[c], c, rect);
  });
  return h;
}

// True when the selected rectangle holds a finite sample in one of the
// first `channels` channels; integer samples always are.
bool HasFiniteSample(const ImageVariant& image, int channels) {
  // Integer sample types count as finite without a scan; for float samples the scan stops at the
  // first finite value. The channel count is capped at the image's own.
  bool found = false;
  image.Dispatch([&](const auto& img) {
    using P = typename std::decay_t<decltype(img)>::pixel_traits;
    if constexpr (!P::IsFloatSample) {
      found = true;
    } else {
      const Rect r = img.SelectedRectangle();
      for (int c = 0; c < std::min(channels, img.NumberOfChannels()) && !found; ++c)
        for (int y = r.y0; y < r.y1 && !found; ++y) {
          // Channel planes are row-major, so row y starts at y × width; x stays within the
          // selected rectangle.
          const auto* row = img.PixelData(c) + size_type(y) * size_type(img.Width());
          for (int x = r.x0; x < r.x1 && !found; ++x) found = std::isfinite(double(P::Magnitude(row[x])));
        }
    }
  });
  return found;
}

void EmitStatistics(ContextBuilder& builder, const ImageVariant& image, const IsoString& prefix) {
  SelectionGuard guard(image);
  // A colour image analyses three channels and a grey image one; any further channels are not
  // analysed here.
  int analysed = image.IsColor() ? 3 : 1;
  // Samples that are all NaN or infinite have no median, spread or
  // extremes: zeros would read as a black image.
  if (!HasFiniteSample(image, analysed)) {
    builder.Emit(prefix + "finite_samples", "none");
    return;
  }
  double median[3] = {0, 0, 0}, avgDev[3] = {0, 0, 0};
  for (int c = 0; c < analysed; ++c) {
    // Selecting one channel at a time makes Median and AvgDev describe that channel, with the
    // deviation measured around the channel's own median.
    image.SelectChannel(c);
    image.Dispatch([&](const auto& img) {
      median[c] = img.Median();
      avgDev[c] = img.AvgDev(median[c]);
    });
  }
  // The channel range is reset so that the minimum and maximum below are taken across all channels
  // of the selection.
  image.ResetChannelRange();

  if (analysed == 1) {
    builder.Emit(prefix + "median", median[0], 4);
    builder.Emit(prefix + "avg_dev", avgDev[0], 4);
    // For example, a median of 0.2 and an avg_dev of 0.05 give an snr of 4.00. A zero deviation,
    // as in a constant image, writes 0 instead of dividing by zero.
    builder.Emit(prefix + "snr", avgDev[0] > 0 ? median[0] / avgDev[0] : 0.0, 2);
  } else {
    builder.Emit(prefix + "median_r", median[0], 4);
    builder.Emit(prefix + "median_g", median[1], 4);
    builder.Emit(prefix + "median_b", median[2], 4);
    builder.Emit(prefix + "avg_dev_r", avgDev[0], 4);
    builder.Emit(prefix + "avg_dev_g", avgDev[1], 4);
    builder.Emit(prefix + "avg_dev_b", avgDev[2], 4);
    // The colour snr is the ratio of the channel means. Medians 0.3, 0.2, 0.1 and deviations 0.06,
    // 0.03, 0.03 give 0.2 / 0.04 = 5.00.
    double meanMedian = (median[0] + median[1] + median[2]) / 3;
    double meanDev = (avgDev[0] + avgDev[1] + avgDev[2]) / 3;
    builder.Emit(prefix + "snr", meanDev > 0 ? meanMedian / meanDev : 0.0, 2);
  }

  double minimum = 0, maximum = 0;
  image.Dispatch([&](const auto& img) {
    using P = typename std::decay_t<decltype(img)>::pixel_traits;
    // Integer samples on 0..1; real samples as stored; complex by magnitude.
    minimum = P::Magnitude(img.MinimumSampleValue()) / P::MaxSampleValue;
    // Dividing by MaxSampleValue maps integer samples to 0..1, so a 16-bit value of 32768 reads
    // about 0.5. Float samples have a maximum of 1 and stay as stored.
    maximum = P::Magnitude(img.MaximumSampleValue()) / P::MaxSampleValue;
  });
  builder.Emit(prefix + "min_sample", minimum, 4);
  builder.Emit(prefix + "max_sample", maximum, 4);
}

// Statistics of the whole image, whatever selection the shared image has.
void EmitWholeImageStatistics(ContextBuilder& builder, const ImageVariant& image, const IsoString& prefix) {
  SelectionGuard guard(image);
  // The guard restores the caller's selection after this reset. The nested guard inside
  // EmitStatistics pushes and pops on top of this one.
  image.ResetSelection();
  EmitStatisticsFromImage(builder, image, prefix);
}

} // namespace

// A null image emits nothing, and any exception is swallowed.
void EmitStatisticsFromImage(ContextBuilder& builder, const ImageVariant& image, const IsoString& prefix) {
  try {
    if (image.IsNull()) return;
    EmitStatistics(builder, image, prefix);
  } catch (...) {
  }
}

UI64Matrix ComputeHistogram16Matrix(View view) {
  try {
    if (view.IsNull()) return UI64Matrix();
    // Asks the host to compute the property. Any failure, or a value that cannot convert to a
    // matrix, yields an empty matrix, which EmitHistogramSummary skips.
    view.ComputeProperty("Histogram16", false);
    Variant value = view.PropertyValue("Histogram16");
    if (value.IsValid() && value.CanConvertToUI64Matrix()) return value.ToUI64Matrix();
  } catch (...) {
  }
  return UI64Matrix();
}

void EmitHistogramSummary(ContextBuilder& builder, const IsoString& prefix, const UI64Matrix& histogram) {
  if (histogram.Rows() == 0 || histogram.Cols() == 0) return;
  builder.Emit(prefix + "histogram_channel_count", histogram.Rows());
  const int64 n = histogram.Cols();
  // k is 1% of the bin count, but at least 1; for 65536 bins it is 655.
  const int64 k = std::max<int64>(1, int64(std::floor(double(n) * 0.01)));
  uint64 total = 0, nearZero = 0, nearOne = 0;
  for (int c = 0; c < histogram.Rows(); ++c) {
    const uint64* row = histogram[c];
    IsoString bins;
    for (int i = 0; i < 32; ++i) {
      // The levels are split into 32 equal slices: with n = 65536, slice i covers levels [2048·i,
      // 2048·(i+1)). When n is below 32, a slice with no levels is widened to one level and
      // clamped to n.
      int64 from = int64(std::floor(double(i) * double(n) * 0.03125));
      int64 to = int64(std::floor(double(i + 1) * double(n) * 0.03125));
      if (to <= from) to = from + 1;
      to = std::min(to, n);
      uint64 count = 0;
      for (int64 level = from; level < to; ++level) count += row[level];
      if (i > 0) bins += ',';
      bins += IsoString::Format("%llu", static_cast<unsigned long long>(count));
    }
    builder.Emit(prefix + IsoString::Format("histogram_bins_32.%d", c), bins);
    // The totals run over all channels, so the fractions below are shares of all samples in every
    // channel together.
    for (int64 level = 0; level < n; ++level) total += row[level];
    for (int64 level = 0; level < std::min(k, n); ++level) nearZero += row[level];
    for (int64 level = std::max<int64>(0, n - k); level < n; ++level) nearOne += row[level];
  }
  // An all-zero histogram writes no fraction lines.
  if (total != 0) {
    builder.Emit(prefix + "near_zero_fraction", double(nearZero) / double(total), 6);
    builder.Emit(prefix + "near_one_fraction", double(nearOne) / double(total), 6);
  }
}

void CollectImageStatistics(ContextBuilder& builder, const View& view) {
  try {
    if (view.IsNull()) return;
    ImageVariant image = view.Image();
    if (image.IsNull()) return;
    // The whole-image statistics ignore the window's selection. The histogram comes from the host
    // property of the whole view.
    EmitWholeImageStatistics(builder, image, "statistics.");
    EmitHistogramSummary(builder, "statistics.", ComputeHistogram16Matrix(view));
  } catch (...) {
  }
}

void CollectAnalysisRegion(ContextBuilder& builder, const ImageWindow& window, const View& view) {
  try {
    if (window.IsNull() || view.IsNull()) return;
    View current = window.CurrentView();
    ImageVariant image = view.Image();

    // When the current view is a preview, that preview is the region. If its rectangle equals the
    // whole image, it adds nothing and no region lines are written.
    if (!current.IsNull() && !current.IsMainView()) {
      IsoString id = current.Id();
      Rect rect = window.PreviewRect(id);
      if (!image.IsNull() && rect.IsRect() && IsWholeImage(rect, image)) return;
      builder.Emit("analysis_region.kind", "preview");
      builder.Emit("analysis_region.id", id);
      String rectText = FormatRectValue(rect);
      if (!rectText.IsEmpty()) builder.Emit("analysis_region.rect", rectText);
      ImageVariant previewImage = current.Image();
      // Preview statistics come from the preview's own image, not from the main image's pixels.
      if (!previewImage.IsNull()) EmitWholeImageStatistics(builder, previewImage, "analysis_region.statistics.");
      EmitHistogramSummary(builder, "analysis_region.", ComputeHistogram16Matrix(current));
      return;
    }

    // Otherwise the region is the window's selection, if there is one.
    if (!window.IsSelection()) return;
    Rect rect = window.SelectionRect();
    if (!rect.IsRect() || image.IsNull() || IsWholeImage(rect, image)) return;
    builder.Emit("analysis_region.kind", "selection");
    // The rectangle is reported as drawn, while the statistics and histogram use it clipped to the
    // image.
    builder.Emit("analysis_region.rect", FormatRectValue(rect));
    Rect area = rect.ClippedTo(image.Width(), image.Height());
    // A selection lying wholly outside the image has no samples to describe.
    if (!area.IsRect()) return;
    {
      // The guard's scope restores the main image's selection straight after the statistics; the
      // histogram receives the clipped area explicitly.
      SelectionGuard guard(image);
      image.SelectRectangle(area);
      EmitStatisticsFromImage(builder, image, "analysis_region.statistics.");
    }
    // The histogram is computed locally, because the host's "Histogram16" property would cover the
    // whole view.
    EmitHistogramSummary(builder, "analysis_region.", RegionHistogram16(image, area));
  } catch (...) {
  }
}

} // namespace pcl
