// Routing of one image's raw snapshot lines into its minimum block (the
// floor) and the prioritised sections that packing adds while the budget
// allows, with the workflow and target/filter summaries the floor carries.
// Pure and thread-agnostic; the snapshot build calls it on the GUI thread.
#pragma once
#include <pcl/Array.h>
#include <pcl/Defs.h>
#include <pcl/String.h>

#include "context/ContextBuilder.h"

namespace pcl {

// One image as collected: its id, its lines ("key: value" joined by "\n",
// keys without image prefix) and how the workspace uses it.
struct WorkspaceContextImageEntry {
  String imageId;
  String text;
  bool isActive = false;
  bool isMask = false;
  bool isPreview = false;
};

// Packing priority of a section; lower goes in first.
enum class ContextSectionPriority : int32 {
  Floor = 0,    // the minimum block
  MustKeep = 1, // evidence and creation lines
  Detail = 2,   // summaries and details
  Optional = 3, // optional detail
};

struct ContextSection {
  String id;
  ContextSectionPriority priority = ContextSectionPriority::Optional;
  Array<ContextLine> lines;
};

// The packing unit of one image. `sections` holds the non-empty sections in
// their fixed order, the first always "image_floor" with a copy of floorLines.
struct PreparedImageContext {
  String imageId;
  bool isActive = false;
  bool isMask = false;    // carried, not read by packing
  bool isPreview = false; // carried, not read by packing
  Array<ContextLine> floorLines;
  Array<ContextSection> sections;
};

// Section ids, in the order sections are added.
extern const char* const kSectionImageFloor;      // "image_floor"
extern const char* const kSectionMustKeep;        // "must_keep"
extern const char* const kSectionIdentityDetail;  // "identity_detail"
extern const char* const kSectionAstrometry;      // "astrometry_detail"
extern const char* const kSectionFitsSummary;     // "fits_summary"
extern const char* const kSectionIntegration;     // "integration_summary"
extern const char* const kSectionImageMetrics;    // "image_metrics"
extern const char* const kSectionHistorySummary;  // "history_summary"
extern const char* const kSectionHistoryDetail;   // "history_detail"
extern const char* const kSectionOptionalDetail;  // "optional_detail"

// The section id a raw key is routed to ("image_floor" for the floor keys).
// Case-sensitive; every key has a section (unclaimed keys: "fits_summary").
const char* RouteContextKey(const String& key);

// Routes the entry's lines (every line to exactly one list, none dropped) and
// builds the floor: "id", "is_active", the derived values and
// "astrometry.solved", "summary.target", "summary.filter", then the workflow
// lines drawn from the history item names. A "history.count" that is not a
// decimal integer counts as absent. Never throws; linear in the line count.
PreparedImageContext BuildPreparedImageContextFromRawEntry(const WorkspaceContextImageEntry& entry);

} // namespace pcl
