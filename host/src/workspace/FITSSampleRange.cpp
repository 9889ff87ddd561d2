// The range FITS data are mapped from to the host's [0, 1] at load.
#include "FITSSampleRange.h"
#include "../ParallelRows.h"

#include <fitsio.h>

#include <pcl/Console.h>
#include <pcl/Exception.h>
#include <pcl/File.h>

#include <algorithm>
#include <type_traits>

namespace host::detail {

using namespace pcl;

SampleRange LoadedRange(int bitpix, const ImageVariant& image) {
  switch (bitpix) {
  case SBYTE_IMG:
    return {-128, 127};
  case SHORT_IMG:
    return {-32768, 32767};
  case LONG_IMG:
    return {-2147483648.0, 2147483647.0};
  case LONGLONG_IMG:
    return {-9223372036854775808.0, 9223372036854775807.0};
  case FLOAT_IMG:
  case DOUBLE_IMG:
    return image.Dispatch([](const auto& img) {
      using P = typename std::decay_t<decltype(img)>::pixel_traits;
      SampleRange range;
      if constexpr (P::IsFloatSample && !P::IsComplexSample) {
        // The extremes leave out NaN and infinite samples.
        double min = img.MinimumSampleValue(), max = img.MaximumSampleValue();
        if (min < 0 || max > 1)
          range = max > min ? SampleRange{min, max} : SampleRange{std::min(min, 0.0), std::max(max, 1.0)};
      }
      return range;
    });
  default:
    return {};
  }
}

void RescaleRealSamples(const ImageVariant& image, const SampleRange& range) {
  // Halves, so that extremes near the ends of the double range (-1e308 to
  // 1e308) do not make an infinite width.
  const double low = range.low / 2, width = range.high / 2 - range.low / 2;
  image.Dispatch([&](auto& img) {
    using P = typename std::decay_t<decltype(img)>::pixel_traits;
    if constexpr (P::IsFloatSample && !P::IsComplexSample) {
      using sample = typename P::sample;
      const int w = img.Width(), h = img.Height();
      for (int c = 0; c < img.NumberOfChannels(); ++c) {
        sample* plane = img.PixelData(c);
        pcl::detail::ParallelRows(h, w, [&](int first, int end) {
          for (sample *p = plane + size_type(first) * w, *stop = plane + size_type(end) * w; p != stop; ++p)
            *p = sample((double(*p) / 2 - low) / width);
        });
      }
    }
  });
}

void NoteRescaledSamples(const String& path, const SampleRange& range) {
  try {
    Console().WarningLn(File::ExtractNameAndExtension(path) +
                        String::Format(": samples rescaled from [%.10g, %.10g] to [0, 1]", range.low, range.high));
  } catch (const Exception&) {
    // The note is for the person; the image is loaded all the same.
  }
}

} // namespace host::detail
