// The answer that is streaming: its placeholder row in the transcript, the
// text received so far and the part of it the page has not been sent yet.
#include <chrono>

#include "interface/QuorvelInterface.h"
#include "interface/QuorvelMonotonicClock.h"
#include "requests/QuorvelWorker.h"

namespace pcl {

void QuorvelInterface::BeginInFlightAssistantMessage() {
  ClearInFlightAssistantState();
  const uint32 id = AppendTranscriptEntryToModel("korrin", String(), false, {}, true);
  inFlightAssistant.active = true;
  inFlightAssistant.entryId = id;
  inFlightAssistant.domId = String::Format("qvl-msg-%u", id);
  inFlightAssistant.incrementalRender = true;
  inFlightAssistant.lastUiFlush = QuorvelMonotonicNow();
  RebuildTranscriptDocumentFromModel();
  inFlightAssistant.uiGeneration = transcriptGeneration;
}

void QuorvelInterface::RecordInFlightAssistantDelta(const String& delta) {
  if (!HasInFlightAssistantMessage() || delta.IsEmpty()) return;
  DropInFlightTextShownByRebuild();
  inFlightAssistant.fullText += delta;
  inFlightAssistant.pendingUiDelta += delta;
  inFlightAssistant.hasText = !inFlightAssistant.fullText.IsEmpty();
  if (TranscriptEntry* row = FindTranscriptEntryById(inFlightAssistant.entryId))
    row->text = inFlightAssistant.fullText;
}

void QuorvelInterface::DropInFlightTextShownByRebuild() {
  if (!HasInFlightAssistantMessage() || inFlightAssistant.uiGeneration == transcriptGeneration) return;
  // The newer document was rendered from the row, which already held all of
  // the text received until then; appending it again would show it twice.
  inFlightAssistant.pendingUiDelta.Clear();
  inFlightAssistant.uiGeneration = transcriptGeneration;
}

void QuorvelInterface::SyncInFlightAssistantTextFromWorker() {
  if (!HasInFlightAssistantMessage() || !worker) return;
  RecordInFlightAssistantDelta(worker->TakeStreamDelta());
  // A continuation can make the final answer longer than what streamed; a
  // shorter final answer never replaces text the user has already seen.
  if (inFlightAssistant.fullText.Length() < worker->response.Length()) {
    inFlightAssistant.fullText = worker->response;
    inFlightAssistant.hasText = !worker->response.IsEmpty();
    if (TranscriptEntry* row = FindTranscriptEntryById(inFlightAssistant.entryId)) row->text = worker->response;
  }
}

bool QuorvelInterface::ShouldFlushInFlightAssistantUiDelta() const {
  if (!HasInFlightAssistantMessage()) return false;
  if (transcriptGeneration == 0 || transcriptReadyGeneration != transcriptGeneration) return false;
  if (!inFlightAssistant.incrementalRender || inFlightAssistant.pendingUiDelta.IsEmpty() || cancelRequested)
    return false;
  const auto elapsed = QuorvelMonotonicNow() - inFlightAssistant.lastUiFlush;
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() >= 200;
}

void QuorvelInterface::MarkInFlightAssistantUiFlushed() {
  if (!HasInFlightAssistantMessage()) return;
  inFlightAssistant.pendingUiDelta.Clear();
  inFlightAssistant.lastUiFlush = QuorvelMonotonicNow();
}

void QuorvelInterface::DisableInFlightAssistantIncrementalRender() {
  if (!HasInFlightAssistantMessage()) return;
  inFlightAssistant.incrementalRender = false;
  RebuildTranscriptDocumentFromModel();
}

void QuorvelInterface::FinalizeInFlightAssistantMessage(bool counted) {
  if (!HasInFlightAssistantMessage()) return;
  if (TranscriptEntry* row = FindTranscriptEntryById(inFlightAssistant.entryId)) {
    if (inFlightAssistant.hasText && !inFlightAssistant.fullText.IsEmpty()) {
      row->role = "korrin";
      row->text = inFlightAssistant.fullText;
      row->counted = counted;
      row->inFlight = false;
      if (counted) RecordChatHistoryEntry("korrin", row->text);
    } else {
      RemoveTranscriptEntryById(inFlightAssistant.entryId);
    }
  }
  ClearInFlightAssistantState();
}

void QuorvelInterface::ClearInFlightAssistantState() { inFlightAssistant = InFlightAssistantState(); }

} // namespace pcl
