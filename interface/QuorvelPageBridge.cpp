#include <pcl/Exception.h>
#include <pcl/WebView.h>

#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "interface/QuorvelJavaScriptString.h"
#include "interface/QuorvelPageScriptGuard.h"
#include "interface/QuorvelTranscriptDocument.h"
#include "interface/QuorvelUILog.h"
#include "module/QuorvelSystemPromptStore.h"

namespace pcl {

namespace {

// A page whose scripts keep failing is rebuilt at most this many times in a
// row; then the window stops rebuilding until the model changes again.
constexpr int MaxConsecutiveScriptFailureRebuilds = 3;

// After the page's own scroll to its end when it loads.
const char* const FirstPageScrollToTopScript = "setTimeout(function(){ window.scrollTo(0, 0); }, 50);";

} // namespace

bool QuorvelInterface::CurrentPageReady() const {
  return transcriptReady && transcriptReadyGeneration == transcriptGeneration;
}

void QuorvelInterface::HandleTranscriptScriptFailure() {
  transcriptReady = false;
  transcriptReadyGeneration = 0;
  if (++scriptFailureRebuilds > MaxConsecutiveScriptFailureRebuilds) {
    if (!scriptFailuresReported) UILog("Transcript scripts keep failing; page rebuilds paused until the next change");
    scriptFailuresReported = true;
    return;
  }
  rebuildingAfterScriptFailure = true;
  RebuildTranscriptDocumentFromModel();
  rebuildingAfterScriptFailure = false;
}

void QuorvelInterface::QueueTranscriptScript(const String& script) {
  if (GUI == nullptr) return;
  const String guarded = GuardTranscriptScriptForGeneration(script, transcriptGeneration);
  if (CurrentPageReady()) {
    try {
      GUI->Transcript_WebView.EvaluateScript(guarded, "JavaScript");
      scriptFailureRebuilds = 0;
    } catch (...) {
      HandleTranscriptScriptFailure();
    }
    return;
  }
  pendingTranscriptScripts.push_back({guarded, transcriptGeneration});
}

void QuorvelInterface::FlushTranscriptQueue() {
  if (GUI == nullptr || !CurrentPageReady() || pendingTranscriptScripts.empty()) return;
  std::vector<PendingTranscriptScript> scripts;
  scripts.swap(pendingTranscriptScripts);
  UILog(String::Format("Transcript scripts flushing: %u", unsigned(scripts.size())));
  try {
    for (const PendingTranscriptScript& s : scripts)
      if (s.generation == transcriptGeneration) GUI->Transcript_WebView.EvaluateScript(s.script, "JavaScript");
  } catch (...) {
    HandleTranscriptScriptFailure();
    return;
  }
  scriptFailureRebuilds = 0;
  UILog("Transcript scripts flushed");
}

void QuorvelInterface::ArmTranscriptReadyTimer(const char* reason) {
  if (!transcriptReadyTimer) return;
  UILog("Transcript ready timer armed: " + String((reason == nullptr || *reason == '\0') ? "unknown" : reason));
  readyTimerGeneration = transcriptLoadedGeneration;
  transcriptReadyTimer->Start();
}

void QuorvelInterface::e_TranscriptLoaded(WebView& view, bool ok) {
  if (GUI == nullptr || &view != &GUI->Transcript_WebView) return;
  transcriptReady = false;
  transcriptReadyGeneration = 0;
  // A loaded document starts with its actions off, whatever was last sent
  // to the page before: the ready pass sends the UI state's flags again.
  // This also covers a load event that belongs to a document replaced
  // since, which would otherwise take the current document's queue.
  lastAppliedUIStateValid = false;
  if (!ok) return;
  UILog("Transcript shell initialized");
  if (transcriptLoadedGeneration == transcriptGeneration) ArmTranscriptReadyTimer("load-finished");
}

void QuorvelInterface::e_TranscriptReadyTimer(Timer&) {
  if (GUI == nullptr) return;
  UILog("Transcript ready timer fired");
  // A timer armed for a document that has since been replaced must not mark
  // the newer one ready before its own load has finished.
  if (transcriptLoadedGeneration != transcriptGeneration || readyTimerGeneration != transcriptGeneration) return;
  transcriptReadyGeneration = transcriptLoadedGeneration;
  transcriptReady = true;
  FlushTranscriptQueue();
  if (firstPageScrollPending) {
    firstPageScrollPending = false;
    QueueTranscriptScript(FirstPageScrollToTopScript);
  }
  RefreshUIState();
  promptUpgradePending = HasPendingSystemPromptUpgradeOffer();
  if (promptUpgradePending && promptUpgradeTimer) {
    UILog("Prompt upgrade offer queued");
    promptUpgradeTimer->Start();
  }
}

void QuorvelInterface::RefreshDraftAttachmentStrip() {
  if (GUI == nullptr) return;
  const String cards = FormatAttachmentRowHtml(draftAttachments, true, true);
  QueueTranscriptScript("window.__qvlSetDraftAttachments(" + EncodeJavaScriptString(cards).UTF8ToUTF16() + ");");
}

void QuorvelInterface::ShowThinkingIndicator() { QueueTranscriptScript("window.__qvlShowTyping();"); }

void QuorvelInterface::HideThinkingIndicator() { QueueTranscriptScript("window.__qvlHideTyping();"); }

} // namespace pcl
