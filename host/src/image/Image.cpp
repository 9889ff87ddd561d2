// Images: geometry, selections, samples. Their statistics are in
// ImageStatistics.cpp.
#include <pcl/Exception.h>
#include <pcl/Image.h>
#include <pcl/ImageVariant.h>

#include <algorithm>

namespace pcl {

AbstractImage::AbstractImage(int width, int height, int channels, pcl::ColorSpace cs)
    : width_(width), height_(height), channels_(channels), colorSpace_(cs) {
  // Non-positive dimensions are rejected before anything is sized from them; the whole image and
  // all channels start selected.
  if (width <= 0 || height <= 0 || channels <= 0) throw Error("Invalid image geometry");
  if (cs == ColorSpace::RGB && channels < 3) throw Error("An RGB image needs at least three channels");
  rect_ = Bounds();
  c0_ = 0;
  c1_ = channels - 1;
}

void AbstractImage::SelectChannelRange(int first, int last) {
  first = ClampChannel(first);
  last = ClampChannel(last);
  // Reversed ends are swapped, so (2, 0) selects channels 0 to 2.
  if (first > last) std::swap(first, last);
  c0_ = first;
  c1_ = last;
}

void AbstractImage::PopSelections() {
  // With nothing saved, the current selection stays as it is.
  if (saved_.empty()) return;
  rect_ = saved_.back().rect;
  c0_ = saved_.back().c0;
  c1_ = saved_.back().c1;
  saved_.pop_back();
}

template <class P>
GenericImage<P>::GenericImage(int width, int height, int channels, pcl::ColorSpace cs)
    : AbstractImage(width, height, channels, cs), data_(NumberOfPixels() * size_type(channels), sample()) {}

template <class P>
std::shared_ptr<AbstractImage> GenericImage<P>::CropImage(const Rect& rect) const {
  // Clipped to the image first; a rectangle lying wholly outside leaves no area and throws.
  Rect r = rect.ClippedTo(width_, height_);
  if (!r.IsRect()) throw Error("Empty crop rectangle");
  auto out = std::make_shared<GenericImage>(r.Width(), r.Height(), channels_, colorSpace_);
  // Copies one row of one channel at a time, a run of Width samples, into row y - r.y0 of the
  // crop.
  for (int c = 0; c < channels_; ++c)
    for (int y = r.y0; y < r.y1; ++y)
      std::copy_n(&(*this)(r.x0, y, c), size_type(r.Width()), &(*out)(0, y - r.y0, c));
  return out;
}

// Explicit instantiations, so that the template members defined here exist for each listed pixel
// type.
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
  // Example: 32 bits gives FImage when isFloat and UInt32Image otherwise; complex takes only 64 or
  // 128 bits; any other combination, such as 24 bits, leaves img null and throws.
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
