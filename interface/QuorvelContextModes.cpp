// Which view or views the context describes, in single-image or workspace
// mode, when an existing block can be reused and when it is stale. Captures
// are expensive (metadata, statistics and histories of every image), so
// between turns image updates and focus changes mostly just set flags.
#include <chrono>
#include <set>

#include <pcl/Exception.h>
#include <pcl/ImageWindow.h>
#include <pcl/View.h>

#include "context/QuorvelContext.h"
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "interface/QuorvelUILog.h"
#include "module/QuorvelHash.h"

namespace pcl {

namespace {

// Placeholder used as both the raw and the prepared text of a block whose capture failed. It is
// hashed like real text and applied as a normal block.
const char* const kUnavailable = "<context unavailable>";
// Capture key of a flat block that names no view, so two captures without a view compare equal.
const char* const kNoView = "<no-view>";

// Counts milliseconds since construction on the steady clock, so wall-clock changes do not affect
// it.
class Stopwatch {
public:
  int ElapsedMs() const {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
  }

private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Joins ids with commas in the set's sorted order, so the result does not depend on window order.
// For example, {"B","A"} gives "A,B".
String Joined(const std::set<String>& ids) {
  String out;
  for (const String& id : ids) {
    if (!out.IsEmpty()) out += u',';
    out += id;
  }
  return out;
}

// An empty id is never open. Otherwise a view is open when ViewById finds a non-null view.
bool ViewIsOpen(const String& id) { return !id.IsEmpty() && !View::ViewById(id.ToIsoString()).IsNull(); }

String TimingsText(const QuorvelPreparedContextBlock& b) {
  return "sig=" + IntLogValue(b.signatureBuildMs) + "ms collect=" + IntLogValue(b.collectionMs) +
         "ms history=" + IntLogValue(b.historyCollectionMs) + "ms pack=" + IntLogValue(b.packMs) +
         "ms raw=" + IntLogValue(b.rawBuildMs) + "ms";
}

String OrNone(const String& s) { return s.IsEmpty() ? String("<none>") : s; }

// Copies the packer's bookkeeping into a block made from its text.
void CopyPackedFacts(QuorvelPreparedContextBlock& b, const QuorvelPackedContextResult& packed) {
  b.rawText = packed.rawText;
  b.preparedText = packed.packedText;
  b.imageOrder = packed.imageOrder;
  b.imagesWithFloor = packed.imagesWithFloor;
  b.imagesWithoutFloor = packed.imagesWithoutFloor;
  b.imageDetailLevels = packed.imageDetailLevels;
  b.includedSections = packed.includedSections;
  b.droppedSections = packed.droppedSections;
  b.floorFitComplete = packed.floorFitComplete;
  b.detailReduced = packed.detailReduced;
  b.optionalSectionsDropped = packed.optionalSectionsDropped;
  // Truncation is combined with OR, so a truncation the block already records is kept.
  b.truncated = b.truncated || packed.truncated;
}

// Must be called inside a catch handler, because it rethrows the current exception in order to
// format it. An Error contributes its message; anything else becomes "unknown error".
String ErrorText(const char* prefix) {
  try {
    throw;
  } catch (const Error& x) {
    return prefix + x.Message();
  } catch (...) {
    return String(prefix) + "unknown error";
  }
}

} // namespace

// Gives the id of the active window's main view, not its current view. The result is empty when
// there is no active window.
String QuorvelInterface::ActiveViewId() const {
  ImageWindow window = ImageWindow::ActiveWindow();
  if (window.IsNull()) return String();
  View view = window.MainView();
  return view.IsNull() ? String() : String(view.Id());
}

// Returns the first non-blank, trimmed id from, in order: the view in the context list,
// contextViewId, lastActiveViewId, then the active main view. Without a GUI it returns an empty
// string.
String QuorvelInterface::SelectedImageId() {
  if (GUI == nullptr) return String();
  View listed = GUI->Context_ViewList.CurrentView();
  for (const String& candidate : {listed.IsNull() ? String() : String(listed.Id()), contextViewId, lastActiveViewId}) {
    String id = candidate.Trimmed();
    if (!id.IsEmpty()) return id;
  }
  return ActiveViewId().Trimmed();
}

// Only workspace mode can be stale, and any one of the three flags is enough to make it so.
bool QuorvelInterface::IsWorkspaceSnapshotStale() const {
  return workspaceModeEnabled && (contextDirty || workspaceStale || refreshPending);
}

void QuorvelInterface::ClearPendingWorkspaceContextRefresh() {
  refreshTimerArmed = false;
  workspaceStale = false;
  refreshPending = false;
  if (workspaceRefreshTimer) workspaceRefreshTimer->Stop();
}

bool QuorvelInterface::ShouldShowContextRequestPreview() const { return false; }

// Kind 2 marks a workspace block, and the block counts only when its prepared text is not empty.
bool QuorvelInterface::HasWorkspaceBlock() const {
  return workspaceModeEnabled && currentContext.kind == 2 && !currentContext.preparedText.IsEmpty();
}

// Only disarms the timer; this handler captures nothing.
void QuorvelInterface::e_WorkspaceRefreshTimer(Timer&) { refreshTimerArmed = false; }

// Lists the sorted main-view ids of every window and the sorted ids of masks in use. For example,
// windows A and B, with B masked by A, give "mode=workspace\nids=A,B\nmasks=A". A mask shared by
// several windows appears once.
String QuorvelInterface::BuildWorkspaceContextSignature(int* buildMs) const {
  Stopwatch clock;
  std::set<String> ids, masks;
  for (const ImageWindow& window : ImageWindow::AllWindows(true)) {
    try {
      View main = window.MainView();
      if (main.IsNull()) continue;
      String mask;
      ImageWindow maskWindow = window.Mask();
      if (!maskWindow.IsNull()) {
        View maskView = maskWindow.MainView();
        if (!maskView.IsNull()) mask = String(maskView.Id());
      }
      ids.insert(String(main.Id()));
      if (!mask.IsEmpty()) masks.insert(mask);
    } catch (...) {
      // A window that cannot be inspected is left out of the signature.
    }
  }
  String signature = "mode=workspace\nids=" + Joined(ids) + "\nmasks=" + Joined(masks);
  // The elapsed time is reported only to callers that pass a place to store it.
  if (buildMs != nullptr) *buildMs = clock.ElapsedMs();
  return signature;
}

QuorvelPreparedContextBlock QuorvelInterface::BuildPreparedFlatContext(const String& viewId) const {
  const uint32 budget = settings.maxContextChars;
  // An empty request describes the active window's main view.
  String id = viewId.IsEmpty() ? ActiveViewId() : viewId;
  QuorvelPackedContextResult packed;
  View view = viewId.IsEmpty() ? View() : View::ViewById(viewId.ToIsoString());
  if (!view.IsNull()) {
    packed = QuorvelContext::BuildPackedFlatContext(view, budget);
  } else {
    packed = QuorvelContext::BuildPackedFlatContext(budget);
    // A named view that is gone: the snapshot describes the active window's
    // view, and the block must name that view, not the one asked for.
    if (!viewId.IsEmpty()) {
      ImageWindow active = ImageWindow::ActiveWindow();
      View shown = active.IsNull() ? View() : active.CurrentView();
      id = shown.IsNull() ? String() : String(shown.Id());
    }
  }
  QuorvelPreparedContextBlock b = QuorvelPrepareContextBlockWithMeta(packed.packedText, 0);
  CopyPackedFacts(b, packed);
  b.kind = 1;
  b.activeImageId = id;
  // The id doubles as the capture key, which BuildPreparedContextForCurrentMode compares to decide
  // whether this block can be reused.
  b.captureSignature = id.IsEmpty() ? String(kNoView) : id;
  // Uses the packer's image count when it is non-negative. Otherwise the count is 1 for non-empty
  // text and -1 when the text is empty.
  b.imageCount = packed.imageCount >= 0 ? packed.imageCount : (b.preparedText.IsEmpty() ? -1 : 1);
  b.preparedHash = QuorvelFNV1a64Hex(b.preparedText);
  return b;
}

QuorvelPreparedContextBlock QuorvelInterface::BuildPreparedWorkspaceContext(const String& signature, bool captureRaw,
                                                                            int signatureBuildMs) const {
  QuorvelPackedContextResult packed = QuorvelContext::BuildPackedWorkspaceContext(
      settings.maxContextChars, captureRaw, true, false, lastActiveViewId);
  QuorvelPreparedContextBlock b = QuorvelPrepareContextBlockWithMeta(packed.packedText, 0);
  CopyPackedFacts(b, packed);
  b.signatureBuildMs = signatureBuildMs;
  b.kind = 2;
  b.collectionMs = packed.collectionMs;
  b.historyCollectionMs = packed.historyCollectionMs;
  b.packMs = packed.packMs;
  b.rawBuildMs = packed.rawBuildMs;
  b.captureSignature = signature;
  b.activeImageId = packed.activeImageId;
  // The active id falls back first to the remembered active view, then to the active window's main
  // view.
  if (b.activeImageId.IsEmpty()) b.activeImageId = lastActiveViewId;
  if (b.activeImageId.IsEmpty()) b.activeImageId = ActiveViewId();
  b.imageIds = packed.imageIds;
  b.imageCount = packed.imageCount;
  // The hash is taken last, over the final prepared text.
  b.preparedHash = QuorvelFNV1a64Hex(b.preparedText);
  UILog("Workspace build timings: " + TimingsText(b));
  return b;
}

bool QuorvelInterface::ReleaseClosedPin() {
  // Returns true only when a pin existed and its view has closed. In that case it clears the pin,
  // contextViewId and the pin button, and reports the change.
  if (!contextPinned || pinnedViewId.IsEmpty() || ViewIsOpen(pinnedViewId)) return false;
  const String closed = pinnedViewId;
  contextPinned = false;
  pinnedViewId.Clear();
  contextViewId.Clear();
  if (GUI != nullptr) {
    GUI->Pin_ToolButton.SetChecked(false);
    GUI->Status_Label.SetText("Pinned view " + closed + " is no longer open. Context unpinned.");
  }
  UILog("Pinned view closed; context unpinned: " + closed);
  UpdateModifierIndicators();
  return true;
}

// Workspace mode always builds a new block. Single-image mode reuses currentContext when the
// refresh is not forced, the context is clean, the block is flat and non-empty, and its key
// matches the target. For example, a block keyed "M42" is reused while "M42" stays pinned.
QuorvelPreparedContextBlock QuorvelInterface::BuildPreparedContextForCurrentMode(bool forceRefresh, bool captureRaw) {
  if (workspaceModeEnabled) {
    int ms = -1;
    String signature = BuildWorkspaceContextSignature(&ms);
    return BuildPreparedWorkspaceContext(signature, captureRaw, ms);
  }
  ReleaseClosedPin();
  // A remembered active view that was closed no longer names anything.
  if (!lastActiveViewId.IsEmpty() && !ViewIsOpen(lastActiveViewId)) lastActiveViewId.Clear();
  String active = lastActiveViewId;
  // With nothing remembered, the active window's main view is used and remembered.
  if (active.IsEmpty()) {
    active = ActiveViewId();
    if (!active.IsEmpty()) lastActiveViewId = active;
  }
  // A pinned view takes precedence over the active view.
  String target = (contextPinned && !pinnedViewId.IsEmpty()) ? pinnedViewId : active;
  String key = target.IsEmpty() ? String(kNoView) : target;
  if (!forceRefresh && !contextDirty && !currentContext.preparedText.IsEmpty() && currentContext.kind == 1 &&
      currentContext.captureSignature == key)
    return currentContext;
  return BuildPreparedFlatContext(target);
}

void QuorvelInterface::ApplyUnavailableContext(int32 kind) {
  QuorvelPreparedContextBlock b;
  b.kind = kind;
  b.rawText = kUnavailable;
  b.preparedText = kUnavailable;
  b.preparedHash = QuorvelFNV1a64Hex(b.preparedText);
  // Only a workspace placeholder gets a signature, so it can be compared against later window
  // lists.
  if (kind == 2) {
    try {
      b.captureSignature = BuildWorkspaceContextSignature(nullptr);
    } catch (...) {
      // The window list itself is failing; the block keeps no signature.
    }
  }
  // Applied like any block, so it is clean and the poll does not retry it
  // on every tick: in single-image mode the next image update or focus change
  // tries again, and a refresh, a mode switch or Send always does.
  ApplyPreparedContextSnapshot(b, true);
}

bool QuorvelInterface::CaptureWorkspaceSnapshot(String& contextText, bool showInPane, bool showStatus) {
  if (GUI == nullptr) return false;
  // The status line of a running turn is the turn's.
  const bool report = showStatus && !requestRunning;
  if (report) GUI->Status_Label.SetText("Capturing workspace snapshot...");
  try {
    int ms = -1;
    String signature = BuildWorkspaceContextSignature(&ms);
    QuorvelPreparedContextBlock b = BuildPreparedWorkspaceContext(signature, true, ms);
    // A missing marker is only logged; the snapshot is still applied.
    if (!b.preparedText.Has("workspace.image_count:"))
      UILog("Warning: workspace snapshot missing workspace.image_count marker.");
    ApplyPreparedContextSnapshot(b, showInPane);
    contextText = b.preparedText;
    UILog("Workspace snapshot captured: count=" + IntLogValue(b.imageCount) + " active=" + OrNone(b.activeImageId) +
          " ids=" + OrNone(b.imageIds) + " timings(" + TimingsText(b) + ")");
    if (report)
      GUI->Status_Label.SetText("Workspace snapshot captured (" +
                                (b.imageCount < 0 ? String("workspace") : String::Format("%d images", b.imageCount)) +
                                ").");
    return true;
  } catch (...) {
    String message = ErrorText("Workspace snapshot failed: ");
    contextText = kUnavailable;
    ApplyUnavailableContext(2);
    if (report) GUI->Status_Label.SetText(message);
    return false;
  }
}

// Marks the workspace stale and stops the refresh timer. Unless markOnly is set, it also captures
// a snapshot at once, but only when no workspace block exists yet.
void QuorvelInterface::ScheduleWorkspaceContextRefresh(bool markOnly) {
  if (!workspaceModeEnabled) return;
  refreshPending = true;
  refreshTimerArmed = false;
  if (workspaceRefreshTimer) workspaceRefreshTimer->Stop();
  if (GUI == nullptr) return;
  // Re-shows an existing workspace block so the pane reflects the stale state.
  if (currentContext.kind == 2) UpdateContextTransparencyUI(currentContext);
  if (!markOnly && !HasWorkspaceBlock()) {
    String text;
    CaptureWorkspaceSnapshot(text, true, false);
  }
}

void QuorvelInterface::ImageUpdated(const View&) {
  contextDirty = true;
  // While the chat is not focused, an update only marks the workspace stale. With the chat
  // focused, a capture may happen at once.
  if (workspaceModeEnabled) ScheduleWorkspaceContextRefresh(!chatFocused);
}

// Single-image mode builds or reuses a flat block. Workspace mode re-shows the existing block and
// captures only when there is none. Any failure applies an unavailable block of the current mode's
// kind.
void QuorvelInterface::RefreshActiveContext() {
  try {
    if (!workspaceModeEnabled) {
      ApplyPreparedContextSnapshot(BuildPreparedContextForCurrentMode(false, false), true);
    } else if (HasWorkspaceBlock()) {
      ShowPreparedContextInPane(currentContext, true);
    } else {
      String text;
      CaptureWorkspaceSnapshot(text, true, false);
    }
  } catch (...) {
    String message = ErrorText("Context refresh failed: ");
    ApplyUnavailableContext(workspaceModeEnabled ? 2 : 1);
    // The status line is left alone while a request is running.
    if (GUI != nullptr && !requestRunning) GUI->Status_Label.SetText(message);
  }
  UpdateModifierIndicators();
  if (GUI != nullptr) RefreshUIState();
}

} // namespace pcl
