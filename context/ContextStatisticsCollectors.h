// Collectors of image statistics, the 16-bit histogram summary and the
// analysis region (active preview or selection). Statistics run over every
// selected sample; the view's shared image gets its previous selection back
// on every exit path. None fails a snapshot. GUI thread.
#pragma once
#include <pcl/ImageVariant.h>
#include <pcl/ImageWindow.h>
#include <pcl/Matrix.h>
#include <pcl/View.h>

#include "context/ContextBuilder.h"

namespace pcl {

// statistics.* of the whole image of the view, then its histogram summary.
// Cost: a few passes over the image per analysed channel.
void CollectImageStatistics(ContextBuilder& builder, const View& view);

// analysis_region.* of the window's active preview (its own image and
// histogram) or, without one, of the window's selection on the view's image
// (the statistics and the histogram of the selected samples alone). Nothing
// when the region is the whole image or empty.
void CollectAnalysisRegion(ContextBuilder& builder, const ImageWindow& window, const View& view);

// Median and average deviation per analysed channel (R, G, B or K), snr and
// the extreme samples of all channels, over the image's current selected
// rectangle, under the prefix. Catches every error; the image's selection is
// restored.
void EmitStatisticsFromImage(ContextBuilder& builder, const ImageVariant& image, const IsoString& prefix);

// The view's "Histogram16" property (one row per channel, 65536 columns);
// an empty matrix when it cannot be obtained. Never throws.
UI64Matrix ComputeHistogram16Matrix(View view);

// histogram_channel_count, histogram_bins_32.<c> (32 coarse bins per row) and
// near_zero_fraction / near_one_fraction (lowest and highest 1% of levels
// over all rows) under the prefix. Nothing for an empty matrix. Passes
// errors on.
void EmitHistogramSummary(ContextBuilder& builder, const IsoString& prefix, const UI64Matrix& histogram);

} // namespace pcl
