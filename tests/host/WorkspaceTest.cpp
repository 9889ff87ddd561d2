/*
 * Tests the host's workspace emulation as seen through PCL handles: windows, views, previews,
 * masks, properties, screen transfer functions and locks, plus ICC description parsing and Variant
 * matrix conversion. Workspace tests change host state through host:: helpers (closing,
 * activating, iconifying windows, setting masks) and then check what the handles report. The last
 * two suites need no workspace and use plain TEST.
 */
#include <gtest/gtest.h>

#include <pcl/ICCProfile.h>
#include <pcl/ImageWindow.h>
#include <pcl/View.h>

#include "support/WorkspaceFixtures.h"

namespace {

using namespace pcl;
using qvltest::OpenWindow;
using qvltest::WorkspaceTest;

// Converts to std::string so that EXPECT_EQ compares and prints readable text.
std::string U8(const String& s) { return s.ToStdString(); }

using WorkspaceHandles = WorkspaceTest;

TEST_F(WorkspaceHandles, DefaultHandlesAreNullAndClosedWindowsNullTheirViews) {
  EXPECT_TRUE(View().IsNull());
  EXPECT_TRUE(ImageWindow().IsNull());
  EXPECT_TRUE(ImageWindow().MainView().IsNull());
  EXPECT_TRUE(View().Image().IsNull());
  EXPECT_TRUE(ImageWindow::ActiveWindow().IsNull());

  ImageWindow w = OpenWindow(qvltest::ConstantImage(4, 4, 0.5f), "A");
  View v = w.MainView();
  ASSERT_FALSE(v.IsNull());
  // `v` was copied from the window before closing; closing must null every existing handle, not
  // just the window.
  host::CloseWindow(w);
  EXPECT_TRUE(v.IsNull());
  EXPECT_TRUE(v.Image().IsNull());
  EXPECT_TRUE(w.MainView().IsNull());
  EXPECT_TRUE(View::ViewById(IsoString("A")).IsNull());
  // AllWindows(true) includes iconic windows, so an empty result means the closed window is gone
  // entirely.
  EXPECT_TRUE(ImageWindow::AllWindows(true).IsEmpty());
}

TEST_F(WorkspaceHandles, WindowsKeepHostOrderAndIdsStayUnique) {
  ImageWindow a = OpenWindow(qvltest::ConstantImage(2, 2, 0), "M31");
  // A duplicate id gets a suffix ("M31_1") and an empty id gets a generated one ("Image01").
  ImageWindow b = OpenWindow(qvltest::ConstantImage(2, 2, 0), "M31");
  ImageWindow c = OpenWindow(qvltest::ConstantImage(2, 2, 0), "");
  // Iconic `b` stays in Windows() in opening order but is dropped from AllWindows(false).
  host::SetIconic(b, true);
  EXPECT_EQ(U8(String(b.MainView().Id())), "M31_1");
  EXPECT_EQ(U8(String(c.MainView().Id())), "Image01");
  EXPECT_EQ(ImageWindow::Windows(), (Array<ImageWindow>{a, b, c}));
  EXPECT_EQ(ImageWindow::AllWindows(false), (Array<ImageWindow>{a, c}));
  EXPECT_EQ(ImageWindow::ActiveWindow(), c);
  host::SetActiveWindow(a);
  EXPECT_EQ(ImageWindow::ActiveWindow(), a);
  host::CloseWindow(a);
  // After the active window `a` closes, `c` becomes active again.
  EXPECT_EQ(ImageWindow::ActiveWindow(), c);
  // Ids starting with a digit or containing a space are rejected with an Error.
  EXPECT_THROW(OpenWindow(qvltest::ConstantImage(2, 2, 0), "9lives"), Error);
  EXPECT_THROW(OpenWindow(qvltest::ConstantImage(2, 2, 0), "a b"), Error);
}

TEST_F(WorkspaceHandles, PreviewsHaveTheirOwnImageAndFullIds) {
  auto ramp = qvltest::MakeImage<UInt16Image>(10, 8, 1, ColorSpace::Gray,
                                              [](int x, int y, int) { return uint16(x + 10 * y); });
  ImageWindow w = OpenWindow(ramp, "Img");
  // Rect(8,6,2,3) is normalised to (2,3,8,6), giving a 6 x 3 preview.
  View p = w.CreatePreview(Rect(8, 6, 2, 3));  // corners out of order on purpose
  // A rectangle larger than the 10 x 8 image is clipped to (0,0,10,8).
  View q = w.CreatePreview(Rect(0, 0, 20, 20), "Whole");
  EXPECT_EQ(U8(String(p.Id())), "Preview01");
  EXPECT_EQ(U8(String(p.FullId())), "Img->Preview01");
  EXPECT_TRUE(p.IsPreview());
  EXPECT_FALSE(p.IsMainView());
  EXPECT_EQ(p.Window(), w);
  EXPECT_EQ(w.PreviewRect("Preview01"), Rect(2, 3, 8, 6));
  EXPECT_EQ(w.PreviewRect("Whole"), Rect(0, 0, 10, 8));
  EXPECT_THROW(w.PreviewRect("Nope"), Error);
  // A zero-width rectangle (x0 = x1 = 3) is rejected, and so is a preview id equal to the window
  // id.
  EXPECT_THROW(w.CreatePreview(Rect(3, 3, 3, 9)), Error);
  EXPECT_THROW(w.CreatePreview(Rect(0, 0, 2, 2), "Img"), Error);

  ImageVariant pi = p.Image();
  ASSERT_EQ(pi.Width(), 6);
  ASSERT_EQ(pi.Height(), 3);
  // Preview pixel (0,0) is source pixel (2,3), whose ramp value is 2 + 10 * 3 = 32.
  EXPECT_EQ((*pi.ImageAs<UInt16PixelTraits>())(0, 0), 2 + 10 * 3);
  EXPECT_EQ(View::ViewById(IsoString("Img->Preview01")), p);
  // ViewById finds a preview by its full id or by its bare preview id.
  EXPECT_EQ(View::ViewById(String("Preview01")), p);
  EXPECT_EQ(w.Previews(), (Array<View>{p, q}));
  EXPECT_EQ(w.NumberOfPreviews(), 2);

  EXPECT_EQ(w.CurrentView(), w.MainView());
  w.SelectView(p);
  EXPECT_EQ(w.CurrentView(), p);
  ImageWindow other = OpenWindow(qvltest::ConstantImage(10, 8, 0), "Other");
  // A window can only select its own views.
  EXPECT_THROW(other.SelectView(p), Error);
}

TEST_F(WorkspaceHandles, MasksNeedMatchingGeometryAndKeepTheirFlags) {
  ImageWindow w = OpenWindow(qvltest::ConstantImage(4, 4, 0), "W");
  ImageWindow m = OpenWindow(qvltest::ConstantImage(4, 4, 1), "M");
  ImageWindow small = OpenWindow(qvltest::ConstantImage(2, 2, 1), "S");
  EXPECT_TRUE(w.Mask().IsNull());
  // A mask must have the window's geometry and cannot be the window itself.
  EXPECT_THROW(w.SetMask(small), Error);
  EXPECT_THROW(w.SetMask(w), Error);
  // The flags are enabled, inverted and visible, in that order, as the following checks show.
  host::SetMask(w, m, false, true, false);
  EXPECT_EQ(w.Mask(), m);
  EXPECT_FALSE(w.IsMaskEnabled());
  EXPECT_TRUE(w.IsMaskInverted());
  EXPECT_FALSE(w.IsMaskVisible());
  host::CloseWindow(m);
  // The closed mask window is still named but has no main view.
  EXPECT_FALSE(w.Mask().IsNull());
  EXPECT_TRUE(w.Mask().MainView().IsNull());
  // RemoveMask clears even a mask whose window has closed.
  w.RemoveMask();
  EXPECT_TRUE(w.Mask().IsNull());
}

TEST_F(WorkspaceHandles, PropertiesKeepOrderAndHistogram16CountsEveryPixel) {
  auto img = qvltest::MakeImage<UInt8Image>(5, 4, 3, ColorSpace::RGB,
                                           [](int x, int y, int c) { return uint8(c == 2 ? 255 : x * 10 + y); });
  ImageWindow w = OpenWindow(img, "H");
  View v = w.MainView();
  v.SetPropertyValue("Observation:Object:Name", String("M 31"));
  v.SetPropertyValue("Instrument:ExposureTime", 120.0);
  // Setting an existing id replaces its value but keeps its first position, so two properties
  // remain.
  v.SetPropertyValue("Observation:Object:Name", String("M 33"));
  PropertyArray props = v.Properties();
  ASSERT_EQ(props.Length(), 2u);
  EXPECT_EQ(U8(String(props[0].Id())), "Observation:Object:Name");
  EXPECT_EQ(U8(props[0].Value().ToString()), "M 33");
  // An unknown id read through PropertyValue gives an invalid Variant, while ComputeProperty
  // throws.
  EXPECT_FALSE(v.PropertyValue("Nope").IsValid());
  EXPECT_THROW(v.ComputeProperty("NoSuchProperty"), Error);

  // Computing the property also stores it, which is why PropertyValue can read it back.
  Variant h = v.ComputeProperty("Histogram16", false);
  ASSERT_TRUE(h.CanConvertToUI64Matrix());
  UI64Matrix m = v.PropertyValue("Histogram16").ToUI64Matrix();
  // One row per channel, one column per 16-bit level.
  ASSERT_EQ(m.Rows(), 3);
  ASSERT_EQ(m.Cols(), 65536);
  for (int c = 0; c < 3; ++c) {
    uint64 sum = 0;
    for (int i = 0; i < 65536; ++i) sum += m(c, i);
    // Each channel row sums to 5 x 4 = 20 pixels.
    EXPECT_EQ(sum, 20u) << c;
  }
  EXPECT_EQ(m(2, 65535), 20u);         // 255 maps to the top level
  EXPECT_EQ(m(0, 13 * 257), 1u);       // 8-bit 13 maps to 13 * 257
  // Channel 0 holds x*10+y, which is 0 only at (0,0) and 13 only at (1,3), so each checked bin
  // counts one pixel.
  EXPECT_EQ(m(0, 0), 1u);
}

TEST_F(WorkspaceHandles, ScreenTransferFunctionsAndLocksBelongToTheView) {
  ImageWindow w = OpenWindow(qvltest::ConstantImage(2, 2, 0), "S");
  View v = w.MainView();
  View::stf_list list;
  v.GetScreenTransferFunctions(list);
  EXPECT_TRUE(list.IsEmpty());
  // A non-identity transform with midtones balance 0.25 is stored and read back unchanged.
  v.SetScreenTransferFunctions({HistogramTransformation(0.25, 0.01)});
  v.GetScreenTransferFunctions(list);
  ASSERT_EQ(list.Length(), 1u);
  EXPECT_EQ(list[0].MidtonesBalance(), 0.25);
  EXPECT_FALSE(list[0].IsIdentity());
  EXPECT_TRUE(HistogramTransformation().IsIdentity());

  EXPECT_FALSE(v.IsLocked());
  v.Lock();
  v.Lock(false);
  v.Unlock();
  // Locks are counted: two Lock calls need two Unlock calls, and an extra Unlock is tolerated.
  EXPECT_TRUE(v.IsLocked());
  v.Unlock();
  v.Unlock();
  EXPECT_FALSE(v.IsLocked());
  // Locking a null view throws.
  EXPECT_THROW(View().Lock(), Error);
}

TEST(ICCProfileDescription, ReadsVersion2AndVersion4Descriptions) {
  EXPECT_EQ(U8(ICCProfile(host::MakeICCProfile("sRGB IEC61966-2.1")).Description()), "sRGB IEC61966-2.1");
  EXPECT_EQ(U8(ICCProfile().Description()), "");
  ByteArray truncated = host::MakeICCProfile("Display P3");
  // Cutting the profile to 150 bytes loses the description data; the result is an empty
  // description, not an error.
  truncated.resize(150);
  EXPECT_EQ(U8(ICCProfile(truncated).Description()), "");

  // A v4 'mluc' description with a German and an English record.
  ByteArray d = host::MakeICCProfile("x");
  // Keeps the 128-byte header and appends a tag table; put32 writes big-endian.
  d.resize(128);
  auto put32 = [&d](uint32 v) {
    for (int s = 24; s >= 0; s -= 8) d.push_back(uint8(v >> s));
  };
  auto putText = [&d](const char* s) { d.insert(d.end(), s, s + 4); };
  // One tag, 'desc', at offset 128 + 4 + 12 = 144, size 56: a 16-byte mluc header, two 12-byte
  // records and two 8-byte UTF-16BE strings.
  put32(1);
  putText("desc");
  put32(144);
  put32(16 + 24 + 8 + 8);
  putText("mluc");
  put32(0);
  put32(2);
  // Each record is 12 bytes; the strings start at 16 + 24 = 40 and 48 from the tag start.
  put32(12);
  d.insert(d.end(), {'d', 'e', 'D', 'E'});
  put32(8);
  put32(40);
  d.insert(d.end(), {'e', 'n', 'U', 'S'});
  put32(8);
  put32(48);
  for (char c : std::string("Farb")) d.insert(d.end(), {0, uint8(c)});
  for (char c : std::string("Wide")) d.insert(d.end(), {0, uint8(c)});
  EXPECT_EQ(U8(ICCProfile(d).Description("en", "US")), "Wide");
  // With no record for fr/FR, the first record, German, is returned.
  EXPECT_EQ(U8(ICCProfile(d).Description("fr", "FR")), "Farb");
}

TEST(VariantConversions, MatricesConvertOnlyWhenExact) {
  DMatrix whole(1, 2, 3.0), fractional(1, 1, 0.5), negative(1, 1, -1.0);
  // Every entry of `whole` is 3.0, an exact unsigned integer, so it converts; 0.5 and -1.0 do not.
  EXPECT_TRUE(Variant(whole).CanConvertToUI64Matrix());
  EXPECT_EQ(Variant(whole).ToUI64Matrix()(0, 1), 3u);
  EXPECT_FALSE(Variant(fractional).CanConvertToUI64Matrix());
  EXPECT_FALSE(Variant(negative).CanConvertToUI64Matrix());
  EXPECT_FALSE(Variant(String("x")).CanConvertToUI64Matrix());
  EXPECT_THROW(Variant(fractional).ToUI64Matrix(), Error);
  EXPECT_EQ(Variant("12.5").ToDouble(), 12.5);
  EXPECT_THROW(Variant("abc").ToDouble(), Error);
  // A narrow string literal becomes an IsoString Variant.
  EXPECT_EQ(Variant("x").GetType(), Variant::Type::IsoString);
  EXPECT_FALSE(Variant().IsValid());
}

} // namespace
