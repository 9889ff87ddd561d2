/*
 * Checks each context collector by opening windows or views through the host test helpers, running
 * one Collect function into a fresh ContextBuilder, and comparing every emitted line, in order,
 * against exact strings. The fixture extends the workspace fixture so that a virtual clock set by
 * a test is restored before the workspace is torn down. Absent data is expected to give either no
 * lines at all or a single false flag, never placeholder values.
 */
#include "context/ContextWindowCollectors.h"

#include <gtest/gtest.h>

#include <host/Clock.h>

#include "CollectorTestSupport.h"
#include "support/WorkspaceFixtures.h"

namespace {

using namespace pcl;
using qvltest::Lines;
using qvltest::OpenWindow;
using Strings = std::vector<std::string>;

class WindowCollectors : public qvltest::WorkspaceTest {
protected:
  // Restores the real clock before the base teardown runs, so a virtual time set by one test
  // cannot leak into later tests.
  void TearDown() override {
    host::UseRealClock();
    WorkspaceTest::TearDown();
  }
};

TEST_F(WindowCollectors, CoreLinesTruncateMillisecondsOfTheClock) {
  TimePoint t;
  ASSERT_TRUE(TimePoint::TryFromISO8601("2024-03-05T21:14:07.999Z", t));
  // The virtual clock takes Unix milliseconds, so the parsed instant passes through exactly; the
  // expected .999 then shows the fraction is kept, not rounded up into the next second.
  host::SetVirtualClock(t.UnixMilliseconds());
  ContextBuilder b;
  CollectCoreMetadata(b);
  // Four lines in fixed order; only the timestamp depends on the clock set above.
  EXPECT_EQ(Lines(b), (Strings{"core.context_format: flat_kv_v2",
                               "core.quorvel_version: 1.3.0+20260612T040758Z.b1064.g1cb68de",
                               "core.pixinsight_version: PixInsight Core 1.9.3-1",
                               "core.timestamp: 2024-03-05T21:14:07.999Z"}));
}

TEST_F(WindowCollectors, ActiveViewDescribesEverySampleFormat) {
  // The table covers 8-bit, 32-bit float, complex and 32-bit integer samples. A path with a
  // trailing slash still yields its last component as file_name, while an empty path and the root
  // path yield no file_name line at all; the four-channel float RGB case reports all four
  // channels.
  struct Case {
    ImageVariant image;
    const char* path;
    Strings lines;
  } cases[] = {
      {ImageVariant(UInt8Image(3, 2)), "/home/u/data/M31.fits",
       {"active_view.width_px: 3", "active_view.height_px: 2", "active_view.bits_per_sample: 8",
        "active_view.is_float: false", "active_view.is_color: false", "active_view.channel_count: 1",
        "active_view.file_name: M31.fits"}},
      {ImageVariant(FImage(4, 5, 4, ColorSpace::RGB)), "/data/lights/",
       {"active_view.width_px: 4", "active_view.height_px: 5", "active_view.bits_per_sample: 32",
        "active_view.is_float: true", "active_view.is_color: true", "active_view.channel_count: 4",
        "active_view.file_name: lights"}},
      {ImageVariant(ComplexImage(1, 1)), "",
       {"active_view.width_px: 1", "active_view.height_px: 1", "active_view.bits_per_sample: 64",
        "active_view.is_float: true", "active_view.is_color: false", "active_view.channel_count: 1"}},
      {ImageVariant(UInt32Image(2, 2)), "/",
       {"active_view.width_px: 2", "active_view.height_px: 2", "active_view.bits_per_sample: 32",
        "active_view.is_float: false", "active_view.is_color: false", "active_view.channel_count: 1"}},
  };
  for (const Case& c : cases) {
    // Opens a window with identifier V whose file path is the case's path.
    ImageWindow w = OpenWindow(c.image, "V", c.path);
    ContextBuilder b;
    CollectActiveView(b, w, w.MainView());
    // Streaming the path into the failure message tells which case failed.
    EXPECT_EQ(Lines(b), c.lines) << c.path;
    host::CloseWindow(w);
  }
  ContextBuilder none;
  // A default-constructed window and view stand for no active image: nothing is emitted, not even
  // a false flag.
  CollectActiveView(none, ImageWindow(), View());
  EXPECT_TRUE(none.lines.IsEmpty());
}

TEST_F(WindowCollectors, AstrometryOfASolvedFitsFile) {
  ImageWindow w = host::OpenFITSWindow(qvltest::FitsFixture("M31_Light_0012.fits"));
  ContextBuilder b;
  CollectAstrometry(b, w, w.MainView());
  // The acquisition start and end lines fall between the field size and the rotation; RA and Dec
  // carry five decimals, resolution and field three, rotation two.
  EXPECT_EQ(Lines(b), (Strings{"astrometry.solved: true", "astrometry.projection: Gnomonic",
                               "astrometry.center_ra_deg: 10.68470", "astrometry.center_dec_deg: 41.26900",
                               "astrometry.resolution_arcsec_per_px: 1.000",
                               "astrometry.field_of_view_width_arcmin: 0.400",
                               "astrometry.field_of_view_height_arcmin: 0.267",
                               "acquisition.start_utc: 2024-03-05T21:14:07.250Z",
                               "acquisition.end_utc: 2024-03-05T21:19:07.250Z", "astrometry.rotation_deg: 0.00"}));

  // A preview reports its own field of view; the centre stays the main image's.
  View preview = w.CreatePreview(Rect(0, 0, 6, 3));
  ContextBuilder p;
  // Passing the preview as the view while keeping its window makes the field of view come from the
  // preview and the solution from the window.
  CollectAstrometry(p, w, preview);
  auto lines = Lines(p);
  EXPECT_EQ(lines[2], "astrometry.center_ra_deg: 10.68470");
  // At 1 arc second per pixel a 6 by 3 pixel preview spans 6/60 = 0.100 by 3/60 = 0.050 arc
  // minutes, just as the main image's 0.400 by 0.267 means 24 by 16 pixels.
  EXPECT_EQ(lines[5], "astrometry.field_of_view_width_arcmin: 0.100");
  EXPECT_EQ(lines[6], "astrometry.field_of_view_height_arcmin: 0.050");
}

TEST_F(WindowCollectors, AstrometryEdgeCases) {
  ImageWindow mirrored = host::OpenFITSWindow(qvltest::FitsFixture("mono8_mirrored.fits"));
  ContextBuilder m;
  CollectAstrometry(m, mirrored, mirrored.MainView());
  auto lines = Lines(m);
  ASSERT_GE(lines.size(), 2u);
  // The mirrored fixture ends with rotation then flipped; the unmirrored expectations in this file
  // carry no flipped line at all.
  EXPECT_EQ(lines.end()[-2], "astrometry.rotation_deg: 30.00");
  EXPECT_EQ(lines.back(), "astrometry.flipped: true");
  // A centre just below 360 degrees is printed as is, not wrapped to a negative value.
  EXPECT_EQ(lines[2], "astrometry.center_ra_deg: 359.90000");

  // No solution: one line, even though DATE-OBS is there.
  ImageWindow flat = host::OpenFITSWindow(qvltest::FitsFixture("flat_Ha.fits"));
  ContextBuilder f;
  CollectAstrometry(f, flat, flat.MainView());
  EXPECT_EQ(Lines(f), (Strings{"astrometry.solved: false"}));

  // Right ascension comes out in [0, 360) on either side of zero.
  struct Case {
    double ra;
    const char* line;
  } cases[] = {{-0.5, "astrometry.center_ra_deg: 359.50000"},
               {360.0, "astrometry.center_ra_deg: 0.00000"},
               {359.75, "astrometry.center_ra_deg: 359.75000"}};
  // Each case writes a synthetic header onto a 64 by 32 constant image, varying only the first
  // TanKeywords argument, so the last line is the same 45.00 rotation every time.
  for (const Case& c : cases) {
    ImageWindow w = OpenWindow(qvltest::ConstantImage(64, 32, 0.1f), "Wrap");
    w.SetKeywords(qvltest::TanKeywords(c.ra, 10, 2, 45, 64, 32));
    ContextBuilder b;
    CollectAstrometry(b, w, w.MainView());
    auto l = Lines(b);
    ASSERT_GE(l.size(), 3u) << c.ra;
    // -0.5 wraps to 359.50000 and exactly 360 to 0.00000, while 359.75 is left untouched.
    EXPECT_EQ(l[2], c.line);
    EXPECT_EQ(l.back(), "astrometry.rotation_deg: 45.00");
    host::CloseWindow(w);
  }
}

TEST_F(WindowCollectors, AstrometryOfArchiveAndSurveyHeaders) {
  // For the CDELT file, 2 arc seconds per pixel with 0.333 by 0.267 arc minutes means a 10 by 8
  // pixel image; only the plate file carries a start time, and it has no end line.
  struct Case {
    const char* file;
    Strings lines;
  } cases[] = {
      // CDELT without a rotation card.
      {"cdelt_tan.fits",
       {"astrometry.solved: true", "astrometry.projection: Gnomonic", "astrometry.center_ra_deg: 201.36506",
        "astrometry.center_dec_deg: -43.01911", "astrometry.resolution_arcsec_per_px: 2.000",
        "astrometry.field_of_view_width_arcmin: 0.333", "astrometry.field_of_view_height_arcmin: 0.267",
        "astrometry.rotation_deg: 0.00"}},
      // A DSS plate solution: 1.7 arc seconds per pixel, north up, east left.
      {"dss_plate.fits",
       {"astrometry.solved: true", "astrometry.projection: Gnomonic", "astrometry.center_ra_deg: 83.81996",
        "astrometry.center_dec_deg: -5.38966", "astrometry.resolution_arcsec_per_px: 1.699",
        "astrometry.field_of_view_width_arcmin: 1.133", "astrometry.field_of_view_height_arcmin: 0.850",
        "acquisition.start_utc: 1978-01-12T14:38:00.000Z", "astrometry.rotation_deg: -0.03"}},
      // The galactic centre in B1950, reported in J2000.
      {"fk4_b1950.fits",
       {"astrometry.solved: true", "astrometry.projection: Gnomonic", "astrometry.center_ra_deg: 266.40510",
        "astrometry.center_dec_deg: -28.93618", "astrometry.resolution_arcsec_per_px: 3.600",
        "astrometry.field_of_view_width_arcmin: 0.480", "astrometry.field_of_view_height_arcmin: 0.480",
        "astrometry.rotation_deg: 0.32"}},
      // Helioprojective axes are no astrometric solution.
      {"solar_hpln.fits", {"astrometry.solved: false"}},
  };
  for (const Case& c : cases) {
    ImageWindow w = host::OpenFITSWindow(qvltest::FitsFixture(c.file));
    ContextBuilder b;
    CollectAstrometry(b, w, w.MainView());
    EXPECT_EQ(Lines(b), c.lines) << c.file;
  }
}

TEST_F(WindowCollectors, ScreenTransferFunctionStates) {
  using H = HistogramTransformation;
  // The reported parameters come from the first transformation even when it is the identity and a
  // later one is not, as the two-entry case shows; the first three constructor arguments give
  // midtones, shadows and highlights, omitted ones reading 0 and 1.
  struct Case {
    View::stf_list stf;
    Strings lines;
  } cases[] = {
      {{}, {"stf.enabled: false"}},
      {{H(), H(), H()}, {"stf.enabled: false"}},
      {{H(), H(0.25, 0.1, 0.9)},
       {"stf.enabled: true", "stf.midtones_balance: 0.5000", "stf.shadows_clipping: 0.0000",
        "stf.highlights_clipping: 1.0000"}},
      {{H(0.125, 0.002)},
       {"stf.enabled: true", "stf.midtones_balance: 0.1250", "stf.shadows_clipping: 0.0020",
        "stf.highlights_clipping: 1.0000"}},
      {{H(0.1, 0.2, 0.9), H(0.1, 0.2, 0.9), H(0.1, 0.2, 0.9), H(0.7)},
       {"stf.enabled: true", "stf.midtones_balance: 0.1000", "stf.shadows_clipping: 0.2000",
        "stf.highlights_clipping: 0.9000", "stf.linked_channels: true"}},
      {{H(0.1), H(0.1), H(0.2)},
       {"stf.enabled: true", "stf.midtones_balance: 0.1000", "stf.shadows_clipping: 0.0000",
        "stf.highlights_clipping: 1.0000", "stf.linked_channels: false"}},
      // Only the range differs: not the identity, and the ranges are not compared for linking.
      {{H(0.5, 0, 1, 0.1, 1), H(), H()},
       {"stf.enabled: true", "stf.midtones_balance: 0.5000", "stf.shadows_clipping: 0.0000",
        "stf.highlights_clipping: 1.0000", "stf.linked_channels: true"}},
  };
  // One window serves every case; each SetScreenTransferFunctions call replaces the previous list.
  ImageWindow w = OpenWindow(qvltest::ConstantImage(2, 2, 0), "S");
  for (const Case& c : cases) {
    // The linked_channels line appears only for lists of three or more, and only the first three
    // entries are compared: the differing fourth H(0.7) still gives true.
    w.MainView().SetScreenTransferFunctions(c.stf);
    ContextBuilder b;
    CollectSTFState(b, w.MainView());
    EXPECT_EQ(Lines(b), c.lines) << c.stf.size();
  }
}

TEST_F(WindowCollectors, ICCProfileLines) {
  ImageWindow w = OpenWindow(qvltest::ConstantImage(2, 2, 0), "I");
  ContextBuilder none;
  // A window without a profile yields the single false line.
  CollectICCProfile(none, w);
  EXPECT_EQ(Lines(none), (Strings{"icc.embedded: false"}));
  host::SetICCProfile(w, host::MakeICCProfile("sRGB IEC61966-2.1"));
  ContextBuilder named;
  CollectICCProfile(named, w);
  EXPECT_EQ(Lines(named), (Strings{"icc.embedded: true", "icc.name: sRGB IEC61966-2.1"}));
  // An empty profile name still counts as embedded, but the name line is dropped rather than
  // printed empty.
  host::SetICCProfile(w, host::MakeICCProfile(""));
  ContextBuilder unnamed;
  CollectICCProfile(unnamed, w);
  EXPECT_EQ(Lines(unnamed), (Strings{"icc.embedded: true"}));
}

TEST_F(WindowCollectors, WindowStateWithMaskSelectionAndPreviews) {
  ImageWindow w = OpenWindow(qvltest::ConstantImage(8, 8, 0), "Main");
  ImageWindow mask = OpenWindow(qvltest::ConstantImage(8, 8, 1), "StarMask");
  // The three flags here produce mask_enabled true, mask_inverted false and mask_visible true in
  // the expected lines.
  host::SetMask(w, mask, true, false, true);
  // Any nonzero modify count, here 3, reports the window as modified.
  host::SetModifyCount(w, 3);
  // Even this zero-width rectangle makes has_selection true.
  host::SetSelection(w, Rect(1, 1, 1, 5));
  w.CreatePreview(Rect(0, 0, 4, 4), "P1");
  w.CreatePreview(Rect(4, 4, 8, 8), "P2");
  ContextBuilder b;
  CollectWindowState(b, w);
  // The preview count is followed by identifiers joined with commas and no spaces, as P1,P2.
  EXPECT_EQ(Lines(b), (Strings{"window.is_modified: true", "window.mask_enabled: true", "window.mask_assigned: true",
                               "window.mask_inverted: false", "window.mask_visible: true",
                               "window.mask_view_id: StarMask", "window.has_selection: true",
                               "window.preview_count: 2", "window.preview_list: P1,P2"}));

  // A mask window without main view counts as no mask; no previews, no preview lines.
  ImageWindow plain = OpenWindow(qvltest::ConstantImage(8, 8, 0), "Plain");
  host::SetMask(plain, mask, true, true, true);
  // With the mask window closed, even the enabled flag passed as true reads false, and the
  // inverted, visible and view-id lines are omitted.
  host::CloseWindow(mask);
  ContextBuilder c;
  CollectWindowState(c, plain);
  EXPECT_EQ(Lines(c), (Strings{"window.is_modified: false", "window.mask_enabled: false",
                               "window.mask_assigned: false", "window.has_selection: false"}));
}

TEST_F(WindowCollectors, DisplayChannelNamesAndActiveView) {
  struct Case {
    // Channel 0 is the combined RGB/K display and 1 to 3 the colour channels; the tested 4 and 18
    // give no channel line, and from 19 the names are alpha channels numbered from zero.
    int channel;
    Strings lines;
  } cases[] = {
      {0, {"display.current_channel: RGB/K", "display.active_view: main"}},
      {1, {"display.current_channel: Red", "display.active_view: main"}},
      {2, {"display.current_channel: Green", "display.active_view: main"}},
      {3, {"display.current_channel: Blue", "display.active_view: main"}},
      {4, {"display.active_view: main"}},
      {18, {"display.active_view: main"}},
      {19, {"display.current_channel: Alpha0", "display.active_view: main"}},
      {20, {"display.current_channel: Alpha1", "display.active_view: main"}},
  };
  ImageWindow w = OpenWindow(qvltest::ConstantImage(8, 8, 0), "D");
  for (const Case& c : cases) {
    host::SetCurrentChannel(w, c.channel);
    ContextBuilder b;
    CollectDisplayState(b, w);
    EXPECT_EQ(Lines(b), c.lines) << c.channel;
  }
  // Selecting a preview switches active_view from main to the preview's identifier.
  w.SelectView(w.CreatePreview(Rect(1, 1, 3, 3), "Crop"));
  host::SetCurrentChannel(w, 0);
  ContextBuilder p;
  CollectDisplayState(p, w);
  EXPECT_EQ(Lines(p), (Strings{"display.current_channel: RGB/K", "display.active_view: Crop"}));
}

TEST_F(WindowCollectors, PreviewAndSelectionRectangles) {
  ImageWindow w = OpenWindow(qvltest::ConstantImage(200, 100, 0), "R");
  ContextBuilder none;
  // A fresh window with its main view active and no selection emits nothing.
  CollectPreviewAndSelectionMetadata(none, w);
  EXPECT_TRUE(none.lines.IsEmpty());

  host::SetSelection(w, Rect(10, 20, 110, 70));
  w.SelectView(w.CreatePreview(Rect(5, 6, 50, 60), "Pv"));
  ContextBuilder b;
  CollectPreviewAndSelectionMetadata(b, w);
  // Rectangles are written as the four Rect coordinates in the order passed, comma-separated;
  // preview lines come before the selection line.
  EXPECT_EQ(Lines(b), (Strings{"preview.active_id: Pv", "preview.active_rect: 5,6,50,60",
                               "selection.rect: 10,20,110,70"}));

  w.SelectView(w.MainView());
  // A selection whose x0 equals x1 emits no line, and with the main view active there is no
  // preview line either.
  host::SetSelection(w, Rect(10, 20, 10, 70));
  ContextBuilder zero;
  CollectPreviewAndSelectionMetadata(zero, w);
  EXPECT_TRUE(zero.lines.IsEmpty());
}

} // namespace
