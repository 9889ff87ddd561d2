/*
 * Turns a window and its main or displayed view into flat key/value lines on a ContextBuilder:
 * build and host identity plus a UTC timestamp, image geometry, the plate solution, the screen
 * stretch, the ICC profile, mask and preview state, and the displayed channel. Every collector
 * returns at once for a null window or view. All but CollectCoreMetadata and CollectActiveView
 * wrap their work in a catch-all, so a host error ends only that section and the lines it already
 * emitted stay in the builder.
 */
#include "context/ContextWindowCollectors.h"

#include <pcl/AstrometricMetadata.h>
#include <pcl/ICCProfile.h>
#include <pcl/PixInsightVersion.h>
#include <pcl/TimePoint.h>

#include <cmath>
#include <ctime>

#include "context/QuorvelPrivacy.h"

namespace pcl {

const char* QuorvelBuildVersion() { return "1.3.0+20260612T040758Z.b1064.g1cb68de"; }

namespace {

// "YYYY-MM-DDTHH:MM:SS.mmmZ" with the milliseconds truncated, never rounded
// into the next second.
String FormatTimestamp(const TimePoint& t) {
  int64 ms = t.UnixMilliseconds();
  // Floor division, so negative times still yield a non-negative millisecond part: -1500 ms gives
  // seconds -2 and millis 500, while 1234567 ms gives 1234 s and 567 ms.
  int64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  long long millis = ms - seconds * 1000;
  std::time_t tt = std::time_t(seconds);
  std::tm tm{};
  // Broken down as UTC, which is why the string ends in Z.
  gmtime_r(&tt, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted back to calendar values.
  return String::Format("%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                        tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

// Exact floating-point equality of all three parameters, used to tell whether the channel
// stretches are linked.
bool SameClipping(const HistogramTransformation& a, const HistogramTransformation& b) {
  return a.MidtonesBalance() == b.MidtonesBalance() && a.ShadowsClipping() == b.ShadowsClipping() &&
         a.HighlightsClipping() == b.HighlightsClipping();
}

} // namespace

void CollectCoreMetadata(ContextBuilder& builder) {
  builder.Emit("core.context_format", "flat_kv_v2");
  builder.Emit("core.quorvel_version", QuorvelBuildVersion());
  builder.Emit("core.pixinsight_version", PixInsightVersion::AsString(false));
  builder.Emit("core.timestamp", FormatTimestamp(TimePoint::Now()));
}

void CollectActiveView(ContextBuilder& builder, const ImageWindow& window, const View& view) {
  if (window.IsNull() || view.IsNull()) return;
  ImageVariant image = view.Image();
  if (!image.IsNull()) {
    builder.Emit("active_view.width_px", image.Width());
    builder.Emit("active_view.height_px", image.Height());
    builder.Emit("active_view.bits_per_sample", image.BitsPerSample());
    builder.Emit("active_view.is_float", image.IsFloatSample());
    builder.Emit("active_view.is_color", image.IsColor());
    builder.Emit("active_view.channel_count", image.NumberOfChannels());
  }
  String path = window.FilePath();
  if (!path.IsEmpty()) {
    String name = QuorvelPrivacy::ExtractFileName(path);
    if (!name.IsEmpty()) builder.Emit("active_view.file_name", name);
  }
}

void CollectAstrometry(ContextBuilder& builder, const ImageWindow& window, const View& view) {
  if (window.IsNull() || view.IsNull()) return;
  try {
    AstrometricMetadata solution(window);
    // Without both a projection and a world transform there is nothing to solve from, so only
    // astrometry.solved=false is written.
    if (solution.Projection() == nullptr || solution.WorldTransform() == nullptr) {
      builder.Emit("astrometry.solved", false);
      return;
    }
    builder.Emit("astrometry.solved", true);
    IsoString projection = solution.Projection()->Name();
    if (!projection.IsEmpty()) builder.Emit("astrometry.projection", projection);

    DPoint center;
    // Projects the pixel at the image centre; a failed projection or a non-finite result drops
    // both centre lines and the section goes on.
    if (solution.ImageToCelestial(center, DPoint(solution.Width() / 2.0, solution.Height() / 2.0)) &&
        std::isfinite(center.x) && std::isfinite(center.y)) {
      double ra = center.x;
      // Folds RA into [0, 360) by one step only, e.g. -10 becomes 350 and 370 becomes 10.
      if (ra < 0)
        ra += 360;
      else if (ra >= 360)
        ra -= 360;
      builder.Emit("astrometry.center_ra_deg", ra, 5);
      builder.Emit("astrometry.center_dec_deg", center.y, 5);
    }

    // Resolution is scaled by 3600, so a value in degrees per pixel such as 0.0005 becomes 1.8
    // arcsec per pixel; a zero or negative result writes no line.
    double arcsecPerPixel = solution.Resolution() * 3600;
    if (arcsecPerPixel > 0) builder.Emit("astrometry.resolution_arcsec_per_px", arcsecPerPixel, 3);

    ImageVariant image = view.Image();
    if (!image.IsNull()) {
      // Field of view in arcminutes: 4000 px at 1.8 arcsec/px is 7200 arcsec, or 120 arcmin.
      // Because a non-positive scale makes this non-positive too, these lines are skipped whenever
      // the resolution line was.
      double fovWidth = image.Width() * arcsecPerPixel / 60;
      if (fovWidth > 0) builder.Emit("astrometry.field_of_view_width_arcmin", fovWidth, 3);
      double fovHeight = image.Height() * arcsecPerPixel / 60;
      if (fovHeight > 0) builder.Emit("astrometry.field_of_view_height_arcmin", fovHeight, 3);
    }

    Optional<TimePoint> start = solution.ObservationStartTime();
    if (start.IsDefined()) builder.Emit("acquisition.start_utc", start().ToISO8601(true));
    Optional<TimePoint> end = solution.ObservationEndTime();
    if (end.IsDefined()) builder.Emit("acquisition.end_utc", end().ToISO8601(true));

    bool flipped = false;
    // Rotation also reports through flipped whether the solution is mirrored; the flag is written
    // only when true.
    double rotation = solution.Rotation(flipped);
    builder.Emit("astrometry.rotation_deg", rotation, 2);
    if (flipped) builder.Emit("astrometry.flipped", true);
  } catch (...) {
  }
}

void CollectSTFState(ContextBuilder& builder, const View& view) {
  if (view.IsNull()) return;
  try {
    View::stf_list stf;
    view.GetScreenTransferFunctions(stf);
    bool allIdentity = true;
    for (const HistogramTransformation& h : stf)
      if (!h.IsIdentity()) allIdentity = false;
    // An empty list and a list where every function is the identity both count as no stretch.
    if (stf.IsEmpty() || allIdentity) {
      builder.Emit("stf.enabled", false);
      return;
    }
    builder.Emit("stf.enabled", true);
    // Only the first function's parameters are written; the others show up solely through
    // stf.linked_channels.
    builder.Emit("stf.midtones_balance", stf[0].MidtonesBalance(), 4);
    builder.Emit("stf.shadows_clipping", stf[0].ShadowsClipping(), 4);
    builder.Emit("stf.highlights_clipping", stf[0].HighlightsClipping(), 4);
    // Linked only when channels 1 and 2 both match channel 0 exactly; with fewer than three
    // functions the key is omitted.
    if (stf.Length() >= 3) builder.Emit("stf.linked_channels", SameClipping(stf[0], stf[1]) && SameClipping(stf[0], stf[2]));
  } catch (...) {
  }
}

void CollectICCProfile(ContextBuilder& builder, const ImageWindow& window) {
  if (window.IsNull()) return;
  try {
    ICCProfile profile;
    if (!window.GetICCProfile(profile) || profile.IsEmpty()) {
      builder.Emit("icc.embedded", false);
      return;
    }
    builder.Emit("icc.embedded", true);
    // The profile's English (US) description; a blank one writes no icc.name.
    String name = profile.Description("en", "US");
    if (!name.IsEmpty()) builder.Emit("icc.name", name);
  } catch (...) {
  }
}

void CollectWindowState(ContextBuilder& builder, const ImageWindow& window) {
  if (window.IsNull()) return;
  try {
    builder.Emit("window.is_modified", window.ModifyCount() != 0);
    ImageWindow mask = window.Mask();
    View maskView = mask.IsNull() ? View() : mask.MainView();
    bool assigned = !maskView.IsNull();
    IsoString maskId = assigned ? maskView.Id() : IsoString();
    // An enabled flag without an assigned mask view still reports false.
    builder.Emit("window.mask_enabled", window.IsMaskEnabled() && assigned);
    builder.Emit("window.mask_assigned", assigned);
    if (assigned) {
      builder.Emit("window.mask_inverted", window.IsMaskInverted());
      builder.Emit("window.mask_visible", window.IsMaskVisible());
      builder.Emit("window.mask_view_id", maskId);
    }
    builder.Emit("window.has_selection", window.IsSelection());
    int previews = window.NumberOfPreviews();
    if (previews > 0) {
      builder.Emit("window.preview_count", previews);
      Array<View> list = window.Previews();
      if (!list.IsEmpty()) {
        IsoString ids;
        // Joins the preview ids with commas and no spaces, e.g. "Preview01,Preview02".
        for (size_type i = 0; i < list.Length(); ++i) {
          if (i > 0) ids += ',';
          ids += list[i].Id();
        }
        builder.Emit("window.preview_list", ids);
      }
    }
  } catch (...) {
  }
}

void CollectDisplayState(ContextBuilder& builder, const ImageWindow& window) {
  if (window.IsNull()) return;
  try {
    int channel = window.CurrentChannel();
    // Channels 0 to 3 get names, 19 and above become AlphaN counted from 19 (20 gives Alpha1), and
    // any other value writes no line.
    switch (channel) {
      case 0: builder.Emit("display.current_channel", "RGB/K"); break;
      case 1: builder.Emit("display.current_channel", "Red"); break;
      case 2: builder.Emit("display.current_channel", "Green"); break;
      case 3: builder.Emit("display.current_channel", "Blue"); break;
      default:
        if (channel >= 19) builder.Emit("display.current_channel", IsoString::Format("Alpha%d", channel - 19));
        break;
    }
    View current = window.CurrentView();
    if (!current.IsNull()) {
      if (current.IsMainView())
        builder.Emit("display.active_view", "main");
      else
        builder.Emit("display.active_view", current.Id());
    }
  } catch (...) {
  }
}

void CollectPreviewAndSelectionMetadata(ContextBuilder& builder, const ImageWindow& window) {
  if (window.IsNull()) return;
  try {
    View current = window.CurrentView();
    // A current view that is not the main view is the active preview, and its rectangle is looked
    // up by that preview's id.
    if (!current.IsNull() && !current.IsMainView()) {
      IsoString id = current.Id();
      builder.Emit("preview.active_id", id);
      String rect = FormatRectValue(window.PreviewRect(id));
      // An empty formatted rectangle is skipped rather than written as a blank value.
      if (!rect.IsEmpty()) builder.Emit("preview.active_rect", rect);
    }
    if (window.IsSelection()) {
      String rect = FormatRectValue(window.SelectionRect());
      if (!rect.IsEmpty()) builder.Emit("selection.rect", rect);
    }
  } catch (...) {
  }
}

} // namespace pcl
