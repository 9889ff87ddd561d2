// An image for the screen: icons named by resource path, and pixel bitmaps
// of 8-bit RGB samples (what an image window renders, what JPEG and PNG files
// hold).
// Copies share their pixels until one of them is written to. Any thread, but
// a bitmap object is not shared between threads without a lock.
#pragma once
#include <memory>

#include <pcl/Array.h>
#include <pcl/ICCProfile.h>
#include <pcl/String.h>

namespace pcl {

class Bitmap {
public:
  // 0xAARRGGBB; the stand-in's bitmaps are opaque, so alpha reads as 0xFF.
  using pixel = uint32;

  // The quality of JPEG files written without an explicit quality.
  static constexpr int DefaultJPEGQuality = 75;
  // Bitmaps larger than this many pixels are refused (Error).
  static constexpr uint64 MaxPixels = uint64(1) << 28;

  Bitmap() = default;
  // A bitmap named by a resource path such as ":/icons/pin.png". The look of
  // the host's icons is the host's: the stand-in keeps only the name.
  explicit Bitmap(const String& path) : path_(path) {}
  // A black bitmap of that size; Error for a negative size or one above MaxPixels.
  Bitmap(int width, int height);

  // Reads a JPEG file (".jpg", ".jpeg", ".jpe", ".jfif", any case) or a PNG
  // file (".png"; transparent parts over black). Error for another format,
  // an unreadable file, corrupt data or a size above MaxPixels.
  static Bitmap FromFile(const String& filePath);
  // Decodes JPEG data held in memory; Error for corrupt data.
  static Bitmap FromJPEG(const ByteArray& data);
  // The pixel size stated in an image file's header, read without decoding
  // the image (JPEG: the frame header; PNG: the IHDR chunk). Error when the file cannot be read or
  // holds no recognisable image header.
  static void ReadImageFileSize(const String& filePath, int& width, int& height);

  bool IsNull() const { return path_.IsEmpty() && width_ == 0; }
  String ResourcePath() const { return path_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Error for coordinates outside the bitmap.
  pixel Pixel(int x, int y) const;
  void SetPixel(int x, int y, pixel value);
  // Row y as width * 3 bytes R, G, B; null for an empty bitmap.
  const uint8* ScanLine(int y) const;
  uint8* ScanLine(int y);

  // A copy scaled to exactly width x height (each at least 1). Precise
  // scaling averages every source pixel a target pixel covers when shrinking
  // and interpolates linearly when enlarging; otherwise the nearest pixel is
  // taken. Error for a null bitmap or a size below 1.
  Bitmap ScaledToSize(int width, int height, bool precise = true) const;

  // JPEG data in memory (quality 1-100; below 1: DefaultJPEGQuality).
  // Error for a null bitmap.
  ByteArray EncodeJPEG(int quality = -1) const;
  // Writes the bitmap in the format named by the file's extension (JPEG
  // only). Error for another extension or when the file cannot be written.
  void Save(const String& filePath, int quality = -1) const;

private:
  void Detach();

  String path_;
  int width_ = 0;
  int height_ = 0;
  std::shared_ptr<uint8> rgb_;  // width_ * height_ * 3 bytes
};

} // namespace pcl
