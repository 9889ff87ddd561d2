// The LLM Settings section's state: filling the controls from the working
// settings, the per-provider drafts, the model list offered by the model
// combo box, and storing the settings.
#include <algorithm>
#include <cmath>

#include "context/QuorvelContext.h"
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "interface/QuorvelSettingsPanel.h"
#include "interface/QuorvelTextBoxMarkup.h"
#include "module/QuorvelProviderConfig.h"

namespace pcl {

// Zero and negative values give 0; anything else is rounded half away from zero, so 1535.5 becomes
// 1536 and -3 becomes 0.
uint32 RoundedSettingsCount(double value) { return value <= 0 ? 0u : uint32(std::lround(value)); }

String HistorySnapshotCheckBoxText(uint32 steps) {
  return String::Format("Include history snapshot (last %u steps)", unsigned(steps));
}

const char* const SettingsSaveFailedText = "Saving settings failed. See the console for details.";

// Forwards to the namespace-level function of the same name; the pcl:: qualification is what keeps
// this call from resolving back to this member.
Array<String> QuorvelInterface::SuggestedModelsForProvider(QuorvelSettings::Provider provider) const {
  return pcl::SuggestedModelsForProvider(provider);
}

void QuorvelInterface::UpdateControls() {
  if (GUI == nullptr) return;
  GUIData& g = *GUI;

  // Keeps what is in the edit fields as the current provider's draft before the fields are
  // overwritten from settings below, so unsaved typing for that provider is not lost.
  SaveProviderDraft(settings.provider);

  workspaceModeEnabled = ResolveWorkspaceModeEnabled(settings, true);
  g.Pin_ToolButton.SetChecked(contextPinned);
  g.WorkspaceMode_ToolButton.SetChecked(workspaceModeEnabled);

  const int lastProvider = g.Provider_ComboBox.NumberOfItems() - 1;
  // A negative provider selects item 0, and one past the list selects the last item: with four
  // items, provider 5 selects item 3.
  g.Provider_ComboBox.SetCurrentItem(settings.provider < 0 ? 0 : std::min(int(settings.provider), lastProvider));

  g.Endpoint_Edit.SetText(settings.endpoint);
  g.ApiKey_Edit.SetText(settings.apiKey);
  // The model text is written only when it differs from the stored model.
  if (g.Model_ComboBox.EditText() != settings.model) g.Model_ComboBox.SetEditText(settings.model);

  g.TemperatureOverride_CheckBox.SetChecked(settings.temperatureSet);
  // The stored temperature is shown even when the override is off; the control is only disabled
  // then.
  g.Temperature_NumericControl.SetValue(settings.temperature);
  g.Temperature_NumericControl.Enable(settings.temperatureSet);

  g.Vision_CheckBox.SetChecked(settings.enableVision);
  // The control is created with a narrower range than the UI state later
  // gives it; a stored 1536 or 2048 must not be clamped by the first fill,
  // or the next Save would store the clamped value.
  g.VisionMaxPixels_NumericControl.SetRange(512, 2048);
  g.VisionMaxPixels_NumericControl.SetValue(settings.visionMaxPixels);
  g.ImageLimit_NumericControl.SetValue(settings.visualMemoryLimit);
  g.VisionMaxPixels_NumericControl.Enable(settings.enableVision);
  g.ImageLimit_NumericControl.Enable(settings.enableVision);

  g.HistorySnapshot_CheckBox.SetChecked(settings.includeHistorySnapshot);
  g.HistorySteps_NumericControl.SetValue(settings.historyMaxItems);
  g.HistorySteps_NumericControl.Enable(settings.includeHistorySnapshot);
  // The label carries the stored count, so 20 gives "Include history snapshot (last 20 steps)".
  g.HistorySnapshot_CheckBox.SetText(HistorySnapshotCheckBoxText(settings.historyMaxItems));

  g.RichFormatting_CheckBox.SetChecked(settings.enableRichFormatting);
  g.Streaming_CheckBox.SetChecked(settings.enableStreamingResponses);

  g.Template_TextBox.SetText(VerbatimTextBoxMarkup(settings.richFormattingTemplate));
  g.SystemPrompt_TextBox.SetText(VerbatimTextBoxMarkup(settings.systemPrompt));

  // The context module takes the history settings at fill time, before any Save.
  QuorvelContext::SetHistorySnapshotEnabled(settings.includeHistorySnapshot);
  QuorvelContext::SetHistorySnapshotMaxItems(settings.historyMaxItems);

  // The model list goes back to the provider's suggestions, dropping any list fetched from the
  // API. An empty model takes the first suggestion into both the settings and the combo box.
  fetchedModels = SuggestedModelsForProvider(settings.provider);
  fetchedModelsFromApi = false;
  if (settings.model.IsEmpty() && !fetchedModels.IsEmpty()) {
    settings.model = fetchedModels.First();
    g.Model_ComboBox.SetEditText(settings.model);
  }

  // The refill keeps the combo box's edit text, so the model written above survives it.
  UpdateSettingsProviderUI();
  g.SettingsStatus_Label.SetText("Settings loaded.");
  UpdateAttachControls();
  RefreshInstalledVersionLabel();
}

void QuorvelInterface::ApplyProviderSelection(QuorvelSettings::Provider provider) {
  // Any running config task is aborted, then the outgoing provider's fields are kept as its draft.
  AbortConfigTask(false);
  SaveProviderDraft(settings.provider);

  // Read before anything switches: a provider file that cannot be read must
  // not leave the new provider paired with the old provider's endpoint and
  // key, which the next Save would write into the new provider's file.
  String endpoint, apiKey, model;
  // A draft from this session wins over the stored endpoint, key and model.
  if (!LoadProviderDraft(provider, endpoint, apiKey, model)) {
    endpoint = LoadProviderEndpoint(provider);
    apiKey = LoadProviderApiKey(provider);
    model = LoadProviderModel(provider);
  }
  settings.provider = provider;
  settings.endpoint = endpoint;
  settings.apiKey = apiKey;
  settings.model = model;

  fetchedModels = SuggestedModelsForProvider(provider);
  fetchedModelsFromApi = false;
  // This is the same default as in UpdateControls: an empty model takes the first suggested one.
  if (settings.model.IsEmpty() && !fetchedModels.IsEmpty()) settings.model = fetchedModels.First();

  // Without a GUI, the settings still switch; only the controls and the model-cache load are
  // skipped.
  if (GUI == nullptr) return;
  GUI->Endpoint_Edit.SetText(settings.endpoint);
  GUI->ApiKey_Edit.SetText(settings.apiKey);
  GUI->Model_ComboBox.SetEditText(settings.model);
  UpdateSettingsProviderUI();
  StartConfigTask(QuorvelConfigWorker::LoadModelsCache, false, String());
}

bool QuorvelInterface::LoadProviderDraft(QuorvelSettings::Provider provider, String& endpoint, String& apiKey,
                                         String& model) {
  // Only providers 0 to 3 have drafts. Any other value, or a provider whose fields were never
  // saved, returns false and leaves the outputs untouched.
  if (provider < 0 || provider > 3) return false;
  const ProviderDraft& draft = providerDrafts[provider];
  if (!draft.present) return false;
  endpoint = draft.endpoint;
  apiKey = draft.apiKey;
  model = draft.model;
  return true;
}

void QuorvelInterface::SaveProviderDraft(QuorvelSettings::Provider provider) {
  // Without a GUI nothing is saved. The texts are stored trimmed, so " key " is kept as "key", and
  // present marks the draft as usable by LoadProviderDraft.
  if (GUI == nullptr || provider < 0 || provider > 3) return;
  ProviderDraft& draft = providerDrafts[provider];
  draft.endpoint = GUI->Endpoint_Edit.Text().Trimmed();
  draft.apiKey = GUI->ApiKey_Edit.Text().Trimmed();
  draft.model = GUI->Model_ComboBox.EditText().Trimmed();
  draft.present = true;
}

void QuorvelInterface::UpdateSettingsProviderUI() {
  if (GUI == nullptr) return;
  ComboBox& combo = GUI->Model_ComboBox;

  // Refilling must neither fire the model handler nor lose what was typed.
  updatingModelList = true;
  const String typed = combo.EditText();
  combo.Clear();
  for (const String& id : fetchedModels) combo.AddItem(id);
  // The combo box is enabled on every refill, including an empty one, so a model id can always be
  // typed.
  combo.Enable();
  combo.SetEditText(typed);
  updatingModelList = false;

  GUI->Model_Label.SetText("Model:");
  const int count = int(fetchedModels.Length());
  // Empty list: the manual-entry hint. API list: "Available models from API (n)". Otherwise, for
  // example four suggestions gives "Common models (4). Pick one or type your own id."
  if (fetchedModels.IsEmpty())
    GUI->ModelHint_Label.SetText("Enter the exact model identifier required by your provider.");
  else if (fetchedModelsFromApi)
    GUI->ModelHint_Label.SetText(
      String::Format("Available models from API (%d). Pick one or type your own id.", count));
  else
    GUI->ModelHint_Label.SetText(String::Format("Common models (%d). Pick one or type your own id.", count));
  RefreshUIState();
}

void QuorvelInterface::MarkSettingsDirty(const String& text) {
  if (GUI == nullptr) return;
  // An empty text stands for the generic "Unsaved changes." status.
  GUI->SettingsStatus_Label.SetText(text.IsEmpty() ? String("Unsaved changes.") : text);
}

bool QuorvelInterface::SaveSettings(bool showStatus) {
  // Without a GUI, the settings are stored as they stand. With one, each control is read back
  // first. The model, endpoint and key are trimmed; the prompt and the template are kept exactly
  // as typed.
  if (GUI != nullptr) {
    const GUIData& g = *GUI;
    settings.systemPrompt = g.SystemPrompt_TextBox.Text();
    settings.model = g.Model_ComboBox.EditText().Trimmed();
    settings.endpoint = g.Endpoint_Edit.Text().Trimmed();
    settings.apiKey = g.ApiKey_Edit.Text().Trimmed();
    settings.temperature = g.Temperature_NumericControl.Value();
    settings.temperatureSet = g.TemperatureOverride_CheckBox.IsChecked();
    settings.enableVision = g.Vision_CheckBox.IsChecked();
    // Counts pass through RoundedSettingsCount, so a control value of 12.6 is stored as 13.
    settings.visionMaxPixels = RoundedSettingsCount(g.VisionMaxPixels_NumericControl.Value());
    settings.visualMemoryLimit = RoundedSettingsCount(g.ImageLimit_NumericControl.Value());
    settings.historyMaxItems = RoundedSettingsCount(g.HistorySteps_NumericControl.Value());
    settings.includeHistorySnapshot = g.HistorySnapshot_CheckBox.IsChecked();
    settings.enableRichFormatting = g.RichFormatting_CheckBox.IsChecked();
    settings.enableStreamingResponses = g.Streaming_CheckBox.IsChecked();
    settings.richFormattingTemplate = g.Template_TextBox.Text();
  }
  // The debug console is switched off in every stored copy.
  settings.enableDebugConsole = false;

  const bool saved = SaveQuorvelSettings(settings);
  // The copy describes what is stored; after a failed write it keeps
  // describing the last successful one, so a retried Save still notices a
  // changed provider, endpoint or key.
  if (saved) savedSettings = settings;
  // The formatting instructions are rebuilt from the current settings whether or not the store
  // succeeded.
  formattingInstructions =
    QuorvelContext::BuildFormattingInstructions(settings.enableRichFormatting, settings.richFormattingTemplate);
  // showStatus only controls the label; the result is returned either way.
  if (GUI != nullptr && showStatus)
    GUI->SettingsStatus_Label.SetText(saved ? String("Settings saved.") : String(SettingsSaveFailedText));
  RefreshInstalledVersionLabel();
  return saved;
}

} // namespace pcl
