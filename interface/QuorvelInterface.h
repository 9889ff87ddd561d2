// The chat window: the process interface of Quorvel. Created once, at full
// module installation, after the process; its controls (GUIData) are built on
// the first Launch and every operation that touches a control checks GUI
// first. Everything here runs on the host's GUI thread; the chat and
// configuration workers run on their own threads and are only polled.
//
// The member functions are defined in files by concern: QuorvelInterface.cpp
// (lifecycle), QuorvelInterfaceLaunch.cpp, QuorvelGUIData.cpp,
// QuorvelUIState.cpp, QuorvelConversationModel.cpp, QuorvelUILog.cpp,
// QuorvelTranscriptDocument.cpp, QuorvelPageBridge.cpp and the turn, context,
// attachment, settings and export files.
#pragma once
#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include <pcl/Array.h>
#include <pcl/ProcessInterface.h>
#include <pcl/String.h>
#include <pcl/Timer.h>

#include "interface/QuorvelPreparedContextBlock.h"
#include "module/QuorvelInstance.h"
#include "module/QuorvelSettings.h"
#include "requests/ChatMessage.h"
#include "requests/QuorvelConfigWorker.h"
#include "requests/VisualAttachment.h"

namespace pcl {

class Bitmap;
class Button;
class CodeEditor;
class ComboBox;
class Edit;
class NumericEdit;
class SectionBar;
class View;
class ViewList;
class Variant;
class WebView;
class QuorvelWorker;

class QuorvelInterface : public ProcessInterface {
public:
  // ---- Nested types -------------------------------------------------------

  // Where a draft or sent image came from.
  enum AttachmentSourceKind : uint32 { SingleView = 0, Screenshot = 1 };

  // One draft or sent image; counts only when attachment.jpegBase64 is set.
  struct ChatAttachment {
    uint32 id = 0;  // 0: not assigned yet
    AttachmentSourceKind sourceKind = SingleView;
    String label;
    VisualAttachment attachment;
  };

  // One row of the transcript page.
  struct TranscriptEntry {
    uint32 id = 0;
    String role;  // "user", "korrin", "korrin:error", "system"
    String text;  // Markdown
    bool counted = false;   // a conversation turn: enters the chat history
    bool inFlight = false;  // the placeholder of the answer still streaming
    std::vector<ChatAttachment> attachments;
  };

  // The answer that is streaming; a default value is the cleared state.
  struct InFlightAssistantState {
    bool active = false;
    uint32 entryId = 0;
    String domId;
    String fullText;
    String pendingUiDelta;
    bool hasText = false;
    bool canceled = false;
    bool incrementalRender = false;
    std::chrono::steady_clock::time_point lastUiFlush{};
    // Document generation whose page already shows fullText except
    // pendingUiDelta; a rebuild renders the whole text, so a newer generation
    // makes the pending text stale.
    uint32 uiGeneration = 0;
  };

  // An open edit of an earlier user turn, with everything needed to restore
  // the conversation; a default value is the cleared state.
  struct ConversationRewriteSessionState {
    bool active = false;
    uint32 editedEntryId = 0;
    bool editingEarlierTurn = false;
    std::deque<TranscriptEntry> savedTranscript;
    std::deque<ChatMessage> savedChatHistory;
    std::vector<VisualAttachment> savedVisualMemory;
    String savedComposerText;
    std::vector<ChatAttachment> savedDraftAttachments;
    String savedHintContext;
    uint32 savedUserTurnCount = 0;
    uint32 savedNextEntryId = 1;
    uint32 savedNextAttachmentId = 1;
  };

  // A host script waiting for the page of its generation.
  struct PendingTranscriptScript {
    String script;  // already wrapped in the generation guard
    uint32 generation = 0;
  };

  // What was typed in the settings panel for one provider.
  struct ProviderDraft {
    String endpoint;
    String apiKey;
    String model;
    bool present = false;
  };

  // Conversation mode and the enabled state of the window's controls.
  struct UIState {
    int32 mode = 0;  // 0 idle, 1 editing the last turn, 2 editing an earlier turn, 3 running
    bool sendEnabled = false;
    bool cancelEnabled = false;
    bool newChatEnabled = false;
    bool exportEnabled = false;
    bool testEnabled = false;
    bool fetchModelsEnabled = false;
    bool saveEnabled = false;
    bool attachViewEnabled = false;
    bool visionOptionsEnabled = false;
    bool resetChoiceEnabled = false;
    bool resetEnabled = false;
    bool screenshotEnabled = false;
    bool workspaceModeToggleEnabled = false;
    bool workspaceRefreshEnabled = false;
    bool operator==(const UIState& o) const;
    bool operator!=(const UIState& o) const { return !(*this == o); }
  };

  // Sizes derived from the window font and the display pixel ratio.
  struct UILayoutMetrics {
    int32 margin = 8;
    int32 sectionSpacing = 6;
    int32 rowSpacing = 4;
    int32 labelWidth = 0;
    int32 editMinWidth = 0;
    int32 comboMinWidth = 0;
    int32 textMinWidth = 0;
    int32 sliderMinWidth = 220;
    int32 numericEditWidth = 0;
    int32 nestedIndent = 0;
    int32 checkIndent = 0;
  };

  struct GUIData;  // QuorvelGUIData.h

  // Plain copies of the transcript that the Markdown export renders.
  struct AttachmentForTests {
    uint32 id = 0;
    String label;
    String kind;  // "screenshot" or "view"
    uint64 contentHash = 0;
  };
  struct TranscriptEntryForTests {
    uint32 id = 0;
    String role;
    String text;
    bool counted = false;
    std::vector<AttachmentForTests> attachments;
  };

  // Everything about the last turn that a debug bundle exports.
  struct LastTurnExport {
    String prompt;
    String preparedContext;
    String rawContext;
    String requestMetaJson;
    std::vector<VisualAttachment> attachments;
    size_type primaryCount = 0;
    size_type referenceCount = 0;
    bool duplicatesSuppressed = false;
    String requestJson;
    String responseJson;
    String responseMetaJson;
    String streamingJson;
    String assistantText;
    String errorText;
    String noticeText;
  };

  struct OutgoingChatPreparationResult;  // QuorvelTurnPreparation.h

  // ---- Lifecycle and host-facing overrides (QuorvelInterface.cpp) ---------

  QuorvelInterface();
  ~QuorvelInterface() override;

  IsoString Id() const override;
  MetaProcess* Process() const override;
  IsoString IconImageSVG() const override;
  String IconImageSVGFile() const override;
  InterfaceFeatures Features() const override;
  void ApplyInstance() const override;
  void ResetInstance() override;
  bool Launch(const MetaProcess& process, const ProcessImplementation* instance, bool& dynamic,
              unsigned& flags) override;
  ProcessImplementation* NewProcess() const override;
  bool ValidateProcess(const ProcessImplementation& instance, String& whyNot) const override;
  bool RequiresInstanceValidation() const override;
  bool ImportProcess(const ProcessImplementation& instance) override;
  bool WantsImageNotifications() const override;
  void ImageUpdated(const View& view) override;
  void ImageFocused(const View& view) override;

  const QuorvelInstance& CurrentInstance() const { return instance; }

  // ---- Launch and welcome (QuorvelInterfaceLaunch.cpp) --------------------
  void DisplayWelcomeMessage();

  // ---- Layout (QuorvelGUIData.cpp) ----------------------------------------
  static UILayoutMetrics ComputeLayoutMetrics(const QuorvelInterface& w);
  void e_ToggleSection(SectionBar& sender, Control& section, bool start);

  // ---- UI state (QuorvelUIState.cpp) --------------------------------------
  UIState ComputeUIState() const;
  void ApplyUIState(const UIState& state);
  void RefreshUIState();
  void UpdateModifierIndicators();
  void e_ChatTextUpdated(CodeEditor& sender);

  // ---- Version label and prompt-upgrade offer -----------------------------
  static String InstalledVersionLabelForTests(const String& promptLabel);
  static String InstalledVersionToolTipForTests(const String& promptLabel);
  void RefreshInstalledVersionLabel();
  void e_PromptUpgradeTimer(Timer& sender);
  void MaybeOfferSystemPromptUpgrade();

  // ---- Conversation model (QuorvelConversationModel.cpp) ------------------
  int CurrentConversationMode() const;
  TranscriptEntry* FindTranscriptEntryById(uint32 id);
  const TranscriptEntry* FindTranscriptEntryById(uint32 id) const;
  bool HasInFlightAssistantMessage() const;
  uint32 AppendTranscriptEntryToModel(const String& role, const String& text, bool counted,
                                      const std::vector<ChatAttachment>& attachments, bool inFlight);
  void AppendChatLine(const String& role, const String& text, const std::vector<ChatAttachment>& attachments = {});
  void RecordChatHistoryEntry(const String& role, const String& content);
  void RebuildChatHistoryFromTranscript();
  void RebuildTurnTrackingFromTranscript();
  void RemoveTranscriptEntryById(uint32 id);
  void ResetChatPane();
  void e_ChatNewChat(Button& sender, bool checked);

  // ---- Turn start and preparation -----------------------------------------
  void e_ChatSend(Button& sender, bool checked);
  void e_ChatKeyPress(Control& sender, int key, unsigned modifiers, bool& wantsKey);
  void SubmitChatFromComposer();
  void StartChatRequest(const String& prompt);
  OutgoingChatPreparationResult PrepareOutgoingChatTurn(const String& prompt, int turnNumber, uint32 nextRowId) const;
  String BuildChatHints(const std::vector<VisualAttachment>& images, const String& contextLabel, int turnNumber) const;
  static String BuildChatHintsForTests(const std::vector<VisualAttachment>& images, const String& previousContext,
                                       const String& currentContext, int turnNumber);

  // ---- Turn polling, completion and cancel --------------------------------
  void e_ChatPoll(Timer& sender);
  void BeginInFlightAssistantMessage();
  void RecordInFlightAssistantDelta(const String& delta);
  // Once the worker has finished (its answer is the worker's to write until
  // then): the rest of the stream, and the final answer when it is longer.
  void SyncInFlightAssistantTextFromWorker();
  bool ShouldFlushInFlightAssistantUiDelta() const;
  void MarkInFlightAssistantUiFlushed();
  void DisableInFlightAssistantIncrementalRender();
  void FinalizeInFlightAssistantMessage(bool counted);
  void ClearInFlightAssistantState();
  // Drops pending streamed text that a page rebuild has already shown.
  void DropInFlightTextShownByRebuild();
  void ApplyCanceledTranscriptState(const String& notice);
  void AbortChatRequest(const String& status, bool wait);
  void e_ChatCancel(Button& sender, bool checked);

  // ---- Edit sessions ------------------------------------------------------
  void EditMessage(uint32 entryId);
  bool BeginConversationRewriteSession(uint32 entryId);
  void RewriteConversationFromIndex(size_type index, const String& text, const std::vector<ChatAttachment>& attachments);
  void RestoreConversationRewriteSession();
  void ClearConversationRewriteSession();
  void CommitConversationRewriteSession();

  // ---- Context for the current mode ---------------------------------------
  QuorvelPreparedContextBlock BuildPreparedContextForCurrentMode(bool forceRefresh, bool captureRaw);
  QuorvelPreparedContextBlock BuildPreparedFlatContext(const String& viewId) const;
  QuorvelPreparedContextBlock BuildPreparedWorkspaceContext(const String& signature, bool captureRaw,
                                                            int signatureBuildMs) const;
  String BuildWorkspaceContextSignature(int* buildMs) const;
  bool CaptureWorkspaceSnapshot(String& contextText, bool showInPane, bool showStatus);
  void ScheduleWorkspaceContextRefresh(bool markOnly);
  void RefreshActiveContext();
  String ActiveViewId() const;
  String SelectedImageId();
  bool IsWorkspaceSnapshotStale() const;
  void ClearPendingWorkspaceContextRefresh();
  bool ShouldShowContextRequestPreview() const;
  void e_WorkspaceRefreshTimer(Timer& sender);
  // A pin on a view that is no longer open is released, with a status line,
  // so that no block is labelled with a view it does not describe. True
  // when it released the pin.
  bool ReleaseClosedPin();
  // Applies the "<context unavailable>" block of a failed capture (kind 1 or
  // 2); the context stays dirty, and the next focus change, refresh, mode
  // switch or Send tries again (the UI poll does not).
  void ApplyUnavailableContext(int32 kind);
  // Workspace mode with a captured (not substitute) workspace block as current context.
  bool HasWorkspaceBlock() const;

  // ---- Context pane, pin, view list, workspace mode, UI poll --------------
  void ApplyPreparedContextSnapshot(const QuorvelPreparedContextBlock& block, bool setText);
  void ShowPreparedContextInPane(const QuorvelPreparedContextBlock& block, bool setText);
  void UpdateContextTransparencyUI(const QuorvelPreparedContextBlock& block);
  void UpdateRequestPreviewUI(const String& hash, unsigned long attachmentCount, unsigned long memoryCount,
                              bool hintsInjected);
  void UpdateContextView();
  void e_ContextPinClicked(Button& sender, bool checked);
  void e_ViewListSelected(ViewList& sender, View& view);
  void e_WorkspaceModeClicked(Button& sender, bool checked);
  void SetWorkspaceModeEnabled(bool enabled, bool capture);
  void e_WorkspaceRefreshClicked(Button& sender, bool checked);
  void e_EditGetFocus(Control& sender);
  void e_ControlGetFocus(Control& sender);
  void e_UIPoll(Timer& sender);

  // ---- Tool reference -----------------------------------------------------
  void EnsureToolReferenceAvailable();

  // ---- Draft attachments --------------------------------------------------
  bool HasDraftAttachmentOfSource(AttachmentSourceKind kind) const;
  size_type CountDraftAttachmentsOfSource(AttachmentSourceKind kind) const;
  void SetDraftAttachments(const std::vector<ChatAttachment>& attachments, bool refreshStrip);
  void AddDraftAttachment(const ChatAttachment& attachment);
  void QueueCapturedDraftAttachment(AttachmentSourceKind kind, const String& label, const VisualAttachment& image,
                                    const String& singleStatus, const String& pluralNoun);
  void RemoveDraftAttachmentBySource(AttachmentSourceKind kind);
  void DeleteDraftAttachment(uint32 id);
  void ClearPendingAttachment(bool announce);
  void UpdateAttachControls();
  void e_AttachImageClicked(Button& sender, bool checked);
  void e_LoadScreenshot(Button& sender, bool checked);

  // ---- Retained visual memory ---------------------------------------------
  std::vector<VisualAttachment> BuildRetainedVisualMemoryFromTranscript() const;
  void RebuildVisualMemoryFromTranscript();

  // ---- Image capture ------------------------------------------------------
  bool CaptureImageAttachment(const String& viewId, uint32 maxPixels, VisualAttachment& image, String& error);
  bool LoadImageFromFile(VisualAttachment& image, String& error);
  bool EncodeImageForAttachment(const Bitmap& bitmap, uint32 maxPixels, VisualAttachment& image, String& error);

  // ---- Settings panel and configuration tasks -----------------------------
  void UpdateControls();
  void ApplyProviderSelection(QuorvelSettings::Provider provider);
  bool LoadProviderDraft(QuorvelSettings::Provider provider, String& endpoint, String& apiKey, String& model);
  void SaveProviderDraft(QuorvelSettings::Provider provider);
  Array<String> SuggestedModelsForProvider(QuorvelSettings::Provider provider) const;
  void UpdateSettingsProviderUI();
  void MarkSettingsDirty(const String& text);
  // False when the settings store failed (its console line says why).
  bool SaveSettings(bool showStatus);
  void e_SettingsProviderSelected(ComboBox& sender, int itemIndex);
  void e_SettingsEditCompleted(Edit& sender);
  void e_SettingsModelSelected(ComboBox& sender, int itemIndex);
  void e_SettingsComboEdited(ComboBox& sender, const String& text);
  void e_SettingsCheckClicked(Button& sender, bool checked);
  void e_SettingsNumericValueUpdated(NumericEdit& sender, double value);
  void e_SettingsButtonClicked(Button& sender, bool checked);
  void e_SettingsResetSelectionChanged(ComboBox& sender, int itemIndex);
  void StartConfigTask(QuorvelConfigWorker::Task task, bool forceRefresh, const String& statusPrefix);
  void AbortConfigTask(bool wait);
  void e_ConfigPoll(Timer& sender);

  // ---- UI log (QuorvelUILog.cpp) ------------------------------------------
  void RecordUILogForDebugBundle(const String& text);

  // ---- Transcript document and page bridge --------------------------------
  void RebuildTranscriptDocumentFromModel();
  void QueueTranscriptScript(const String& script);
  void FlushTranscriptQueue();
  void ArmTranscriptReadyTimer(const char* reason);
  void e_TranscriptLoaded(WebView& sender, bool ok);
  void e_TranscriptReadyTimer(Timer& sender);
  void RefreshDraftAttachmentStrip();
  void ShowThinkingIndicator();
  void HideThinkingIndicator();
  // transcriptReady and the ready generation is the current one.
  bool CurrentPageReady() const;
  // A script could not be evaluated: the page is thrown away and rebuilt,
  // unless it has failed several times in a row since the last model change.
  void HandleTranscriptScriptFailure();

  // ---- Page actions -------------------------------------------------------
  void e_ScriptResult(WebView& sender, const Variant& result);
  // The UI poll's page-action step: hooks e_ScriptResult and asks the page of
  // the current generation for its pending action, tagged with a request
  // number so that only the answer to such a request is taken as an action.
  void RequestPendingPageAction();

  // ---- Exports ------------------------------------------------------------
  static String BuildChatMarkdownForTests(const std::vector<TranscriptEntryForTests>& rows);
  String BuildChatMarkdown() const;
  void e_ExportChat(Button& sender, bool checked);
  void e_ExportDebugBundle(Button& sender, bool checked);

  // ---- Data members, in declaration order ---------------------------------
  std::vector<VisualAttachment> retainedVisualMemory;
  QuorvelInstance instance;
  std::deque<ChatMessage> chatHistory;
  std::deque<TranscriptEntry> transcript;
  std::unique_ptr<QuorvelWorker> worker;
  std::unique_ptr<Timer> chatPollTimer;
  std::unique_ptr<QuorvelConfigWorker> configWorker;
  std::unique_ptr<Timer> configPollTimer;
  std::unique_ptr<Timer> uiPollTimer;
  std::unique_ptr<Timer> transcriptReadyTimer;
  std::unique_ptr<Timer> promptUpgradeTimer;
  std::unique_ptr<Timer> workspaceRefreshTimer;
  bool transcriptReady = false;
  uint32 transcriptGeneration = 0;
  uint32 transcriptReadyGeneration = 0;
  uint32 transcriptLoadedGeneration = 0;
  bool firstPageScrollPending = false;  // the first page to load opens at its top
  bool promptUpgradePending = false;
  bool toolReferenceAttempted = false;
  std::vector<PendingTranscriptScript> pendingTranscriptScripts;
  bool requestRunning = false;
  // Every turn whose request was started so far: a reader that follows the
  // window (a scripted wait for the answer) tells from it that a turn began,
  // even one that has ended since.
  uint64 turnsStarted = 0;
  bool cancelRequested = false;
  bool configTaskRunning = false;
  bool configTaskAbort = false;
  bool contextPinned = false;
  bool viewListGuard = false;
  String pinnedViewId;
  String contextViewId;
  String currentContextText;
  String currentRawContextText;
  QuorvelPreparedContextBlock currentContext;
  bool contextDirty = true;
  bool workspaceStale = false;
  bool refreshPending = false;
  bool refreshTimerArmed = false;
  bool chatFocused = false;
  bool hasOpenImages = false;
  String lastActiveViewId;
  String hintContext;
  uint32 userTurnCount = 0;
  String toolReference;
  size_type toolReferenceCategoryCount = 0;
  size_type toolReferenceToolCount = 0;
  size_type toolReferenceByteCount = 0;
  bool toolReferenceTruncated = false;
  String toolReferenceScriptStatus;
  String formattingInstructions;
  uint32 nextTranscriptEntryId = 1;
  InFlightAssistantState inFlightAssistant;
  QuorvelSettings settings;
  QuorvelSettings savedSettings;
  Array<String> fetchedModels;
  bool fetchedModelsFromApi = false;
  ProviderDraft providerDrafts[4];
  bool updatingModelList = false;
  std::vector<ChatAttachment> draftAttachments;
  uint32 nextAttachmentId = 1;
  bool workspaceModeEnabled = false;
  int32 sectionToggleHeight = 0;
  ConversationRewriteSessionState rewriteSession;
  LastTurnExport lastTurnExport;
  Array<String> uiLogLines;
  // Every UI log line recorded so far, kept or not: a reader that follows the
  // log counts what is new from it, since uiLogLines is capped and cleared.
  uint64 uiLogLinesRecorded = 0;
  Array<String> workerLogLines;
  bool uiLogCapture = false;
  GUIData* GUI = nullptr;
  UIState lastAppliedUIState;
  bool lastAppliedUIStateValid = false;
  // Page rebuilds caused by failing scripts since the last model change.
  int scriptFailureRebuilds = 0;
  bool scriptFailuresReported = false;
  bool rebuildingAfterScriptFailure = false;
  // The document generation whose load-finished armed the ready timer.
  uint32 readyTimerGeneration = 0;
  uint32 pageActionRequestSerial = 0;  // last page-action request sent
  uint32 pageActionHandledSerial = 0;  // last request whose answer was taken
};

// Null until the constructor has finished and after the destructor.
extern QuorvelInterface* TheQuorvelInterface;

} // namespace pcl
