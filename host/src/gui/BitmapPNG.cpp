// PNG files through libpng's simplified reading API: any PNG (palette,
// grey, 16-bit, interlaced) becomes 8-bit RGB; transparent parts are laid
// over black.
#include "BitmapFormats.h"

#include <png.h>

#include <fstream>

#include <pcl/Exception.h>

namespace pcl::detail {

namespace {

uint32 BigEndian32(const unsigned char* p) {
  return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | uint32(p[3]);
}

} // namespace

Bitmap DecodePNG(const uint8* data, size_t size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size))
    throw Error("Invalid PNG data: " + String(image.message));
  image.format = PNG_FORMAT_RGB;
  Bitmap bitmap;
  try {
    // The Bitmap constructor refuses sizes above its limit before anything is decoded.
    bitmap = Bitmap(int(std::min<png_uint_32>(image.width, 0x7FFFFFFF)),
                    int(std::min<png_uint_32>(image.height, 0x7FFFFFFF)));
  } catch (...) {
    png_image_free(&image);
    throw;
  }
  if (bitmap.IsNull()) {
    png_image_free(&image);
    throw Error("Invalid PNG data: empty image");
  }
  if (!png_image_finish_read(&image, nullptr, bitmap.ScanLine(0), png_int_32(image.width * 3), nullptr))
    throw Error("Invalid PNG data: " + String(image.message));
  return bitmap;
}

void PNGFileSize(const String& filePath, int& width, int& height) {
  std::ifstream in(filePath.ToUTF8().Std(), std::ios::binary);
  if (!in) throw Error("Unable to open file: " + filePath);
  // The signature, then the IHDR chunk: length, type, width, height.
  unsigned char head[24] = {0};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  if (in.gcount() != sizeof head || png_sig_cmp(head, 0, 8) != 0) throw Error("Not a PNG file: " + filePath);
  if (std::string(reinterpret_cast<const char*>(head) + 12, 4) != "IHDR")
    throw Error("Corrupt PNG header: " + filePath);
  uint32 w = BigEndian32(head + 16), h = BigEndian32(head + 20);
  if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) throw Error("Corrupt PNG header: " + filePath);
  width = int(w);
  height = int(h);
}

} // namespace pcl::detail
