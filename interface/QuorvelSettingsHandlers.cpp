// Event handlers of the LLM Settings section: provider, endpoint, key and
// model fields, the check boxes and numeric controls, the Test, Fetch
// Models, Save and Reset buttons and the reset choice.
#include "context/QuorvelContext.h"
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "interface/QuorvelSettingsPanel.h"
#include "interface/QuorvelTextBoxMarkup.h"
#include "module/QuorvelFormattingTemplate.h"
#include "module/QuorvelSystemPromptStore.h"

namespace pcl {

namespace {

// Shown when either the reset of the stored settings or the save that follows it fails.
const char* const kResetFailedText = "Resetting settings failed. See the console for details.";

// Returns enabledText when on, else disabledText; the check box handlers pass both of their status
// messages.
const char* Dirty(bool on, const char* enabledText, const char* disabledText) { return on ? enabledText : disabledText; }

} // namespace

void QuorvelInterface::e_SettingsProviderSelected(ComboBox& sender, int itemIndex) {
  // The item index is cast straight to QuorvelSettings::Provider, so the combo box items must stay
  // in the enum's order; a negative index, meaning no selection, is ignored.
  if (GUI == nullptr || &sender != &GUI->Provider_ComboBox || itemIndex < 0) return;
  ApplyProviderSelection(QuorvelSettings::Provider(itemIndex));
  MarkSettingsDirty("Provider updated (unsaved).");
}

void QuorvelInterface::e_SettingsEditCompleted(Edit& sender) {
  if (GUI == nullptr) return;
  if (&sender == &GUI->Endpoint_Edit) {
    const String endpoint = sender.Text().Trimmed();
    // A task started for another endpoint is abandoned, as a provider switch
    // abandons it: its model list must not arrive as this endpoint's.
    if (configWorker && configWorker->endpoint.Trimmed() != endpoint) AbortConfigTask(false);
    settings.endpoint = endpoint;
    // The model list falls back to the provider's suggested models, and fetchedModelsFromApi
    // records that it did not come from the new endpoint.
    fetchedModels = SuggestedModelsForProvider(settings.provider);
    fetchedModelsFromApi = false;
    UpdateSettingsProviderUI();
    // Starts loading the cached model list for the endpoint just set.
    StartConfigTask(QuorvelConfigWorker::LoadModelsCache, false, String());
    MarkSettingsDirty("Endpoint updated (unsaved).");
  } else if (&sender == &GUI->ApiKey_Edit) {
    // Trimmed, so a key of only whitespace is reported as cleared.
    settings.apiKey = sender.Text().Trimmed();
    MarkSettingsDirty(settings.apiKey.IsEmpty() ? "API key cleared (unsaved)." : "API key updated (unsaved).");
    UpdateSettingsProviderUI();
  }
}

void QuorvelInterface::e_SettingsModelSelected(ComboBox& sender, int itemIndex) {
  // Selections made while updatingModelList is set come from the code refilling the list, so they
  // neither mark the settings dirty nor refresh the UI.
  if (GUI == nullptr || &sender != &GUI->Model_ComboBox || itemIndex < 0 || updatingModelList) return;
  const String id = sender.ItemText(itemIndex);
  if (id.IsEmpty()) return;
  // settings is not touched here; the edit text carries the chosen id, just as it carries a typed
  // one.
  sender.SetEditText(id);
  MarkSettingsDirty("Model updated (unsaved).");
  RefreshUIState();
}

// The typed id reaches the settings only at Save, Test, Fetch Models or Send;
// the buttons that need a model follow the text at once.
void QuorvelInterface::e_SettingsComboEdited(ComboBox& sender, const String&) {
  if (GUI != nullptr && &sender == &GUI->Model_ComboBox) RefreshUIState();
}

void QuorvelInterface::e_SettingsCheckClicked(Button& sender, bool checked) {
  if (GUI != nullptr) {
    GUIData& g = *GUI;
    // Each branch sets one settings field, enables the controls that depend on it and reports the
    // change as unsaved.
    if (&sender == &g.TemperatureOverride_CheckBox) {
      settings.temperatureSet = checked;
      g.Temperature_NumericControl.Enable(checked);
      MarkSettingsDirty(Dirty(checked, "Temperature override enabled (unsaved).",
                              "Temperature override disabled (unsaved)."));
    } else if (&sender == &g.Vision_CheckBox) {
      settings.enableVision = checked;
      g.VisionMaxPixels_NumericControl.Enable(checked);
      g.ImageLimit_NumericControl.Enable(checked);
      // Turning vision off clears the pending attachment before the attach controls are updated.
      if (!checked) ClearPendingAttachment(true);
      UpdateAttachControls();
      MarkSettingsDirty(Dirty(checked, "Visual analysis enabled (unsaved).", "Visual analysis disabled (unsaved)."));
    } else if (&sender == &g.HistorySnapshot_CheckBox) {
      settings.includeHistorySnapshot = checked;
      // The snapshot switch reaches the context collector at once, before any Save, and
      // contextDirty makes RefreshActiveContext rebuild the context.
      QuorvelContext::SetHistorySnapshotEnabled(checked);
      contextDirty = true;
      g.HistorySteps_NumericControl.Enable(checked);
      MarkSettingsDirty(Dirty(checked, "History snapshot enabled (unsaved).", "History snapshot disabled (unsaved)."));
      RefreshActiveContext();
    } else if (&sender == &g.RichFormatting_CheckBox) {
      settings.enableRichFormatting = checked;
      // The instructions are rebuilt from the template box's current text, not from
      // settings.richFormattingTemplate.
      formattingInstructions = QuorvelContext::BuildFormattingInstructions(checked, g.Template_TextBox.Text());
      MarkSettingsDirty(Dirty(checked, "Rich formatting enabled (unsaved).", "Rich formatting disabled (unsaved)."));
    } else if (&sender == &g.Streaming_CheckBox) {
      settings.enableStreamingResponses = checked;
      MarkSettingsDirty(Dirty(checked, "Streaming enabled (unsaved).", "Streaming disabled (unsaved)."));
    }
  }
  // Runs even when GUI is null or no known control sent the click.
  UpdateModifierIndicators();
}

void QuorvelInterface::e_SettingsNumericValueUpdated(NumericEdit& sender, double value) {
  if (GUI != nullptr) {
    GUIData& g = *GUI;
    if (&sender == &g.Temperature_NumericControl) {
      settings.temperature = value;
      MarkSettingsDirty("Temperature updated (unsaved).");
    } else if (&sender == &g.VisionMaxPixels_NumericControl) {
      // RoundedSettingsCount turns the control's double value into the stored count.
      settings.visionMaxPixels = RoundedSettingsCount(value);
      MarkSettingsDirty("Vision pixel cap updated (unsaved).");
    } else if (&sender == &g.ImageLimit_NumericControl) {
      settings.visualMemoryLimit = RoundedSettingsCount(value);
      MarkSettingsDirty("Visual memory limit updated (unsaved).");
    } else if (&sender == &g.HistorySteps_NumericControl) {
      settings.historyMaxItems = RoundedSettingsCount(value);
      // The check box label shows the new cap, and the collector gets it at once, as with the
      // on/off switch.
      g.HistorySnapshot_CheckBox.SetText(HistorySnapshotCheckBoxText(settings.historyMaxItems));
      QuorvelContext::SetHistorySnapshotMaxItems(settings.historyMaxItems);
      contextDirty = true;
      MarkSettingsDirty("History item cap updated (unsaved).");
      RefreshActiveContext();
    }
  }
  UpdateModifierIndicators();
}

void QuorvelInterface::e_SettingsButtonClicked(Button& sender, bool) {
  if (GUI == nullptr) return;
  GUIData& g = *GUI;

  if (&sender == &g.Test_PushButton) {
    StartConfigTask(QuorvelConfigWorker::TestConnection, false, String());
  } else if (&sender == &g.FetchModels_PushButton) {
    StartConfigTask(QuorvelConfigWorker::FetchModels, true, String());
  } else if (&sender == &g.Save_PushButton) {
    // savedSettings is copied before SaveSettings, so that the auto-fetch decision compares the
    // old saved values with the new ones.
    const QuorvelSettings previous = savedSettings;
    if (!SaveSettings(false)) {
      g.SettingsStatus_Label.SetText(SettingsSaveFailedText);
    } else if (!ShouldAutoFetchModelsAfterSave(previous, settings)) {
      g.SettingsStatus_Label.SetText("Settings saved.");
    } else if (configTaskRunning) {
      // The running task is left alone; the fetch is skipped instead of replacing it.
      g.SettingsStatus_Label.SetText("Settings saved. Model fetch skipped while another settings task is running.");
    } else if (CanFetchModelsForSettings(settings)) {
      // The "Settings saved. " prefix is handed to the task for its status text.
      StartConfigTask(QuorvelConfigWorker::FetchModels, true, "Settings saved. ");
    } else {
      g.SettingsStatus_Label.SetText("Settings saved. Model fetch skipped until endpoint/API key are configured.");
    }
  } else if (&sender == &g.Reset_PushButton) {
    // Item 0 is the placeholder; choices 1, 2 and 3 reset the settings, the formatting template
    // and the system prompt.
    const int choice = g.ResetChoice_ComboBox.CurrentItem();
    if (choice <= 0) {
      g.SettingsStatus_Label.SetText("Select a reset action first.");
      return;
    }
    // The combo box goes back to the placeholder and the button is disabled, so each reset needs a
    // fresh pick.
    g.ResetChoice_ComboBox.SetCurrentItem(0);
    g.Reset_PushButton.Disable();
    if (choice == 1) {
      const bool reset = ResetQuorvelSettings();
      // The settings are reloaded even when the reset failed, so that the controls show what the
      // store holds.
      settings = LoadQuorvelSettings();
      UpdateControls();
      // The drafts hold what was typed before the reset, keys included; a
      // later provider switch must show the reset values, not bring them back.
      for (ProviderDraft& draft : providerDrafts) draft = ProviderDraft();
      // The reloaded values are saved again; a failure of either step shows kResetFailedText.
      const bool saved = SaveSettings(false);
      g.SettingsStatus_Label.SetText(reset && saved ? "Settings reset to defaults." : kResetFailedText);
    } else if (choice == 2) {
      ResetRichFormattingTemplate();
      settings.richFormattingTemplate = LoadRichFormattingTemplate();
      g.Template_TextBox.SetText(VerbatimTextBoxMarkup(settings.richFormattingTemplate));
      // The rebuild keeps the current rich-formatting switch and uses the reset template.
      formattingInstructions = QuorvelContext::BuildFormattingInstructions(settings.enableRichFormatting,
                                                                           settings.richFormattingTemplate);
      g.SettingsStatus_Label.SetText("Formatting template reset.");
    } else if (choice == 3) {
      ResetSystemPrompt();
      settings.systemPrompt = LoadSystemPromptWithMigration();
      // The prompt box must show the reset prompt, because Save reads the prompt from that box.
      g.SystemPrompt_TextBox.SetText(VerbatimTextBoxMarkup(settings.systemPrompt));
      RefreshInstalledVersionLabel();
      g.SettingsStatus_Label.SetText("System prompt reset.");
    }
    // Runs after every choice from 1 to 3, so the state reflects the reset.
    RefreshUIState();
  }
}

void QuorvelInterface::e_SettingsResetSelectionChanged(ComboBox& sender, int itemIndex) {
  if (GUI == nullptr || &sender != &GUI->ResetChoice_ComboBox) return;
  // Reset is enabled only for a real choice while no settings task is running.
  GUI->Reset_PushButton.Enable(itemIndex > 0 && !configTaskRunning);
  RefreshUIState();
}

} // namespace pcl
