// Which images go with a turn and the bracketed hint lines put in front of
// the user's text. The hint texts are part of what the provider receives.
#include "interface/QuorvelTurnPreparation.h"

#include <pcl/Exception.h>

#include "interface/QuorvelVisualMemory.h"

namespace pcl {

// Copies the queued drafts only while vision is on, stamps each copy with its turn, and hands the
// images to PrepareVisualAttachmentsForTurn with the retained memory and the limit. It then builds
// the hints from the planner's current attachments and puts them in front of the prompt. A planner
// error becomes a thrown Error, which StartChatRequest catches to roll the start back.
QuorvelInterface::OutgoingChatPreparationResult
QuorvelInterface::PrepareOutgoingChatTurn(const String& prompt, int turnNumber, uint32 nextRowId) const {
  OutgoingChatPreparationResult result;
  // While vision is off no image of this turn is sent at all.
  if (settings.enableVision) result.draftAttachments = draftAttachments;

  std::vector<VisualAttachment> current;
  // The stamps go on the copies in result.draftAttachments, not on the window's drafts. These
  // stamped copies are what RunTurnStart appends to the transcript.
  for (ChatAttachment& draft : result.draftAttachments) {
    // A draft with no encoded image stays in draftAttachments but is never passed to the planner.
    if (draft.attachment.jpegBase64.IsEmpty()) continue;
    draft.attachment.originTurnNumber = turnNumber;
    draft.attachment.originTranscriptMessageId = nextRowId;
    current.push_back(draft.attachment);
  }

  result.retainedBefore = BuildRetainedVisualMemoryFromTranscript();
  VisualAttachmentPreparationResult plan =
      PrepareVisualAttachmentsForTurn(current, result.retainedBefore, settings.visualMemoryLimit);
  if (!plan.error.IsEmpty()) throw Error(plan.error);

  result.currentAttachments = std::move(plan.currentAttachments);
  result.referenceAttachments = std::move(plan.referenceAttachments);
  result.retainedAfter = std::move(plan.retainedAfter);
  result.attachments = std::move(plan.outgoingAttachments);
  result.primaryCount = plan.primaryCount;
  result.referenceCount = plan.referenceCount;
  result.rolledOffCount = plan.rolledOffCount;
  result.referenceDuplicatesSuppressed = plan.duplicatesSuppressed;

  result.contextLabel = workspaceModeEnabled ? ActiveViewId() : contextViewId;
  result.hints = BuildChatHints(result.currentAttachments, result.contextLabel, turnNumber);
  // The hint block ends in a blank line, so the typed text starts after "\n\n".
  result.outgoingPrompt = result.hints.IsEmpty() ? prompt : result.hints + prompt;
  return result;
}

String QuorvelInterface::BuildChatHints(const std::vector<VisualAttachment>& images, const String& contextLabel,
                                        int turnNumber) const {
  return BuildChatHintsForTests(images, hintContext, contextLabel, turnNumber);
}

// Takes the previous context as an argument instead of reading hintContext. Lines always come in
// the same order: the guidance line, one line per image, the context change, then the turn marker.
String QuorvelInterface::BuildChatHintsForTests(const std::vector<VisualAttachment>& images,
                                                const String& previousContext, const String& currentContext,
                                                int turnNumber) {
  Array<String> lines;
  // The guidance line appears at most once, and only if at least one image carries data.
  for (const VisualAttachment& image : images)
    if (!image.jpegBase64.IsEmpty()) {
      lines.push_back("[IMAGE TURN GUIDANCE: The user may be casually showing this image; respond briefly and "
                      "conversationally unless they explicitly ask for analysis, review, diagnosis, advice, or "
                      "next steps.]");
      break;
    }
  // Every image gets a line, even one with no data. For example, viewId "M31" at 1024 by 768 gives
  // "[IMAGE ATTACHED: M31 | 1024x768]", while an empty or "screenshot" id gives the screenshot
  // line.
  for (const VisualAttachment& image : images) {
    if (image.viewId.IsEmpty() || image.viewId == "screenshot")
      lines.push_back("[SCREENSHOT ATTACHED]");
    else
      lines.push_back("[IMAGE ATTACHED: " + image.viewId + String::Format(" | %ux%u]", image.widthPx, image.heightPx));
  }
  // No change line is written while the previous context is empty, as on the first turn. A change
  // to an empty context reads "(none)".
  if (!previousContext.IsEmpty() && previousContext != currentContext)
    lines.push_back("[CONTEXT CHANGED: " + previousContext + " -> " +
                    (currentContext.IsEmpty() ? String("(none)") : currentContext) + "]");
  // Turns 10, 20, 30 and so on get a marker; turn 0 and negative turns never do.
  if (turnNumber > 0 && turnNumber % 10 == 0) lines.push_back(String::Format("[TURN %d]", turnNumber));

  if (lines.empty()) return String();
  String hints;
  for (const String& line : lines) {
    if (!hints.IsEmpty()) hints += u'\n';
    hints += line;
  }
  // Lines are joined by single newlines. An empty list gives an empty string, not the blank line.
  return hints + "\n\n";
}

} // namespace pcl
