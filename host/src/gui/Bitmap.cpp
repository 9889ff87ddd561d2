/*
 * Stores a bitmap as packed 24-bit RGB rows, three bytes per pixel, in a buffer that copies share
 * through a shared_ptr. Writable access goes through the non-const ScanLine, which calls Detach
 * first so that a shared buffer is copied before it changes. Pixel and SetPixel check coordinates
 * and pack or unpack 0xAARRGGBB values.
 */
#include <pcl/Bitmap.h>

#include <pcl/Exception.h>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace pcl {

namespace {

// Pixel storage. A large buffer is aligned to 2 MB and asks for huge pages,
// so that a fresh full-size rendering faults in a few dozen pages instead of
// tens of thousands.
std::shared_ptr<uint8> AllocatePixels(size_t bytes) {
  constexpr size_t kHugePage = size_t(2) << 20;
  void* p = nullptr;
  if (bytes >= kHugePage) {
    // Rounded up to whole huge pages: 6000 × 4000 × 3 = 72,000,000 bytes becomes 35 × 2 MiB =
    // 73,400,320.
    size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (posix_memalign(&p, kHugePage, rounded) != 0) throw std::bad_alloc();
    madvise(p, rounded, MADV_HUGEPAGE);  // advice only: without huge pages it still works
  } else {
    p = std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
  }
  // Both allocation paths are released with std::free.
  return std::shared_ptr<uint8>(static_cast<uint8*>(p), [](uint8* q) { std::free(q); });
}

} // namespace

Bitmap::Bitmap(int width, int height) {
  if (width < 0 || height < 0) throw Error("Invalid bitmap dimensions");
  // The product is taken in 64 bits so that large dimensions cannot overflow before the MaxPixels
  // check; a zero dimension then returns before any buffer is allocated.
  if (uint64(width) * uint64(height) > MaxPixels)
    throw Error(String::Format("Bitmap too large: %d x %d pixels", width, height));
  if (width == 0 || height == 0) return;
  width_ = width;
  height_ = height;
  const size_t bytes = size_t(width) * size_t(height) * 3;
  rgb_ = AllocatePixels(bytes);
  std::memset(rgb_.get(), 0, bytes);
}

void Bitmap::Detach() {
  if (!rgb_ || rgb_.use_count() == 1) return;
  const size_t bytes = size_t(width_) * size_t(height_) * 3;
  std::shared_ptr<uint8> copy = AllocatePixels(bytes);
  std::memcpy(copy.get(), rgb_.get(), bytes);
  rgb_ = std::move(copy);
}

Bitmap::pixel Bitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw Error("Bitmap coordinates out of range");
  const uint8* p = ScanLine(y) + size_t(x) * 3;
  // Alpha is always reported as opaque, and SetPixel ignores the top byte.
  return 0xFF000000u | (pixel(p[0]) << 16) | (pixel(p[1]) << 8) | pixel(p[2]);
}

void Bitmap::SetPixel(int x, int y, pixel value) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw Error("Bitmap coordinates out of range");
  uint8* p = ScanLine(y) + size_t(x) * 3;
  p[0] = uint8(value >> 16);
  p[1] = uint8(value >> 8);
  p[2] = uint8(value);
}

const uint8* Bitmap::ScanLine(int y) const {
  // A bitmap without a buffer gives nullptr; y is used without a range check.
  return rgb_ ? rgb_.get() + size_t(y) * size_t(width_) * 3 : nullptr;
}

uint8* Bitmap::ScanLine(int y) {
  Detach();
  return rgb_ ? rgb_.get() + size_t(y) * size_t(width_) * 3 : nullptr;
}

} // namespace pcl
