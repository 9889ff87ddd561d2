// Passes over the selected samples of an image: the selected rows of the
// selected channels, numbered channel by channel, split into one block of
// consecutive rows per worker (host/src/image/StatisticsThreads.h decides
// how many). Each worker reduces into an accumulator of its own, on its own
// stack (nothing another worker writes shares its cache lines), and hands it
// over once at the end; the accumulators are merged in row order.
#pragma once
#include <pcl/Image.h>

#include <vector>

#include "StatisticsThreads.h"
#include "StatisticsWorkers.h"

namespace pcl::detail {

template <class P>
class SelectedRows {
public:
  using sample = typename P::sample;

  SelectedRows(const GenericImage<P>& img, const Rect& rect, int firstChannel, int channels)
      : img_(img), rect_(rect), c0_(firstChannel),
        height_(rect.Width() > 0 && rect.Height() > 0 ? size_type(rect.Height()) : 0),
        rows_(height_ * size_type(channels)) {}
  // The image's selection.
  explicit SelectedRows(const GenericImage<P>& img)
      : SelectedRows(img, img.SelectedRectangle(), img.FirstSelectedChannel(), img.NumberOfSelectedChannels()) {}

  size_type Rows() const { return rows_; }
  int Width() const { return rect_.Width(); }
  size_type Samples() const { return rows_ * size_type(Width()); }
  const sample* Row(size_type i) const {
    const int c = c0_ + int(i / height_);
    const int y = rect_.y0 + int(i % height_);
    return img_.PixelData(c) + size_type(y) * size_type(img_.Width()) + size_type(rect_.x0);
  }
  int Workers() const { return rows_ == 0 ? 1 : StatisticsWorkerCount(Samples(), rows_); }

  // part(worker, firstRow, endRow) for each worker's block.
  template <class F>
  void ForEachBlock(int workers, F part) const {
    RunStatisticsParts(workers, [&](int t) {
      part(t, rows_ * size_type(t) / size_type(workers), rows_ * size_type(t + 1) / size_type(workers));
    });
  }

  // Reduces every row: row(acc, pointer, width, rowIndex); the workers'
  // accumulators start as `init` and are merged in order with merge(total, part).
  template <class Acc, class RowF, class MergeF>
  Acc Reduce(const Acc& init, RowF row, MergeF merge) const {
    const int workers = Workers();
    std::vector<Acc> parts(size_type(workers), init);
    ForEachBlock(workers, [&](int t, size_type from, size_type to) {
      Acc acc = init;
      for (size_type i = from; i < to; ++i) row(acc, Row(i), Width(), i);
      parts[size_type(t)] = std::move(acc);
    });
    Acc total = std::move(parts[0]);
    for (size_type t = 1; t < parts.size(); ++t) merge(total, parts[t]);
    return total;
  }

private:
  const GenericImage<P>& img_;
  Rect rect_;
  int c0_;
  size_type height_;
  size_type rows_;
};

} // namespace pcl::detail
