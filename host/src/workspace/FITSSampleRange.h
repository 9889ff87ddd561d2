// The samples of a FITS file as the host holds them after loading: in its
// working range [0, 1], which the module's statistics and histograms and the
// window's rendering all assume. Unsigned integer data are there already (as
// fractions of their type's range); signed integer data are read into the
// unsigned type of their size (FITSFiles.cpp), which maps the signed type's
// range onto it; real data whose finite samples leave [0, 1] are rescaled
// from their own extremes.
#pragma once
#include <pcl/ImageVariant.h>
#include <pcl/String.h>

namespace host::detail {

// The values of the file that become 0 and 1.
struct SampleRange {
  double low = 0;
  double high = 1;
  bool IsUnit() const { return low == 0 && high == 1; }
};

// The range for data of this (equivalent) BITPIX, loaded into `image`: a
// signed integer type's range; for real data its extreme finite samples when
// they leave [0, 1] (a constant outside [0, 1] becomes the end it lies
// beyond); [0, 1] for everything else.
SampleRange LoadedRange(int bitpix, const pcl::ImageVariant& image);

// Maps the real samples of `image` from `range` to [0, 1]. NaN and infinite
// samples stay as they are: the statistics, the histograms and the rendering
// leave them out or clip them as before.
void RescaleRealSamples(const pcl::ImageVariant& image, const SampleRange& range);

// Tells the console once, as a warning so that it reaches standard error
// whatever the host program prints as its result: "<file>: samples rescaled
// from [low, high] to [0, 1]". A console that cannot take it does not stop
// the file from opening.
void NoteRescaledSamples(const pcl::String& path, const SampleRange& range);

} // namespace host::detail
