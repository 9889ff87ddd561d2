// FITS files through cfitsio. Files are opened with the disk-file calls so a
// path is always a plain path (no cfitsio extended-filename syntax); the
// image read is the first image HDU, tile-compressed images included.
#include <pcl/File.h>
#include <pcl/ImageWindow.h>

#include <host/Faults.h>
#include <host/FileKinds.h>
#include <host/Workspace.h>

#include "FITSHeaderCards.h"
#include "FITSSampleRange.h"
#include "WorkspaceData.h"

#include <algorithm>
#include <new>
#include <string>
#include <type_traits>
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

// Reads every plane into the image, turning FITS rows (bottom first) into
// image rows (top first); cfitsio converts each row to `Stored`, so no copy
// of the data in another type is held. Signed integers (`Stored` signed) go
// through one row of their own and enter the unsigned image of their size
// with the sign bit flipped, which adds half the range: -32768..32767
// becomes 0..65535, the signed type's range mapped onto the host's [0, 1].
template <class Stored, class P>
void ReadPlanes(fitsfile* f, int dataType, GenericImage<P>& img, const String& path) {
  using sample = typename P::sample;
  constexpr bool kSigned = std::is_integral_v<Stored> && std::is_signed_v<Stored>;
  static_assert(kSigned ? sizeof(Stored) == sizeof(sample) : std::is_same_v<Stored, sample>);
  int w = img.Width(), h = img.Height();
  std::vector<Stored> row(kSigned ? size_type(w) : 0);
  for (int c = 0; c < img.NumberOfChannels(); ++c)
    for (int y = 0; y < h; ++y) {
      sample* out = &img(0, h - 1 - y, c);
      void* target = kSigned ? static_cast<void*>(row.data()) : static_cast<void*>(out);
      long first[3] = {1, y + 1, c + 1};
      int anyNull = 0, status = 0;
      if (fits_read_pix(f, dataType, first, LONGLONG(w), nullptr, target, &anyNull, &status) != 0)
        ThrowFITS(path, status);
      if constexpr (kSigned) {
        constexpr sample kSignBit = sample(sample(1) << (8 * sizeof(sample) - 1));
        for (int x = 0; x < w; ++x) out[x] = sample(sample(row[x]) ^ kSignBit);
      }
    }
}

template <class Img, class Stored = typename Img::sample>
ImageVariant ReadImage(fitsfile* f, int dataType, int w, int h, int channels, ColorSpace cs, const String& path) {
  Img img(w, h, channels, cs);
  ReadPlanes<Stored>(f, dataType, img, path);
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
  case SBYTE_IMG:
    return 1;
  case USHORT_IMG:
  case SHORT_IMG:
    return 2;
  case ULONG_IMG:
  case LONG_IMG:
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

// The image, its samples in [0, 1] (FITSSampleRange.h), and its cards.
ImageVariant LoadFITS(const String& path, FITSKeywordArray& keywords) {
  host::CheckFault("FITS::Read");
  // What cfitsio would say of a folder or an empty file ("error reading from
  // FITS file", "tried to move past end of file") names neither cause, and
  // it would wait for ever on a FIFO: only a regular file is opened.
  const std::string unusable = host::NotARegularFile(path.ToUTF8().Std());
  if (!unusable.empty()) throw Error("FITS file " + path + ": " + String::UTF8ToUTF16(unusable));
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

  int bitpix = 0, naxis = 0;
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
  // type the image keeps them (scaled 8-bit integers as 32-bit floats,
  // say), would take more memory than the byte limit.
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
    // The type of the data's physical values (BZERO / BSCALE applied):
    // integers keep their size, scaled integers are real data.
    switch (bitpix) {
    case BYTE_IMG:
      image = ReadImage<UInt8Image>(file.f, TBYTE, w, h, channels, cs, path);
      break;
    case SBYTE_IMG:
      image = ReadImage<UInt8Image, signed char>(file.f, TSBYTE, w, h, channels, cs, path);
      break;
    case USHORT_IMG:
      image = ReadImage<UInt16Image>(file.f, TUSHORT, w, h, channels, cs, path);
      break;
    case SHORT_IMG:
      image = ReadImage<UInt16Image, short>(file.f, TSHORT, w, h, channels, cs, path);
      break;
    case ULONG_IMG:
      image = ReadImage<UInt32Image>(file.f, TUINT, w, h, channels, cs, path);
      break;
    case LONG_IMG:
      image = ReadImage<UInt32Image, int>(file.f, TINT, w, h, channels, cs, path);
      break;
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
  detail::SampleRange range = detail::LoadedRange(bitpix, image);
  if (!range.IsUnit()) {
    // Signed integers were mapped while they were read.
    if (image.IsFloatSample()) detail::RescaleRealSamples(image, range);
    detail::NoteRescaledSamples(path, range);
  }
  keywords = std::move(list);
  return image;
}

} // namespace

ImageVariant ReadFITSImage(const String& path, FITSKeywordArray& keywords) { return LoadFITS(path, keywords); }

ImageWindow OpenFITSWindow(const String& path, const IsoString& id) {
  FITSKeywordArray keywords;
  ImageVariant image = LoadFITS(path, keywords);
  ImageWindow window = OpenImageWindow(image, id.IsEmpty() ? IdFromPath(path) : id, File::FullPath(path));
  window.SetKeywords(keywords);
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
