/*
 * Works out from the panel and window state which controls are enabled and how they are labelled,
 * then writes that to the GUI. RefreshUIState runs ComputeUIState and then ApplyUIState.
 * ApplyUIState skips the work when the state equals the last one applied. UpdateModifierIndicators
 * rewrites tooltips and the preview, then marks the cached state invalid so the next apply updates
 * every control.
 */
#include <pcl/ImageWindow.h>

#include "interface/QuorvelConnectionRule.h"
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"

namespace pcl {

// Only the fields listed here count. A field left out would let ApplyUIState skip a real change.
bool QuorvelInterface::UIState::operator==(const UIState& o) const {
  return mode == o.mode && sendEnabled == o.sendEnabled && cancelEnabled == o.cancelEnabled &&
         newChatEnabled == o.newChatEnabled && exportEnabled == o.exportEnabled && testEnabled == o.testEnabled &&
         fetchModelsEnabled == o.fetchModelsEnabled && saveEnabled == o.saveEnabled &&
         attachViewEnabled == o.attachViewEnabled && visionOptionsEnabled == o.visionOptionsEnabled &&
         resetChoiceEnabled == o.resetChoiceEnabled && resetEnabled == o.resetEnabled &&
         screenshotEnabled == o.screenshotEnabled && workspaceModeToggleEnabled == o.workspaceModeToggleEnabled &&
         workspaceRefreshEnabled == o.workspaceRefreshEnabled;
}

QuorvelInterface::UIState QuorvelInterface::ComputeUIState() const {
  UIState s;
  if (GUI == nullptr) return s;

  // Reads the panel's edits instead of settings, so Send can enable as soon as a connection is
  // typed. RunTurnStart stores these values into settings later.
  const String endpoint = GUI->Endpoint_Edit.Text().Trimmed();
  const String apiKey = GUI->ApiKey_Edit.Text().Trimmed();
  const String model = GUI->Model_ComboBox.EditText().Trimmed();
  const bool configured = QuorvelConnectionConfigured(endpoint, apiKey, model, settings.provider);
  // Settings with the panel's endpoint and key, used only for the fetch-models check. The model is
  // not copied.
  QuorvelSettings panel = settings;
  panel.endpoint = endpoint;
  panel.apiKey = apiKey;
  const bool composerHasText = !GUI->Composer_CodeEditor.Text().Trimmed().IsEmpty();
  const bool transcriptNotEmpty = !transcript.empty();
  const bool imagesOpen = !ImageWindow::AllWindows(true).empty();
  // An empty transcript is always ready. Otherwise the page must have reported ready for the
  // current generation, and that generation must not be 0.
  const bool pageReady = transcript.empty() || (transcriptReadyGeneration == transcriptGeneration &&
                                                transcriptGeneration != 0);
  const bool running = requestRunning;
  const bool taskRunning = configTaskRunning;
  const bool vision = settings.enableVision;

  s.mode = CurrentConversationMode();
  // Send is always off while a request runs. When editing with text or images, it needs a
  // configured connection and a ready page; an empty edit needs only a ready page, because
  // submitting it deletes the turn. In normal mode, queued images alone never enable Send.
  if (running)
    s.sendEnabled = false;
  else if (s.mode == 1 || s.mode == 2)
    s.sendEnabled = (!draftAttachments.empty() || composerHasText) ? (configured && pageReady) : pageReady;
  else
    s.sendEnabled = composerHasText && pageReady && configured;
  // Enabled in every mode other than 0.
  s.cancelEnabled = s.mode != 0;
  s.newChatEnabled = !running;
  s.exportEnabled = transcriptNotEmpty;
  s.testEnabled = !taskRunning && configured;
  s.fetchModelsEnabled = !taskRunning && CanFetchModelsForSettings(panel);
  s.saveEnabled = true;
  s.attachViewEnabled = imagesOpen && vision && pageReady;
  s.visionOptionsEnabled = vision;
  s.resetChoiceEnabled = !taskRunning;
  // Needs a reset choice beyond the first item.
  s.resetEnabled = !taskRunning && GUI->ResetChoice_ComboBox.CurrentItem() > 0;
  s.screenshotEnabled = vision && !running;
  s.workspaceModeToggleEnabled = !running;
  s.workspaceRefreshEnabled = !running && workspaceModeEnabled;
  return s;
}

void QuorvelInterface::ApplyUIState(const UIState& s) {
  // Nothing is written when the state matches the last one applied.
  if (GUI == nullptr || (lastAppliedUIStateValid && lastAppliedUIState == s)) return;

  GUI->Send_PushButton.Enable(s.sendEnabled);
  GUI->Cancel_PushButton.Enable(s.cancelEnabled);

  const bool editing = s.mode == 1 || s.mode == 2;
  GUI->Send_PushButton.SetText(editing ? "Apply Edit" : "Send");
  GUI->Cancel_PushButton.SetText(editing ? "Cancel Edit" : "Cancel");
  GUI->Send_PushButton.SetToolTip(editing ? "Replace the selected turn and continue from this edited branch."
                                          : "Send the current prompt.");
  GUI->Cancel_PushButton.SetToolTip(editing ? "Exit edit mode and restore the original conversation."
                                            : "Abort the running request.");
  if (editing) {
    GUI->EditMode_Label.SetText(
      s.mode == 2 ? "Editing an earlier turn. Applying this edit will replace everything after this point."
                  : "Editing this turn. Apply Edit to replace it, or Cancel Edit to keep the current conversation.");
    GUI->EditMode_Label.Show();
  } else {
    GUI->EditMode_Label.Hide();
    GUI->EditMode_Label.SetText(String());
  }

  GUI->NewChat_PushButton.Enable(s.newChatEnabled);
  GUI->ExportChat_PushButton.Enable(s.exportEnabled);
  GUI->ExportDebugBundle_PushButton.Enable(s.exportEnabled);
  GUI->Test_PushButton.Enable(s.testEnabled);
  GUI->FetchModels_PushButton.Enable(s.fetchModelsEnabled);
  GUI->Save_PushButton.Enable(s.saveEnabled);
  GUI->ResetChoice_ComboBox.Enable(s.resetChoiceEnabled);
  GUI->Reset_PushButton.Enable(s.resetEnabled);

  // Mode 3 disables the page's actions. Transcript actions stay on only in mode 0.
  QueueTranscriptScript(String("window.__qvlSetActionsEnabled(") + (s.mode == 3 ? "false" : "true") + ");");
  QueueTranscriptScript(String("window.__qvlSetTranscriptActionsEnabled(") + (s.mode == 0 ? "true" : "false") +
                        ");");

  GUI->VisionMaxPixels_NumericControl.Enable(s.visionOptionsEnabled);
  GUI->ImageLimit_NumericControl.Enable(s.visionOptionsEnabled);
  GUI->Screenshot_ToolButton.Enable(s.screenshotEnabled);
  GUI->AttachView_ToolButton.Enable(s.attachViewEnabled);

  GUI->WorkspaceMode_ToolButton.Enable(s.workspaceModeToggleEnabled);
  GUI->WorkspaceRefresh_ToolButton.Enable(s.workspaceRefreshEnabled);
  // Ranges and tooltips are set again on every applied change.
  GUI->ImageLimit_NumericControl.SetRange(0, 20);
  GUI->HistorySteps_NumericControl.SetRange(0, 20);
  GUI->VisionMaxPixels_NumericControl.SetRange(512, 2048);
  GUI->WorkspaceMode_ToolButton.SetToolTip(
    "<b>Workspace Mode:</b> Enable combination of all open images for multi-image reasoning.");
  GUI->WorkspaceRefresh_ToolButton.SetToolTip(
    "Refresh the workspace snapshot to capture recent changes across all images.");

  // The state is recorded only after every control has been written.
  lastAppliedUIState = s;
  lastAppliedUIStateValid = true;
}

void QuorvelInterface::RefreshUIState() {
  if (GUI == nullptr) return;
  ApplyUIState(ComputeUIState());
}

// The status text changes only while no request is running, so "Working..." stays visible.
void QuorvelInterface::e_ChatTextUpdated(CodeEditor&) {
  if (GUI != nullptr) RefreshUIState();
  if (GUI != nullptr && !requestRunning)
    GUI->Status_Label.SetText(GUI->Composer_CodeEditor.Text().Trimmed().IsEmpty() ? "Ready."
                                                                                  : "Press Send to submit.");
}

void QuorvelInterface::UpdateModifierIndicators() {
  if (GUI == nullptr) return;

  // With no screenshots and three queued views, the tooltip reads "3 view attachments are queued."
  const bool hasScreenshots = HasDraftAttachmentOfSource(Screenshot);
  const size_type screenshots = CountDraftAttachmentsOfSource(Screenshot);
  const size_type views = CountDraftAttachmentsOfSource(SingleView);
  String attach = "<p><b>Attach Image</b></p>";
  if (!hasScreenshots) {
    if (views == 0)
      attach += "<p>Click to attach the selected view.</p>";
    else if (views == 1)
      attach += "<p>One view attachment is queued.</p>";
    else
      attach += String::Format("<p>%u view attachments are queued.</p>", unsigned(views));
  } else {
    attach += screenshots == 1
                ? String("<p>One screenshot is queued in the chat composer.</p>")
                : String::Format("<p>%u screenshots are queued in the chat composer.</p>", unsigned(screenshots));
    if (views == 0)
      attach += "<p>Click to also attach the selected view.</p>";
    else if (views == 1)
      attach += "<p>One view attachment is also queued.</p>";
    else
      attach += String::Format("<p>%u view attachments are also queued.</p>", unsigned(views));
  }
  GUI->AttachView_ToolButton.SetToolTip(attach);

  String pin = "<p><b>Pin Context</b></p>";
  pin += (contextPinned && !pinnedViewId.IsEmpty()) ? "<p>Pinned to: " + pinnedViewId + "</p>"
                                                    : String("<p>Click to pin the current view.</p>");
  GUI->Pin_ToolButton.SetToolTip(pin);

  String workspace = "<p><b>Workspace Mode</b></p>";
  if (!workspaceModeEnabled) {
    workspace += "<p>Click to use all open images as context.</p>";
  } else {
    // A negative image count is shown as 0.
    workspace += String::Format("<p>Active: %d images</p>", currentContext.imageCount < 0 ? 0 : currentContext.imageCount);
    if (!currentContext.activeImageId.IsEmpty())
      workspace += "<p>Active image: " + currentContext.activeImageId + "</p>";
    workspace += "<p>Workspace snapshot shows the last captured view of the workspace.</p>";
    workspace += IsWorkspaceSnapshotStale() ? "<p>Snapshot may be stale. Click Refresh or Send to recapture.</p>"
                                            : "<p>Send always captures a fresh workspace snapshot.</p>";
  }
  GUI->WorkspaceMode_ToolButton.SetToolTip(workspace);

  // Set directly, outside ApplyUIState's cache.
  GUI->WorkspaceRefresh_ToolButton.Enable(workspaceModeEnabled && !requestRunning);

  // The preview here shows queued drafts against retained memory, with hints marked as not
  // injected.
  UpdateRequestPreviewUI(currentContext.preparedHash, (unsigned long)draftAttachments.size(),
                         (unsigned long)retainedVisualMemory.size(), false);
  // Forces the next ApplyUIState to write every control, even if the computed state is unchanged.
  lastAppliedUIStateValid = false;
}

} // namespace pcl
