// The window's current context and the Context Snapshot pane that shows it;
// the context row (view list, pin, workspace mode, refresh), the focus events
// that decide when the context follows the user, and the UI poll.
#include <vector>

#include <pcl/ImageWindow.h>
#include <pcl/View.h>

#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "interface/QuorvelTextBoxMarkup.h"
#include "module/QuorvelSettings.h"

namespace pcl {

namespace {

// A negative count stands for an unknown count and reads "? images"; otherwise the noun follows
// the number, so 1 gives "1 image" and 0 gives "0 images".
String SummaryCount(int32 count) {
  if (count < 0) return "? images";
  return String::Format("%d ", count) + (count == 1 ? "image" : "images");
}

String SummaryActive(const String& id) {
  String active = id.Trimmed();
  if (active.IsEmpty()) return "<none>";
  return active.Length() > 24 ? active.Left(21) + "..." : active;
}

// The views a view list of main views and previews shows, in its order.
std::vector<View> WorkspaceViews() {
  // A null View comes first, then the main views, then the previews window by window. SyncViewList
  // compares this vector with the list's views element by element, so any change in count or order
  // counts as a workspace change.
  std::vector<View> views{View()};
  Array<ImageWindow> windows = ImageWindow::AllWindows(true);
  for (const ImageWindow& window : windows) views.push_back(window.MainView());
  for (const ImageWindow& window : windows)
    for (const View& preview : window.Previews()) views.push_back(preview);
  return views;
}

// The view list lists the workspace as it is now; refilled when windows or
// previews came or went (the refill keeps the current view when it stays).
void SyncViewList(ViewList& list) {
  // Regenerate runs only when the two differ, so a poll tick over an unchanged workspace leaves
  // the list and its selection as they are.
  if (list.Views() != WorkspaceViews()) list.Regenerate(true, true, false);
}

} // namespace

// Copies the block's prepared and raw texts and clears contextDirty, so the poll does not rebuild
// them. A kind 2 block also drops any pending workspace refresh. contextViewId keeps the block's
// active image for kind 1 and is cleared for any other kind.
void QuorvelInterface::ApplyPreparedContextSnapshot(const QuorvelPreparedContextBlock& block, bool setText) {
  currentContext = block;
  currentContextText = block.preparedText;
  currentRawContextText = block.rawText;
  contextDirty = false;
  if (block.kind == 2) ClearPendingWorkspaceContextRefresh();
  contextViewId = block.kind == 1 ? block.activeImageId : String();
  ShowPreparedContextInPane(block, setText);
}

// The summary and the request preview are updated even when setText is false. Only setText
// replaces the text box content, and the caret goes back to 0 so the pane shows the block from its
// start.
void QuorvelInterface::ShowPreparedContextInPane(const QuorvelPreparedContextBlock& block, bool setText) {
  if (GUI == nullptr) return;
  UpdateContextTransparencyUI(block);
  UpdateRequestPreviewUI(block.preparedHash, draftAttachments.size(), retainedVisualMemory.size(), false);
  if (setText) {
    // Shown exactly: snapshot values may hold "<", ">" or "&".
    GUI->Context_TextBox.SetText(VerbatimTextBoxMarkup(block.preparedText));
    GUI->Context_TextBox.SetCaretPosition(0);
  }
}

void QuorvelInterface::UpdateContextTransparencyUI(const QuorvelPreparedContextBlock& block) {
  if (GUI == nullptr) return;
  // For a kind 2 block with three images and no capture time, this reads "Workspace | 3 images |
  // Active: M31 | Captured: unknown"; the stale and truncation lines go below it.
  String summary = String(block.kind == 2 ? "Workspace" : "Single Image") + " | " + SummaryCount(block.imageCount) +
                   " | Active: " + SummaryActive(block.activeImageId) +
                   " | Captured: " + (block.capturedAt.IsEmpty() ? String("unknown") : block.capturedAt);
  if (block.kind == 2 && IsWorkspaceSnapshotStale())
    summary += "\nSnapshot may be stale. Refresh or send to recapture.";
  if (block.truncated) summary += "\nPrepared context was truncated to the configured max context size.";
  GUI->ContextSummary_Label.SetText(summary);
}

void QuorvelInterface::UpdateRequestPreviewUI(const String&, unsigned long, unsigned long, bool) {
  if (GUI == nullptr) return;
  GUI->RequestPreview_Label.SetVisible(ShouldShowContextRequestPreview());
}

void QuorvelInterface::UpdateContextView() {
  if (GUI != nullptr) RefreshActiveContext();
}

// Checking pins the selected image, falling back to the active view, and the status names the view
// only when an id was found. Unchecking clears pinnedViewId and contextViewId before the refresh,
// so the rebuilt context is no longer tied to the pin.
void QuorvelInterface::e_ContextPinClicked(Button&, bool checked) {
  contextPinned = checked;
  if (checked) {
    String id = SelectedImageId();
    if (id.IsEmpty()) id = ActiveViewId();
    pinnedViewId = id;
    RefreshActiveContext();
    if (GUI != nullptr) GUI->Status_Label.SetText("Context pinned." + (id.IsEmpty() ? String() : " View: " + id));
  } else {
    pinnedViewId.Clear();
    contextViewId.Clear();
    RefreshActiveContext();
    if (GUI != nullptr) GUI->Status_Label.SetText("Context unpinned.");
  }
}

void QuorvelInterface::e_ViewListSelected(ViewList& list, View& view) {
  // Only the user's picks in the context view list count. ImageFocused sets viewListGuard while it
  // selects a view in code, so that selection pins nothing. A pick pins the view and checks the
  // pin button if needed; the status line is left alone while a request runs.
  if (GUI == nullptr || &list != &GUI->Context_ViewList || viewListGuard || view.IsNull()) return;
  if (!contextPinned) {
    contextPinned = true;
    GUI->Pin_ToolButton.SetChecked(true);
  }
  pinnedViewId = String(view.Id());
  RefreshActiveContext();
  if (!requestRunning) GUI->Status_Label.SetText("Pinned view set to " + pinnedViewId);
}

// A preview is mapped to its window's main view, which becomes lastActiveViewId, and chatFocused
// is cleared. A pinned context stops here. Otherwise the view list is synced and the view selected
// under the guard. Workspace mode marks the snapshot stale and schedules a refresh; flat mode
// rebuilds at once.
void QuorvelInterface::ImageFocused(const View& focused) {
  if (focused.IsNull()) return;
  View view = focused;
  // A preview stands for its image: the context follows main views.
  ImageWindow window = view.Window();
  if (!window.IsNull()) {
    View main = window.MainView();
    if (!main.IsNull() && main != view) view = main;
  }
  lastActiveViewId = String(view.Id());
  chatFocused = false;
  if (contextPinned) return;
  if (GUI != nullptr) {
    SyncViewList(GUI->Context_ViewList);
    viewListGuard = true;
    GUI->Context_ViewList.SelectView(view);
    viewListGuard = false;
  }
  if (workspaceModeEnabled) {
    if (workspaceRefreshTimer) workspaceRefreshTimer->Stop();
    refreshTimerArmed = false;
    workspaceStale = true;
    ScheduleWorkspaceContextRefresh(true);
  } else if (GUI != nullptr) {
    // Before the first Launch nothing shows a context, and Launch builds one.
    RefreshActiveContext();
  }
}

// Only the composer counts. Unless a request runs, focus there refreshes just the summary when a
// workspace block exists, keeping the captured snapshot; otherwise it rebuilds the flat context.
void QuorvelInterface::e_EditGetFocus(Control& sender) {
  if (GUI == nullptr || &sender != &GUI->Composer_CodeEditor) return;
  chatFocused = true;
  if (requestRunning) return;
  if (HasWorkspaceBlock())
    UpdateContextTransparencyUI(currentContext);
  else
    RefreshActiveContext();
}

void QuorvelInterface::e_ControlGetFocus(Control& sender) {
  if (requestRunning || GUI == nullptr) return;
  chatFocused = true;
  // Focus on the view list or the context row sets chatFocused but leaves the context as it is, so
  // picking a view there is left to e_ViewListSelected.
  if (&sender == &GUI->Context_ViewList || &sender == &GUI->ContextRow_Control) return;
  if (HasWorkspaceBlock())
    UpdateContextTransparencyUI(currentContext);
  else
    RefreshActiveContext();
}

// Writes the mode and the preference-set flag into both settings and savedSettings, saves the
// preference and marks the context dirty. Enabling with capture takes a workspace snapshot at
// once. The other cases rebuild through RefreshActiveContext, and disabling also drops any pending
// workspace refresh. The button is set to match, so callers other than the button keep it in step.
void QuorvelInterface::SetWorkspaceModeEnabled(bool enabled, bool capture) {
  workspaceModeEnabled = enabled;
  for (QuorvelSettings* s : {&settings, &savedSettings}) {
    s->workspaceModeEnabled = enabled;
    s->workspaceModePreferenceSet = true;
  }
  SaveWorkspaceModePreference(enabled, true);
  contextDirty = true;
  if (enabled) {
    if (GUI != nullptr) GUI->WorkspaceMode_ToolButton.SetChecked(true);
    if (capture) {
      String text;
      CaptureWorkspaceSnapshot(text, true, true);
    } else {
      RefreshActiveContext();
    }
  } else {
    ClearPendingWorkspaceContextRefresh();
    if (GUI != nullptr) GUI->WorkspaceMode_ToolButton.SetChecked(false);
    RefreshActiveContext();
  }
  UpdateModifierIndicators();
  RefreshUIState();
}

void QuorvelInterface::e_WorkspaceModeClicked(Button& button, bool checked) {
  if (GUI != nullptr && &button == &GUI->WorkspaceMode_ToolButton) SetWorkspaceModeEnabled(checked, true);
}

void QuorvelInterface::e_WorkspaceRefreshClicked(Button&, bool) {
  if (GUI == nullptr || !workspaceModeEnabled) return;
  String text;
  CaptureWorkspaceSnapshot(text, true, true);
  UpdateModifierIndicators();
  RefreshUIState();
}

void QuorvelInterface::e_UIPoll(Timer&) {
  if (GUI == nullptr) return;
  SyncViewList(GUI->Context_ViewList);
  // The test holds when there are no windows but hasOpenImages is set, or when windows exist but
  // it is clear; in both cases the attach controls are out of date.
  if (ImageWindow::AllWindows(true).IsEmpty() == hasOpenImages) UpdateAttachControls();

  if (workspaceModeEnabled) {
    if (currentContext.kind == 2) UpdateContextTransparencyUI(currentContext);
  } else if (!contextPinned) {
    String active = ActiveViewId();
    // An empty active id leaves lastActiveViewId as it was, so reopening that same view later is
    // not taken as a change.
    if (!active.IsEmpty() && active != lastActiveViewId) {
      lastActiveViewId = active;
      contextDirty = true;
      RefreshActiveContext();
    } else if (currentContextText.IsEmpty() || contextDirty) {
      // A failed capture leaves its substitute block, which is clean: the
      // poll tries again only after the next image update, never on every tick.
      RefreshActiveContext();
    }
  } else if (ReleaseClosedPin()) {
    RefreshActiveContext();
  }

  RequestPendingPageAction();
}

} // namespace pcl
