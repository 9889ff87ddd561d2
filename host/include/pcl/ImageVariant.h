// A reference to an image of any sample type. Copies share the image (and
// its selection); a default-constructed variant holds no image.
#pragma once
#include <memory>

#include <pcl/Exception.h>
#include <pcl/Image.h>

namespace pcl {

class ImageVariant {
public:
  ImageVariant() = default;
  explicit ImageVariant(std::shared_ptr<AbstractImage> image) : image_(std::move(image)) {}
  template <class P>
  explicit ImageVariant(GenericImage<P>&& image) : image_(std::make_shared<GenericImage<P>>(std::move(image))) {}

  // A new zero-filled image: bits 8/16/32 integer, 32/64 float, 64/128 complex.
  static ImageVariant Create(int bitsPerSample, bool isFloat, bool isComplex, int width, int height, int channels = 1,
                             pcl::ColorSpace cs = ColorSpace::Gray);

  bool IsNull() const { return !image_; }
  explicit operator bool() const { return bool(image_); }
  AbstractImage* AnyImage() const { return image_.get(); }
  const std::shared_ptr<AbstractImage>& SharedImage() const { return image_; }

  // The following require an image (Error("Null image") otherwise).
  bool IsFloatSample() const { return Checked().IsFloatSample(); }
  bool IsComplexSample() const { return Checked().IsComplexSample(); }
  int BitsPerSample() const { return Checked().BitsPerSample(); }
  int Width() const { return Checked().Width(); }
  int Height() const { return Checked().Height(); }
  int NumberOfChannels() const { return Checked().NumberOfChannels(); }
  int NumberOfNominalChannels() const { return Checked().NumberOfNominalChannels(); }
  int NumberOfAlphaChannels() const { return Checked().NumberOfAlphaChannels(); }
  bool IsColor() const { return Checked().IsColor(); }
  pcl::ColorSpace ColorSpace() const { return Checked().ColorSpace(); }
  Rect Bounds() const { return Checked().Bounds(); }

  void SelectChannel(int c) const { Checked().SelectChannel(c); }
  void SelectChannelRange(int first, int last) const { Checked().SelectChannelRange(first, last); }
  void ResetChannelRange() const { Checked().ResetChannelRange(); }
  void SelectRectangle(const Rect& r) const { Checked().SelectRectangle(r); }
  void ResetSelection() const { Checked().ResetSelection(); }
  Rect SelectedRectangle() const { return Checked().SelectedRectangle(); }
  int FirstSelectedChannel() const { return Checked().FirstSelectedChannel(); }
  int LastSelectedChannel() const { return Checked().LastSelectedChannel(); }
  void PushSelections() const { Checked().PushSelections(); }
  void PopSelections() const { Checked().PopSelections(); }
  StatusMonitor& Status() const { return Checked().Status(); }
  // Attaches a progress callback (null detaches); returns the previous one.
  StatusCallback* SetStatusCallback(StatusCallback* callback) const {
    StatusCallback* previous = Checked().Status().Callback();
    Checked().Status().SetCallback(callback);
    return previous;
  }

  // The typed image, or null when the sample type differs.
  template <class P>
  GenericImage<P>* ImageAs() const { return dynamic_cast<GenericImage<P>*>(image_.get()); }

  // Calls f(GenericImage<P>&) with the typed image and returns its result.
  template <class F>
  decltype(auto) Dispatch(F&& f) const {
    AbstractImage& a = Checked();
    if (auto* i = dynamic_cast<UInt8Image*>(&a)) return f(*i);
    if (auto* i = dynamic_cast<UInt16Image*>(&a)) return f(*i);
    if (auto* i = dynamic_cast<UInt32Image*>(&a)) return f(*i);
    if (auto* i = dynamic_cast<FImage*>(&a)) return f(*i);
    if (auto* i = dynamic_cast<DImage*>(&a)) return f(*i);
    if (auto* i = dynamic_cast<ComplexImage*>(&a)) return f(*i);
    return f(dynamic_cast<DComplexImage&>(a));
  }

private:
  AbstractImage& Checked() const {
    if (!image_) throw Error("Null image");
    return *image_;
  }
  std::shared_ptr<AbstractImage> image_;
};

} // namespace pcl
