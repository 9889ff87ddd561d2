/*
 * Sorts one image's raw snapshot lines into sections by key pattern and builds the
 * PreparedImageContext that packing consumes. BuildPreparedImageContextFromRawEntry parses the
 * entry text and scans the history item names for the latest process and the eight workflow flags.
 * It then sends every line through RouteContextKey into ten lists kept in a fixed order, and
 * appends summary and workflow lines to the floor list. Sections are matched by comparing the
 * pointers of the kSection constants, so RouteContextKey must return those very constants and not
 * equal strings.
 */
#include "context/ContextRouting.h"

namespace pcl {

// These pointers, not their text, identify a section: BuildPreparedImageContextFromRawEntry tests
// `order[i] == section` by address.
const char* const kSectionImageFloor = "image_floor";
const char* const kSectionMustKeep = "must_keep";
const char* const kSectionIdentityDetail = "identity_detail";
const char* const kSectionAstrometry = "astrometry_detail";
const char* const kSectionFitsSummary = "fits_summary";
const char* const kSectionIntegration = "integration_summary";
const char* const kSectionImageMetrics = "image_metrics";
const char* const kSectionHistorySummary = "history_summary";
const char* const kSectionHistoryDetail = "history_detail";
const char* const kSectionOptionalDetail = "optional_detail";

namespace {

// `key` is the floor line written for the flag; the flag is true when any of `words` occurs inside
// a normalised history item name.
struct WorkflowFlag {
  const char* key;
  const char16_t* const* words; // null-terminated
};

const char16_t* const kSolverWords[] = {u"imagesolver", nullptr};
const char16_t* const kCropWords[] = {u"dynamiccrop", u"crop", nullptr};
const char16_t* const kBackgroundWords[] = {u"automaticbackgroundextractor", u"dynamicbackgroundextraction",
                                            u"backgroundneutralization", nullptr};
const char16_t* const kGradientWords[] = {u"multiscalegradientcorrection", u"gradientcorrection", nullptr};
const char16_t* const kCalibrationWords[] = {u"spectrophotometriccolorcalibration",
                                             u"spectrophotometricfluxcalibration",
                                             u"colorcalibration",
                                             u"photometriccolorcalibration",
                                             u"linearfit",
                                             nullptr};
const char16_t* const kCombinationWords[] = {u"channelcombination", u"lrgbcombination", u"nbrgbcombination", nullptr};
const char16_t* const kIntegrationWords[] = {u"imageintegration", u"drizzleintegration", nullptr};
const char16_t* const kStretchWords[] = {u"histogramtransformation",
                                         u"maskedstretch",
                                         u"generalizedhyperbolicstretch",
                                         u"arcsinhstretch",
                                         u"multiscaleadaptivestretch",
                                         u"curvestransformation",
                                         nullptr};

// Must equal the number of entries in kWorkflowFlags; the flags array and both loops over it use
// this count.
constexpr int kFlagCount = 8;
const WorkflowFlag kWorkflowFlags[kFlagCount] = {
    {"workflow.solver_ran", kSolverWords},
    {"workflow.crop_ran", kCropWords},
    {"workflow.background_extraction_ran", kBackgroundWords},
    {"workflow.gradient_correction_ran", kGradientWords},
    {"workflow.calibration_ran", kCalibrationWords},
    {"workflow.combination_ran", kCombinationWords},
    {"workflow.integration_ran", kIntegrationWords},
    {"workflow.stretch_ran", kStretchWords},
};

// A key shorter than the prefix compares unequal rather than reading past its end, because compare
// clips the substring to the key's length.
bool StartsWith(const String& key, const char16_t* prefix) {
  return key.Std().compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

// The length test comes first because key.Length() - n would wrap around in unsigned arithmetic,
// and compare would throw on the resulting offset.
bool EndsWith(const String& key, const char16_t* suffix) {
  const size_type n = std::char_traits<char16_t>::length(suffix);
  return key.Length() >= n && key.Std().compare(key.Length() - n, n, suffix) == 0;
}

// Exact, case-sensitive comparison of the whole key.
bool EqualsAny(const String& key, std::initializer_list<const char16_t*> names) {
  for (const char16_t* name : names)
    if (key.Std() == name) return true;
  return false;
}

bool StartsWithAny(const String& key, std::initializer_list<const char16_t*> prefixes) {
  for (const char16_t* prefix : prefixes)
    if (StartsWith(key, prefix)) return true;
  return false;
}

bool EndsWithAny(const String& key, std::initializer_list<const char16_t*> suffixes) {
  for (const char16_t* suffix : suffixes)
    if (EndsWith(key, suffix)) return true;
  return false;
}

bool IsHistoryItemName(const String& key) { return StartsWith(key, u"history.") && EndsWith(key, u".name"); }

// Trimmed, lower-cased, without blanks, '_' and '-'.
String NormalizeProcessName(const String& name) {
  // For example " Dynamic_Crop " becomes "dynamiccrop", which then contains both "dynamiccrop" and
  // "crop".
  String folded = name.Trimmed().CaseFolded();
  std::u16string out;
  out.reserve(folded.Length());
  for (char16_t c : folded.Std())
    if (c != u' ' && c != u'_' && c != u'-') out += c;
  return String(std::move(out));
}

// The count as written by the history collector; -1 when absent or not a
// decimal integer (a malformed value must not end the snapshot).
int HistoryCount(const Array<ContextLine>& lines) {
  // The -1 sentinel lets the caller leave "workflow.history_count" out instead of writing a wrong
  // number.
  const String value = FindLineValue(lines, "history.count");
  int count = -1;
  if (value.IsEmpty() || !value.TryToInt(count)) return -1;
  return count;
}

// First non-empty value among the keys.
String FirstValue(const Array<ContextLine>& lines, std::initializer_list<const char*> keys) {
  // The order of `keys` is the order of preference; a key that is present but has an empty value
  // is passed over.
  for (const char* key : keys) {
    String value = FindLineValue(lines, key);
    if (!value.IsEmpty()) return value;
  }
  return String();
}

// Linear scan for an exact key match.
bool HasKey(const Array<ContextLine>& lines, const char* key) {
  const String k(key);
  for (const ContextLine& line : lines)
    if (line.key == k) return true;
  return false;
}

} // namespace

// The order of the tests matters. Exact matches come first, so "astrometry.solved" lands in the
// floor and not in "astrometry_detail". The history suffix and creation tests run before the
// general "history." prefix. For "statistics.", any key containing "histogram_" goes to optional
// detail: "statistics.histogram_bins_32.0" is "optional_detail", while "statistics.median" is
// "image_metrics".
const char* RouteContextKey(const String& key) {
  if (EqualsAny(key, {u"derived.kind", u"derived.linear_state", u"derived.frame_kind", u"derived.role",
                      u"derived.lineage", u"astrometry.solved"}))
    return kSectionImageFloor;
  if (EqualsAny(key, {u"derived.kind.evidence", u"derived.linear_state.evidence", u"derived.frame_kind.evidence",
                      u"derived.role.evidence", u"derived.lineage.evidence"}))
    return kSectionMustKeep;
  if (StartsWith(key, u"active_view.")) return kSectionIdentityDetail;
  if (StartsWithAny(key, {u"astrometry.", u"acquisition."})) return kSectionAstrometry;
  if (StartsWith(key, u"fits.")) return kSectionFitsSummary;
  if (StartsWith(key, u"integration.")) return kSectionIntegration;
  if (StartsWith(key, u"statistics."))
    return key.Has(String(u"histogram_")) ? kSectionOptionalDetail : kSectionImageMetrics;
  if (StartsWith(key, u"history.") && EndsWithAny(key, {u".source_preview", u".preview_kind", u".preview_truncated",
                                                        u".raw_source_truncated", u".ai_file"}))
    return kSectionHistoryDetail;
  if (EqualsAny(key, {u"history.created_by_process", u"history.created_by_source_ids",
                      u"history.created_by_source_summary"}))
    return kSectionMustKeep;
  if (StartsWith(key, u"history.")) return kSectionHistorySummary;
  if (StartsWithAny(key, {u"stf.", u"window.", u"preview.", u"selection.", u"display.", u"analysis_region.", u"icc."}))
    return kSectionOptionalDetail;
  // Any key that no rule claims falls back to "fits_summary", so no line is ever dropped.
  return kSectionFitsSummary;
}

PreparedImageContext BuildPreparedImageContextFromRawEntry(const WorkspaceContextImageEntry& entry) {
  PreparedImageContext prepared;
  prepared.imageId = entry.imageId;
  prepared.isActive = entry.isActive;
  prepared.isMask = entry.isMask;
  prepared.isPreview = entry.isPreview;

  const Array<ContextLine> raw = ParseContextLines(entry.text);
  // A missing or malformed count only suppresses "workflow.history_count"; it does not stop the
  // build.
  const int historyCount = HistoryCount(raw);

  String latestProcess;
  bool flags[kFlagCount] = {};
  for (const ContextLine& line : raw) {
    if (!IsHistoryItemName(line.key)) continue;
    const String normalized = NormalizeProcessName(line.value);
    // The first history name in line order that is not one of the three excluded names becomes
    // latestProcess. The raw value is kept, not the normalised form.
    if (latestProcess.IsEmpty() && normalized != u"quorvel" && normalized != u"imageidentifier" &&
        normalized != u"unknownprocess")
      latestProcess = line.value;
    // Matching is by substring on the normalised name. Once a flag is set, its word loop stops, so
    // each flag is set at most once per line and never cleared.
    for (int i = 0; i < kFlagCount; ++i)
      for (const char16_t* const* word = kWorkflowFlags[i].words; !flags[i] && *word != nullptr; ++word)
        if (normalized.Std().find(*word) != std::u16string::npos) flags[i] = true;
  }

  // Section lists in their fixed order; index 0 is the floor.
  const char* const order[] = {kSectionImageFloor,    kSectionMustKeep,       kSectionIdentityDetail,
                               kSectionAstrometry,    kSectionFitsSummary,    kSectionIntegration,
                               kSectionImageMetrics,  kSectionHistorySummary, kSectionHistoryDetail,
                               kSectionOptionalDetail};
  // Parallel to `order`: index i gives the priority of section order[i]. Both "history_detail" and
  // "optional_detail" are Optional.
  const ContextSectionPriority priorities[] = {
      ContextSectionPriority::Floor,  ContextSectionPriority::MustKeep, ContextSectionPriority::Detail,
      ContextSectionPriority::Detail, ContextSectionPriority::Detail,   ContextSectionPriority::Detail,
      ContextSectionPriority::Detail, ContextSectionPriority::Detail,   ContextSectionPriority::Optional,
      ContextSectionPriority::Optional};
  // Must equal the length of both `order` and `priorities`.
  constexpr int kSectionCount = 10;
  Array<ContextLine> lists[kSectionCount];
  // The floor is list 0, so "id" and "is_active" come before any raw lines routed to
  // "image_floor", and the summary and workflow lines come after them.
  Array<ContextLine>& floor = lists[0];

  // "id" is written only for a non-empty id, whereas "is_active" is always written. This
  // guarantees the floor is never empty.
  if (!entry.imageId.IsEmpty()) AddContextLine(floor, "id", entry.imageId);
  AddContextLine(floor, "is_active", entry.isActive);

  // Every id that RouteContextKey can return appears in `order`, so each line goes into exactly
  // one list.
  for (const ContextLine& line : raw) {
    const char* section = RouteContextKey(line.key);
    for (int i = 0; i < kSectionCount; ++i)
      if (order[i] == section) {
        lists[i].Add(line);
        break;
      }
  }

  // The target comes from "integration.target", else "fits.OBJECT", else "fits.OBJNAME"; the
  // filter follows the same integration-then-FITS order.
  const String target = FirstValue(raw, {"integration.target", "fits.OBJECT", "fits.OBJNAME"});
  if (!target.IsEmpty() && !HasKey(floor, "summary.target")) AddContextLine(floor, "summary.target", target);
  const String filter = FirstValue(raw, {"integration.filter", "fits.FILTER", "fits.FILTNAM"});
  if (!filter.IsEmpty() && !HasKey(floor, "summary.filter")) AddContextLine(floor, "summary.filter", filter);

  if (historyCount >= 0) AddContextLine(floor, "workflow.history_count", String::Number(historyCount));
  if (!latestProcess.IsEmpty()) AddContextLine(floor, "workflow.latest_process", latestProcess);
  // "flags_scope" and all eight flags are written on every call; a flag with no matching history
  // name is written as false.
  AddContextLine(floor, "workflow.flags_scope", "local_history");
  for (int i = 0; i < kFlagCount; ++i) AddContextLine(floor, kWorkflowFlags[i].key, flags[i]);

  // The floor is copied before the loop below moves it into its section. Reversing the order would
  // leave floorLines empty. Because the floor always holds "is_active", sections[0] is always
  // "image_floor".
  prepared.floorLines = floor;
  for (int i = 0; i < kSectionCount; ++i) {
    // Empty lists produce no section, so section indices do not line up with `order`.
    if (lists[i].IsEmpty()) continue;
    ContextSection section;
    section.id = order[i];
    section.priority = priorities[i];
    section.lines = std::move(lists[i]);
    prepared.sections.Add(std::move(section));
  }
  return prepared;
}

} // namespace pcl
