// FITS files through cfitsio. Files are opened with the disk-file calls so a
// path is always a plain path (no cfitsio extended-filename syntax).
#include <pcl/File.h>
#include <pcl/ImageWindow.h>

#include <host/Faults.h>
#include <host/Workspace.h>

#include <fitsio.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace host {

using namespace pcl;

namespace {

[[noreturn]] void ThrowFITS(const String& path, int status) {
  char text[FLEN_STATUS] = {0};
  fits_get_errstatus(status, text);
  fits_clear_errmsg();
  throw Error("FITS file " + path + ": " + String(text) + String::Format(" (status %d)", status));
}

struct FitsCloser {
  fitsfile* f = nullptr;
  ~FitsCloser() {
    int status = 0;
    if (f) fits_close_file(f, &status);
  }
};

double OptionalKey(fitsfile* f, const char* name, double fallback) {
  int status = 0;
  double v = fallback;
  if (fits_read_key(f, TDOUBLE, name, &v, nullptr, &status) != 0) {
    fits_clear_errmsg();
    return fallback;
  }
  return v;
}

// Reads every plane into the image, turning FITS rows (bottom first) into image rows (top first).
template <class P>
void ReadPlanes(fitsfile* f, int dataType, GenericImage<P>& img, const String& path) {
  int w = img.Width(), h = img.Height();
  std::vector<typename P::sample> buffer(size_type(w) * size_type(h));
  for (int c = 0; c < img.NumberOfChannels(); ++c) {
    long first[3] = {1, 1, c + 1};
    int anyNull = 0, status = 0;
    if (fits_read_pix(f, dataType, first, LONGLONG(buffer.size()), nullptr, buffer.data(), &anyNull, &status) != 0)
      ThrowFITS(path, status);
    for (int y = 0; y < h; ++y)
      std::copy_n(buffer.data() + size_type(y) * size_type(w), size_type(w), &img(0, h - 1 - y, c));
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

} // namespace

ImageVariant ReadFITSImage(const String& path, FITSKeywordArray& keywords) {
  host::CheckFault("FITS::Read");
  FitsCloser file;
  int status = 0;
  if (fits_open_diskfile(&file.f, path.ToUTF8().c_str(), READONLY, &status) != 0) ThrowFITS(path, status);

  int cards = 0;
  if (fits_get_hdrspace(file.f, &cards, nullptr, &status) != 0) ThrowFITS(path, status);
  FITSKeywordArray list;
  for (int i = 1; i <= cards; ++i) {
    char name[FLEN_KEYWORD] = {0}, value[FLEN_VALUE] = {0}, comment[FLEN_COMMENT] = {0};
    if (fits_read_keyn(file.f, i, name, value, comment, &status) != 0) ThrowFITS(path, status);
    list.Add(FITSHeaderKeyword(name, value, comment));
  }

  int bitpix = 0, naxis = 0;
  long naxes[3] = {0, 0, 1};
  if (fits_get_img_param(file.f, 3, &bitpix, &naxis, naxes, &status) != 0) ThrowFITS(path, status);
  if (naxis < 2 || naxis > 3 || naxes[0] <= 0 || naxes[1] <= 0 || naxes[2] <= 0 || naxes[0] > 1000000 ||
      naxes[1] > 1000000 || naxes[2] > 64)
    throw Error("FITS file " + path + ": not a 2-D image or image cube of supported size");
  int w = int(naxes[0]), h = int(naxes[1]), channels = naxis == 3 ? int(naxes[2]) : 1;
  // A header may claim more data than the file holds; refuse before allocating for it.
  uint64 dataBytes = uint64(w) * uint64(h) * uint64(channels) * uint64(bitpix < 0 ? -bitpix : bitpix) / 8;
  if (dataBytes > File::Size(path))
    throw Error("FITS file " + path + ": the header describes more data than the file holds");
  ColorSpace cs = channels >= 3 ? ColorSpace::RGB : ColorSpace::Gray;
  double bzero = OptionalKey(file.f, "BZERO", 0), bscale = OptionalKey(file.f, "BSCALE", 1);

  ImageVariant image;
  if (bitpix == BYTE_IMG && bzero == 0 && bscale == 1) {
    UInt8Image img(w, h, channels, cs);
    ReadPlanes(file.f, TBYTE, img, path);
    image = ImageVariant(std::move(img));
  } else if (bitpix == SHORT_IMG && bzero == 32768 && bscale == 1) {
    UInt16Image img(w, h, channels, cs);
    ReadPlanes(file.f, TUSHORT, img, path);
    image = ImageVariant(std::move(img));
  } else if (bitpix == LONG_IMG && bzero == 2147483648.0 && bscale == 1) {
    UInt32Image img(w, h, channels, cs);
    ReadPlanes(file.f, TUINT, img, path);
    image = ImageVariant(std::move(img));
  } else if (bitpix == FLOAT_IMG) {
    FImage img(w, h, channels, cs);
    ReadPlanes(file.f, TFLOAT, img, path);
    image = ImageVariant(std::move(img));
  } else {
    DImage img(w, h, channels, cs);
    ReadPlanes(file.f, TDOUBLE, img, path);
    image = ImageVariant(std::move(img));
  }
  keywords = std::move(list);
  return image;
}

ImageWindow OpenFITSWindow(const String& path, const IsoString& id) {
  FITSKeywordArray keywords;
  ImageVariant image = ReadFITSImage(path, keywords);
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
