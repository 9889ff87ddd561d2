// FITS files through cfitsio. Files are opened with the disk-file calls so a
// path is always a plain path (no cfitsio extended-filename syntax); the
// image read is the first image HDU, tile-compressed images included.
#include <pcl/File.h>
#include <pcl/ImageWindow.h>

#include <host/Faults.h>
#include <host/Workspace.h>

#include "FITSHeaderCards.h"
#include "WorkspaceData.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace host {

using namespace pcl;
using detail::ThrowFITS;

namespace {

// Largest image the reader loads, in samples (all channels), and in the
// bytes the loaded image holds.
constexpr uint64 kMaxSamples = uint64(1) << 31;
constexpr uint64 kMaxImageBytes = uint64(4) << 30;

struct FitsCloser {
  fitsfile* f = nullptr;
  ~FitsCloser() {
    int status = 0;
    if (f) fits_close_file(f, &status);
  }
};

// Reads every plane straight into the image, turning FITS rows (bottom
// first) into image rows (top first); cfitsio converts each row to the
// image's sample type, so no copy of the data in another type is held.
template <class P>
void ReadPlanes(fitsfile* f, int dataType, GenericImage<P>& img, const String& path) {
  int w = img.Width(), h = img.Height();
  for (int c = 0; c < img.NumberOfChannels(); ++c)
    for (int y = 0; y < h; ++y) {
      long first[3] = {1, y + 1, c + 1};
      int anyNull = 0, status = 0;
      if (fits_read_pix(f, dataType, first, LONGLONG(w), nullptr, &img(0, h - 1 - y, c), &anyNull, &status) != 0)
        ThrowFITS(path, status);
    }
}

template <class Img>
ImageVariant ReadImage(fitsfile* f, int dataType, int w, int h, int channels, ColorSpace cs, const String& path) {
  Img img(w, h, channels, cs);
  ReadPlanes(f, dataType, img, path);
  return ImageVariant(std::move(img));
}

// Moves to the first HDU that holds an image (tile-compressed images
// included), as the host's reader does: archives often leave the primary HDU
// empty and put the image in an extension. False when the file has none.
bool MoveToFirstImage(fitsfile* f, const String& path) {
  for (int hdu = 1;; ++hdu) {
    int status = 0, type = 0, naxis = 0;
    if (fits_movabs_hdu(f, hdu, &type, &status) != 0) {
      if (status == END_OF_FILE) {
        fits_clear_errmsg();
        return false;
      }
      ThrowFITS(path, status);
    }
    if (type != IMAGE_HDU && !fits_is_compressed_image(f, &status)) continue;
    if (fits_get_img_dim(f, &naxis, &status) != 0) ThrowFITS(path, status);
    if (naxis <= 0) continue;
    // An axis of length 0 means the HDU holds no data either.
    std::vector<long> axes(size_t(naxis), 0);
    if (fits_get_img_size(f, naxis, axes.data(), &status) != 0) ThrowFITS(path, status);
    if (std::all_of(axes.begin(), axes.end(), [](long n) { return n > 0; })) return true;
  }
}

template <class P>
void WritePlanes(fitsfile* f, int dataType, const GenericImage<P>& img, const String& path) {
  int w = img.Width(), h = img.Height();
  std::vector<typename P::sample> buffer(size_type(w) * size_type(h));
  for (int c = 0; c < img.NumberOfChannels(); ++c) {
    for (int y = 0; y < h; ++y)
      std::copy_n(&img(0, h - 1 - y, c), size_type(w), buffer.data() + size_type(y) * size_type(w));
    long first[3] = {1, 1, c + 1};
    int status = 0;
    if (fits_write_pix(f, dataType, first, LONGLONG(buffer.size()), buffer.data(), &status) != 0)
      ThrowFITS(path, status);
  }
}

// Bytes per sample of the image type ReadFITSImage loads a BITPIX into.
int BytesPerLoadedSample(int bitpix) {
  switch (bitpix) {
  case BYTE_IMG:
    return 1;
  case USHORT_IMG:
    return 2;
  case ULONG_IMG:
  case SBYTE_IMG:
  case SHORT_IMG:
  case FLOAT_IMG:
    return 4;
  default:
    return 8;
  }
}

bool IsStructural(const IsoString& name) {
  return name == "SIMPLE" || name == "BITPIX" || name.StartsWith("NAXIS") || name == "EXTEND" || name == "BZERO" ||
         name == "BSCALE" || name == "END";
}

std::string Card(const FITSHeaderKeyword& k) {
  std::string card = k.name.Std().substr(0, 8);
  card.resize(8, ' ');
  bool commentary = k.name == "COMMENT" || k.name == "HISTORY" || k.name.IsEmpty();
  if (commentary) {
    card += k.comment.Std();
  } else {
    card += "= " + k.value.Std();
    if (!k.comment.IsEmpty()) card += " / " + k.comment.Std();
  }
  if (card.size() > 80) card.resize(80);
  return card;
}

IsoString IdFromPath(const String& path) {
  IsoString name = File::ExtractName(path).ToIsoString();
  IsoString id;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    id += ok ? c : '_';
  }
  if (id.IsEmpty() || (id[0] >= '0' && id[0] <= '9')) id = "_" + id;
  return id;
}

// The range of sample values the host maps to [0, 1] when it loads data of
// this BITPIX: a signed integer type's range; for real data its extreme
// finite samples when they leave [0, 1]. Unsigned integers are held in their
// own types, whose range the display uses already; other data keeps [0, 1].
void LoadedRange(int bitpix, const ImageVariant& image, double& low, double& high) {
  low = 0, high = 1;
  switch (bitpix) {
  case SBYTE_IMG:
    low = -128, high = 127;
    return;
  case SHORT_IMG:
    low = -32768, high = 32767;
    return;
  case LONG_IMG:
    low = -2147483648.0, high = 2147483647.0;
    return;
  case LONGLONG_IMG:
    low = -9223372036854775808.0, high = 9223372036854775807.0;
    return;
  case FLOAT_IMG:
  case DOUBLE_IMG:
    image.Dispatch([&](const auto& img) {
      using P = typename std::decay_t<decltype(img)>::pixel_traits;
      if constexpr (P::IsFloatSample && !P::IsComplexSample) {
        double min = img.MinimumSampleValue(), max = img.MaximumSampleValue();
        if ((min < 0 || max > 1) && max > min) low = min, high = max;
      }
    });
    return;
  default:
    return;
  }
}

// The image and its cards; `bitpix` receives the type of the file's data.
ImageVariant LoadFITS(const String& path, FITSKeywordArray& keywords, int& bitpix) {
  host::CheckFault("FITS::Read");
  // What cfitsio would say of these ("error reading from FITS file", "tried
  // to move past end of file") names neither cause.
  if (File::DirectoryExists(path)) throw Error("FITS file " + path + ": is a folder, not a file");
  if (File::Exists(path) && File::Size(path) == 0) throw Error("FITS file " + path + ": the file is empty");
  FitsCloser file;
  int status = 0;
  if (fits_open_diskfile(&file.f, path.ToUTF8().c_str(), READONLY, &status) != 0) ThrowFITS(path, status);
  if (!MoveToFirstImage(file.f, path)) throw Error("FITS file " + path + ": the file holds no image");
  FITSKeywordArray list = detail::ReadImageCards(file.f, path);
  // An image in an extension after a primary HDU without data inherits the
  // primary header's cards (object, telescope, dates, ...).
  int hdu = 1, type = 0;
  fits_get_hdu_num(file.f, &hdu);
  if (hdu > 1) {
    if (fits_movabs_hdu(file.f, 1, &type, &status) != 0) ThrowFITS(path, status);
    FITSKeywordArray primary = detail::ReadImageCards(file.f, path);
    if (fits_movabs_hdu(file.f, hdu, &type, &status) != 0) ThrowFITS(path, status);
    list = detail::WithInheritedCards(list, primary);
  }

  int naxis = 0;
  long naxes[3] = {0, 0, 1};
  if (fits_get_img_param(file.f, 3, &bitpix, &naxis, naxes, &status) != 0 ||
      fits_get_img_equivtype(file.f, &bitpix, &status) != 0)
    ThrowFITS(path, status);
  if (naxis < 2 || naxis > 3 || naxes[0] <= 0 || naxes[1] <= 0 || naxes[2] <= 0 || naxes[0] > 1000000 ||
      naxes[1] > 1000000 || naxes[2] > 64)
    throw Error("FITS file " + path + ": not a 2-D image or image cube of supported size");
  int w = int(naxes[0]), h = int(naxes[1]), channels = naxis == 3 ? int(naxes[2]) : 1;
  // Refused before anything is allocated: a header claiming more data than
  // the file holds (for a tile-compressed image, the table holding the
  // tiles), and, since a sparse file holds as many bytes as any header
  // claims, an image above the sample limit or one whose samples, in the
  // type the image keeps them (signed 16-bit data as 32-bit floats, say),
  // would take more memory than the byte limit.
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  if (fits_get_hduaddrll(file.f, &headStart, &dataStart, &dataEnd, &status) != 0) ThrowFITS(path, status);
  if (uint64(dataEnd) > File::Size(path))
    throw Error("FITS file " + path + ": the header describes more data than the file holds");
  uint64 samples = uint64(w) * uint64(h) * uint64(channels);
  if (samples > kMaxSamples)
    throw Error("FITS file " + path + String::Format(": the image has %llu samples; images above %llu samples are "
                                                     "not supported",
                                                     static_cast<unsigned long long>(samples),
                                                     static_cast<unsigned long long>(kMaxSamples)));
  uint64 bytes = samples * uint64(BytesPerLoadedSample(bitpix));
  if (bytes > kMaxImageBytes)
    throw Error("FITS file " + path +
                String::Format(": the %d x %d image of %d channel(s) would take %llu bytes of memory; images above "
                               "%llu bytes (4 GiB) are not supported",
                               w, h, channels, static_cast<unsigned long long>(bytes),
                               static_cast<unsigned long long>(kMaxImageBytes)));
  ColorSpace cs = channels >= 3 ? ColorSpace::RGB : ColorSpace::Gray;

  ImageVariant image;
  try {
    switch (bitpix) {
    case BYTE_IMG:
      image = ReadImage<UInt8Image>(file.f, TBYTE, w, h, channels, cs, path);
      break;
    case USHORT_IMG:
      image = ReadImage<UInt16Image>(file.f, TUSHORT, w, h, channels, cs, path);
      break;
    case ULONG_IMG:
      image = ReadImage<UInt32Image>(file.f, TUINT, w, h, channels, cs, path);
      break;
    // Signed or scaled 8- and 16-bit data: physical values, which 32-bit
    // floats hold exactly for integers below 2^24.
    case SBYTE_IMG:
    case SHORT_IMG:
    case FLOAT_IMG:
      image = ReadImage<FImage>(file.f, TFLOAT, w, h, channels, cs, path);
      break;
    default:
      image = ReadImage<DImage>(file.f, TDOUBLE, w, h, channels, cs, path);
      break;
    }
  } catch (const std::bad_alloc&) {
    throw Error("FITS file " + path + String::Format(": not enough memory for a %d x %d image of %d channel(s)", w, h,
                                                     channels));
  }
  keywords = std::move(list);
  return image;
}

} // namespace

ImageVariant ReadFITSImage(const String& path, FITSKeywordArray& keywords) {
  int bitpix = 0;
  return LoadFITS(path, keywords, bitpix);
}

ImageWindow OpenFITSWindow(const String& path, const IsoString& id) {
  FITSKeywordArray keywords;
  int bitpix = 0;
  ImageVariant image = LoadFITS(path, keywords, bitpix);
  double low = 0, high = 1;
  LoadedRange(bitpix, image, low, high);
  ImageWindow window = OpenImageWindow(image, id.IsEmpty() ? IdFromPath(path) : id, File::FullPath(path));
  window.SetKeywords(keywords);
  window.Data()->displayLow = low;
  window.Data()->displayHigh = high;
  return window;
}

void WriteFITSFile(const String& path, const ImageVariant& image, const FITSKeywordArray& keywords) {
  if (image.IsNull()) throw Error("Cannot write a null image");
  if (image.IsComplexSample()) throw Error("FITS files of complex images are not supported");
  if (File::Exists(path)) File::Remove(path);
  FitsCloser file;
  int status = 0;
  if (fits_create_diskfile(&file.f, path.ToUTF8().c_str(), &status) != 0) ThrowFITS(path, status);
  int bitpix = 0;
  if (image.IsFloatSample())
    bitpix = image.BitsPerSample() == 32 ? FLOAT_IMG : DOUBLE_IMG;
  else
    bitpix = image.BitsPerSample() == 8 ? BYTE_IMG : image.BitsPerSample() == 16 ? USHORT_IMG : ULONG_IMG;
  long naxes[3] = {image.Width(), image.Height(), image.NumberOfChannels()};
  if (fits_create_img(file.f, bitpix, image.NumberOfChannels() > 1 ? 3 : 2, naxes, &status) != 0)
    ThrowFITS(path, status);
  for (const FITSHeaderKeyword& k : keywords) {
    if (IsStructural(k.name)) continue;
    std::string card = Card(k);
    if (fits_write_record(file.f, card.c_str(), &status) != 0) ThrowFITS(path, status);
  }
  image.Dispatch([&](const auto& img) {
    using P = typename std::decay_t<decltype(img)>::pixel_traits;
    if constexpr (P::IsComplexSample) {
      throw Error("FITS files of complex images are not supported");
    } else if constexpr (P::IsFloatSample) {
      WritePlanes(file.f, P::BitsPerSample == 32 ? TFLOAT : TDOUBLE, img, path);
    } else {
      WritePlanes(file.f, P::BitsPerSample == 8 ? TBYTE : P::BitsPerSample == 16 ? TUSHORT : TUINT, img, path);
    }
  });
  int closeStatus = 0;
  fits_close_file(file.f, &closeStatus);
  file.f = nullptr;
  if (closeStatus != 0) ThrowFITS(path, closeStatus);
}

} // namespace host
