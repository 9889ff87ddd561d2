// Images queued for the next message: captured views (Attach View) and image
// files (Screenshot). They show as cards under the composer, go out with the
// next turn as its primary images and are then kept with the user's entry.
#include <algorithm>

#include <pcl/ImageWindow.h>

#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "interface/QuorvelUILog.h"

namespace pcl {

namespace {

// An entry counts as a picture only when its JPEG payload is non-empty; every count, duplicate
// check and list rebuild below skips entries without one.
bool HasImage(const QuorvelInterface::ChatAttachment& a) { return !a.attachment.jpegBase64.IsEmpty(); }

} // namespace

bool QuorvelInterface::HasDraftAttachmentOfSource(AttachmentSourceKind kind) const {
  return CountDraftAttachmentsOfSource(kind) != 0;
}

// Counts only entries of that source that also carry image data, so an imageless entry never shows
// as queued.
size_type QuorvelInterface::CountDraftAttachmentsOfSource(AttachmentSourceKind kind) const {
  return size_type(std::count_if(draftAttachments.begin(), draftAttachments.end(),
                                 [kind](const ChatAttachment& a) { return a.sourceKind == kind && HasImage(a); }));
}

// Rebuilds the draft list: imageless entries are dropped, an id of 0 gets a fresh id, and
// nextAttachmentId is raised past the largest id kept, so ids coming back from a transcript entry
// are not handed out again. Example: ids 0 and 7 with nextAttachmentId 3 become 3 and 7, and
// nextAttachmentId ends at 8.
void QuorvelInterface::SetDraftAttachments(const std::vector<ChatAttachment>& attachments, bool refreshStrip) {
  // The argument may be (a part of) the draft list itself: copy before clearing.
  std::vector<ChatAttachment> given = attachments;
  draftAttachments.clear();
  uint32 largest = 0;
  for (ChatAttachment& a : given) {
    if (!HasImage(a)) continue;
    if (a.id == 0) a.id = nextAttachmentId++;
    largest = std::max(largest, a.id);
    draftAttachments.push_back(a);
  }
  if (nextAttachmentId <= largest) nextAttachmentId = largest + 1;
  // Only the strip redraw depends on the flag; modifier indicators are always updated, and the UI
  // state only when a GUI exists.
  if (refreshStrip) RefreshDraftAttachmentStrip();
  UpdateModifierIndicators();
  if (GUI != nullptr) RefreshUIState();
}

// Builds the new list on a copy and hands it to SetDraftAttachments, which assigns ids, keeps the
// id counter ahead and redraws the strip.
void QuorvelInterface::AddDraftAttachment(const ChatAttachment& attachment) {
  if (!HasImage(attachment)) return;
  std::vector<ChatAttachment> drafts = draftAttachments;
  ChatAttachment added = attachment;
  if (added.id == 0) added.id = nextAttachmentId++;
  // A duplicate is found by content hash; a zero hash never matches, so pictures without a hash
  // are always added as new cards.
  auto same = std::find_if(drafts.begin(), drafts.end(), [&added](const ChatAttachment& d) {
    return HasImage(d) && added.attachment.contentHash != 0 && d.attachment.contentHash == added.attachment.contentHash;
  });
  if (same != drafts.end()) {
    // The same picture again: the card keeps its place and id, with the newer capture.
    same->sourceKind = added.sourceKind;
    same->label = added.label;
    same->attachment = added.attachment;
  } else {
    drafts.push_back(added);
  }
  SetDraftAttachments(drafts, true);
}

void QuorvelInterface::QueueCapturedDraftAttachment(AttachmentSourceKind kind, const String& label,
                                                    const VisualAttachment& image, const String& singleStatus,
                                                    const String& pluralNoun) {
  if (GUI == nullptr || image.jpegBase64.IsEmpty()) return;
  ChatAttachment a;
  a.sourceKind = kind;
  a.label = label;
  a.attachment = image;
  AddDraftAttachment(a);
  // The status line is written only while no request runs. It gives the count of this source after
  // the add: one gives singleStatus, three views give "3 view attachments ready."
  if (!requestRunning) {
    size_type n = CountDraftAttachmentsOfSource(kind);
    GUI->Status_Label.SetText(n == 1 ? singleStatus : String::Format("%u ", unsigned(n)) + pluralNoun + " ready.");
  }
  UpdateModifierIndicators();
}

// Drops every entry of that source, imageless ones included, and keeps the rest in their order.
void QuorvelInterface::RemoveDraftAttachmentBySource(AttachmentSourceKind kind) {
  std::vector<ChatAttachment> kept;
  for (const ChatAttachment& a : draftAttachments)
    if (a.sourceKind != kind) kept.push_back(a);
  SetDraftAttachments(kept, true);
}

void QuorvelInterface::DeleteDraftAttachment(uint32 id) {
  if (GUI == nullptr || requestRunning) return;
  std::vector<ChatAttachment> kept;
  for (const ChatAttachment& a : draftAttachments)
    if (a.id != id) kept.push_back(a);
  // Equal sizes mean no entry had that id: nothing changes and the status line is left alone.
  if (kept.size() == draftAttachments.size()) return;
  SetDraftAttachments(kept, true);
  GUI->Status_Label.SetText("Attachment removed.");
}

// Empties the drafts of every source; the status message appears only when announce is set, a GUI
// exists and no request runs.
void QuorvelInterface::ClearPendingAttachment(bool announce) {
  SetDraftAttachments({}, true);
  if (announce && GUI != nullptr && !requestRunning) GUI->Status_Label.SetText("Attachment removed.");
  UpdateModifierIndicators();
}

// Refreshes whether any image window is open and brings both attach buttons and their tooltips in
// line with the vision setting, the request state and the queued counts.
void QuorvelInterface::UpdateAttachControls() {
  if (GUI == nullptr) return;
  hasOpenImages = !ImageWindow::AllWindows(true).IsEmpty();
  const bool vision = settings.enableVision;
  const bool screenshotAllowed = vision && !requestRunning;

  // Without vision or open images, queued view captures are discarded while queued screenshots
  // stay.
  if (!vision || !hasOpenImages) {
    RemoveDraftAttachmentBySource(SingleView);
    GUI->AttachView_ToolButton.Disable();
    GUI->AttachView_ToolButton.SetToolTip(vision ? "Open an image in PixInsight to attach it to your next chat."
                                                 : "Enable visual analysis in LLM Settings to attach images.");
  } else {
    GUI->AttachView_ToolButton.Enable();
    size_type views = CountDraftAttachmentsOfSource(SingleView);
    // The tooltip names the pinned image only when pinning is on and a pinned id exists, the same
    // rule the click handler uses to pick its target.
    if (views == 0)
      GUI->AttachView_ToolButton.SetToolTip((contextPinned && !pinnedViewId.IsEmpty())
                                                ? "Send a resized copy of the pinned image with your next prompt."
                                                : "Send a resized copy of the selected image with your next prompt.");
    else if (views == 1)
      GUI->AttachView_ToolButton.SetToolTip(
          "One image is queued in the chat composer. Click to add another selected view.");
    else
      GUI->AttachView_ToolButton.SetToolTip(String::Format(
          "%u images are queued in the chat composer. Click to add another selected view.", unsigned(views)));
  }
  // Screenshots can be loaded only with vision on and no request running, while Attach View stays
  // enabled during a request.
  GUI->Screenshot_ToolButton.Enable(screenshotAllowed);

  size_type shots = CountDraftAttachmentsOfSource(Screenshot);
  if (!vision)
    GUI->Screenshot_ToolButton.SetToolTip("Enable visual analysis in LLM Settings to attach screenshots.");
  else if (shots == 0)
    GUI->Screenshot_ToolButton.SetToolTip("<p>Load a screenshot file to attach.</p>");
  else if (shots == 1)
    GUI->Screenshot_ToolButton.SetToolTip(
        "<p>One screenshot is queued in the chat composer. Click to load another.</p>");
  else
    GUI->Screenshot_ToolButton.SetToolTip(String::Format(
        "<p>%u screenshots are queued in the chat composer. Click to load another.</p>", unsigned(shots)));

  GUI->Context_ViewList.SetToolTip(hasOpenImages ? "Tracks the active image unless pinned. Pick another view to pin it."
                                                 : "No main images are currently open.");
  UpdateModifierIndicators();
}

void QuorvelInterface::e_AttachImageClicked(Button& sender, bool) {
  if (GUI == nullptr || &sender != &GUI->AttachView_ToolButton) return;
  String target = (contextPinned && !pinnedViewId.IsEmpty()) ? pinnedViewId : SelectedImageId();
  if (target.IsEmpty()) {
    if (!requestRunning) GUI->Status_Label.SetText("No image available to attach.");
    UpdateModifierIndicators();
    return;
  }
  VisualAttachment image;
  String error;
  // A failed capture, or one without image data, queues nothing; the error is shown only when
  // non-empty and no request runs.
  if (!CaptureImageAttachment(target, settings.visionMaxPixels, image, error) || image.jpegBase64.IsEmpty()) {
    if (!requestRunning && !error.IsEmpty()) GUI->Status_Label.SetText(error);
    return;
  }
  QueueCapturedDraftAttachment(SingleView, target, image, "Image queued.", "view attachments");
}

void QuorvelInterface::e_LoadScreenshot(Button&, bool) {
  if (GUI == nullptr) return;
  VisualAttachment image;
  String error;
  // On failure the status line takes the error even when it is empty, which clears any earlier
  // message; only a non-empty error is logged.
  if (!LoadImageFromFile(image, error)) {
    GUI->Status_Label.SetText(error);
    if (!error.IsEmpty()) UILog("Screenshot load failed: " + error);
    UpdateModifierIndicators();
    return;
  }
  QueueCapturedDraftAttachment(Screenshot, "Screenshot", image, "Screenshot queued.", "screenshots");
  UILog(String::Format("Screenshot loaded: %ux%u", image.widthPx, image.heightPx));
}

} // namespace pcl
