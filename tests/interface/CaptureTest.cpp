// Images for the provider: capturing a view as the window shows it, loading
// an image file, scaling to the cap (halves rounded to even), the thumbnail,
// the content hash and the failures of each step.
#include <gtest/gtest.h>

#include <png.h>

#include <string_view>

#include <host/FileDialogs.h>
#include <host/Faults.h>
#include <host/ImageDisplay.h>
#include <host/Workspace.h>
#include <pcl/Bitmap.h>
#include <pcl/File.h>

#include "module/QuorvelHash.h"
#include "support/ScopedEnv.h"
#include "support/WindowHarness.h"
#include "support/WorkspaceFixtures.h"

using namespace pcl;

namespace {

// Decodes standard Base64 by skipping every character outside the alphabet, padding included, and
// packing six bits per character into `acc`, emitting a byte whenever eight or more are pending.
// For "TQ==": T is 19, Q is 16, giving 12 bits; 1232 >> 4 = 77 ('M'), and the last 4 bits are
// dropped. Bits shifted out of the top of `acc` never matter, because only the low byte of acc >>
// bits is kept.
ByteArray DecodeBase64(const IsoString& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : (c == '/' ? 63 : -1);
  };
  std::vector<uint8> out;
  uint32 acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) continue;  // padding
    acc = (acc << 6) | uint32(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8(acc >> bits));
    }
  }
  return ByteArray(std::move(out));
}

// Attachments carry JPEG data, so every capture is decoded that way.
Bitmap DecodedImage(const IsoString& base64) { return Bitmap::FromJPEG(DecodeBase64(base64)); }

// Red rises with x and green with y, so scaled or restretched renderings differ in content and
// hash.
ImageVariant Gradient(int w, int h) {
  FImage img(w, h, 3, ColorSpace::RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      img(x, y, 0) = float(x) / w;
      img(x, y, 1) = float(y) / h;
      img(x, y, 2) = 0.5f;
    }
  return ImageVariant(std::move(img));
}

// A bitmap file of the given size, written through the host's JPEG writer.
String WriteJpeg(const qvltest::TempFolder& dir, const char* name, int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, (uint32(x) & 0xFF) << 16 | (uint32(y) & 0xFF));
  String path = dir.File(name);
  b.Save(path);
  return path;
}

// The same picture as WriteJpeg, as a PNG file.
String WritePng(const qvltest::TempFolder& dir, const char* name, int w, int h) {
  std::vector<uint8> rgb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rgb.insert(rgb.end(), {uint8(x), 0, uint8(y)});
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = PNG_FORMAT_RGB;
  String path = dir.File(name);
  // A row stride of 0 lets libpng use the natural stride for the width and format.
  if (!png_image_write_to_file(&image, path.ToUTF8().c_str(), 0, rgb.data(), 0, nullptr))
    throw Error("cannot write " + path);
  return path;
}

// A PNG file holding only its signature and an IHDR chunk claiming w x h.
String WriteHeaderOnlyPng(const qvltest::TempFolder& dir, const char* name, uint32 w, uint32 h) {
  // The signature, then the IHDR length 13 and type, then width and height big-endian, then bit
  // depth 8, colour type 2 and zeroed fields.
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32 v : {w, h})
    for (int shift : {24, 16, 8, 0}) bytes += char(v >> shift);
  bytes += std::string("\x08\x02\0\0\0\0\0\0\0", 9);
  String path = dir.File(name);
  File::WriteFile(path, IsoString(bytes));
  return path;
}

// A JPEG file holding only a start marker and a frame header claiming w x h.
String WriteHeaderOnlyJpeg(const qvltest::TempFolder& dir, const char* name, int w, int h) {
  // SOI marker, then an SOF0 segment of length 17: precision 8, height and width big-endian, 3
  // components.
  const char bytes[] = {'\xFF', '\xD8', '\xFF', '\xC0', 0, 17, 8, char(h >> 8), char(h & 0xFF), char(w >> 8), char(w & 0xFF), 3};
  String path = dir.File(name);
  File::WriteFile(path, IsoString(bytes, sizeof(bytes)));
  return path;
}

// File dialog answers are cleared before and after each test, so scripted answers from one test
// cannot reach another.
struct Capture : qvltest::WindowTest {
  void SetUp() override {
    qvltest::WindowTest::SetUp();
    host::ClearFileDialogs();
  }
  void TearDown() override {
    host::ClearFileDialogs();
    qvltest::WindowTest::TearDown();
  }
};

} // namespace

// For 2400 x 1601 at cap 512 the scale is 512 / 2400, so the height is 1601 * 512 / 2400 = 341.55,
// which rounds to 342.
TEST_F(Capture, ViewIsScaledToTheCapWithHalvesToEven) {
  struct Case {
    int width, height, zoom, clientW, clientH;
    uint32 cap;
    uint32 expectW, expectH;
  } cases[] = {
      {2400, 1601, 1, -1, -1, 512, 512, 342},    // 341.55
      {2400, 1601, 1, -1, -1, 1024, 1024, 683},  // 683.09
      {2400, 1601, 1, -1, -1, 2048, 2048, 1366}, // 1366.19
      {2400, 1601, -2, -1, -1, 1024, 1024, 684}, // the window shows 1200 x 801
      {2400, 1601, 1, 800, 600, 1024, 800, 600}, // only the visible part is captured
      {1024, 515, 1, -1, -1, 512, 512, 258},     // 257.5: to even
      {1024, 513, 1, -1, -1, 512, 512, 256},     // 256.5: to even
      {3000, 1, 1, -1, -1, 1024, 1024, 1},       // never below 1
      {300, 200, 1, -1, -1, 512, 300, 200},      // already small: unscaled
      {1024, 600, 1, -1, -1, 1024, 1024, 600},   // cap equal to the longer side: unscaled
      {1025, 600, 1, -1, -1, 1024, 1024, 599},   // one below: scaled (599.41)
      {640, 480, 1, -1, -1, 0, 640, 480},        // cap 0 keeps the full size
  };
  ImageWindow w;
  for (const Case& c : cases) {
    // One window per image size; the cases of one size only change how it is shown.
    if (w.IsNull() || w.MainView().Image().Width() != c.width || w.MainView().Image().Height() != c.height) {
      host::CloseWindow(w);
      w = qvltest::OpenWindow(Gradient(c.width, c.height), "Shot");
    }
    w.SetZoomFactor(c.zoom);
    host::SetClientSize(w, c.clientW, c.clientH);
    VisualAttachment a;
    String error;
    // At zoom -2 the 1200 x 801 shown image scales to 801 * 1024 / 1200 = 683.52, which rounds to
    // 684.
    ASSERT_TRUE(W().CaptureImageAttachment("Shot", c.cap, a, error)) << error.ToStdString();
    EXPECT_EQ(a.widthPx, c.expectW) << c.width << "x" << c.height << " cap " << c.cap;
    EXPECT_EQ(a.heightPx, c.expectH) << c.width << "x" << c.height << " cap " << c.cap;
    // maxPixels records the cap requested, even when it is 0.
    EXPECT_EQ(a.maxPixels, c.cap);
    EXPECT_EQ(a.viewId, String("Shot"));
    Bitmap jpeg = DecodedImage(a.jpegBase64);
    EXPECT_EQ(uint32(jpeg.Width()), c.expectW);
    EXPECT_EQ(uint32(jpeg.Height()), c.expectH);
    ByteArray bytes = DecodeBase64(a.jpegBase64);
    // contentHash is the 64-bit FNV-1a of the decoded JPEG bytes.
    EXPECT_EQ(a.contentHash, QuorvelFNV1a64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    Bitmap thumb = DecodedImage(a.thumbnailJpegBase64);
    EXPECT_LE(std::max(thumb.Width(), thumb.Height()), 320);
    // A result of 320 or less per side is kept at its size in the thumbnail.
    if (std::max(c.expectW, c.expectH) <= 320) {
      EXPECT_EQ(uint32(thumb.Width()), c.expectW);
      EXPECT_EQ(uint32(thumb.Height()), c.expectH);
    }
  }
}

TEST_F(Capture, SameRenderingGivesSameHashAndTheRenderingFollowsTheStretch) {
  ImageWindow w = qvltest::OpenWindow(Gradient(200, 100), "Same");
  VisualAttachment a, b, c;
  String error;
  ASSERT_TRUE(W().CaptureImageAttachment("Same", 512, a, error));
  ASSERT_TRUE(W().CaptureImageAttachment("Same", 512, b, error));
  EXPECT_EQ(a.contentHash, b.contentHash);
  EXPECT_NE(a.contentHash, 0u);
  // A new stretch changes the rendering, and therefore the hash.
  w.MainView().SetScreenTransferFunctions(View::stf_list{HistogramTransformation(0.1)});
  ASSERT_TRUE(W().CaptureImageAttachment("Same", 512, c, error));
  EXPECT_NE(a.contentHash, c.contentHash);  // the picture as the user sees it
}

TEST_F(Capture, PreviewIsCapturedAsItselfAndTheWindowKeepsItsView) {
  // Only the left 100 columns are white; the 50 x 40 preview at the origin lies inside them.
  auto img = qvltest::MakeImage<FImage>(400, 300, 1, ColorSpace::Gray, [](int x, int, int) { return x < 100 ? 1.0f : 0.0f; });
  ImageWindow w = qvltest::OpenWindow(img, "Main");
  View preview = w.CreatePreview(Rect(0, 0, 50, 40), "Bright");
  ASSERT_EQ(w.CurrentView(), w.MainView());
  VisualAttachment a;
  String error;
  ASSERT_TRUE(W().CaptureImageAttachment("Bright", 1024, a, error)) << error.ToStdString();
  EXPECT_EQ(a.widthPx, 50u);
  EXPECT_EQ(a.heightPx, 40u);
  Bitmap shown = DecodedImage(a.jpegBase64);
  // The red byte above 240 allows for JPEG loss.
  EXPECT_GT((shown.Pixel(25, 20) >> 16) & 0xFF, 240u);  // the preview is white throughout
  EXPECT_EQ(w.CurrentView(), w.MainView());
  EXPECT_EQ(a.viewId, String("Bright"));
}

TEST_F(Capture, FailuresLeaveAnEmptyAttachmentWithTheirMessage) {
  ImageWindow w = qvltest::OpenWindow(Gradient(64, 48), "Img");
  ImageWindow icon = qvltest::OpenWindow(Gradient(64, 48), "Icon");
  host::SetIconic(icon, true);
  ImageWindow hidden = qvltest::OpenWindow(Gradient(64, 48), "Hidden");
  host::SetClientSize(hidden, 0, 0);
  struct Case {
    const char* viewId;
    const char* fault;
    const char* message;
  } cases[] = {
      {"", nullptr, "No image selected to attach."},
      {"Nope", nullptr, "Selected view is unavailable."},
      {"Hidden", nullptr, "Visible viewport is empty."},
      {"Icon", nullptr, "Visible viewport is empty."},
      {"Img", "ImageWindow::ViewportBitmap", "Image capture error: Injected failure"},
      {"Img", "Bitmap::EncodeJPEG", "Image encoding error: Injected failure"},
  };
  for (const Case& c : cases) {
    // Faults are cleared per case so that one case's injected fault cannot fail the next.
    host::ClearFaults();
    if (c.fault) host::InjectFault(c.fault);
    VisualAttachment a;
    a.jpegBase64 = "stale";
    a.viewId = "stale";
    String error;
    // Each failure must clear the stale image data and view id as well as return false.
    EXPECT_FALSE(W().CaptureImageAttachment(c.viewId, 512, a, error)) << c.viewId;
    EXPECT_EQ(error.ToStdString(), c.message);
    EXPECT_TRUE(a.jpegBase64.IsEmpty());
    EXPECT_TRUE(a.viewId.IsEmpty());
  }
  host::ClearFaults();
  VisualAttachment ok;
  String error;
  // Once faults are cleared, the same window captures again.
  EXPECT_TRUE(W().CaptureImageAttachment("Img", 512, ok, error));
}

TEST_F(Capture, EncodingANullBitmapFailsAndLeavesTheAttachmentAlone) {
  VisualAttachment a;
  a.jpegBase64 = "kept";
  a.widthPx = 7;
  String error;
  // Unlike a failed capture, a null bitmap leaves every field of the attachment as it was.
  EXPECT_FALSE(W().EncodeImageForAttachment(Bitmap(), 512, a, error));
  EXPECT_EQ(error.ToStdString(), "Image encoding error: Cannot encode a null bitmap");
  EXPECT_EQ(a.jpegBase64, IsoString("kept"));
  EXPECT_EQ(a.widthPx, 7u);
}

TEST_F(Capture, FailedThumbnailClearsTheThumbnailField) {
  Bitmap b(600, 400);
  VisualAttachment a;
  a.thumbnailJpegBase64 = "from an earlier image";
  a.viewId = "untouched";
  a.originTurnNumber = 3;
  host::InjectFault("Bitmap::EncodeJPEG", "thumbnail failed", 1);  // the image encodes, the thumbnail does not
  String error;
  // The call still succeeds when only the thumbnail fails; fields the encoder does not produce
  // keep their values.
  ASSERT_TRUE(W().EncodeImageForAttachment(b, 512, a, error));
  EXPECT_FALSE(a.jpegBase64.IsEmpty());
  EXPECT_TRUE(a.thumbnailJpegBase64.IsEmpty());
  EXPECT_EQ(a.viewId, String("untouched"));
  EXPECT_EQ(a.originTurnNumber, 3);
}

TEST_F(Capture, LoadingAFileUsesTheVisionCapOr1024) {
  qvltest::TempFolder dir;
  struct Case {
    bool vision;
    uint32 visionPixels;
    uint32 expectW, expectH;
  } cases[] = {{false, 512, 1024, 512}, {true, 512, 512, 256}, {true, 2048, 2000, 1000}};
  // Screenshots are PNG files mostly.
  for (const String& path : {WriteJpeg(dir, "shot.jpg", 2000, 1000), WritePng(dir, "shot.png", 2000, 1000)})
    for (const Case& c : cases) {
      // The settings are read at load time, so each case can change them.
      W().settings.enableVision = c.vision;
      W().settings.visionMaxPixels = c.visionPixels;
      host::ScriptFileDialogAnswers({host::ChooseFile(path)});
      VisualAttachment a;
      String error;
      ASSERT_TRUE(W().LoadImageFromFile(a, error)) << error.ToStdString();
      EXPECT_EQ(a.widthPx, c.expectW);
      EXPECT_EQ(a.heightPx, c.expectH);
      EXPECT_EQ(a.viewId, String("screenshot"));
      EXPECT_FALSE(a.thumbnailJpegBase64.IsEmpty());
    }
  std::vector<host::ShownFileDialog> shown = host::ShownFileDialogs();
  // Two files times three cases give six dialogs.
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown[0].caption, String("Quorvel - Load Screenshot"));
  EXPECT_FALSE(shown[0].save);
  EXPECT_FALSE(shown[0].filters.IsEmpty());
}

TEST_F(Capture, LoadFailures) {
  qvltest::TempFolder dir;
  // Header-only files are enough because the size check comes before decoding: 40000 x 10 is only
  // 0.4 megapixels but exceeds 32768 per side.
  String huge = WriteHeaderOnlyJpeg(dir, "huge.jpg", 60000, 60000);
  String wide = WriteHeaderOnlyJpeg(dir, "wide.jpg", 40000, 10);
  // The size passes the check, so decoding runs and fails.
  String fine = WriteHeaderOnlyJpeg(dir, "cut.jpg", 100, 100);  // a sane size, but no image data
  File::WriteFile(dir.File("text.jpg"), "plain text");
  File::WriteFile(dir.File("picture.png"), "png");
  File::WriteFile(dir.File("picture.tiff"), "tiff");
  String hugePng = WriteHeaderOnlyPng(dir, "huge.png", 60000, 60000);
  struct Case {
    host::FileDialogAnswer answer;
    const char* message;
  } cases[] = {
      {host::CancelFileDialog(), "(unchanged)"},
      {host::ChooseFile(dir.File("missing.jpg")), "Selected file does not exist."},
      {host::ChooseFile(""), "Selected file does not exist."},
      {host::ChooseFile(huge),
       "Image is too large to load: 60000 x 60000 pixels (the limit is 32768 pixels per side and 100 megapixels)."},
      {host::ChooseFile(wide),
       "Image is too large to load: 40000 x 10 pixels (the limit is 32768 pixels per side and 100 megapixels)."},
      {host::ChooseFile(fine), "Failed to load image: "},
      {host::ChooseFile(dir.File("text.jpg")), "Failed to load image: Not a JPEG file: "},
      {host::ChooseFile(hugePng),
       "Image is too large to load: 60000 x 60000 pixels (the limit is 32768 pixels per side and 100 megapixels)."},
      {host::ChooseFile(dir.File("picture.png")), "Failed to load image: Not a PNG file: "},
      {host::ChooseFile(dir.File("picture.tiff")), "Failed to load image: Unsupported image file format: .tiff"},
  };
  for (const Case& c : cases) {
    host::ScriptFileDialogAnswers({c.answer});
    VisualAttachment a;
    a.jpegBase64 = "stale";
    String error = "(unchanged)";
    EXPECT_FALSE(W().LoadImageFromFile(a, error)) << c.message;
    // Only prefixes are compared, because some messages go on with decoder text or a path.
    EXPECT_EQ(error.ToStdString().substr(0, std::string(c.message).size()), c.message);
    // The stale data is cleared on every failure, cancel included.
    EXPECT_TRUE(a.jpegBase64.IsEmpty());
  }
}

TEST_F(Capture, NoPictureEverReachesATemporaryFile) {
  qvltest::TempFolder tmp;
  // `dir` is made before TMPDIR points at `tmp`, so the user's file lies outside it.
  qvltest::TempFolder dir;  // the user's own folder, made before the temporary folder moves
  qvltest::ScopedEnv tmpdir("TMPDIR", tmp.Path().ToStdString().c_str());
  qvltest::OpenWindow(Gradient(300, 200), "Private");
  VisualAttachment a;
  String error;
  ASSERT_TRUE(W().CaptureImageAttachment("Private", 1024, a, error));
  host::ScriptFileDialogAnswers({host::ChooseFile(WriteJpeg(dir, "own.jpg", 50, 40))});
  ASSERT_TRUE(W().LoadImageFromFile(a, error));
  // Neither the capture nor the file load may leave files or folders in the temporary folder.
  EXPECT_TRUE(File::Find(tmp.Path()).IsEmpty());
  EXPECT_TRUE(File::FindDirectories(tmp.Path()).IsEmpty());
}
