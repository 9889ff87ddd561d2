// Entry points of the workspace context: the pieces of the system message
// that describe the host (tool catalogue, response formatting) and the
// history preference of the snapshot builders. GUI thread unless a function
// says otherwise.
#pragma once
#include <pcl/Defs.h>
#include <pcl/String.h>
#include <pcl/View.h>

#include "context/QuorvelPackedContextResult.h"

namespace pcl {

// The catalogue of installed processes and scripts, with what it took to build.
struct ToolReferenceResult {
  String text;                  // "## Installed Tools" Markdown; empty when nothing was collected
  String scriptDiscoveryStatus; // "attempted", "skipped" or "failed"
  uint64 categoryCount = 0;     // categories collected, including those that did not fit
  uint64 toolCount = 0;         // ids in the written categories and the one that hit the cap
  uint64 byteCount = 0;         // length of text in UTF-16 code units
  bool truncated = false;       // the size cap was reached
};

class QuorvelContext {
public:
  QuorvelContext() = delete;

  // The response-formatting block of the system message: the plain Markdown
  // block when rich is false, else the custom template when it is not blank,
  // else the built-in rich template. Pure; never throws.
  static String BuildFormattingInstructions(bool rich, const String& customTemplate);

  // Catalogue of the host's processes by category plus the scripts found in
  // the host's script folder. Never throws; failures show in the status and
  // as "Quorvel[Tool]: " console lines. GUI thread (evaluates a script); slow
  // (recursive folder scan), so callers build it once and keep it.
  static ToolReferenceResult BuildToolReferenceDetailed();
  // The text of BuildToolReferenceDetailed.
  static String BuildToolReference();

  // History preference of the snapshot builders; set by the chat window from
  // its settings before any snapshot is built. The item count is capped at 20.
  static void SetHistorySnapshotEnabled(bool enabled);
  static void SetHistorySnapshotMaxItems(uint32 maxItems);

  // Snapshot of every open image window (iconised ones included), packed
  // into `budget` UTF-16 code units (0: no limit). activeViewId names the
  // active image (empty: the active window's main view). A host error while
  // walking the window list or reading an image's geometry, file path or the
  // host version passes on and ends the build; every other problem becomes
  // lines of the snapshot. Cost: every collector over every window.
  static QuorvelPackedContextResult BuildPackedWorkspaceContext(uint32 budget, bool captureRaw, bool excludePreviews,
                                                                bool excludeMasks, const String& activeViewId);
  // The packed text of the workspace snapshot at the budget of 32000.
  static String BuildWorkspaceContext(bool excludePreviews, bool excludeMasks);
  // Snapshot of one view (a null view: the active window's current view),
  // packed into `budget` code units; raw text always captured. Errors as
  // for the workspace form.
  static QuorvelPackedContextResult BuildPackedFlatContext(const View& view, uint32 budget);
  static QuorvelPackedContextResult BuildPackedFlatContext(uint32 budget);
  // The packed text of the one-view snapshot at the budget of 32000.
  static String BuildFlatContext();
  static String BuildFlatContext(const View& view);
};

} // namespace pcl
