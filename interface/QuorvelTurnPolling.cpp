// The chat-poll timer: moves streamed text into the page while the worker
// runs and turns its results into transcript rows once it has finished.
#include <pcl/Console.h>
#include <pcl/Exception.h>

#include "interface/QuorvelExportRedaction.h"
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "interface/QuorvelJavaScriptString.h"
#include "interface/QuorvelPageScriptGuard.h"
#include "interface/QuorvelUILog.h"
#include "requests/QuorvelWorker.h"

namespace pcl {

namespace {

String Literal(const String& text) { return String::UTF8ToUTF16(EncodeJavaScriptString(text).Std()); }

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
        GUI->Transcript_WebView.EvaluateScript(GuardTranscriptScriptForGeneration(script, transcriptGeneration),
                                               "JavaScript");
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
  // A provider may quote the key it refused: no key the window holds is
  // shown, logged or kept for an export.
  const QuorvelExportRedactor redactor = QuorvelWindowRedactor(*this, "[API key]");
  const String error = redactor.Apply(worker->error);
  const String warning = redactor.Apply(worker->warning);

  String status;
  if (wasCanceled) {
    // The cancel already put the partial answer and its notice in the transcript.
    status = "Canceled.";
    UILog("Poll: worker finished after cancel request");
  } else if (!error.IsEmpty()) {
    FinalizeInFlightAssistantMessage(false);
    AppendTranscriptEntryToModel("korrin:error", error, false, {}, false);
    status = "Request failed.";
    UILog("Poll: worker finished with error: " + error);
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
  if (!warning.IsEmpty() && !wasCanceled) AppendTranscriptEntryToModel("system", warning, false, {}, false);

  lastTurnExport.requestJson = worker->requestExportJson;
  lastTurnExport.responseJson = worker->rawResponseJson;
  lastTurnExport.responseMetaJson = worker->responseAttemptsJson;
  lastTurnExport.streamingJson = worker->streamingDiagnosticsJson;
  lastTurnExport.assistantText = worker->response;
  lastTurnExport.errorText = error;
  lastTurnExport.noticeText = warning;

  const Array<String> lines = redactor.Apply(worker->TakeDebugLog());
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
