/*
 * Keeps the chat transcript as a list of entries with increasing ids, and derives from it the
 * history sent to the provider and the user-turn count. Entries are added through
 * AppendTranscriptEntryToModel, which also feeds the capped history for counted entries. After
 * edits, the history and the turn count are rebuilt from the transcript. ResetChatPane clears the
 * chat state and restarts ids at 1.
 */
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"

namespace pcl {

namespace {

// The provider sees at most this many earlier messages; the oldest go first.
constexpr size_type MaxChatHistoryMessages = 64;

// Only "user" and "korrin" messages enter the history; other roles stay in the transcript alone.
bool IsConversationRole(const String& role) { return role == String("user") || role == String("korrin"); }

} // namespace

int QuorvelInterface::CurrentConversationMode() const {
  // A running request gives 3 whatever the rewrite state. An active rewrite session gives 2 when
  // an earlier turn is edited and 1 otherwise; no session gives 0.
  if (requestRunning) return 3;
  if (rewriteSession.active) return rewriteSession.editingEarlierTurn ? 2 : 1;
  return 0;
}

QuorvelInterface::TranscriptEntry* QuorvelInterface::FindTranscriptEntryById(uint32 id) {
  for (TranscriptEntry& entry : transcript)
    if (entry.id == id) return &entry;
  return nullptr;
}

const QuorvelInterface::TranscriptEntry* QuorvelInterface::FindTranscriptEntryById(uint32 id) const {
  for (const TranscriptEntry& entry : transcript)
    if (entry.id == id) return &entry;
  return nullptr;
}

bool QuorvelInterface::HasInFlightAssistantMessage() const {
  return inFlightAssistant.active && inFlightAssistant.entryId != 0;
}

uint32 QuorvelInterface::AppendTranscriptEntryToModel(const String& role, const String& text, bool counted,
                                                      const std::vector<ChatAttachment>& attachments,
                                                      bool inFlight) {
  // Ids increase by one per entry until ResetChatPane restarts them at 1, so within one chat an id
  // finds at most one entry.
  const uint32 id = nextTranscriptEntryId++;
  TranscriptEntry entry;
  entry.id = id;
  entry.role = role;
  entry.text = text;
  entry.counted = counted;
  entry.inFlight = inFlight;
  entry.attachments = attachments;
  transcript.push_back(std::move(entry));
  if (counted) RecordChatHistoryEntry(role, text);
  return id;
}

void QuorvelInterface::AppendChatLine(const String& role, const String& text,
                                      const std::vector<ChatAttachment>& attachments) {
  AppendTranscriptEntryToModel(role, text, IsConversationRole(role), attachments, false);
  RebuildTranscriptDocumentFromModel();
  RefreshUIState();
}

// Empty text and other roles are dropped. Once the history holds 64 messages, each new one pushes
// out the oldest, so the provider sees the newest 64.
void QuorvelInterface::RecordChatHistoryEntry(const String& role, const String& content) {
  if (content.IsEmpty() || !IsConversationRole(role)) return;
  chatHistory.push_back(ChatMessage{role, content});
  while (chatHistory.size() > MaxChatHistoryMessages) chatHistory.pop_front();
}

// The rebuild goes through RecordChatHistoryEntry, so the same filters and the same cap apply as
// when the entries were first appended.
void QuorvelInterface::RebuildChatHistoryFromTranscript() {
  chatHistory.clear();
  for (const TranscriptEntry& entry : transcript)
    if (entry.counted) RecordChatHistoryEntry(entry.role, entry.text);
}

void QuorvelInterface::RebuildTurnTrackingFromTranscript() {
  hintContext.Clear();
  userTurnCount = 0;
  for (const TranscriptEntry& entry : transcript)
    if (entry.counted && entry.role == String("user")) ++userTurnCount;
}

// Removes only the first entry with that id; an unknown id changes nothing.
void QuorvelInterface::RemoveTranscriptEntryById(uint32 id) {
  for (auto it = transcript.begin(); it != transcript.end(); ++it)
    if (it->id == id) {
      transcript.erase(it);
      return;
    }
}

void QuorvelInterface::ResetChatPane() {
  AbortChatRequest("Ready.", false);
  ClearConversationRewriteSession();
  chatHistory.clear();
  transcript.clear();
  nextTranscriptEntryId = 1;
  nextAttachmentId = 1;
  ClearInFlightAssistantState();
  retainedVisualMemory.clear();
  hintContext.Clear();
  userTurnCount = 0;
  draftAttachments.clear();
  if (GUI != nullptr) {
    RebuildTranscriptDocumentFromModel();
    GUI->Status_Label.SetText("Ready. Type a question and press Send.");
    GUI->Composer_CodeEditor.Clear();
    GUI->Pin_ToolButton.SetChecked(contextPinned);
    UpdateModifierIndicators();
    RefreshUIState();
  }
  UpdateContextView();
}

void QuorvelInterface::e_ChatNewChat(Button&, bool) { ResetChatPane(); }

} // namespace pcl
