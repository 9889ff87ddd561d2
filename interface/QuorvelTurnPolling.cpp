// The chat-poll timer: moves streamed text into the page while the worker
// runs and turns its results into transcript rows once it has finished.
#include <pcl/Console.h>
#include <pcl/Exception.h>

#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "interface/QuorvelJavaScriptString.h"
#include "interface/QuorvelUILog.h"
#include "requests/QuorvelWorker.h"

namespace pcl {

namespace {

String Literal(const String& text) { return String::UTF8ToUTF16(EncodeJavaScriptString(text).Std()); }

// Runs the script only on the document of that generation.
String GuardForGeneration(const String& script, uint32 generation) {
  return String::Format("if(window.__qvlTranscriptGeneration===%u){", generation) + script + "}";
}

} // namespace

void QuorvelInterface::e_ChatPoll(Timer& sender) {
  if (!requestRunning || !worker) return;

  if (!worker->IsFinished()) {
    if (cancelRequested || !HasInFlightAssistantMessage()) return;
    RecordInFlightAssistantDelta(worker->TakeStreamDelta());
    // Text held back by the throttle or by a page that was not ready goes
    // out on a later tick even when nothing new arrives meanwhile.
    DropInFlightTextShownByRebuild();
    if (GUI != nullptr && ShouldFlushInFlightAssistantUiDelta()) {
      try {
        const String script = "window.__qvlAppendText(" + Literal(inFlightAssistant.domId) + "," +
                              Literal(inFlightAssistant.pendingUiDelta) + ");";
        GUI->Transcript_WebView.EvaluateScript(GuardForGeneration(script, transcriptGeneration), "JavaScript");
        MarkInFlightAssistantUiFlushed();
      } catch (...) {
        // The page is shown by whole rebuilds for the rest of the turn.
        worker->DisableStreamingUIUpdates();
        DisableInFlightAssistantIncrementalRender();
      }
    }
    return;
  }

  if (chatPollTimer) chatPollTimer->Stop();
  HideThinkingIndicator();
  const bool wasCanceled = cancelRequested;
  cancelRequested = false;
  SyncInFlightAssistantTextFromWorker();

  String status;
  if (wasCanceled) {
    // The cancel already put the partial answer and its notice in the transcript.
    status = "Canceled.";
    UILog("Poll: worker finished after cancel request");
  } else if (!worker->error.IsEmpty()) {
    FinalizeInFlightAssistantMessage(false);
    AppendTranscriptEntryToModel("korrin:error", worker->error, false, {}, false);
    status = "Request failed.";
    UILog("Poll: worker finished with error: " + worker->error);
  } else {
    if (HasInFlightAssistantMessage())
      FinalizeInFlightAssistantMessage(true);
    else if (!worker->response.IsEmpty())  // an empty answer would be an empty row
      AppendTranscriptEntryToModel("korrin", worker->response, true, {}, false);
    status = "Response ready.";
    UILog(String::Format("Poll: worker finished OK. respLen=%u", unsigned(worker->response.Length())));
  }

  try {
    worker->Wait();
  } catch (...) {
  }
  if (!worker->warning.IsEmpty() && !wasCanceled)
    AppendTranscriptEntryToModel("system", worker->warning, false, {}, false);

  lastTurnExport.requestJson = worker->requestExportJson;
  lastTurnExport.responseJson = worker->rawResponseJson;
  lastTurnExport.responseMetaJson = worker->responseAttemptsJson;
  lastTurnExport.streamingJson = worker->streamingDiagnosticsJson;
  lastTurnExport.assistantText = worker->response;
  lastTurnExport.errorText = worker->error;
  lastTurnExport.noticeText = worker->warning;

  const Array<String> lines = worker->TakeDebugLog();
  workerLogLines = lines;
  uiLogCapture = false;

  worker.reset();
  requestRunning = false;
  ClearInFlightAssistantState();
  if (!wasCanceled) RebuildTranscriptDocumentFromModel();
  if (GUI != nullptr) {
    UpdateContextView();
    GUI->Status_Label.SetText(status);
    RefreshUIState();
  }
  for (const String& line : lines) Console().WriteLn("[Quorvel/chat] " + line);
}

} // namespace pcl
