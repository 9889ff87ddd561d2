// Bitmaps read from image files: JPEG (".jpg", ".jpeg", ".jpe", ".jfif")
// and PNG (".png"), chosen by the extension; saved as JPEG only. Fault name:
// "Bitmap::FromFile".
#include "BitmapFormats.h"

#include <pcl/Exception.h>
#include <pcl/File.h>

#include <host/Faults.h>

namespace pcl {

namespace {

enum class Format { JPEG, PNG };

Format FormatOf(const String& filePath) {
  String ext = File::ExtractExtension(filePath).Lowercase();
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".jfif") return Format::JPEG;
  if (ext == ".png") return Format::PNG;
  throw Error("Unsupported image file format: " + (ext.IsEmpty() ? String("(no extension)") : ext));
}

} // namespace

Bitmap Bitmap::FromFile(const String& filePath) {
  host::CheckFault("Bitmap::FromFile");
  Format format = FormatOf(filePath);
  IsoString data = File::ReadFile(filePath);
  const uint8* bytes = reinterpret_cast<const uint8*>(data.Begin());
  return format == Format::PNG ? detail::DecodePNG(bytes, data.Length()) : detail::DecodeJPEG(bytes, data.Length());
}

void Bitmap::ReadImageFileSize(const String& filePath, int& width, int& height) {
  if (FormatOf(filePath) == Format::PNG)
    detail::PNGFileSize(filePath, width, height);
  else
    detail::JPEGFileSize(filePath, width, height);
}

void Bitmap::Save(const String& filePath, int quality) const {
  // PNG files are read only.
  if (FormatOf(filePath) != Format::JPEG)
    throw Error("Unsupported image file format: " + File::ExtractExtension(filePath).Lowercase());
  ByteArray data = EncodeJPEG(quality);
  File::WriteFile(filePath, IsoString(reinterpret_cast<const char*>(data.data()), data.size()));
}

} // namespace pcl
