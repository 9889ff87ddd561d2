// Editing an earlier user turn: the conversation is cut before the turn and
// the turn's text and images go back into the composer, while a complete copy
// of the conversation is kept until the replacement turn has started, so that
// Cancel restores everything (counters included, so ids are never reused).
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"

namespace pcl {

void QuorvelInterface::EditMessage(uint32 entryId) { BeginConversationRewriteSession(entryId); }

bool QuorvelInterface::BeginConversationRewriteSession(uint32 entryId) {
  if (GUI == nullptr || requestRunning || transcript.empty()) return false;

  const TranscriptEntry* lastUser = nullptr;
  for (auto it = transcript.rbegin(); it != transcript.rend(); ++it)
    if (it->counted && it->role == "user") {
      lastUser = &*it;
      break;
    }
  if (lastUser == nullptr || lastUser->id == 0) return false;

  size_type index = 0;
  while (index < transcript.size() && transcript[index].id != entryId) ++index;
  if (index == transcript.size()) return false;
  const TranscriptEntry& row = transcript[index];
  if (!row.counted || row.role != "user" || row.inFlight) return false;

  ClearConversationRewriteSession();
  rewriteSession.active = true;
  rewriteSession.editedEntryId = entryId;
  rewriteSession.editingEarlierTurn = entryId != lastUser->id;
  rewriteSession.savedTranscript = transcript;
  rewriteSession.savedChatHistory = chatHistory;
  rewriteSession.savedVisualMemory = retainedVisualMemory;
  rewriteSession.savedComposerText = GUI->Composer_CodeEditor.Text();
  rewriteSession.savedDraftAttachments = draftAttachments;
  rewriteSession.savedHintContext = hintContext;
  rewriteSession.savedUserTurnCount = userTurnCount;
  rewriteSession.savedNextEntryId = nextTranscriptEntryId;
  rewriteSession.savedNextAttachmentId = nextAttachmentId;

  // Copies: the cut below removes the row they come from.
  const String text = row.text;
  const std::vector<ChatAttachment> attachments = row.attachments;
  RewriteConversationFromIndex(index, text, attachments);
  return true;
}

void QuorvelInterface::RewriteConversationFromIndex(size_type index, const String& text,
                                                    const std::vector<ChatAttachment>& attachments) {
  if (GUI == nullptr || index >= transcript.size()) return;
  transcript.erase(transcript.begin() + index, transcript.end());
  RebuildChatHistoryFromTranscript();
  RebuildTurnTrackingFromTranscript();
  RebuildVisualMemoryFromTranscript();
  SetDraftAttachments(attachments, true);
  RebuildTranscriptDocumentFromModel();
  GUI->Composer_CodeEditor.SetText(text);
  GUI->Composer_CodeEditor.Focus();
  RefreshUIState();
}

void QuorvelInterface::RestoreConversationRewriteSession() {
  if (GUI == nullptr || !rewriteSession.active || requestRunning) return;
  transcript = rewriteSession.savedTranscript;
  chatHistory = rewriteSession.savedChatHistory;
  retainedVisualMemory = rewriteSession.savedVisualMemory;
  hintContext = rewriteSession.savedHintContext;
  userTurnCount = rewriteSession.savedUserTurnCount;
  nextTranscriptEntryId = rewriteSession.savedNextEntryId;
  nextAttachmentId = rewriteSession.savedNextAttachmentId;
  // Assigned directly: the rebuild below redraws the draft strip.
  draftAttachments = rewriteSession.savedDraftAttachments;
  RebuildTranscriptDocumentFromModel();
  GUI->Composer_CodeEditor.SetText(rewriteSession.savedComposerText);
  GUI->Composer_CodeEditor.Focus();
  GUI->Status_Label.SetText("Edit canceled. Conversation restored.");
  ClearConversationRewriteSession();
  UpdateModifierIndicators();
  RefreshUIState();
}

void QuorvelInterface::ClearConversationRewriteSession() { rewriteSession = ConversationRewriteSessionState(); }

void QuorvelInterface::CommitConversationRewriteSession() {
  if (rewriteSession.active) ClearConversationRewriteSession();
}

} // namespace pcl
