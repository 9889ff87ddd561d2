// The FITS reader on files as archives write them: the image in an
// extension after an empty primary HDU, tile-compressed images, signed
// 16-bit survey data, and headers claiming absurd sizes.
#include <gtest/gtest.h>

#include <pcl/AstrometricMetadata.h>
#include <pcl/File.h>
#include <pcl/IntegrationMetadata.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TileCompressedFITS.h"
#include "support/WorkspaceFixtures.h"

namespace {

using namespace pcl;
using qvltest::FitsFixture;

using FITSReader = qvltest::WorkspaceTest;

// UTF-8 text of a host string, so expectations can be compared with std::string literals.
std::string U8(const String& s) { return s.ToStdString(); }

// Returns the first card with that exact name, or nullptr when none has it, so callers assert
// non-null before dereferencing.
const FITSHeaderKeyword* Find(const FITSKeywordArray& keywords, const char* name) {
  for (const FITSHeaderKeyword& k : keywords)
    if (k.name == name) return &k;
  return nullptr;
}

// A header of 80-character cards ended by END, then the data, each padded
// to whole 2880-byte blocks.
std::string FITSBlocks(const std::vector<std::string>& cards, const std::string& data = std::string()) {
  std::string text;
  // Each card is space-padded to 80 characters, so every card given must be at most 80 characters
  // long.
  for (const std::string& card : cards) text += card + std::string(80 - card.size(), ' ');
  text += "END" + std::string(77, ' ');
  // Rounds up to whole 2880-byte blocks: 14 cards of 80 bytes (1120) become one block.
  text.resize((text.size() + 2879) / 2880 * 2880, ' ');
  std::string padded = data;
  // Data are padded with zero bytes, and empty data stays empty because (0 + 2879) / 2880 is 0.
  padded.resize((data.size() + 2879) / 2880 * 2880, '\0');
  return text + padded;
}

// Returns the open error's message, or "opened" when no error is thrown, so the expected text can
// be searched for.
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
      // Signed 16-bit survey data: 16-bit, not floats.
      {"dss_plate.fits", 16, false, 40, 30},
      {"image_extension.fits", 16, false, 5, 4},
      {"cdelt_tan.fits", 32, true, 10, 8},
      {"float_inf.fits", 32, true, 4, 3},
      {"double_huge.fits", 64, true, 4, 3},
      {"solar_hpln.fits", 8, false, 6, 6},
  };
  for (const Case& c : cases) {
    // Each open leaves a window behind, and its main view's image reports the sample type chosen
    // for the file's BITPIX.
    ImageVariant img = host::OpenFITSWindow(FitsFixture(c.file)).MainView().Image();
    EXPECT_EQ(img.BitsPerSample(), c.bits) << c.file;
    EXPECT_EQ(img.IsFloatSample(), c.isFloat) << c.file;
    EXPECT_EQ(img.Width(), c.width) << c.file;
    EXPECT_EQ(img.Height(), c.height) << c.file;
  }
  // Bottom row first: value = 3000 + 7 x + 11 (r - 1), moved from
  // -32768..32767 to 0..65535.
  const UInt16Image& dss = *View::ViewById(IsoString("dss_plate")).Image().ImageAs<UInt16PixelTraits>();
  // Image row 29 is FITS row 1, the bottom row: 3000 + 0 + 0 shifted by 32768 into the unsigned
  // range.
  EXPECT_EQ(dss(0, 29), 3000 + 32768);
  // Image row 0 is FITS row 30: 3000 + 7 * 39 + 11 * 29 = 3596, plus 32768.
  EXPECT_EQ(dss(39, 0), 3000 + 7 * 39 + 11 * 29 + 32768);
}

TEST_F(FITSReader, AnEmptyPrimaryHDUPassesToTheFirstImageExtension) {
  ImageWindow w = host::OpenFITSWindow(FitsFixture("image_extension.fits"));
  const UInt16Image& img = *w.MainView().Image().ImageAs<UInt16PixelTraits>();
  for (int r = 1; r <= 4; ++r)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(img(x, 4 - r), 100 * x + (r - 1)) << x << "," << r;
  // The cards are those of the image's own header.
  FITSKeywordArray k = w.Keywords();
  ASSERT_FALSE(k.IsEmpty());
  // The first card is XTENSION, not SIMPLE, so the keywords shown are the extension's header.
  EXPECT_EQ(U8(String(k[0].name)), "XTENSION");
  ASSERT_NE(Find(k, "EXTNAME"), nullptr);
  EXPECT_EQ(U8(String(Find(k, "OBJECT")->value)), "'NGC 6543'");

  // A primary HDU whose axes have no length holds no data either.
  qvltest::TempFolder temp;
  // NAXIS1 = 0 gives a primary HDU with no data bytes even though NAXIS is 2.
  const std::string primary =
      FITSBlocks({"SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
                  "NAXIS1  =                    0", "NAXIS2  =                    3", "EXTEND  =                    T"});
  std::string bytes = File::ReadFile(FitsFixture("image_extension.fits")).Std();
  // Dropping the fixture's first 2880 bytes relies on its primary HDU being one header block and
  // no data; the new header takes its place.
  File::WriteFile(temp.File("zero_axis.fits"), IsoString(primary + bytes.substr(2880)));
  ImageVariant second = host::OpenFITSWindow(temp.File("zero_axis.fits")).MainView().Image();
  EXPECT_EQ(second.Width(), 5);
  EXPECT_EQ(second.Height(), 4);

  // A file with no image at all keeps a clear refusal.
  std::string error = ErrorOf(FitsFixture("no_image.fits"));
  EXPECT_NE(error.find("holds no image"), std::string::npos) << error;
  // Only the two windows opened above exist: a refused file adds none.
  EXPECT_EQ(ImageWindow::Windows().Length(), 2u);
}

TEST_F(FITSReader, TileCompressedImagesAreReadAsImages) {
  qvltest::TempFolder temp;
  // Values run from 40000 upward, beyond signed 16-bit, so the reader must map them back into the
  // unsigned 16-bit range.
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
  // Neither the compression keywords nor the tile table's column cards reach the keyword list.
  EXPECT_EQ(Find(k, "ZIMAGE"), nullptr);
  EXPECT_EQ(Find(k, "TTYPE1"), nullptr);
  ASSERT_NE(Find(k, "NAXIS1"), nullptr);
  EXPECT_EQ(U8(String(Find(k, "NAXIS1")->value)), "33");
}

TEST_F(FITSReader, ACompressedHeaderWithZTensionAfterTheAxesOpens) {
  qvltest::TempFolder temp;
  auto value = [](int x, int row) { return uint16_t(1000 + 7 * x + 100 * row); };
  // cfitsio rebuilds the image header of `moved` with XTENSION after BITPIX
  // and NAXIS, and refuses it ("1st key not SIMPLE or XTENSION").
  const std::string plain = temp.File("plain.fits").ToStdString(), moved = temp.File("moved.fits").ToStdString();
  qvltest::WriteTileCompressedUInt16(plain, 12, 9, value, "NGC 891");
  qvltest::UseZTensionAfter(plain, "ZIMAGE");
  qvltest::WriteTileCompressedUInt16(moved, 12, 9, value, "NGC 891");
  qvltest::UseZTensionAfter(moved, "ZNAXIS2");
  ImageWindow a = host::OpenFITSWindow(String(plain.c_str()));
  ImageWindow b = host::OpenFITSWindow(String(moved.c_str()));
  const UInt16Image& img = *b.MainView().Image().ImageAs<UInt16PixelTraits>();
  for (int row = 0; row < 9; ++row)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(img(x, 8 - row), value(x, row)) << x << "," << row;
  // The image's header, as cfitsio gives it for the usual order.
  auto cards = [](const FITSKeywordArray& k) {
    std::vector<std::string> list;
    for (const FITSHeaderKeyword& card : k) list.push_back(U8(String(card.name)) + "=" + U8(String(card.value)));
    return list;
  };
  // The moved file must give the same name=value cards, in the same order, as the file cfitsio
  // opens without help.
  EXPECT_EQ(cards(b.Keywords()), cards(a.Keywords()));
  EXPECT_EQ(U8(String(b.Keywords()[0].name)), "XTENSION");
  EXPECT_EQ(Find(b.Keywords(), "ZTENSION"), nullptr);
  EXPECT_EQ(Find(b.Keywords(), "TFORM1"), nullptr);
}

TEST_F(FITSReader, AnExtensionInheritsThePrimaryHeader) {
  qvltest::TempFolder temp;
  // A data-less primary (NAXIS 0) carrying observation cards, coordinates and commentary for an
  // extension to inherit.
  const std::string primary = FITSBlocks({
      "SIMPLE  =                    T", "BITPIX  =                    8", "NAXIS   =                    0",
      "EXTEND  =                    T", "OBJECT  = 'M 101   '", "FILTER  = 'Halpha  '", "TELESCOP= 'INT     '",
      "INSTRUME= 'WFC     '", "DATE-OBS= '2004-05-06T22:01:02'", "DATE-END= '2004-05-06T22:11:02'",
      "CTYPE1  = 'RA---TAN'", "COMMENT   FITS (Flexible Image Transport System) format", "HISTORY   primary history"});
  auto extension = [&](const char* inherit) {
    std::vector<std::string> cards{"XTENSION= 'IMAGE   '", "BITPIX  =                    8",
                                   "NAXIS   =                    2", "NAXIS1  =                    3",
                                   "NAXIS2  =                    2", "PCOUNT  =                    0",
                                   "GCOUNT  =                    1", "EXTNAME = 'CCD1    '",
                                   "OBJECT  = 'M 101 field 1'"};
    // The INHERIT card is added only when a value is given, so archive.fits has no INHERIT card at
    // all.
    if (inherit != nullptr) cards.push_back(std::string("INHERIT =                    ") + inherit);
    // Six bytes fill the 3 x 2 8-bit image; FITSBlocks pads them to one block.
    return FITSBlocks(cards, std::string("\1\2\3\4\5\6", 6));
  };
  File::WriteFile(temp.File("archive.fits"), IsoString(primary + extension(nullptr)));
  File::WriteFile(temp.File("inherit_t.fits"), IsoString(primary + extension("T")));
  File::WriteFile(temp.File("inherit_f.fits"), IsoString(primary + extension("F")));

  // With no INHERIT card and with INHERIT = T, the primary's cards are merged in the same way.
  for (const char* file : {"archive.fits", "inherit_t.fits"}) {
    ImageWindow w = host::OpenFITSWindow(temp.File(file));
    FITSKeywordArray k = w.Keywords();
    EXPECT_EQ(U8(String(k[0].name)), "XTENSION") << file;
    // The extension's value wins, once.
    int objects = 0;
    // Adds one for each card named OBJECT, so a duplicated card shows up as 2.
    for (const FITSHeaderKeyword& card : k) objects += card.name == "OBJECT";
    EXPECT_EQ(objects, 1) << file;
    EXPECT_EQ(U8(String(Find(k, "OBJECT")->StripValueDelimiters())), "M 101 field 1") << file;
    for (const char* name : {"FILTER", "TELESCOP", "INSTRUME", "DATE-OBS", "DATE-END"})
      EXPECT_NE(Find(k, name), nullptr) << file << " " << name;
    // Not the primary's structure, the coordinates of axes it lacks, or its commentary.
    for (const char* name : {"SIMPLE", "EXTEND", "CTYPE1", "COMMENT", "HISTORY"})
      EXPECT_EQ(Find(k, name), nullptr) << file << " " << name;
    // NAXIS1 comes from the extension (3), not the primary.
    EXPECT_EQ(U8(String(Find(k, "NAXIS1")->value)), "3");
    IntegrationMetadata m(w.MainView().Properties(), k, true);
    EXPECT_EQ(U8(m.telescopeName()), "INT") << file;
    EXPECT_EQ(U8(m.filterName()), "Halpha") << file;
    AstrometricMetadata a(w);
    ASSERT_TRUE(a.ObservationStartTime().IsDefined()) << file;
    EXPECT_EQ(U8(String(a.ObservationStartTime()().ToISO8601(true))), "2004-05-06T22:01:02.000Z");
    ASSERT_TRUE(a.ObservationEndTime().IsDefined()) << file;
  }
  // INHERIT = F keeps the extension's own cards only.
  FITSKeywordArray own = host::OpenFITSWindow(temp.File("inherit_f.fits")).Keywords();
  // Nine extension cards plus the INHERIT card make 10.
  EXPECT_EQ(own.Length(), 10u);
  EXPECT_EQ(Find(own, "FILTER"), nullptr);
  EXPECT_EQ(Find(own, "TELESCOP"), nullptr);
}

TEST_F(FITSReader, EmptyFilesAndFoldersAreNamedAsSuch) {
  qvltest::TempFolder temp;
  File::WriteFile(temp.File("empty.fits"), IsoString());
  std::string error = ErrorOf(temp.File("empty.fits"));
  // The exact message names the file and says it is empty, rather than a parse failure.
  EXPECT_EQ(error, "FITS file " + U8(temp.File("empty.fits")) + ": the file is empty");
  File::CreateDirectory(temp.File("x.fits"));
  error = ErrorOf(temp.File("x.fits"));
  EXPECT_EQ(error, "FITS file " + U8(temp.File("x.fits")) + ": is a folder, not a file");
  File::RemoveDirectory(temp.File("x.fits"));
  // Neither failed open leaves a window behind.
  EXPECT_TRUE(ImageWindow::Windows().IsEmpty());
}

TEST_F(FITSReader, AbsurdPixelCountsAreRefusedBeforeAnythingIsAllocated) {
  qvltest::TempFolder temp;
  // Callers pass values already right-justified, so each card lines up in the fixed-format value
  // columns.
  auto header = [](const char* naxis1, const char* naxis2, const char* bitpix) {
    return FITSBlocks({"SIMPLE  =                    T", std::string("BITPIX  = ") + bitpix,
                       "NAXIS   =                    2", std::string("NAXIS1  = ") + naxis1,
                       std::string("NAXIS2  = ") + naxis2});
  };
  // A sparse file as long as the header claims (data padded to 2880-byte blocks).
  auto fullLength = [](uint64_t bytes) { return 2880 + (bytes + 2879) / 2880 * 2880; };
  // 100000 x 100000 bytes.
  String sparse = temp.File("sparse.fits");
  File::WriteFile(sparse, IsoString(header("               100000", "               100000", "                   8")));
  // resize_file extends the file without writing data, so the length matches the header's claim
  // and only the sample count can refuse it.
  std::filesystem::resize_file(sparse.ToStdString(), fullLength(uint64_t(100000) * 100000));
  std::string error = ErrorOf(sparse);
  // 100000 x 100000 is 1e10 samples, above the 2147483648-sample limit.
  EXPECT_NE(error.find("10000000000 samples; images above 2147483648 samples are not supported"), std::string::npos)
      << error;

  // Just above the limit, also sparse; and a cut file below it.
  String above = temp.File("above.fits");
  File::WriteFile(above, IsoString(header("                65536", "                32769", "                   8")));
  std::filesystem::resize_file(above.ToStdString(), fullLength(uint64_t(65536) * 32769));
  error = ErrorOf(above);
  // 65536 x 32769 = 2147549184 samples, just 65536 above the limit.
  EXPECT_NE(error.find("2147549184 samples"), std::string::npos) << error;
  // Below the sample limit but above 4 GiB in the sample type the image
  // keeps (the size of the file's own: 32-bit integers, 64-bit floats).
  struct Big {
    const char* naxis1;
    const char* naxis2;
    const char* bitpix;
    uint64_t bytesInFile;
    const char* message;
  } bigs[] = {
      {"                32768", "                32769", "                   32", uint64_t(32768) * 32769 * 4,
       "the 32768 x 32769 image of 1 channel(s) would take 4295098368 bytes of memory; images above 4294967296 "
       "bytes (4 GiB) are not supported"},
      {"                30000", "                20000", "                  -64", uint64_t(30000) * 20000 * 8,
       "the 30000 x 20000 image of 1 channel(s) would take 4800000000 bytes of memory"},
  };
  // 32768 x 32769 = 1073774592 samples, below the limit, but at 4 bytes each that is 4295098368
  // bytes; 30000 x 20000 doubles take 4.8e9 bytes.
  for (const Big& big : bigs) {
    String file = temp.File("big.fits");
    File::WriteFile(file, IsoString(header(big.naxis1, big.naxis2, big.bitpix)));
    std::filesystem::resize_file(file.ToStdString(), fullLength(big.bytesInFile));
    error = ErrorOf(file);
    EXPECT_NE(error.find(big.message), std::string::npos) << error;
  }
  String cut = temp.File("cut.fits");
  // No data follow this 4000 x 3000 float header, so the 48e6 bytes it claims exceed the 2880-byte
  // file.
  File::WriteFile(cut, IsoString(header("                 4000", "                 3000", "                  -32")));
  error = ErrorOf(cut);
  EXPECT_NE(error.find("more data than the file holds"), std::string::npos) << error;
  // No refusal in this test left a window open.
  EXPECT_TRUE(ImageWindow::Windows().IsEmpty());
}

} // namespace
