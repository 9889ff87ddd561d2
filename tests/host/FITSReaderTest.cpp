// The FITS reader on files as archives write them: the image in an
// extension after an empty primary HDU, tile-compressed images, signed
// 16-bit survey data, and headers claiming absurd sizes.
#include <gtest/gtest.h>

#include <pcl/File.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TileCompressedFITS.h"
#include "support/WorkspaceFixtures.h"

namespace {

using namespace pcl;
using qvltest::FitsFixture;

using FITSReader = qvltest::WorkspaceTest;

std::string U8(const String& s) { return s.ToStdString(); }

const FITSHeaderKeyword* Find(const FITSKeywordArray& keywords, const char* name) {
  for (const FITSHeaderKeyword& k : keywords)
    if (k.name == name) return &k;
  return nullptr;
}

std::string ErrorOf(const String& path) {
  try {
    host::OpenFITSWindow(path);
  } catch (const Error& e) {
    return U8(e.Message());
  }
  return "opened";
}

TEST_F(FITSReader, SampleTypesOfSignedScaledAndExtensionImages) {
  struct Case {
    const char* file;
    int bits;
    bool isFloat;
    int width, height;
  } cases[] = {
      // Signed 16-bit survey data: 32-bit floats, not doubles.
      {"dss_plate.fits", 32, true, 40, 30},
      {"image_extension.fits", 16, false, 5, 4},
      {"cdelt_tan.fits", 32, true, 10, 8},
      {"float_inf.fits", 32, true, 4, 3},
      {"double_huge.fits", 64, true, 4, 3},
      {"solar_hpln.fits", 8, false, 6, 6},
  };
  for (const Case& c : cases) {
    ImageVariant img = host::OpenFITSWindow(FitsFixture(c.file)).MainView().Image();
    EXPECT_EQ(img.BitsPerSample(), c.bits) << c.file;
    EXPECT_EQ(img.IsFloatSample(), c.isFloat) << c.file;
    EXPECT_EQ(img.Width(), c.width) << c.file;
    EXPECT_EQ(img.Height(), c.height) << c.file;
  }
  // Physical values, bottom row first: value = 3000 + 7 x + 11 (r - 1).
  const FImage& dss = *View::ViewById(IsoString("dss_plate")).Image().ImageAs<FloatPixelTraits>();
  EXPECT_EQ(dss(0, 29), 3000.0f);
  EXPECT_EQ(dss(39, 0), 3000.0f + 7 * 39 + 11 * 29);
}

TEST_F(FITSReader, AnEmptyPrimaryHDUPassesToTheFirstImageExtension) {
  ImageWindow w = host::OpenFITSWindow(FitsFixture("image_extension.fits"));
  const UInt16Image& img = *w.MainView().Image().ImageAs<UInt16PixelTraits>();
  for (int r = 1; r <= 4; ++r)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(img(x, 4 - r), 100 * x + (r - 1)) << x << "," << r;
  // The cards are those of the image's own header.
  FITSKeywordArray k = w.Keywords();
  ASSERT_FALSE(k.IsEmpty());
  EXPECT_EQ(U8(String(k[0].name)), "XTENSION");
  ASSERT_NE(Find(k, "EXTNAME"), nullptr);
  EXPECT_EQ(U8(String(Find(k, "OBJECT")->value)), "'NGC 6543'");

  // A primary HDU whose axes have no length holds no data either.
  qvltest::TempFolder temp;
  std::string primary;
  for (const char* card :
       {"SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
        "NAXIS1  =                    0", "NAXIS2  =                    3", "EXTEND  =                    T", "END"})
    primary += std::string(card) + std::string(80 - std::strlen(card), ' ');
  primary.resize(2880, ' ');
  std::string bytes = File::ReadFile(FitsFixture("image_extension.fits")).Std();
  File::WriteFile(temp.File("zero_axis.fits"), IsoString(primary + bytes.substr(2880)));
  ImageVariant second = host::OpenFITSWindow(temp.File("zero_axis.fits")).MainView().Image();
  EXPECT_EQ(second.Width(), 5);
  EXPECT_EQ(second.Height(), 4);

  // A file with no image at all keeps a clear refusal.
  std::string error = ErrorOf(FitsFixture("no_image.fits"));
  EXPECT_NE(error.find("holds no image"), std::string::npos) << error;
  EXPECT_EQ(ImageWindow::Windows().Length(), 2u);
}

TEST_F(FITSReader, TileCompressedImagesAreReadAsImages) {
  qvltest::TempFolder temp;
  auto value = [](int x, int row) { return uint16_t(40000 + 13 * x + 1000 * row); };
  qvltest::WriteTileCompressedUInt16(temp.File("rice.fits").ToStdString(), 33, 21, value, "M 51");
  ImageWindow w = host::OpenFITSWindow(temp.File("rice.fits"));
  ImageVariant image = w.MainView().Image();
  ASSERT_EQ(image.BitsPerSample(), 16);
  ASSERT_FALSE(image.IsFloatSample());
  const UInt16Image& img = *image.ImageAs<UInt16PixelTraits>();
  ASSERT_EQ(img.Width(), 33);
  ASSERT_EQ(img.Height(), 21);
  for (int row = 0; row < 21; ++row)
    for (int x = 0; x < 33; ++x) ASSERT_EQ(img(x, 20 - row), value(x, row)) << x << "," << row;
  // The header is the image's, not that of the table holding the tiles.
  FITSKeywordArray k = w.Keywords();
  ASSERT_NE(Find(k, "OBJECT"), nullptr);
  EXPECT_EQ(U8(String(Find(k, "OBJECT")->StripValueDelimiters())), "M 51");
  EXPECT_EQ(Find(k, "ZIMAGE"), nullptr);
  EXPECT_EQ(Find(k, "TTYPE1"), nullptr);
  ASSERT_NE(Find(k, "NAXIS1"), nullptr);
  EXPECT_EQ(U8(String(Find(k, "NAXIS1")->value)), "33");
}

TEST_F(FITSReader, AbsurdPixelCountsAreRefusedBeforeAnythingIsAllocated) {
  qvltest::TempFolder temp;
  auto header = [](const char* naxis1, const char* naxis2, const char* bitpix) {
    std::string text;
    std::vector<std::string> cards{"SIMPLE  =                    T", std::string("BITPIX  = ") + bitpix,
                                   "NAXIS   =                    2", std::string("NAXIS1  = ") + naxis1,
                                   std::string("NAXIS2  = ") + naxis2, "END"};
    for (const std::string& card : cards)
      text += card + std::string(80 - card.size(), ' ');
    text.resize(2880, ' ');
    return text;
  };
  // A sparse file as long as the header claims (data padded to 2880-byte blocks).
  auto fullLength = [](uint64_t bytes) { return 2880 + (bytes + 2879) / 2880 * 2880; };
  // 100000 x 100000 bytes.
  String sparse = temp.File("sparse.fits");
  File::WriteFile(sparse, IsoString(header("               100000", "               100000", "                   8")));
  std::filesystem::resize_file(sparse.ToStdString(), fullLength(uint64_t(100000) * 100000));
  std::string error = ErrorOf(sparse);
  EXPECT_NE(error.find("10000000000 samples; images above 2147483648 samples are not supported"), std::string::npos)
      << error;

  // Just above the limit, also sparse; and a cut file below it.
  String above = temp.File("above.fits");
  File::WriteFile(above, IsoString(header("                65536", "                32769", "                   8")));
  std::filesystem::resize_file(above.ToStdString(), fullLength(uint64_t(65536) * 32769));
  error = ErrorOf(above);
  EXPECT_NE(error.find("2147549184 samples"), std::string::npos) << error;
  String cut = temp.File("cut.fits");
  File::WriteFile(cut, IsoString(header("                 4000", "                 3000", "                  -32")));
  error = ErrorOf(cut);
  EXPECT_NE(error.find("more data than the file holds"), std::string::npos) << error;
  EXPECT_TRUE(ImageWindow::Windows().IsEmpty());
}

} // namespace
