// Pixel bitmaps of the stand-in: pixels, smooth scaling and JPEG data in
// memory and in files, with the image size read from the header alone.
#include <gtest/gtest.h>

#include <png.h>

#include <pcl/Bitmap.h>
#include <pcl/Exception.h>
#include <pcl/File.h>

#include <cstdlib>

#include "support/WorkspaceFixtures.h"

using namespace pcl;

namespace {

// Builds a w x h bitmap by calling f once for each pixel, row by row, so a test states its picture
// as a formula of the coordinates.
Bitmap Filled(int w, int h, Bitmap::pixel (*f)(int, int)) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, f(x, y));
  return b;
}

// Channel extractors for the 0xAARRGGBB layout that Pixel returns; masking with 0xFF drops the
// higher channels and the alpha byte.
int Red(Bitmap::pixel p) { return (p >> 16) & 0xFF; }
int Green(Bitmap::pixel p) { return (p >> 8) & 0xFF; }
int Blue(Bitmap::pixel p) { return p & 0xFF; }

} // namespace

// A default bitmap and one with a zero dimension are null, while a loaded icon or any positive
// size is not.
TEST(Bitmap, IconsAndPixelBitmapsAreNullOnlyWhenEmpty) {
  EXPECT_TRUE(Bitmap().IsNull());
  EXPECT_FALSE(Bitmap(String(":/icons/pin.png")).IsNull());
  EXPECT_TRUE(Bitmap(0, 5).IsNull());
  Bitmap b(3, 2);
  EXPECT_FALSE(b.IsNull());
  // A new bitmap starts opaque black, and SetPixel given 0x123456 with no alpha byte reads back
  // with the alpha byte full.
  EXPECT_EQ(b.Pixel(2, 1), 0xFF000000u);
  b.SetPixel(2, 1, 0x123456);
  EXPECT_EQ(b.Pixel(2, 1), 0xFF123456u);
  EXPECT_THROW(b.Pixel(3, 0), Error);
  EXPECT_THROW(Bitmap(-1, 2), Error);
  // 1 << 15 by 1 << 14 asks for 536870912 pixels, which the constructor refuses before allocating.
  EXPECT_THROW(Bitmap(1 << 15, 1 << 14), Error);  // above MaxPixels
}

TEST(Bitmap, CopiesShareUntilWritten) {
  Bitmap a(2, 2);
  Bitmap b = a;
  // Writing through b must leave a untouched, so the shared pixel data is copied on the first
  // write.
  b.SetPixel(0, 0, 0xFFFFFF);
  EXPECT_EQ(a.Pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(b.Pixel(0, 0), 0xFFFFFFFFu);
}

TEST(Bitmap, PreciseShrinkAveragesEverySourcePixel) {
  // Columns alternate 0 and 200: halving gives 100 everywhere, nearest gives 0 or 200.
  Bitmap b = Filled(8, 4, [](int x, int) -> Bitmap::pixel { return x % 2 ? 0xC8C8C8 : 0; });
  // Each output pixel covers a 2 x 2 block holding one 0 column and one 200 column, so the precise
  // average gives 100.
  Bitmap s = b.ScaledToSize(4, 2);
  ASSERT_EQ(s.Width(), 4);
  ASSERT_EQ(s.Height(), 2);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Red(s.Pixel(x, 1)), 100) << x;
  // Passing false selects the non-averaging path, which picks one source pixel, so only 0 or 200
  // can appear.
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
  // Doubling 2 pixels to 4 keeps both ends exact (0 and 255 red) and blends the inner pixels
  // between them.
  Bitmap e = b.ScaledToSize(4, 1);
  EXPECT_EQ(Red(e.Pixel(0, 0)), 0);
  EXPECT_GT(Red(e.Pixel(1, 0)), 0);
  EXPECT_LT(Red(e.Pixel(1, 0)), 255);
  EXPECT_EQ(Red(e.Pixel(3, 0)), 255);
  EXPECT_THROW(Bitmap().ScaledToSize(2, 2), Error);
  // A null source or a zero target size is an error rather than an empty result.
  EXPECT_THROW(b.ScaledToSize(0, 2), Error);
}

TEST(Bitmap, JPEGDataRoundTripsInMemory) {
  // Red is x * 4 (at most 252), green y * 6 (at most 234) and blue 0x80, so no channel spills into
  // its neighbour.
  Bitmap b = Filled(64, 40, [](int x, int y) -> Bitmap::pixel { return (uint32(x * 4) << 16) | (uint32(y * 6) << 8) | 0x80; });
  ByteArray jpeg = b.EncodeJPEG();
  ASSERT_GT(jpeg.size(), 4u);
  // The encoded stream must begin with the fixed two-byte start marker.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  Bitmap d = Bitmap::FromJPEG(jpeg);
  ASSERT_EQ(d.Width(), 64);
  ASSERT_EQ(d.Height(), 40);
  // Samples a sparse grid (x 0, 21, 42, 63 and y 0, 13, 26, 39) and allows 12 levels of lossy
  // error per channel.
  for (int y = 0; y < 40; y += 13)
    for (int x = 0; x < 64; x += 21) {
      EXPECT_NEAR(Red(d.Pixel(x, y)), Red(b.Pixel(x, y)), 12);
      EXPECT_NEAR(Green(d.Pixel(x, y)), Green(b.Pixel(x, y)), 12);
      EXPECT_NEAR(Blue(d.Pixel(x, y)), Blue(b.Pixel(x, y)), 12);
    }
  EXPECT_EQ(b.EncodeJPEG(), b.EncodeJPEG());  // deterministic
  // The argument is the quality, and higher quality must cost more bytes.
  EXPECT_GT(b.EncodeJPEG(100).size(), b.EncodeJPEG(10).size());
  EXPECT_THROW(Bitmap().EncodeJPEG(), Error);
  EXPECT_THROW(Bitmap::FromJPEG(ByteArray(std::vector<uint8>{1, 2, 3})), Error);
}

TEST(Bitmap, FilesByExtensionAndSizeFromTheHeader) {
  qvltest::TempFolder dir;
  Bitmap b = Filled(33, 17, [](int x, int y) -> Bitmap::pixel { return uint32(x * y) * 0x010101; });
  // The upper-case extension is still recognised as JPEG, so the extension is matched regardless
  // of case.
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

  // Only JPEG can be written, and reading an unsupported extension, a missing file or non-JPEG
  // bytes behind a .jpg name all throw.
  EXPECT_THROW(b.Save(dir.File("shot.png")), Error);
  EXPECT_THROW(Bitmap::FromFile(dir.File("shot.tiff")), Error);
  EXPECT_THROW(Bitmap::FromFile(dir.File("missing.jpg")), Error);
  File::WriteFile(dir.File("text.jpg"), "not a jpeg");
  EXPECT_THROW(Bitmap::FromFile(dir.File("text.jpg")), Error);
  EXPECT_THROW(Bitmap::ReadImageFileSize(dir.File("text.jpg"), w, h), Error);
  EXPECT_THROW(Bitmap::ReadImageFileSize(dir.File("missing.jpg"), w, h), Error);
}

namespace {

// A PNG file of w x h pixels in a libpng format (PNG_FORMAT_*), sample i of
// the pixel data being data[i].
void WritePNG(const String& path, int w, int h, png_uint_32 format, const std::vector<uint8>& data) {
  // The simplified libpng API needs a zeroed structure with its version set before any other
  // field.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = format;
  // A row stride of 0 lets libpng derive the row length from the width and format; on failure
  // image.message says why.
  ASSERT_TRUE(png_image_write_to_file(&image, path.ToUTF8().c_str(), 0, data.data(), 0, nullptr)) << image.message;
}

} // namespace

TEST(Bitmap, PNGFilesOfEveryLayoutReadAsRGB) {
  qvltest::TempFolder dir;
  const int w = 5, h = 3;
  // Channel values stay below 256 for this 5 x 3 size (red at most 160, green at most 140), and
  // grey at most 212.
  auto colour = [](int x, int y) { return uint32(40 * x) << 16 | uint32(70 * y) << 8 | 200u; };
  auto grey = [](int x, int y) { return uint32(10 + 50 * x + y) * 0x010101u; };
  struct Case {
    const char* file;
    png_uint_32 format;
    bool colour;
    bool alpha;  // the first column transparent: it lies over black
  } cases[] = {
      {"rgb.png", PNG_FORMAT_RGB, true, false},
      {"grey.PNG", PNG_FORMAT_GRAY, false, false},
      {"rgba.png", PNG_FORMAT_RGBA, true, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8> data;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Grey cases store one sample per pixel; colour cases store three interleaved bytes, red
        // first.
        uint32 rgb = c.colour ? colour(x, y) : grey(x, y);
        if (c.colour)
          data.insert(data.end(), {uint8(rgb >> 16), uint8(rgb >> 8), uint8(rgb)});
        else
          data.push_back(uint8(rgb));
        // The alpha sample follows each pixel's colour samples, matching the interleaved RGBA
        // layout.
        if (c.alpha) data.push_back(x == 0 ? 0 : 255);
      }
    // A fully transparent pixel is expected as black, composited over black, yet Pixel still
    // reports it opaque.
    auto expected = [&](int x, int y) { return c.alpha && x == 0 ? 0u : c.colour ? colour(x, y) : grey(x, y); };
    String path = dir.File(c.file);
    WritePNG(path, w, h, c.format, data);
    int sw = 0, sh = 0;
    Bitmap::ReadImageFileSize(path, sw, sh);
    EXPECT_EQ(sw, w) << c.file;
    EXPECT_EQ(sh, h) << c.file;
    Bitmap b = Bitmap::FromFile(path);
    ASSERT_EQ(b.Width(), w) << c.file;
    ASSERT_EQ(b.Height(), h) << c.file;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        EXPECT_EQ(b.Pixel(x, y), 0xFF000000u | expected(x, y)) << c.file << " " << x << "," << y;
  }
}

TEST(Bitmap, PNGSizesComeFromTheHeaderAndHugeOnesAreNeverDecoded) {
  qvltest::TempFolder dir;
  // The signature, an IHDR chunk claiming w x h pixels and an empty IDAT
  // chunk: what libpng reads before the first image data.
  auto chunk = [](const std::string& type, const std::string& data) {
    // A PNG chunk is its data length as four big-endian bytes, then type and data, then a checksum
    // over type and data.
    std::string body = type + data, out;
    for (int shift : {24, 16, 8, 0}) out += char(uint32(data.size()) >> shift);
    uint32 crc = 0xFFFFFFFFu;
    for (unsigned char byte : body) {
      crc ^= byte;
      // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
      // is XORed in only then.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    out += body;
    for (int shift : {24, 16, 8, 0}) out += char(crc >> shift);
    return out;
  };
  auto header = [&](uint32 w, uint32 h) {
    std::string size;
    for (uint32 v : {w, h})
      for (int shift : {24, 16, 8, 0}) size += char(v >> shift);
    // Explicit lengths keep the embedded NUL bytes, which a plain C-string literal would cut off.
    return IsoString(std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", size + std::string("\x08\x02\0\0\0", 5)) +
                     chunk("IDAT", ""));
  };
  // 60000 x 60000 is 3.6e9 pixels, yet the file is only a few dozen bytes, so any refusal must
  // come from the header.
  File::WriteFile(dir.File("huge.png"), header(60000, 60000));
  int w = 0, h = 0;
  Bitmap::ReadImageFileSize(dir.File("huge.png"), w, h);
  EXPECT_EQ(w, 60000);
  EXPECT_EQ(h, 60000);
  try {
    Bitmap::FromFile(dir.File("huge.png"));
    ADD_FAILURE() << "decoded";
  } catch (const Error& e) {
    // The refusal names both dimensions, so it fires after the header is read and before any pixel
    // buffer is allocated.
    EXPECT_EQ(e.Message().ToStdString(), "Bitmap too large: 60000 x 60000 pixels");
  }
  File::WriteFile(dir.File("text.png"), "not a png at all, not at all");
  EXPECT_THROW(Bitmap::ReadImageFileSize(dir.File("text.png"), w, h), Error);
  EXPECT_THROW(Bitmap::FromFile(dir.File("text.png")), Error);
  // A sane header over missing image data is corrupt data, not a picture.
  File::WriteFile(dir.File("cut.png"), header(10, 10));
  // A small, valid size over an empty IDAT chunk must still throw, because the decoder needs rows
  // it never gets.
  EXPECT_THROW(Bitmap::FromFile(dir.File("cut.png")), Error);
}
