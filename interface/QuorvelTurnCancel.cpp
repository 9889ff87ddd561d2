// Cancelling a chat turn: what the transcript keeps of it, telling the worker
// to stop, and collecting it.
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "interface/QuorvelUILog.h"
#include "requests/QuorvelWorker.h"

namespace pcl {

void QuorvelInterface::ApplyCanceledTranscriptState(const String& notice) {
  // A cancel keeps what streamed so far and never the worker's final answer,
  // even when the worker stops before this line: the worker may finish at any
  // moment after RequestAbort(), and the row must not depend on which came first.
  if (worker) RecordInFlightAssistantDelta(worker->TakeStreamDelta());
  if (HasInFlightAssistantMessage()) {
    inFlightAssistant.canceled = true;
    // What arrived stays visible but does not enter the history.
    FinalizeInFlightAssistantMessage(false);
  }
  if (!notice.IsEmpty()) AppendTranscriptEntryToModel("system", notice, false, {}, false);
  RebuildTranscriptDocumentFromModel();
}

void QuorvelInterface::AbortChatRequest(const String& status, bool wait) {
  UILog("AbortChatRequest: status=" + (status.IsEmpty() ? String("<empty>") : status) + " wait=" + FlagLogValue(wait) +
        " running=" + FlagLogValue(requestRunning) + " worker=" + FlagLogValue(bool(worker)) +
        " inFlight=" + FlagLogValue(HasInFlightAssistantMessage()));
  if (worker) {
    if (!status.IsEmpty()) cancelRequested = true;
    worker->RequestAbort();
    HideThinkingIndicator();
    if (!status.IsEmpty()) ApplyCanceledTranscriptState(status);
    if (!wait && !worker->IsFinished()) {
      // Left running; the next poll tick collects it as a cancelled turn.
      cancelRequested = true;
      if (GUI != nullptr && !status.IsEmpty()) GUI->Status_Label.SetText(status);
      RefreshUIState();
      return;
    }
    if (status.IsEmpty() && HasInFlightAssistantMessage()) {
      RemoveTranscriptEntryById(inFlightAssistant.entryId);
      ClearInFlightAssistantState();
      RebuildTranscriptDocumentFromModel();
    }
    try {
      worker->Wait();
    } catch (...) {
    }
    worker.reset();
  }
  if (chatPollTimer) chatPollTimer->Stop();
  requestRunning = false;
  cancelRequested = false;
  if (GUI != nullptr) {
    if (!status.IsEmpty()) GUI->Status_Label.SetText(status);
    RefreshUIState();
  }
}

void QuorvelInterface::e_ChatCancel(Button& sender, bool checked) {
  if (GUI == nullptr) return;
  UILog("Cancel clicked: running=" + FlagLogValue(requestRunning) +
        " inFlight=" + FlagLogValue(HasInFlightAssistantMessage()) + " transcriptReady=" + FlagLogValue(transcriptReady));
  if (requestRunning) {
    // The turn is already being cancelled: a second click must not add a
    // second notice row.
    if (cancelRequested) return;
    AbortChatRequest("Canceled.", false);
  } else if (rewriteSession.active) {
    RestoreConversationRewriteSession();
  }
}

} // namespace pcl
