// What an image window shows: the visible part of its viewport at its zoom
// and client size, and the bitmap of the current view through its screen
// transfer function.
#include <gtest/gtest.h>

#include <host/ImageDisplay.h>
#include <pcl/ImageWindow.h>

#include "support/WorkspaceFixtures.h"

using namespace pcl;

namespace {

using ImageDisplay = qvltest::WorkspaceTest;

int Red(Bitmap::pixel p) { return (p >> 16) & 0xFF; }
int Green(Bitmap::pixel p) { return (p >> 8) & 0xFF; }
int Blue(Bitmap::pixel p) { return p & 0xFF; }

// 16-bit grey ramp: sample (x, y) = 1000 * x + y.
ImageVariant Ramp(int w, int h) {
  return qvltest::MakeImage<UInt16Image>(w, h, 1, ColorSpace::Gray,
                                         [](int x, int y, int) { return uint16(1000 * x + y); });
}

} // namespace

TEST_F(ImageDisplay, VisibleViewportFollowsZoomClientSizeAndIcon) {
  ImageWindow w = qvltest::OpenWindow(Ramp(30, 20), "R");
  struct Case {
    int zoom, clientW, clientH;
    Rect expected;
  } cases[] = {
      {1, -1, -1, Rect(0, 0, 30, 20)},   {2, -1, -1, Rect(0, 0, 60, 40)}, {-2, -1, -1, Rect(0, 0, 15, 10)},
      {-4, -1, -1, Rect(0, 0, 8, 5)},    {1, 10, 8, Rect(0, 0, 10, 8)},   {1, 100, 100, Rect(0, 0, 30, 20)},
      {1, 0, 8, Rect(0, 0, 0, 8)},
  };
  for (const Case& c : cases) {
    w.SetZoomFactor(c.zoom);
    host::SetClientSize(w, c.clientW, c.clientH);
    EXPECT_EQ(w.VisibleViewportRect(), c.expected) << c.zoom << " " << c.clientW << "x" << c.clientH;
  }
  host::SetClientSize(w, 10, 8);
  w.SetZoomFactor(1);
  host::SetViewportPosition(w, Point{25, 3});  // clamped to the viewport
  EXPECT_EQ(w.VisibleViewportRect(), Rect(20, 3, 30, 11));
  host::SetIconic(w, true);
  EXPECT_EQ(w.VisibleViewportRect(), Rect());
  EXPECT_EQ(ImageWindow().VisibleViewportRect(), Rect());
}

TEST_F(ImageDisplay, BitmapMapsSamplesLinearlyWithoutATransferFunction) {
  auto img = qvltest::MakeImage<FImage>(4, 2, 3, ColorSpace::RGB, [](int x, int, int c) {
    return c == 0 ? x / 3.0f : (c == 1 ? 1.5f : -0.5f);  // green above 1, blue below 0: clipped
  });
  ImageWindow w = qvltest::OpenWindow(img, "C");
  Bitmap b = w.ViewportBitmap(w.VisibleViewportRect());
  ASSERT_EQ(b.Width(), 4);
  ASSERT_EQ(b.Height(), 2);
  EXPECT_EQ(Red(b.Pixel(0, 0)), 0);
  EXPECT_EQ(Red(b.Pixel(3, 1)), 255);
  EXPECT_NEAR(Red(b.Pixel(1, 0)), 85, 1);
  EXPECT_EQ(Green(b.Pixel(1, 0)), 255);
  EXPECT_EQ(Blue(b.Pixel(1, 0)), 0);
  host::SetCurrentChannel(w, ImageWindow::Red);  // one channel shown as grey
  Bitmap r = w.ViewportBitmap(Rect(0, 0, 4, 2));
  EXPECT_EQ(Green(r.Pixel(3, 0)), 255);
  EXPECT_EQ(Blue(r.Pixel(3, 0)), 255);
}

TEST_F(ImageDisplay, BitmapGoesThroughTheScreenTransferFunction) {
  auto img = qvltest::MakeImage<FImage>(2, 1, 1, ColorSpace::Gray, [](int x, int, int) { return x ? 0.5f : 0.1f; });
  ImageWindow w = qvltest::OpenWindow(img, "S");
  // Shadows clipped at 0.1; midtones 0.25 lift 0.5 -> (0.4 / 0.9) -> about 0.7.
  w.MainView().SetScreenTransferFunctions(View::stf_list{HistogramTransformation(0.25, 0.1, 1.0)});
  Bitmap b = w.ViewportBitmap(Rect(0, 0, 2, 1));
  EXPECT_EQ(Red(b.Pixel(0, 0)), 0);
  double x = 0.4 / 0.9, m = 0.25, expected = ((m - 1) * x) / ((2 * m - 1) * x - m);
  EXPECT_NEAR(Red(b.Pixel(1, 0)), expected * 255, 1.5);
  EXPECT_EQ(Red(b.Pixel(1, 0)), Blue(b.Pixel(1, 0)));
}

TEST_F(ImageDisplay, BitmapFollowsZoomAndClipsTheRectangle) {
  ImageWindow w = qvltest::OpenWindow(Ramp(30, 20), "Z");
  w.SetZoomFactor(-2);
  Bitmap half = w.ViewportBitmap(Rect(0, 0, 100, 100));  // clipped to the 15 x 10 viewport
  ASSERT_EQ(half.Width(), 15);
  ASSERT_EQ(half.Height(), 10);
  // Viewport pixel (3, 0) shows image pixel (6, 0) = 6000 / 65535.
  EXPECT_NEAR(Red(half.Pixel(3, 0)), 6000.0 / 65535 * 255, 1);
  w.SetZoomFactor(2);
  Bitmap twice = w.ViewportBitmap(Rect(4, 0, 8, 2));
  ASSERT_EQ(twice.Width(), 4);
  EXPECT_EQ(twice.Pixel(0, 0), twice.Pixel(1, 0));  // image pixel 2 twice
  EXPECT_NEAR(Red(twice.Pixel(2, 0)), 3000.0 / 65535 * 255, 1);
  EXPECT_TRUE(w.ViewportBitmap(Rect(100, 100, 120, 120)).IsNull());
}

TEST_F(ImageDisplay, WindowShowingAPreviewRendersThePreview) {
  ImageWindow w = qvltest::OpenWindow(Ramp(30, 20), "P");
  View p = w.CreatePreview(Rect(10, 0, 14, 3));
  w.SelectView(p);
  EXPECT_EQ(w.VisibleViewportRect(), Rect(0, 0, 4, 3));
  Bitmap b = w.ViewportBitmap(w.VisibleViewportRect());
  ASSERT_EQ(b.Width(), 4);
  EXPECT_NEAR(Red(b.Pixel(0, 0)), 10000.0 / 65535 * 255, 1);
  w.SelectView(w.MainView());
  EXPECT_EQ(w.VisibleViewportRect(), Rect(0, 0, 30, 20));
}

namespace {

struct PictureStats {
  int min = 255, max = 0;
  double mean = 0;
};

PictureStats Stats(const Bitmap& b) {
  PictureStats s;
  double sum = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      int v = Red(b.Pixel(x, y));
      s.min = std::min(s.min, v);
      s.max = std::max(s.max, v);
      sum += v;
    }
  s.mean = sum / (double(b.Width()) * b.Height());
  return s;
}

} // namespace

// A file is shown as the host shows it after loading: integer data through
// its type's range, real data through its own extremes when those leave
// [0, 1], as samples in [0, 1] otherwise.
TEST_F(ImageDisplay, FilesShowAsTheHostLoadsThem) {
  qvltest::TempFolder temp;
  // Real data far outside [0, 1]: 0 to 50000.
  host::WriteFITSFile(temp.File("bright.fits"),
                      qvltest::MakeImage<FImage>(50, 20, 1, ColorSpace::Gray,
                                                 [](int x, int y, int) { return float(1000 * x + y); }),
                      FITSKeywordArray());
  // A raw camera frame whose brightest sample is 6 of 65535: black, as on the host.
  host::WriteFITSFile(temp.File("raw.fits"),
                      qvltest::MakeImage<UInt16Image>(30, 20, 1, ColorSpace::Gray,
                                                      [](int x, int y, int) { return uint16((x + y) % 7); }),
                      FITSKeywordArray());
  struct Case {
    String path;
    int minSpread;  // at least this many grey levels between darkest and brightest
    double meanLow, meanHigh;
  } cases[] = {
      // Signed 16-bit survey data 3000..3592 through -32768..32767: a mid grey (was all 255).
      {qvltest::FitsFixture("dss_plate.fits"), 2, 138, 142},
      // Real data 0..79 and 0..49019 through their extremes (were all but one pixel 255).
      {qvltest::FitsFixture("cdelt_tan.fits"), 250, 100, 155},
      {temp.File("bright.fits"), 250, 100, 155},
      // Signed 32-bit data -100000..250000 through its type's range: mid grey.
      {qvltest::FitsFixture("signed32.fits"), 0, 126, 129},
      // Real data in [0, 1] keeps its values.
      {qvltest::FitsFixture("float_inf.fits"), 200, 40, 160},
      {temp.File("raw.fits"), 0, 0, 0.5},
  };
  for (const Case& c : cases) {
    ImageWindow w = host::OpenFITSWindow(c.path);
    PictureStats s = Stats(w.ViewportBitmap(w.VisibleViewportRect()));
    EXPECT_GE(s.max - s.min, c.minSpread) << c.path.ToStdString();
    EXPECT_GE(s.mean, c.meanLow) << c.path.ToStdString();
    EXPECT_LE(s.mean, c.meanHigh) << c.path.ToStdString();
    host::CloseWindow(w);
  }

  // A screen transfer function works on the loaded range: the DSS plate's
  // samples, about 0.55 of it, stretched from there.
  ImageWindow dss = host::OpenFITSWindow(qvltest::FitsFixture("dss_plate.fits"));
  dss.MainView().SetScreenTransferFunctions(View::stf_list{HistogramTransformation(0.5, 0.545, 0.556)});
  PictureStats s = Stats(dss.ViewportBitmap(dss.VisibleViewportRect()));
  EXPECT_LT(s.min, 40);
  EXPECT_GT(s.max, 200);
}
