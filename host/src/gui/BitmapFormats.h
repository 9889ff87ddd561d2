// Decoders of the image files a bitmap is read from, and the pixel sizes
// their headers state (read without decoding). pcl/Bitmap.h chooses one by
// the file's extension.
#pragma once
#include <pcl/Bitmap.h>

namespace pcl::detail {

Bitmap DecodeJPEG(const uint8* data, size_t size);
void JPEGFileSize(const String& filePath, int& width, int& height);

Bitmap DecodePNG(const uint8* data, size_t size);
void PNGFileSize(const String& filePath, int& width, int& height);

} // namespace pcl::detail
