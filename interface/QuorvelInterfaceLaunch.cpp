/*
 * Builds the chat window once, on the first Launch, guarded by GUI being null. That first pass
 * creates the controls, three repeating polls and three single-shot timers, loads settings, caches
 * the formatting instructions, starts the model-cache load and shows the welcome. A later Launch
 * only refreshes the context view. The welcome goes through the model: a row is appended, the page
 * is rebuilt, and a scroll script is queued for the new page.
 */
#include <pcl/Console.h>
#include <pcl/ImageWindow.h>
#include <pcl/View.h>

#include "context/QuorvelContext.h"
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "interface/QuorvelStartupBanner.h"
#include "interface/QuorvelUILog.h"
#include "module/QuorvelProcess.h"
#include "module/QuorvelSystemPromptStore.h"
#include "module/QuorvelWelcomeMessage.h"
#include "requests/QuorvelTransport.h"

namespace pcl {

namespace {

const char* const QuorvelWindowVersion = "1.3.0";

// Each timer calls its handler on this window; setting the interval and single-shot mode does not
// start it.
std::unique_ptr<Timer> MakeTimer(QuorvelInterface& w, Timer::timer_event_handler handler, double seconds,
                                 bool singleShot) {
  auto timer = std::make_unique<Timer>();
  timer->SetInterval(seconds);
  timer->SetSingleShot(singleShot);
  timer->OnTimer(handler, w);
  return timer;
}

} // namespace

bool QuorvelInterface::Launch(const MetaProcess& process, const ProcessImplementation*, bool& dynamic, unsigned&) {
  if (GUI == nullptr) {
    GUI = new GUIData(*this);
    // The sinks are members of GUIData, so they can be registered only after it is built.
    QuorvelRegisterDownloadSinks(&GUI->chatDownloadSink, &GUI->configDownloadSink);
    SetWindowTitle("Quorvel");
    SetWindowOpacity(1.0);

    Console console;
    for (const String& line : QuorvelStartupBannerLines()) console.WriteLn(line);
    UILog("Launch: GUI created");

    chatPollTimer = MakeTimer(*this, (Timer::timer_event_handler)&QuorvelInterface::e_ChatPoll, 0.1, false);
    configPollTimer = MakeTimer(*this, (Timer::timer_event_handler)&QuorvelInterface::e_ConfigPoll, 0.25, false);
    uiPollTimer = MakeTimer(*this, (Timer::timer_event_handler)&QuorvelInterface::e_UIPoll, 0.2, false);
    // Only the UI poll runs from launch; the other timers made here are not started.
    uiPollTimer->Start();
    transcriptReadyTimer =
      MakeTimer(*this, (Timer::timer_event_handler)&QuorvelInterface::e_TranscriptReadyTimer, 0.01, true);

    settings = LoadQuorvelSettings();
    promptUpgradePending = HasPendingSystemPromptUpgradeOffer();
    savedSettings = settings;

    // Clearing the reference, its counts and the attempted flag defers building it to the first
    // chat request.
    toolReference.Clear();
    toolReferenceScriptStatus.Clear();
    toolReferenceCategoryCount = toolReferenceToolCount = toolReferenceByteCount = 0;
    toolReferenceTruncated = false;
    toolReferenceAttempted = false;
    UILog("Launch: tool reference deferred until first chat request");

    promptUpgradeTimer =
      MakeTimer(*this, (Timer::timer_event_handler)&QuorvelInterface::e_PromptUpgradeTimer, 0.05, true);
    workspaceRefreshTimer =
      MakeTimer(*this, (Timer::timer_event_handler)&QuorvelInterface::e_WorkspaceRefreshTimer, 0.2, true);

    // Computed once here, from the settings just loaded.
    formattingInstructions = QuorvelContext::BuildFormattingInstructions(settings.enableRichFormatting,
                                                                         settings.richFormattingTemplate);
    UILog(String::Format("Formatting instructions cached: %u bytes (rich=%d)", unsigned(formattingInstructions.Length()),
                         settings.enableRichFormatting ? 1 : 0));

    UpdateControls();
    StartConfigTask(QuorvelConfigWorker::LoadModelsCache, false, String());
    ResetChatPane();

    // Records the active image's main view before UpdateContextView runs.
    ImageWindow active = ImageWindow::ActiveWindow();
    if (!active.IsNull()) lastActiveViewId = String(active.MainView().Id());
    UpdateContextView();

    UILog(BuildProviderEndpointModelLog("Settings loaded:", settings.provider, settings.endpoint, settings.model));
    console.NoteLn(String("Quorvel: ") + QuorvelWindowVersion + " | prompt: " + GetSystemPromptStateLabel());
    QuorvelEnsureTransportHooks();
    // The welcome's own scroll to the top goes with the page the next
    // rebuild replaces; the first page that loads scrolls there instead.
    firstPageScrollPending = true;
    DisplayWelcomeMessage();
    RebuildTranscriptDocumentFromModel();
  } else {
    UpdateContextView();
  }

  UpdateContextView();
  dynamic = false;
  // Launch succeeds only for the Quorvel process; the interface is never dynamic.
  return &process == TheQuorvelProcess;
}

void QuorvelInterface::DisplayWelcomeMessage() {
  const String text = LoadWelcomeMessage();
  UILog("DisplayWelcomeMessage: Displaying welcome message");
  // The welcome row is not counted, so it never enters the chat history.
  AppendTranscriptEntryToModel("korrin", text, false, {}, false);
  RebuildTranscriptDocumentFromModel();
  QueueTranscriptScript("setTimeout(function(){ window.scrollTo(0, 0); }, 50);");
}

} // namespace pcl
