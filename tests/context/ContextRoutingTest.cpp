// Routing of one image's raw lines into its floor and prioritised sections.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "context/ContextRouting.h"

namespace {

using namespace pcl;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Builds a raw entry from UTF-8 text, converted to UTF-16, with an image id (default "M31") and an
// active flag (default off). The text holds newline-separated "key: value" lines.
WorkspaceContextImageEntry Entry(const std::string& text, const char* id = "M31", bool active = false) {
  WorkspaceContextImageEntry e;
  e.imageId = id;
  e.text = String::UTF8ToUTF16(text);
  e.isActive = active;
  return e;
}

// Flattens context lines to std::string pairs, so a whole list can be compared in one EXPECT_EQ
// with its order and duplicates intact.
Pairs ToPairs(const Array<ContextLine>& lines) {
  Pairs out;
  for (const ContextLine& l : lines) out.emplace_back(l.key.ToStdString(), l.value.ToStdString());
  return out;
}

// Returns the first section with a matching id, or nullptr. The pointer points into p.sections, so
// it is valid only while p lives.
const ContextSection* FindSection(const PreparedImageContext& p, const char* id) {
  for (const ContextSection& s : p.sections)
    if (s.id == id) return &s;
  return nullptr;
}

// Section ids in built order, used to check the fixed section sequence.
std::vector<std::string> SectionIds(const PreparedImageContext& p) {
  std::vector<std::string> ids;
  for (const ContextSection& s : p.sections) ids.push_back(s.id.ToStdString());
  return ids;
}

// Reads a floor value through the library's FindLineValue. The tests check absent keys with
// FloorHas instead of relying on this.
std::string FloorValue(const PreparedImageContext& p, const char* key) {
  return FindLineValue(p.floorLines, key).ToStdString();
}

// Exact, case-sensitive key match over floorLines only, not over the sections.
bool FloorHas(const PreparedImageContext& p, const char* key) {
  for (const ContextLine& l : p.floorLines)
    if (l.key == key) return true;
  return false;
}

// The order matters: WorkflowFlagsFollowTheHistoryNames indexes this array 0..7, and the floor
// tests expect these eight keys in this order after workflow.flags_scope.
const char* const kFlagKeys[] = {
    "workflow.solver_ran",         "workflow.crop_ran",       "workflow.background_extraction_ran",
    "workflow.gradient_correction_ran", "workflow.calibration_ran", "workflow.combination_ran",
    "workflow.integration_ran",    "workflow.stretch_ran",
};

// Each key is checked twice: through the router alone, and through a built context, where it must
// land in exactly the named section. The cases show that suffixes and case matter: "derived.kind"
// goes to the floor but "derived.kind.evidence" goes to must_keep, while "Fits.OBJECT",
// "HISTORY.count", "derived.other" and "unknown" all fall to fits_summary.
TEST(ContextRouting, KeysGoToTheirSections) {
  const struct {
    const char* key;
    const char* section;
  } cases[] = {
      {"derived.kind", "image_floor"},
      {"derived.linear_state", "image_floor"},
      {"derived.frame_kind", "image_floor"},
      {"derived.role", "image_floor"},
      {"derived.lineage", "image_floor"},
      {"astrometry.solved", "image_floor"},
      {"derived.kind.evidence", "must_keep"},
      {"derived.lineage.evidence", "must_keep"},
      {"derived.other", "fits_summary"},
      {"active_view.width_px", "identity_detail"},
      {"astrometry.center_ra_deg", "astrometry_detail"},
      {"acquisition.start_utc", "astrometry_detail"},
      {"fits.OBJECT", "fits_summary"},
      {"integration.target", "integration_summary"},
      {"statistics.median", "image_metrics"},
      {"statistics.histogram_bins_32.r", "optional_detail"},
      {"statistics.k.histogram_channel_count", "optional_detail"},
      {"history.3.source_preview", "history_detail"},
      {"history.3.preview_kind", "history_detail"},
      {"history.3.preview_truncated", "history_detail"},
      {"history.3.raw_source_truncated", "history_detail"},
      {"history.3.ai_file", "history_detail"},
      {"history.created_by_process", "must_keep"},
      {"history.created_by_source_ids", "must_keep"},
      {"history.created_by_source_summary", "must_keep"},
      {"history.3.summary", "history_summary"},
      {"history.view_id", "history_summary"},
      {"history.count", "history_summary"},
      {"history.0.name", "history_summary"},
      {"stf.enabled", "optional_detail"},
      {"window.is_modified", "optional_detail"},
      {"preview.active_id", "optional_detail"},
      {"selection.rect", "optional_detail"},
      {"display.active_view", "optional_detail"},
      {"analysis_region.kind", "optional_detail"},
      {"icc.embedded", "optional_detail"},
      {"core.timestamp", "fits_summary"},
      {"Fits.OBJECT", "fits_summary"},
      {"HISTORY.count", "fits_summary"},
      {"unknown", "fits_summary"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(RouteContextKey(c.key), c.section) << c.key;
    // The same key inside an entry lands in exactly that list.
    const PreparedImageContext p = BuildPreparedImageContextFromRawEntry(Entry(std::string(c.key) + ": v"));
    // The count runs over every section, the floor section included, so a key copied into two
    // sections would give 2.
    int copies = 0;
    for (const ContextSection& s : p.sections)
      for (const ContextLine& l : s.lines)
        if (l.key == c.key) {
          ++copies;
          EXPECT_EQ(s.id.ToStdString(), c.section) << c.key;
        }
    // Requiring exactly one copy catches both a dropped line and a line routed twice.
    EXPECT_EQ(copies, 1) << c.key;
  }
}

// Even empty text produces a full floor: id, is_active, workflow.flags_scope=local_history and all
// eight flags false. Only the image_floor section exists, and its lines mirror floorLines.
TEST(ContextRouting, EmptyEntryHasOnlyTheFloor) {
  const PreparedImageContext p = BuildPreparedImageContextFromRawEntry(Entry("", "Image01", true));
  Pairs expected = {{"id", "Image01"}, {"is_active", "true"}, {"workflow.flags_scope", "local_history"}};
  for (const char* key : kFlagKeys) expected.emplace_back(key, "false");
  EXPECT_EQ(ToPairs(p.floorLines), expected);
  // This is an ASSERT because p.sections[0] is indexed on the next lines.
  ASSERT_EQ(SectionIds(p), std::vector<std::string>{"image_floor"});
  EXPECT_EQ(p.sections[0].priority, ContextSectionPriority::Floor);
  EXPECT_EQ(ToPairs(p.sections[0].lines), expected);
  EXPECT_EQ(p.imageId, "Image01");
  EXPECT_TRUE(p.isActive);

  // No id: no "id" line, the rest unchanged.
  const PreparedImageContext anonymous = BuildPreparedImageContextFromRawEntry(Entry("", ""));
  EXPECT_FALSE(FloorHas(anonymous, "id"));
  EXPECT_EQ(FloorValue(anonymous, "is_active"), "false");
}

TEST(ContextRouting, EntryFlagsAreCopied) {
  // isMask and isPreview are set after Entry, which leaves them at their defaults.
  WorkspaceContextImageEntry e = Entry("fits.OBJECT: M 31", "Mask01");
  e.isMask = true;
  e.isPreview = true;
  const PreparedImageContext p = BuildPreparedImageContextFromRawEntry(e);
  EXPECT_EQ(p.imageId, "Mask01");
  EXPECT_FALSE(p.isActive);
  EXPECT_TRUE(p.isMask);
  EXPECT_TRUE(p.isPreview);
}

// Each history name alone must set exactly its one flag, or none for -1. The cases show that
// differences in case, surrounding spaces, underscores, hyphens and inner spaces still match the
// known process names.
TEST(ContextRouting, WorkflowFlagsFollowTheHistoryNames) {
  const struct {
    const char* name;
    int flag; // index into kFlagKeys, -1: none
  } cases[] = {
      {"ImageSolver", 0},
      {"Dynamic_Crop", 1},
      {"Crop", 1},
      {"DynamicBackgroundExtraction", 2},
      {"AutomaticBackgroundExtractor", 2},
      {"BackgroundNeutralization", 2},
      {"MultiscaleGradientCorrection", 3},
      {"Gradient-Correction", 3},
      {"ColorCalibration", 4},
      {"PhotometricColorCalibration", 4},
      {"SpectrophotometricFluxCalibration", 4},
      {"LinearFit", 4},
      {"ChannelCombination", 5},
      {"LRGBCombination", 5},
      {"NBRGBCombination", 5},
      {"ImageIntegration", 6},
      {"DrizzleIntegration", 6},
      {"HistogramTransformation", 7},
      {"Masked Stretch", 7},
      {"GeneralizedHyperbolicStretch", 7},
      {"ArcsinhStretch", 7},
      {"MultiscaleAdaptiveStretch", 7},
      {"CurvesTransformation", 7},
      {"  curvestransformation  ", 7},
      {"PixelMath", -1},
      {"Deconvolution", -1},
  };
  for (const auto& c : cases) {
    // Every entry carries history.count: 1 alongside the single item name.
    const PreparedImageContext p =
        BuildPreparedImageContextFromRawEntry(Entry(std::string("history.0.name: ") + c.name + "\nhistory.count: 1"));
    // The loop checks all 8 flags, so a name that set a second flag would fail here too.
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(FloorValue(p, kFlagKeys[i]), i == c.flag ? "true" : "false") << c.name << " " << kFlagKeys[i];
  }
}

// Flags are cumulative: stretch and solver both end true from items 0 and 1, and PixelMath at item
// 2 adds nothing.
TEST(ContextRouting, FlagsAccumulateOverTheHistory) {
  const PreparedImageContext p = BuildPreparedImageContextFromRawEntry(
      Entry("history.0.name: HistogramTransformation\nhistory.1.name: ImageSolver\nhistory.2.name: PixelMath"));
  EXPECT_EQ(FloorValue(p, "workflow.stretch_ran"), "true");
  EXPECT_EQ(FloorValue(p, "workflow.solver_ran"), "true");
  EXPECT_EQ(FloorValue(p, "workflow.crop_ran"), "false");
  // Only item-name lines count: a summary mentioning a process sets nothing.
  const PreparedImageContext q =
      BuildPreparedImageContextFromRawEntry(Entry("history.0.summary: HistogramTransformation"));
  // A process named in a summary line, not a name line, leaves the stretch flag false.
  EXPECT_EQ(FloorValue(q, "workflow.stretch_ran"), "false");
  // It also produces no latest_process line.
  EXPECT_FALSE(FloorHas(q, "workflow.latest_process"));
}

// The latest process is the first name from history.0 upward that is not a placeholder. In the
// third case, items 0-2 (Image_Identifier, Unknown Process, quorvel) are skipped, so PixelMath at
// index 3 wins over Crop at index 4. When every name is a placeholder, no line is written. A real
// name such as "Curves Transformation" is kept verbatim.
TEST(ContextRouting, LatestProcessSkipsTheModuleAndPlaceholders) {
  const struct {
    const char* history;
    const char* latest; // nullptr: no line
  } cases[] = {
      {"history.0.name: ImageIdentifier\nhistory.1.name: Quorvel\nhistory.2.name: Crop", "Crop"},
      {"history.0.name: ImageIdentifier\nhistory.1.name: UnknownProcess", nullptr},
      {"history.0.name: Image_Identifier\nhistory.1.name: Unknown Process\nhistory.2.name: quorvel\n"
       "history.3.name: PixelMath\nhistory.4.name: Crop",
       "PixelMath"},
      {"history.0.name: Curves Transformation", "Curves Transformation"},
      {"history.0.summary: PixelMath", nullptr},
  };
  for (const auto& c : cases) {
    const PreparedImageContext p = BuildPreparedImageContextFromRawEntry(Entry(c.history));
    if (c.latest == nullptr)
      EXPECT_FALSE(FloorHas(p, "workflow.latest_process")) << c.history;
    else
      EXPECT_EQ(FloorValue(p, "workflow.latest_process"), c.latest) << c.history;
  }
}

// Only a plain non-negative decimal integer is accepted. Words, trailing text, decimals, a minus
// sign and a 20-digit value that overflows all give no line, and with two count lines the first
// one (3) wins.
TEST(ContextRouting, HistoryCountIsReadSafely) {
  const struct {
    const char* text;
    const char* count; // nullptr: no workflow.history_count line
  } cases[] = {
      {"fits.OBJECT: M31", nullptr},
      {"history.count: 0", "0"},
      {"history.count: 12", "12"},
      {"history.count: twelve", nullptr},
      {"history.count: 12 items", nullptr},
      {"history.count: 1.5", nullptr},
      {"history.count: 99999999999999999999", nullptr},
      {"history.count: -2", nullptr},
      {"history.count: 3\nhistory.count: 7", "3"},
  };
  for (const auto& c : cases) {
    // p is declared outside the assertion so ASSERT_NO_THROW can assign it, proving that bad
    // counts never throw.
    PreparedImageContext p;
    ASSERT_NO_THROW(p = BuildPreparedImageContextFromRawEntry(Entry(c.text))) << c.text;
    if (c.count == nullptr)
      EXPECT_FALSE(FloorHas(p, "workflow.history_count")) << c.text;
    else
      EXPECT_EQ(FloorValue(p, "workflow.history_count"), c.count) << c.text;
    // The raw line itself is kept in the history summary.
    if (std::string(c.text).rfind("history.count", 0) == 0) {
      EXPECT_NE(FindSection(p, "history_summary"), nullptr);
    }
  }
}

// Target precedence is integration.target, then fits.OBJECT, then fits.OBJNAME. Filter precedence
// is integration.filter, then fits.FILTER, then fits.FILTNAM. Lowercase FITS keys give nothing,
// and a whitespace-only integration.target falls through to OBJECT.
TEST(ContextRouting, TargetAndFilterSummaries) {
  const struct {
    const char* text;
    const char* target; // nullptr: no line
    const char* filter;
  } cases[] = {
      {"fits.OBJECT: M 31", "M 31", nullptr},
      {"fits.OBJNAME: NGC 224", "NGC 224", nullptr},
      {"fits.OBJNAME: NGC 224\nfits.OBJECT: M 31", "M 31", nullptr},
      {"fits.OBJECT: M 31\nintegration.target: Andromeda", "Andromeda", nullptr},
      {"fits.FILTER: Ha", nullptr, "Ha"},
      {"fits.FILTNAM: OIII\nfits.FILTER: Ha", nullptr, "Ha"},
      {"fits.FILTER: Ha\nintegration.filter: H-alpha 7nm", nullptr, "H-alpha 7nm"},
      {"fits.object: M 31\nfits.filter: Ha", nullptr, nullptr},
      {"integration.target:   \nfits.OBJECT: M 31", "M 31", nullptr},
  };
  for (const auto& c : cases) {
    const PreparedImageContext p = BuildPreparedImageContextFromRawEntry(Entry(c.text));
    if (c.target == nullptr)
      EXPECT_FALSE(FloorHas(p, "summary.target")) << c.text;
    else
      EXPECT_EQ(FloorValue(p, "summary.target"), c.target) << c.text;
    if (c.filter == nullptr)
      EXPECT_FALSE(FloorHas(p, "summary.filter")) << c.text;
    else
      EXPECT_EQ(FloorValue(p, "summary.filter"), c.filter) << c.text;
  }
  // The source line stays in its own section as well.
  const PreparedImageContext p = BuildPreparedImageContextFromRawEntry(Entry("fits.OBJECT: M 31"));
  const ContextSection* fits = FindSection(p, "fits_summary");
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(ToPairs(fits->lines), (Pairs{{"fits.OBJECT", "M 31"}}));
}

// A shuffled entry exercises both orders. The floor holds id and is_active, then the routed floor
// keys in raw order, then the derived summary and workflow lines, then the flags. Sections follow
// a fixed order, not raw order: icc.embedded comes first in the text but optional_detail comes
// last.
TEST(ContextRouting, FloorOrderAndSectionOrder) {
  const std::string text = "icc.embedded: false\n"
                           "history.0.source_preview: PixelMath {}\n"
                           "history.0.name: ImageSolver\n"
                           "history.count: 1\n"
                           "history.created_by_process: ChannelCombination\n"
                           "statistics.median: 0.1\n"
                           "integration.filter: Ha\n"
                           "fits.OBJECT: M 31\n"
                           "astrometry.projection: Gnomonic\n"
                           "active_view.width_px: 64\n"
                           "derived.kind.evidence: fits.IMAGETYP=Light\n"
                           "derived.linear_state: LikelyLinear\n"
                           "astrometry.solved: true\n"
                           "derived.kind: Light\n"
                           "fits.OBJECT: M 31 duplicate\n";
  const PreparedImageContext p = BuildPreparedImageContextFromRawEntry(Entry(text, "M31", true));
  Pairs floor = {{"id", "M31"},
                 {"is_active", "true"},
                 {"derived.linear_state", "LikelyLinear"},
                 {"astrometry.solved", "true"},
                 {"derived.kind", "Light"},
                 {"summary.target", "M 31"},
                 {"summary.filter", "Ha"},
                 {"workflow.history_count", "1"},
                 {"workflow.latest_process", "ImageSolver"},
                 {"workflow.flags_scope", "local_history"}};
  // Only solver_ran is true, set by the ImageSolver name line. The created_by_process line naming
  // ChannelCombination is not an item-name line, so combination_ran stays false.
  for (const char* key : kFlagKeys) floor.emplace_back(key, std::string(key) == "workflow.solver_ran" ? "true" : "false");
  EXPECT_EQ(ToPairs(p.floorLines), floor);

  // The second entry, a duplicate fits.OBJECT, does not change summary.target from the first value
  // "M 31".
  EXPECT_EQ(SectionIds(p), (std::vector<std::string>{"image_floor", "must_keep", "identity_detail", "astrometry_detail",
                                                     "fits_summary", "integration_summary", "image_metrics",
                                                     "history_summary", "history_detail", "optional_detail"}));
  // The ten sections split into one Floor, one MustKeep, six Detail and two Optional
  // (history_detail and optional_detail).
  const std::vector<ContextSectionPriority> priorities = {
      ContextSectionPriority::Floor,  ContextSectionPriority::MustKeep, ContextSectionPriority::Detail,
      ContextSectionPriority::Detail, ContextSectionPriority::Detail,   ContextSectionPriority::Detail,
      ContextSectionPriority::Detail, ContextSectionPriority::Detail,   ContextSectionPriority::Optional,
      ContextSectionPriority::Optional};
  for (size_t i = 0; i < priorities.size(); ++i) EXPECT_EQ(p.sections[i].priority, priorities[i]) << i;
  // The floor section carries the same lines as floorLines, derived lines included.
  EXPECT_EQ(ToPairs(p.sections[0].lines), floor);
  // Lines keep their raw order inside a section, duplicates included.
  EXPECT_EQ(ToPairs(FindSection(p, "fits_summary")->lines),
            (Pairs{{"fits.OBJECT", "M 31"}, {"fits.OBJECT", "M 31 duplicate"}}));
  // created_by_process precedes the evidence line because it comes earlier in the raw text.
  EXPECT_EQ(ToPairs(FindSection(p, "must_keep")->lines),
            (Pairs{{"history.created_by_process", "ChannelCombination"},
                   {"derived.kind.evidence", "fits.IMAGETYP=Light"}}));
}

} // namespace
