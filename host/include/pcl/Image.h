// In-memory images of every sample type, stored planar (one plane per
// channel, rows top to bottom). An image carries a selection (a rectangle and
// a channel range) that statistics honour; views share their image, so code
// that changes the selection of a view's image must restore it
// (PushSelections / PopSelections). GUI thread only, like the views.
#pragma once
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

#include <pcl/Array.h>
#include <pcl/Rectangle.h>
#include <pcl/StatusMonitor.h>

namespace pcl {

enum class ColorSpace { Gray = 0, RGB = 1 };

// Sample traits. ToNormalized maps a sample onto the statistics scale: 0..1
// for integer samples (value / maximum), the value itself for real samples
// and the magnitude for complex samples. Magnitude orders samples for the
// extreme-value functions.
template <class T, int Bits, bool Float, bool Complex>
struct PixelTraitsBase {
  using sample = T;
  static constexpr int BitsPerSample = Bits;
  static constexpr bool IsFloatSample = Float;
  static constexpr bool IsComplexSample = Complex;
};

struct UInt8PixelTraits : PixelTraitsBase<uint8, 8, false, false> {
  static constexpr double MaxSampleValue = 255.0;
  static double ToNormalized(sample v) { return v / MaxSampleValue; }
  static double Magnitude(sample v) { return v; }
};
struct UInt16PixelTraits : PixelTraitsBase<uint16, 16, false, false> {
  static constexpr double MaxSampleValue = 65535.0;
  static double ToNormalized(sample v) { return v / MaxSampleValue; }
  static double Magnitude(sample v) { return v; }
};
struct UInt32PixelTraits : PixelTraitsBase<uint32, 32, false, false> {
  static constexpr double MaxSampleValue = 4294967295.0;
  static double ToNormalized(sample v) { return v / MaxSampleValue; }
  static double Magnitude(sample v) { return v; }
};
struct FloatPixelTraits : PixelTraitsBase<float, 32, true, false> {
  static constexpr double MaxSampleValue = 1.0;
  static double ToNormalized(sample v) { return v; }
  static double Magnitude(sample v) { return v; }
};
struct DoublePixelTraits : PixelTraitsBase<double, 64, true, false> {
  static constexpr double MaxSampleValue = 1.0;
  static double ToNormalized(sample v) { return v; }
  static double Magnitude(sample v) { return v; }
};
struct ComplexPixelTraits : PixelTraitsBase<std::complex<float>, 64, true, true> {
  static constexpr double MaxSampleValue = 1.0;
  static double ToNormalized(sample v) { return std::abs(v); }
  static double Magnitude(sample v) { return std::abs(v); }
};
struct DComplexPixelTraits : PixelTraitsBase<std::complex<double>, 128, true, true> {
  static constexpr double MaxSampleValue = 1.0;
  static double ToNormalized(sample v) { return std::abs(v); }
  static double Magnitude(sample v) { return std::abs(v); }
};

// Geometry, colour space and selection, common to every sample type.
class AbstractImage {
public:
  virtual ~AbstractImage() = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  Rect Bounds() const { return Rect(width_, height_); }
  int NumberOfChannels() const { return channels_; }
  pcl::ColorSpace ColorSpace() const { return colorSpace_; }
  bool IsColor() const { return colorSpace_ != ColorSpace::Gray; }
  // Colour channels (1 or 3); the rest are alpha channels.
  int NumberOfNominalChannels() const { return IsColor() ? 3 : 1; }
  int NumberOfAlphaChannels() const { return channels_ - NumberOfNominalChannels(); }
  size_type NumberOfPixels() const { return size_type(width_) * size_type(height_); }

  virtual int BitsPerSample() const = 0;
  virtual bool IsFloatSample() const = 0;
  virtual bool IsComplexSample() const = 0;
  virtual std::shared_ptr<AbstractImage> CloneImage() const = 0;
  // A new image holding the given rectangle (clipped) of this one, all channels.
  virtual std::shared_ptr<AbstractImage> CropImage(const Rect& rect) const = 0;

  // Selects one channel; an index beyond the last selects the last, a
  // negative one the first.
  void SelectChannel(int c) { c = ClampChannel(c); c0_ = c1_ = c; }
  void SelectChannelRange(int first, int last);
  void ResetChannelRange() { c0_ = 0; c1_ = channels_ - 1; }
  // Corners are put in order and clamped to the image.
  void SelectRectangle(const Rect& r) { rect_ = r.ClippedTo(width_, height_); }
  void ResetSelection() { rect_ = Bounds(); ResetChannelRange(); }
  Rect SelectedRectangle() const { return rect_; }
  int FirstSelectedChannel() const { return c0_; }
  int LastSelectedChannel() const { return c1_; }
  int NumberOfSelectedChannels() const { return c1_ - c0_ + 1; }
  size_type NumberOfSelectedSamples() const {
    return size_type(rect_.Width()) * size_type(rect_.Height()) * size_type(NumberOfSelectedChannels());
  }
  bool IsFullSelection() const { return rect_ == Bounds() && c0_ == 0 && c1_ == channels_ - 1; }
  // Saves / restores the rectangle and channel range (a stack).
  void PushSelections() { saved_.push_back(Saved{rect_, c0_, c1_}); }
  void PopSelections();

  // Progress reporting of operations on this image (see StatusMonitor).
  StatusMonitor& Status() const { return status_; }

protected:
  AbstractImage(int width, int height, int channels, pcl::ColorSpace cs);
  int ClampChannel(int c) const { return c < 0 ? 0 : (c >= channels_ ? channels_ - 1 : c); }

  int width_ = 0;
  int height_ = 0;
  int channels_ = 1;
  pcl::ColorSpace colorSpace_ = ColorSpace::Gray;
  Rect rect_;
  int c0_ = 0;
  int c1_ = 0;

private:
  struct Saved {
    Rect rect;
    int c0, c1;
  };
  std::vector<Saved> saved_;
  mutable StatusMonitor status_;
};

template <class P>
class GenericImage : public AbstractImage {
public:
  using pixel_traits = P;
  using sample = typename P::sample;

  // A zero-filled image. Colour (RGB) images need at least three channels;
  // Error otherwise, and for a non-positive size.
  GenericImage(int width, int height, int channels = 1, pcl::ColorSpace cs = ColorSpace::Gray);

  int BitsPerSample() const override { return P::BitsPerSample; }
  bool IsFloatSample() const override { return P::IsFloatSample; }
  bool IsComplexSample() const override { return P::IsComplexSample; }
  std::shared_ptr<AbstractImage> CloneImage() const override { return std::make_shared<GenericImage>(*this); }
  std::shared_ptr<AbstractImage> CropImage(const Rect& rect) const override;

  sample* PixelData(int channel = 0) { return data_.data() + size_type(channel) * NumberOfPixels(); }
  const sample* PixelData(int channel = 0) const { return data_.data() + size_type(channel) * NumberOfPixels(); }
  sample& operator()(int x, int y, int channel = 0) { return PixelData(channel)[size_type(y) * width_ + x]; }
  const sample& operator()(int x, int y, int channel = 0) const { return PixelData(channel)[size_type(y) * width_ + x]; }
  void Fill(sample v) { std::fill(data_.begin(), data_.end(), v); }

  // Statistics over the selected rectangle and channels, on the normalised
  // scale of the traits; non-finite samples (NaN, +Inf, -Inf) are left out
  // of every statistic and histogram. Median: a counting pass
  // for 8- and 16-bit samples, otherwise histogram refinement (a few passes,
  // no copy of the image). AvgDev: mean absolute deviation from `center`,
  // one pass. Both return 0 for an empty selection.
  double Median() const;
  double AvgDev(double center) const;
  // Extreme finite samples of the selection as stored (complex: by
  // magnitude); the zero sample when there is none. One pass each.
  sample MinimumSampleValue() const;
  sample MaximumSampleValue() const;
  // Counts of the 65536 levels of one channel over the rectangle (clipped
  // to the image; the selection is not consulted): integer samples map onto
  // 16 bits, real samples are clipped to [0, 1], complex
  // samples use their magnitude. `counts` must hold 65536 entries.
  void Histogram16(uint64* counts, int channel, const Rect& rect) const;

private:
  std::vector<sample> data_;
};

using UInt8Image = GenericImage<UInt8PixelTraits>;
using UInt16Image = GenericImage<UInt16PixelTraits>;
using UInt32Image = GenericImage<UInt32PixelTraits>;
using FImage = GenericImage<FloatPixelTraits>;
using Image = FImage;
using DImage = GenericImage<DoublePixelTraits>;
using ComplexImage = GenericImage<ComplexPixelTraits>;
using DComplexImage = GenericImage<DComplexPixelTraits>;

extern template class GenericImage<UInt8PixelTraits>;
extern template class GenericImage<UInt16PixelTraits>;
extern template class GenericImage<UInt32PixelTraits>;
extern template class GenericImage<FloatPixelTraits>;
extern template class GenericImage<DoublePixelTraits>;
extern template class GenericImage<ComplexPixelTraits>;
extern template class GenericImage<DComplexPixelTraits>;

} // namespace pcl
