// JPEG data of bitmaps through libjpeg-turbo's TurboJPEG API, and the pixel
// size a JPEG file's frame header states. Encoding and decoding work in
// memory; BitmapFiles.cpp reads and writes whole files.
// Fault name: "Bitmap::EncodeJPEG".
#include "BitmapFormats.h"

#include <turbojpeg.h>

#include <fstream>
#include <memory>

#include <pcl/Exception.h>

#include <host/Faults.h>

namespace pcl {

namespace {

struct HandleCloser {
  void operator()(void* h) const { tjDestroy(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

String TurboError(void* handle) { return String(tjGetErrorStr2(handle)); }

} // namespace

Bitmap detail::DecodeJPEG(const uint8* data, size_t size) {
  Handle h(tjInitDecompress());
  if (!h) throw Error("Unable to initialise the JPEG decoder");
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(h.get(), data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                          &colorspace) != 0)
    throw Error("Invalid JPEG data: " + TurboError(h.get()));
  Bitmap bitmap(width, height);
  if (bitmap.IsNull()) throw Error("Invalid JPEG data: empty image");
  // Warnings (a truncated file, say) still give a picture; only fatal errors fail.
  if (tjDecompress2(h.get(), data, static_cast<unsigned long>(size), bitmap.ScanLine(0), width, 0, height, TJPF_RGB,
                    0) != 0 &&
      tjGetErrorCode(h.get()) == TJERR_FATAL)
    throw Error("Invalid JPEG data: " + TurboError(h.get()));
  return bitmap;
}

namespace {

int ReadByte(std::istream& in) {
  int c = in.get();
  if (c == std::char_traits<char>::eof()) throw Error("No JPEG frame header found");
  return c;
}

int ReadWord(std::istream& in) {
  int hi = ReadByte(in);
  return (hi << 8) | ReadByte(in);
}

bool IsFrameMarker(int m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

} // namespace

Bitmap Bitmap::FromJPEG(const ByteArray& data) { return detail::DecodeJPEG(data.data(), data.size()); }

void detail::JPEGFileSize(const String& filePath, int& width, int& height) {
  std::ifstream in(filePath.ToUTF8().Std(), std::ios::binary);
  if (!in) throw Error("Unable to open file: " + filePath);
  if (ReadByte(in) != 0xFF || ReadByte(in) != 0xD8) throw Error("Not a JPEG file: " + filePath);
  // Walk the marker segments up to the frame header; nothing is decoded.
  for (;;) {
    int m = ReadByte(in);
    if (m != 0xFF) throw Error("Corrupt JPEG header: " + filePath);
    while (m == 0xFF) m = ReadByte(in);
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;  // markers without a length
    if (m == 0xD9 || m == 0xDA) throw Error("No JPEG frame header found");
    int length = ReadWord(in);
    if (length < 2) throw Error("Corrupt JPEG header: " + filePath);
    if (IsFrameMarker(m)) {
      ReadByte(in);  // sample precision
      height = ReadWord(in);
      width = ReadWord(in);
      return;
    }
    in.seekg(length - 2, std::ios::cur);
  }
}

ByteArray Bitmap::EncodeJPEG(int quality) const {
  host::CheckFault("Bitmap::EncodeJPEG");
  if (width_ == 0 || height_ == 0) throw Error("Cannot encode a null bitmap");
  if (quality < 1) quality = DefaultJPEGQuality;
  if (quality > 100) quality = 100;
  Handle h(tjInitCompress());
  if (!h) throw Error("Unable to initialise the JPEG encoder");
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompress2(h.get(), ScanLine(0), width_, 0, height_, TJPF_RGB, &jpeg, &size, TJSAMP_420, quality, 0) != 0) {
    tjFree(jpeg);
    throw Error("JPEG encoding failed: " + TurboError(h.get()));
  }
  ByteArray out(std::vector<uint8>(jpeg, jpeg + size));
  tjFree(jpeg);
  return out;
}

} // namespace pcl
