/*
 * Packs prepared per-image context into one text under a character budget. Images are sorted
 * active first, then by id. The global lines go in first, led by the format marker. Then come the
 * floor lines of each packed image, then the sections, in six passes by priority and activity.
 * Each append is all-or-nothing for its block and skips keys already emitted. Appends are measured
 * against a room equal to the budget minus a reserve for the longest notice and status lines;
 * those lines are appended afterwards against the full budget.
 */
#include "context/ContextPacking.h"

#include <algorithm>

#include <pcl/TimePoint.h>

#include "context/ContextWindowCollectors.h"

namespace pcl {

namespace {

const char* const kFormatMarkerKey = "core.context_format";

const char* const kWorkspaceFloorNotice = "Context budget too small to preserve minimum metadata for all images.";
const char* const kWorkspaceDetailNotice = "Workspace detail reduced to preserve critical workflow context.";
const char* const kFlatFloorNotice = "Context budget too small to preserve the minimum metadata floor.";
const char* const kFlatDetailNotice = "Image detail reduced to preserve critical workflow context.";

// Flat mode has no prefix. Workspace keys become "workspace.image.0." and so on, numbered by
// position after sorting.
String ImagePrefix(ContextPackingMode mode, size_type position) {
  if (mode == ContextPackingMode::Flat) return String();
  return String::Format("workspace.image.%d.", int(position));
}

Array<String> ImagePrefixes(const Array<PreparedImageContext>& images, ContextPackingMode mode) {
  Array<String> prefixes;
  prefixes.reserve(images.Length());
  for (size_type i = 0; i < images.Length(); ++i) prefixes.Add(ImagePrefix(mode, i));
  return prefixes;
}

// Active images first, then ascending by id in UTF-16 code units.
void SortForPacking(Array<PreparedImageContext>& images) {
  // Ids are compared as UTF-16 code units, so "B" sorts before "a". The sort is stable, so equal
  // ids keep their input order.
  std::stable_sort(images.begin(), images.end(), [](const PreparedImageContext& a, const PreparedImageContext& b) {
    if (a.isActive != b.isActive) return a.isActive;
    return a.imageId.Std() < b.imageId.Std();
  });
}

// The core lines and the extra lines, as parsed pairs.
Array<ContextLine> CollectGlobalLines(const String& extraLines) {
  // Extra lines are re-emitted through a builder and then reparsed. Lines with no colon or an
  // empty key are skipped, and the reparse drops pairs with empty values, core lines included.
  ContextBuilder builder;
  CollectCoreMetadata(builder);
  if (!extraLines.IsEmpty())
    for (const String& raw : extraLines.Split(u'\n')) {
      const String piece = raw.Trimmed();
      const size_type colon = piece.Find(u':');
      if (colon == String::notFound) continue;
      const String key = piece.Left(colon).Trimmed();
      if (!key.IsEmpty()) builder.Emit(key.ToIsoString(), piece.Substring(colon + 1).Trimmed());
    }
  return ParseContextLines(builder.Text());
}

const char* StatusPrefix(ContextPackingMode mode) {
  return mode == ContextPackingMode::Workspace ? "workspace." : "context.";
}

String FloorNotice(ContextPackingMode mode, const Array<String>& missing) {
  if (mode == ContextPackingMode::Flat) return kFlatFloorNotice;
  String text(kWorkspaceFloorNotice);
  // Only workspace mode lists the ids of images that are missing a floor.
  if (!missing.IsEmpty()) text += " Missing floors: " + JoinImageIds(missing);
  return text;
}

String DetailNotice(ContextPackingMode mode) {
  return mode == ContextPackingMode::Workspace ? kWorkspaceDetailNotice : kFlatDetailNotice;
}

const char* Bool(bool value) { return value ? "true" : "false"; }

Array<ContextLine> StatusFlags(ContextPackingMode mode, bool floorFitComplete, bool detailReduced,
                               const Array<String>& withoutFloor, const Array<String>& withFloor,
                               bool optionalDropped) {
  // Empty id lists give empty values, so AddContextLine leaves those lines out.
  const String p(StatusPrefix(mode));
  Array<ContextLine> flags;
  AddContextLine(flags, p + "floor_fit_complete", String(Bool(floorFitComplete)));
  AddContextLine(flags, p + "detail_reduced", String(Bool(detailReduced)));
  if (mode == ContextPackingMode::Workspace) {
    AddContextLine(flags, p + "images_without_floor", JoinImageIds(withoutFloor));
    AddContextLine(flags, p + "images_with_floor", JoinImageIds(withFloor));
  }
  AddContextLine(flags, p + "optional_sections_dropped", String(Bool(optionalDropped)));
  return flags;
}

// Whole milliseconds since a MonotonicNanoseconds reading, the remainder dropped.
int32 ElapsedMs(int64 start) { return int32((MonotonicNanoseconds() - start) / 1000000); }

// The six section passes: priority 1, 2, 3, each active images first.
template <class Visit>
void ForEachSectionPass(const Array<PreparedImageContext>& images, Visit visit) {
  // The image floor section is left out of every pass because floors are appended from floorLines
  // on their own, before any section.
  const ContextSectionPriority priorities[] = {ContextSectionPriority::MustKeep, ContextSectionPriority::Detail,
                                               ContextSectionPriority::Optional};
  for (ContextSectionPriority priority : priorities)
    for (bool active : {true, false})
      for (size_type i = 0; i < images.Length(); ++i) {
        if (images[i].isActive != active) continue;
        for (const ContextSection& section : images[i].sections)
          if (section.priority == priority && section.id != kSectionImageFloor) visit(i, section);
      }
}

} // namespace

// Builds one block from the pairs that are non-empty and not yet emitted, then appends it whole or
// not at all. Keys are recorded only on success. For example, with text of length 90, a 15-unit
// block and a limit of 100, the candidate length is 106, so the call returns false and the text is
// unchanged.
bool TryAppendLines(String& text, const Array<ContextLine>& lines, const String& prefix, EmittedContextKeys& emittedKeys,
                    size_type limit) {
  String block;
  Array<String> noted;
  for (const ContextLine& line : lines) {
    if (line.key.IsEmpty() || line.value.IsEmpty()) continue;
    String fullKey = prefix + line.key;
    if (emittedKeys.Contains(fullKey)) continue;
    if (!block.IsEmpty()) block += u'\n';
    block += fullKey;
    block += u": ";
    block += line.value;
    noted.Add(std::move(fullKey));
  }
  // A block left empty, because every pair was empty or already emitted, counts as having fit.
  if (noted.IsEmpty()) return true;
  const size_type candidate = text.Length() + (text.IsEmpty() ? 0 : 1) + block.Length();
  if (limit != kNoContextLimit && candidate > limit) return false;
  if (!text.IsEmpty()) text += u'\n';
  text += block;
  for (const String& key : noted) emittedKeys.Add(key);
  return true;
}

// Each pair counts as key, ": " and value, plus one LF between pairs. So "a: bc" and "d: e" give 5
// + 1 + 4 = 10. No key prefix is counted.
uint32 EstimateSerializedLinesLength(const Array<ContextLine>& lines) {
  uint32 length = 0;
  bool first = true;
  for (const ContextLine& line : lines) {
    if (line.key.IsEmpty() || line.value.IsEmpty()) continue;
    length += uint32(line.key.Length() + 2 + line.value.Length()) + (first ? 0 : 1);
    first = false;
  }
  return length;
}

String JoinImageIds(const Array<String>& ids) {
  String joined;
  for (size_type i = 0; i < ids.Length(); ++i) {
    if (i > 0) joined += u',';
    joined += ids[i];
  }
  return joined;
}

String MakeWorkspaceSectionId(const String& imageId, const String& sectionId) { return imageId + ":" + sectionId; }

// Room kept back from the budget for the notice and the status lines, taken
// at their longest: every id in both id lists and the missing-floors notice,
// and every boolean in its longer form ("false"), so that no status line can
// come out one unit longer than its reserved form.
uint32 ContextStatusReserve(ContextPackingMode mode, const Array<String>& allIds) {
  // The notice and the status lines are measured exactly as they will later be appended: the
  // notice as one block, and each flag on its own.
  Array<ContextLine> noticeA, noticeB;
  const String noticeKey = String(StatusPrefix(mode)) + "notice";
  AddContextLine(noticeA, noticeKey, FloorNotice(mode, allIds));
  AddContextLine(noticeB, noticeKey, DetailNotice(mode));
  // Every flag is passed as false because "false" is one unit longer than "true".
  const Array<ContextLine> flags = StatusFlags(mode, false, false, allIds, allIds, false);
  // The added 2 covers the LF in front of the notice block and the LF in front of the first flag;
  // the LFs between flags are already in the estimate.
  return EstimateSerializedLinesLength(flags) +
         std::max(EstimateSerializedLinesLength(noticeA), EstimateSerializedLinesLength(noticeB)) + 2;
}

// Follows the same order as packing, with no limit. Unlike packing, it also takes the optional
// sections of inactive images.
String BuildUnbudgetedContextText(const Array<PreparedImageContext>& sortedImages, ContextPackingMode mode,
                                  const Array<ContextLine>& globalLines) {
  String text;
  EmittedContextKeys keys;
  const String none;
  for (const ContextLine& line : globalLines) TryAppendLines(text, Array<ContextLine>{line}, none, keys, kNoContextLimit);
  const Array<String> prefixes = ImagePrefixes(sortedImages, mode);
  for (size_type i = 0; i < sortedImages.Length(); ++i)
    TryAppendLines(text, sortedImages[i].floorLines, prefixes[i], keys, kNoContextLimit);
  ForEachSectionPass(sortedImages, [&](size_type i, const ContextSection& section) {
    TryAppendLines(text, section.lines, prefixes[i], keys, kNoContextLimit);
  });
  return text.Trimmed();
}

QuorvelPackedContextResult PackPreparedImages(Array<PreparedImageContext> images, ContextPackingMode mode,
                                              uint32 budget, const String& extraLines, bool captureRaw) {
  QuorvelPackedContextResult result;
  const int64 start = MonotonicNanoseconds();
  const bool workspace = mode == ContextPackingMode::Workspace;

  // The images were taken by value, so the sort reorders only this copy.
  SortForPacking(images);
  Array<ContextLine> globalLines = CollectGlobalLines(extraLines);

  Array<String> allIds;
  for (const PreparedImageContext& image : images) allIds.Add(image.imageId);
  if (workspace) {
    result.imageOrder = allIds;
    // The index stays -1 when no image is active. Sorting puts active images first, so the first
    // active image is the one found.
    int activeIndex = -1;
    for (size_type i = 0; i < images.Length(); ++i)
      if (images[i].isActive) {
        activeIndex = int(i);
        result.activeImageId = images[i].imageId;
        break;
      }
    result.imageCount = int32(images.Length());
    result.imageIds = JoinImageIds(allIds);
    // These summary lines join the global lines; an empty active id adds no line.
    AddContextLine(globalLines, "workspace.image_count", String::Number(uint64(images.Length())));
    AddContextLine(globalLines, "workspace.image_ids", result.imageIds);
    AddContextLine(globalLines, "workspace.active_image_id", result.activeImageId);
    AddContextLine(globalLines, "workspace.active_image_index", String::Number(activeIndex));
  } else if (images.IsEmpty()) {
    result.imageCount = 0;
  } else {
    // Flat mode reports the first image after sorting, which is the active one when any image is
    // active.
    result.imageCount = 1;
    result.activeImageId = images[0].imageId;
    result.imageOrder.Add(images[0].imageId);
  }

  // Flat mode packs its one image: further images would only repeat its keys.
  if (!workspace && images.Length() > 1) images.resize(1);
  const size_type packedCount = images.Length();
  // A budget of 0 means no limit on either the room or the full budget.
  const size_type fullLimit = budget == 0 ? kNoContextLimit : size_type(budget);
  size_type room = kNoContextLimit;
  if (budget != 0) {
    const uint32 reserve = ContextStatusReserve(mode, allIds);
    // For example, a budget of 1000 with a reserve of 240 leaves a room of 760. A reserve at or
    // above the budget leaves a room of 0.
    room = reserve < budget ? size_type(budget - reserve) : 0;
  }

  String text;
  EmittedContextKeys keys;
  const String none;
  // The notice and status lines have the first claim on the budget, the
  // format marker the second: the marker goes in against the room, like
  // everything else, and without it no content is written. A budget that
  // cannot hold even the marker gets an empty text.
  const auto marker = std::find_if(globalLines.begin(), globalLines.end(),
                                   [](const ContextLine& line) { return line.key == kFormatMarkerKey; });
  // markerFits is judged against the full budget, while markerWritten is judged against the room,
  // so the marker can fit the first test and still fail the second.
  const bool markerFits = marker != globalLines.end() &&
                          EstimateSerializedLinesLength(Array<ContextLine>{*marker}) <= fullLimit;
  const bool markerWritten =
      marker != globalLines.end() && TryAppendLines(text, Array<ContextLine>{*marker}, none, keys, room);
  if (markerWritten)
    for (const ContextLine& line : globalLines) TryAppendLines(text, Array<ContextLine>{line}, none, keys, room);
  else
    room = 0;

  const Array<String> prefixes = ImagePrefixes(images, mode);
  Array<bool> floorFitted(packedCount, false), sectionIn(packedCount, false), sectionOut(packedCount, false);
  bool optionalRejected = false;

  for (size_type i = 0; i < packedCount; ++i) {
    const PreparedImageContext& image = images[i];
    const String entry = MakeWorkspaceSectionId(image.imageId, kSectionImageFloor);
    // A floor that does not fit marks the image as omitted; none of its sections are tried later.
    if (TryAppendLines(text, image.floorLines, prefixes[i], keys, room)) {
      floorFitted[i] = true;
      result.imagesWithFloor.Add(image.imageId);
      result.includedSections.Add(entry);
    } else {
      result.imagesWithoutFloor.Add(image.imageId);
      result.droppedSections.Add(entry);
      result.truncated = true;
    }
  }
  result.floorFitComplete = result.imagesWithoutFloor.IsEmpty();
  result.detailReduced = !result.floorFitComplete;

  ForEachSectionPass(images, [&](size_type i, const ContextSection& section) {
    if (!floorFitted[i]) return;
    const bool optional = section.priority == ContextSectionPriority::Optional;
    // Optional sections of inactive images are skipped in workspace mode without being recorded as
    // dropped.
    if (workspace && optional && !images[i].isActive) return;
    const String entry = MakeWorkspaceSectionId(images[i].imageId, section.id);
    if (TryAppendLines(text, section.lines, prefixes[i], keys, room)) {
      result.includedSections.Add(entry);
      if (!optional) sectionIn[i] = true;
    } else {
      result.droppedSections.Add(entry);
      // A rejected block does not end the passes, so a later, smaller section can still fit.
      result.detailReduced = result.truncated = true;
      if (optional)
        optionalRejected = true;
      else
        sectionOut[i] = true;
    }
  });

  for (size_type i = 0; i < packedCount; ++i) {
    // The level counts only non-optional sections. "Detailed" means some went in and none were
    // rejected; "summary" means some went in and some were rejected; "floor_only" means none went
    // in.
    const char* level = !floorFitted[i]                   ? "omitted"
                        : sectionIn[i] && !sectionOut[i] ? "detailed"
                        : sectionIn[i]                    ? "summary"
                                                          : "floor_only";
    result.imageDetailLevels.Add(images[i].imageId + "=" + level);
  }

  result.optionalSectionsDropped = optionalRejected;
  result.detailReduced = result.detailReduced || optionalRejected;
  // Any reduced detail also marks the result as truncated.
  result.truncated = result.truncated || result.detailReduced;

  // The notice and status lines are written only when the marker alone fits the full budget.
  if (markerFits) {
    const String noticeKey = String(StatusPrefix(mode)) + "notice";
    Array<ContextLine> notice;
    if (!result.floorFitComplete)
      AddContextLine(notice, noticeKey, FloorNotice(mode, result.imagesWithoutFloor));
    else if (result.detailReduced)
      AddContextLine(notice, noticeKey, DetailNotice(mode));
    // These use the full budget, so they claim the reserve kept back from the room. An empty
    // notice array appends nothing and returns true.
    TryAppendLines(text, notice, none, keys, fullLimit);
    const Array<ContextLine> flags =
        StatusFlags(mode, result.floorFitComplete, result.detailReduced, result.imagesWithoutFloor,
                    result.imagesWithFloor, result.optionalSectionsDropped);
    for (const ContextLine& flag : flags) TryAppendLines(text, Array<ContextLine>{flag}, none, keys, fullLimit);
    // Too small a budget for the marker beside the status lines at their
    // longest: the marker still leads them when it fits beside their actual text.
    if (!markerWritten) {
      String withMarker;
      // The marker's key is not yet recorded here, since its earlier append failed. The marker
      // goes first, and the combined text replaces the status-only text only if it stays within
      // the full budget.
      TryAppendLines(withMarker, Array<ContextLine>{*marker}, none, keys, kNoContextLimit);
      if (!text.IsEmpty()) {
        withMarker += u'\n';
        withMarker += text;
      }
      if (withMarker.Length() <= fullLimit) text = std::move(withMarker);
    }
  }

  // The trim removes any whitespace at the ends that was left from empty or blank content.
  result.packedText = text.Trimmed();
  result.packMs = ElapsedMs(start);

  if (captureRaw) {
    const int64 rawStart = MonotonicNanoseconds();
    // Built from the packed images, which in flat mode is just the one, and from the same global
    // lines, including the workspace summary.
    result.rawText = BuildUnbudgetedContextText(images, mode, globalLines);
    result.rawBuildMs = ElapsedMs(rawStart);
  }
  return result;
}

} // namespace pcl
