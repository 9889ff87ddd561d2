// From the Send button (or Ctrl+Return) to a running chat worker. The steps
// run in a fixed order so that the request metadata records how far a turn
// got; a failed start leaves the window idle.
#include <exception>
#include <stdexcept>
#include <vector>

#include <pcl/Console.h>
#include <pcl/Exception.h>

#include "interface/QuorvelConnectionRule.h"
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "interface/QuorvelRequestMetadata.h"
#include "interface/QuorvelTurnPreparation.h"
#include "interface/QuorvelUILog.h"
#include "module/QuorvelHash.h"
#include "requests/QuorvelWorker.h"

namespace pcl {

namespace {

// Goes in front of the other hints. Its single trailing newline puts it on its own line above
// them, or directly above the prompt when there are no other hints.
const char* const DetailReducedHint =
    "[CONTEXT DETAIL REDUCED: Some non-critical workspace detail was trimmed. When listing prior processing steps, "
    "cite only exact visible process names. If additional steps are not exposed, say the detail is reduced or "
    "hidden rather than inferring exact steps.]\n";

// Returns "none" for an empty list, so the log line always has a value; otherwise it returns
// comma-separated hex content hashes.
String HashList(const std::vector<VisualAttachment>& images) {
  if (images.empty()) return "none";
  String list;
  for (const VisualAttachment& image : images) {
    if (!list.IsEmpty()) list += u',';
    list += QuorvelHex64(image.contentHash);
  }
  return list;
}

// Asks the worker to abort before waiting, because a started thread otherwise runs its whole
// request. Any exception from Wait is swallowed so the reset still happens.
void StopWorker(QuorvelInterface& w) {
  if (!w.worker) return;
  // A started thread runs the whole request unless told to stop first.
  w.worker->RequestAbort();
  try {
    w.worker->Wait();
  } catch (...) {
  }
  w.worker.reset();
}

// A failed start ends the turn's running state and collects the worker. The
// user's row and history message, once added, stay in place; an edit session
// was not committed yet, so Cancel can still restore the old conversation.
void RollBackTurnStart(QuorvelInterface& w) {
  w.requestRunning = false;
  w.cancelRequested = false;
  // A placeholder row exists only if the start got as far as BeginInFlightAssistantMessage. It is
  // removed and the transcript is rebuilt so that no empty assistant row is left behind.
  if (w.HasInFlightAssistantMessage()) {
    w.RemoveTranscriptEntryById(w.inFlightAssistant.entryId);
    w.ClearInFlightAssistantState();
    w.RebuildTranscriptDocumentFromModel();
  }
  if (w.chatPollTimer) w.chatPollTimer->Stop();
  StopWorker(w);
}

// The turn itself, once Send has been accepted: adopts the panel's settings,
// captures a fresh context, prepares the images and hints, records the
// request metadata, adds the user's row and starts the worker. Throws on any
// failure.
void RunTurnStart(QuorvelInterface& w, const String& prompt, bool wasEditing) {
  // The panel's values are stored into settings before the check, so a blocked Send still keeps
  // what was typed.
  QuorvelInterface::GUIData& gui = *w.GUI;
  w.settings.endpoint = gui.Endpoint_Edit.Text().Trimmed();
  w.settings.apiKey = gui.ApiKey_Edit.Text().Trimmed();
  w.settings.model = gui.Model_ComboBox.EditText().Trimmed();
  w.settings.enableStreamingResponses = gui.Streaming_CheckBox.IsChecked();
  // A blocked Send returns instead of throwing. Nothing is rolled back and no metadata or logs are
  // reset.
  if (!QuorvelConnectionConfigured(w.settings.endpoint, w.settings.apiKey, w.settings.model, w.settings.provider)) {
    gui.Status_Label.SetText("Configure endpoint, model, and (if required) API key first.");
    UILog("Send blocked: minimal settings not ready");
    w.RefreshUIState();
    return;
  }

  // Resets the export and both log lists, then turns capture on, so the debug bundle holds only
  // this turn's lines.
  w.lastTurnExport = QuorvelInterface::LastTurnExport();
  w.workerLogLines.clear();
  w.uiLogLines.clear();
  w.uiLogCapture = true;
  UILog("StartChatRequest: begin");

  // A fresh context is captured on every Send and applied to the window before any image work. A
  // kind of 2 means workspace context.
  const QuorvelPreparedContextBlock block = w.BuildPreparedContextForCurrentMode(true, true);
  w.ApplyPreparedContextSnapshot(block, true);
  UILog(block.kind == 2 ? "Using workspace prepared context for this chat"
                        : "Using single-image prepared context for this chat");

  // Zero while vision is off, matching PrepareOutgoingChatTurn, which drops the drafts in that
  // case.
  const size_type draftCount = w.settings.enableVision ? w.draftAttachments.size() : 0;
  // After nine turns this is 10, which earns a "[TURN 10]" hint. userTurnCount itself is advanced
  // only once the worker exists.
  const int turnNumber = int(w.userTurnCount) + 1;
  // Read before the user's row is appended. PrepareOutgoingChatTurn stamps this id on the turn's
  // images.
  const uint32 nextRowId = w.nextTranscriptEntryId;
  // Used for logging and for the metadata only. PrepareOutgoingChatTurn builds its own copy from
  // the transcript.
  const std::vector<VisualAttachment> retainedBefore = w.BuildRetainedVisualMemoryFromTranscript();
  UILog("Attachment prep: draft=" + UIntLogValue(unsigned(draftCount)) +
        " retainedBefore=" + UIntLogValue(unsigned(retainedBefore.size())) +
        " limit=" + UIntLogValue(w.settings.visualMemoryLimit));

  // Never throws: a document that cannot be written is left empty.
  auto writeMetadata = [&](const QuorvelInterface::OutgoingChatPreparationResult* result, bool imageGuidance) {
    try {
      w.lastTurnExport.requestMetaJson =
          BuildRequestMetadataJson(w, block, draftCount, retainedBefore, result, imageGuidance);
    } catch (...) {
      w.lastTurnExport.requestMetaJson.Clear();
    }
  };

  // This first write has no preparation result, so if preparation throws, the export still holds a
  // document for the turn. Each later write replaces the earlier one.
  writeMetadata(nullptr, false);
  QuorvelInterface::OutgoingChatPreparationResult result = w.PrepareOutgoingChatTurn(prompt, turnNumber, nextRowId);
  // The prompt is rebuilt as hints plus typed text, even when the other hints were empty.
  if (block.detailReduced) {
    result.hints = DetailReducedHint + result.hints;
    result.outgoingPrompt = result.hints + prompt;
  }

  // Uses the same test as the guidance line in BuildChatHintsForTests: any current attachment with
  // image data.
  bool imageGuidance = false;
  for (const VisualAttachment& image : result.currentAttachments)
    if (!image.jpegBase64.IsEmpty()) imageGuidance = true;
  writeMetadata(&result, imageGuidance);

  UILog("Attachment prep complete: primary=" + UIntLogValue(unsigned(result.primaryCount)) +
        " reference=" + UIntLogValue(unsigned(result.referenceCount)) +
        " retainedAfter=" + UIntLogValue(unsigned(result.retainedAfter.size())) +
        " rolledOff=" + UIntLogValue(unsigned(result.rolledOffCount)));
  UILog("Attachment hashes: current=" + HashList(result.currentAttachments) +
        " reference=" + HashList(result.referenceAttachments));

  w.EnsureToolReferenceAvailable();
  // Written again after EnsureToolReferenceAvailable, which may change what the metadata records.
  writeMetadata(&result, imageGuidance);

  // Also true when the detail-reduced hint is the only hint.
  const bool hintsInjected = !result.hints.IsEmpty();
  w.UpdateRequestPreviewUI(block.preparedHash, (unsigned long)result.primaryCount,
                           (unsigned long)result.referenceCount, hintsInjected);
  UILog("StartChatRequest: promptLen=" + UIntLogValue(unsigned(result.outgoingPrompt.Length())) +
        " ctxLen=" + UIntLogValue(unsigned(block.preparedText.Length())) +
        " primary=" + UIntLogValue(unsigned(result.primaryCount)) +
        " reference=" + UIntLogValue(unsigned(result.referenceCount)) +
        " streaming=" + FlagLogValue(w.settings.enableStreamingResponses) +
        " hints=" + (hintsInjected ? "injected" : "none"));

  w.lastTurnExport.prompt = result.outgoingPrompt;
  w.lastTurnExport.preparedContext = block.preparedText;
  w.lastTurnExport.rawContext = block.rawText;
  w.lastTurnExport.attachments = result.attachments;
  w.lastTurnExport.primaryCount = result.primaryCount;
  w.lastTurnExport.referenceCount = result.referenceCount;
  w.lastTurnExport.duplicatesSuppressed = result.referenceDuplicatesSuppressed;

  UILog(BuildProviderEndpointModelLog("Connection:", w.settings.provider, w.settings.endpoint, w.settings.model));
  UILog("Preparing history copy...");
  // The window's chatHistory is not touched here. Only this copy gets the hinted user message.
  std::vector<ChatMessage> history(w.chatHistory.begin(), w.chatHistory.end());
  history.push_back(ChatMessage{"user", result.outgoingPrompt});
  UILog("History entries=" + UIntLogValue(unsigned(history.size())));

  UILog("Instantiating worker...");
  // Any earlier worker is aborted and collected before the new one is built.
  StopWorker(w);
  try {
    // Receives primaries followed by references, plus the primary count so it can tell where the
    // references begin.
    w.worker = std::make_unique<QuorvelWorker>(result.outgoingPrompt, block.preparedText, w.settings, history,
                                               result.attachments, uint64(result.primaryCount));
  } catch (...) {
    // On a failed construction, the worker is rebuilt with the current-turn images alone, counted
    // as all primary with zero references. The preview, the export and the metadata are redone to
    // match. If this retry also fails, the exception goes to StartChatRequest.
    UILog("Worker instantiation failed with retained visual memory. Retrying with current-turn attachments only...");
    const size_type count = result.currentAttachments.size();
    w.worker = std::make_unique<QuorvelWorker>(result.outgoingPrompt, block.preparedText, w.settings, history,
                                               result.currentAttachments, uint64(count));
    w.UpdateRequestPreviewUI(block.preparedHash, (unsigned long)count, 0, hintsInjected);
    w.lastTurnExport.attachments = result.currentAttachments;
    w.lastTurnExport.duplicatesSuppressed = false;
    w.lastTurnExport.primaryCount = count;
    w.lastTurnExport.referenceCount = 0;
    result.referenceCount = 0;
    result.referenceDuplicatesSuppressed = false;
    writeMetadata(&result, imageGuidance);
  }
  // Stops the turn if neither attempt produced a worker.
  if (!w.worker) throw std::runtime_error("Failed to allocate QuorvelWorker.");
  UILog("Worker instantiated.");

  // The transcript and the window's history keep the text as typed; only the
  // worker's copy carries the hints.
  w.AppendChatLine("user", prompt, result.draftAttachments);

  // The composer and the drafts are cleared only after the worker exists. A failure before this
  // point leaves the typed text and queued images in place for another try.
  gui.Composer_CodeEditor.SetText(String());
  w.SetDraftAttachments({}, true);
  if (wasEditing) w.RebuildTranscriptDocumentFromModel();

  // State is committed only now: the retained memory, the turn count and the context that the next
  // turn's hints compare against.
  w.retainedVisualMemory = result.retainedAfter;
  w.userTurnCount = uint32(turnNumber);
  w.hintContext = result.contextLabel;

  // Copied after construction and before Start, so the thread sees them from its first step.
  w.worker->toolReference = w.toolReference;
  w.worker->formattingInstructions = w.formattingInstructions;
  w.requestRunning = true;
  ++w.turnsStarted;

  if (w.chatPollTimer) {
    w.chatPollTimer->Stop();
    // Polls every 0.1 s while streaming and every 0.25 s otherwise.
    w.chatPollTimer->SetInterval(w.settings.enableStreamingResponses ? 0.1 : 0.25);
    w.chatPollTimer->Start();
  }

  // Either a streaming placeholder row is shown or the thinking indicator is, never both. Rollback
  // removes the placeholder if anything after this point throws.
  w.ClearInFlightAssistantState();
  if (w.settings.enableStreamingResponses)
    w.BeginInFlightAssistantMessage();
  else
    w.ShowThinkingIndicator();
  w.QueueTranscriptScript("window.__qvlForceScrollToBottom();");

  UILog("Starting worker thread...");
  w.worker->Start();
  UILog("Worker thread started.");

  // Reached only after the thread has started.
  w.CommitConversationRewriteSession();
  gui.Status_Label.SetText("Working...");
  UILog("Worker started");
  w.RefreshUIState();
}

} // namespace

void QuorvelInterface::e_ChatSend(Button& sender, bool checked) { SubmitChatFromComposer(); }

// Acts only for Ctrl+Return in the composer, and only while Send is enabled, so the key follows
// the same rules as the button. Setting wantsKey keeps the key from reaching the editor.
void QuorvelInterface::e_ChatKeyPress(Control& sender, int key, unsigned modifiers, bool& wantsKey) {
  if (GUI == nullptr || &sender != &GUI->Composer_CodeEditor) return;
  if (key != KeyCode::Return || (modifiers & KeyModifier::Control) == 0) return;
  if (!GUI->Send_PushButton.IsEnabled()) return;
  wantsKey = true;
  SubmitChatFromComposer();
}

// Modes 1 and 2 are editing. In normal mode blank text is never sent, even with images queued;
// while editing, a blank submit still goes to StartChatRequest.
void QuorvelInterface::SubmitChatFromComposer() {
  if (GUI == nullptr || requestRunning) return;
  const String text = GUI->Composer_CodeEditor.Text().Trimmed();
  const int mode = CurrentConversationMode();
  const bool editing = mode == 1 || mode == 2;

  // An edit left with no text and no images deletes the edited turn. The rewrite is committed
  // without starting a request.
  if (editing && text.IsEmpty() && draftAttachments.empty()) {
    CommitConversationRewriteSession();
    RebuildTranscriptDocumentFromModel();
    GUI->Composer_CodeEditor.SetText(String());
    GUI->Status_Label.SetText("Edited turn deleted.");
    RefreshUIState();
    return;
  }

  const String endpoint = GUI->Endpoint_Edit.Text().Trimmed();
  const String apiKey = GUI->ApiKey_Edit.Text().Trimmed();
  const String model = GUI->Model_ComboBox.EditText().Trimmed();
  // Returns silently here, unlike RunTurnStart, which explains a blocked Send in the status line.
  if (!QuorvelConnectionConfigured(endpoint, apiKey, model, settings.provider)) return;

  if (editing || !text.IsEmpty()) StartChatRequest(text);
}

void QuorvelInterface::StartChatRequest(const String& prompt) {
  if (GUI == nullptr || requestRunning) return;

  // An empty user message breaks the conversation at the provider, and
  // queued images go out only with vision on.
  bool sendableImage = false;
  if (settings.enableVision)
    for (const ChatAttachment& draft : draftAttachments)
      if (!draft.attachment.jpegBase64.IsEmpty()) sendableImage = true;
  // For example, blank text with vision off and two queued images is refused, because neither part
  // can be sent.
  if (prompt.Trimmed().IsEmpty() && !sendableImage) {
    GUI->Status_Label.SetText("Nothing to send: type a message, or turn on vision to send the queued images.");
    return;
  }

  // Read before AbortChatRequest runs.
  const bool wasEditing = rewriteSession.active;
  AbortChatRequest(String(), false);

  String errorText;
  String message;
  // A successful start returns here. Each exception type below keeps its own text for the log and
  // the status line.
  try {
    RunTurnStart(*this, prompt, wasEditing);
    return;
  } catch (const Error& e) {
    errorText = "StartChatRequest exception (PCL Error): " + e.Message();
    message = e.Message();
  } catch (const Exception& e) {
    errorText = "StartChatRequest exception (PCL Exception): " + e.Message();
    message = e.Message();
  } catch (const std::exception& e) {
    // A standard exception's text becomes host text one byte per character.
    errorText = "StartChatRequest exception (std): " + String(e.what());
    message = String(e.what());
  } catch (...) {
    errorText = "StartChatRequest exception: unknown";
    message = "unknown error";
  }

  // Nothing may leave this function: the roll-back and the report are
  // guarded too, each on its own so that one failure does not skip the rest.
  try {
    RollBackTurnStart(*this);
  } catch (...) {
  }
  try {
    HideThinkingIndicator();
  } catch (...) {
  }
  // The error text is kept in the export before capture is switched off.
  lastTurnExport.errorText = errorText;
  try {
    UILog(errorText);
  } catch (...) {
  }
  // Turned off after the error line has been logged, so the captured lines include it.
  uiLogCapture = false;
  if (GUI != nullptr) GUI->Status_Label.SetText("Unable to start chat request: " + message);
  try {
    Console().CriticalLn("Quorvel: " + errorText);
  } catch (...) {
  }
}

} // namespace pcl
