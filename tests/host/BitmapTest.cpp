// Pixel bitmaps of the stand-in: pixels, smooth scaling and JPEG data in
// memory and in files, with the image size read from the header alone.
#include <gtest/gtest.h>

#include <pcl/Bitmap.h>
#include <pcl/Exception.h>
#include <pcl/File.h>

#include <cstdlib>

#include "support/WorkspaceFixtures.h"

using namespace pcl;

namespace {

Bitmap Filled(int w, int h, Bitmap::pixel (*f)(int, int)) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, f(x, y));
  return b;
}

int Red(Bitmap::pixel p) { return (p >> 16) & 0xFF; }
int Green(Bitmap::pixel p) { return (p >> 8) & 0xFF; }
int Blue(Bitmap::pixel p) { return p & 0xFF; }

} // namespace

TEST(Bitmap, IconsAndPixelBitmapsAreNullOnlyWhenEmpty) {
  EXPECT_TRUE(Bitmap().IsNull());
  EXPECT_FALSE(Bitmap(String(":/icons/pin.png")).IsNull());
  EXPECT_TRUE(Bitmap(0, 5).IsNull());
  Bitmap b(3, 2);
  EXPECT_FALSE(b.IsNull());
  EXPECT_EQ(b.Pixel(2, 1), 0xFF000000u);
  b.SetPixel(2, 1, 0x123456);
  EXPECT_EQ(b.Pixel(2, 1), 0xFF123456u);
  EXPECT_THROW(b.Pixel(3, 0), Error);
  EXPECT_THROW(Bitmap(-1, 2), Error);
  EXPECT_THROW(Bitmap(1 << 15, 1 << 14), Error);  // above MaxPixels
}

TEST(Bitmap, CopiesShareUntilWritten) {
  Bitmap a(2, 2);
  Bitmap b = a;
  b.SetPixel(0, 0, 0xFFFFFF);
  EXPECT_EQ(a.Pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(b.Pixel(0, 0), 0xFFFFFFFFu);
}

TEST(Bitmap, PreciseShrinkAveragesEverySourcePixel) {
  // Columns alternate 0 and 200: halving gives 100 everywhere, nearest gives 0 or 200.
  Bitmap b = Filled(8, 4, [](int x, int) -> Bitmap::pixel { return x % 2 ? 0xC8C8C8 : 0; });
  Bitmap s = b.ScaledToSize(4, 2);
  ASSERT_EQ(s.Width(), 4);
  ASSERT_EQ(s.Height(), 2);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Red(s.Pixel(x, 1)), 100) << x;
  Bitmap n = b.ScaledToSize(4, 2, false);
  EXPECT_TRUE(Red(n.Pixel(0, 0)) == 0 || Red(n.Pixel(0, 0)) == 200);
  // A fractional ratio (3 -> 2) weights the shared middle pixel by halves.
  Bitmap t = Filled(3, 1, [](int x, int) -> Bitmap::pixel { return x == 0 ? 0x000000 : (x == 1 ? 0x606060 : 0xC0C0C0); });
  Bitmap u = t.ScaledToSize(2, 1);
  EXPECT_EQ(Red(u.Pixel(0, 0)), 32);   // (0 * 1 + 96 * 0.5) / 1.5
  EXPECT_EQ(Red(u.Pixel(1, 0)), 160);  // (96 * 0.5 + 192 * 1) / 1.5
}

TEST(Bitmap, PreciseEnlargeInterpolates) {
  Bitmap b = Filled(2, 1, [](int x, int) -> Bitmap::pixel { return x ? 0xFF0000 : 0x0000FF; });
  Bitmap e = b.ScaledToSize(4, 1);
  EXPECT_EQ(Red(e.Pixel(0, 0)), 0);
  EXPECT_GT(Red(e.Pixel(1, 0)), 0);
  EXPECT_LT(Red(e.Pixel(1, 0)), 255);
  EXPECT_EQ(Red(e.Pixel(3, 0)), 255);
  EXPECT_THROW(Bitmap().ScaledToSize(2, 2), Error);
  EXPECT_THROW(b.ScaledToSize(0, 2), Error);
}

TEST(Bitmap, JPEGDataRoundTripsInMemory) {
  Bitmap b = Filled(64, 40, [](int x, int y) -> Bitmap::pixel { return (uint32(x * 4) << 16) | (uint32(y * 6) << 8) | 0x80; });
  ByteArray jpeg = b.EncodeJPEG();
  ASSERT_GT(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  Bitmap d = Bitmap::FromJPEG(jpeg);
  ASSERT_EQ(d.Width(), 64);
  ASSERT_EQ(d.Height(), 40);
  for (int y = 0; y < 40; y += 13)
    for (int x = 0; x < 64; x += 21) {
      EXPECT_NEAR(Red(d.Pixel(x, y)), Red(b.Pixel(x, y)), 12);
      EXPECT_NEAR(Green(d.Pixel(x, y)), Green(b.Pixel(x, y)), 12);
      EXPECT_NEAR(Blue(d.Pixel(x, y)), Blue(b.Pixel(x, y)), 12);
    }
  EXPECT_EQ(b.EncodeJPEG(), b.EncodeJPEG());  // deterministic
  EXPECT_GT(b.EncodeJPEG(100).size(), b.EncodeJPEG(10).size());
  EXPECT_THROW(Bitmap().EncodeJPEG(), Error);
  EXPECT_THROW(Bitmap::FromJPEG(ByteArray(std::vector<uint8>{1, 2, 3})), Error);
}

TEST(Bitmap, FilesByExtensionAndSizeFromTheHeader) {
  qvltest::TempFolder dir;
  Bitmap b = Filled(33, 17, [](int x, int y) -> Bitmap::pixel { return uint32(x * y) * 0x010101; });
  String path = dir.File("shot.JPG");
  b.Save(path);
  Bitmap r = Bitmap::FromFile(path);
  EXPECT_EQ(r.Width(), 33);
  EXPECT_EQ(r.Height(), 17);
  int w = 0, h = 0;
  Bitmap::ReadImageFileSize(path, w, h);
  EXPECT_EQ(w, 33);
  EXPECT_EQ(h, 17);

  // Only the header is read: a file cut right after its frame header still tells its size.
  IsoString whole = File::ReadFile(path);
  size_t sof = whole.Std().find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  File::WriteFile(dir.File("cut.jpg"), whole.Left(sof + 9));
  Bitmap::ReadImageFileSize(dir.File("cut.jpg"), w, h);
  EXPECT_EQ(w, 33);
  EXPECT_EQ(h, 17);

  EXPECT_THROW(b.Save(dir.File("shot.png")), Error);
  EXPECT_THROW(Bitmap::FromFile(dir.File("missing.jpg")), Error);
  File::WriteFile(dir.File("text.jpg"), "not a jpeg");
  EXPECT_THROW(Bitmap::FromFile(dir.File("text.jpg")), Error);
  EXPECT_THROW(Bitmap::ReadImageFileSize(dir.File("text.jpg"), w, h), Error);
  EXPECT_THROW(Bitmap::ReadImageFileSize(dir.File("missing.jpg"), w, h), Error);
}
