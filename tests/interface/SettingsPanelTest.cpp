// The LLM Settings section: filling the controls, provider switches with
// per-provider drafts, the model combo box, and the check boxes and numeric
// controls with their "(unsaved)" texts.
#include <functional>

#include <host/Faults.h>

#include <pcl/Exception.h>
#include <pcl/MessageBox.h>

#include "SettingsFixture.h"
#include "interface/QuorvelTextBoxMarkup.h"

namespace {

using namespace settingstest;
using pcl::String;

// Adds nothing to SettingsWindow; it only gives the panel tests their own suite name.
class SettingsPanel : public SettingsWindow {};

// The settings are stored before Open, so the launch reads them into the controls, and Save must
// then write the same values back.
TEST_F(SettingsPanel, ControlsShowTheStoredSettingsAndSaveKeepsThem) {
  QuorvelSettings s;
  s.provider = QuorvelSettings::openai_compat;
  s.endpoint = S(provider.BaseUrl());
  s.apiKey = "k";
  s.model = "stored-model";
  s.temperatureSet = true;
  s.temperature = 1.25;
  s.enableVision = true;
  s.visionMaxPixels = 1536;
  s.visualMemoryLimit = 4;
  s.includeHistorySnapshot = false;
  s.historyMaxItems = 7;
  s.enableRichFormatting = false;
  s.enableStreamingResponses = false;
  // Markup in these texts must neither be interpreted nor end the box's raw span.
  s.richFormattingTemplate = "Use <b>bold</b> &amp; </raw> tags.\n";
  s.systemPrompt = "You are <raw>helpful</raw>.\nSecond line & more.\n";
  ASSERT_TRUE(pcl::SaveQuorvelSettings(s));
  // The own prompt brings an upgrade offer, which is declined.
  host::ScriptMessageBoxAnswers({pcl::StdButton::No});
  // Open launches the window, opens the settings section and waits for the launch's models-cache
  // task.
  Open();
  // Pumping gives the declined upgrade offer time to appear before the boxes are counted.
  host::Pump(500);
  ASSERT_EQ(host::ShownMessageBoxes().size(), 1u);

  auto& g = G();
  // Provider enum values double as combo indices, since the tests below pass them straight to
  // SelectItem, so item 2 is openai_compat.
  EXPECT_EQ(g.Provider_ComboBox.CurrentItem(), 2);
  EXPECT_EQ(U8(g.Endpoint_Edit.Text()), provider.BaseUrl());
  EXPECT_EQ(U8(g.ApiKey_Edit.Text()), "k");
  EXPECT_EQ(U8(g.Model_ComboBox.EditText()), "stored-model");
  EXPECT_TRUE(g.TemperatureOverride_CheckBox.IsChecked());
  EXPECT_DOUBLE_EQ(g.Temperature_NumericControl.Value(), 1.25);
  EXPECT_TRUE(g.Temperature_NumericControl.IsEnabled());
  EXPECT_TRUE(g.Vision_CheckBox.IsChecked());
  EXPECT_EQ(g.VisionMaxPixels_NumericControl.Value(), 1536);
  EXPECT_EQ(g.ImageLimit_NumericControl.Value(), 4);
  EXPECT_FALSE(g.HistorySnapshot_CheckBox.IsChecked());
  EXPECT_EQ(g.HistorySteps_NumericControl.Value(), 7);
  // The steps control is disabled because includeHistorySnapshot was stored as false, even though
  // it still shows the stored 7.
  EXPECT_FALSE(g.HistorySteps_NumericControl.IsEnabled());
  // The check box text embeds the stored step count, here 7.
  EXPECT_EQ(U8(g.HistorySnapshot_CheckBox.Text()), "Include history snapshot (last 7 steps)");
  EXPECT_FALSE(g.RichFormatting_CheckBox.IsChecked());
  EXPECT_FALSE(g.Streaming_CheckBox.IsChecked());
  // Both texts must come back exactly as stored, with their markup and stray closing raw tag
  // intact.
  EXPECT_EQ(g.Template_TextBox.Text(), s.richFormattingTemplate);
  EXPECT_EQ(U8(g.SystemPrompt_TextBox.Text()), U8(s.systemPrompt));
  // No cache was written for this endpoint, so the hint still counts the single built-in
  // suggestion for this provider.
  EXPECT_EQ(Hint(), "Common models (1). Pick one or type your own id.");
  EXPECT_TRUE(g.SettingsSpacer_Label.Text().IsEmpty());

  ASSERT_TRUE(host::Click(g.Save_PushButton));
  EXPECT_EQ(Status(), "Settings saved.");
  const QuorvelSettings stored = pcl::LoadQuorvelSettings();
  // The stored numeric fields are unsigned, hence the u literals.
  EXPECT_EQ(stored.visionMaxPixels, 1536u);
  EXPECT_EQ(stored.visualMemoryLimit, 4u);
  EXPECT_EQ(stored.historyMaxItems, 7u);
  EXPECT_FALSE(stored.includeHistorySnapshot);
  EXPECT_DOUBLE_EQ(stored.temperature, 1.25);
  EXPECT_EQ(stored.richFormattingTemplate, s.richFormattingTemplate);
  EXPECT_EQ(U8(stored.systemPrompt), U8(s.systemPrompt));
  EXPECT_EQ(U8(stored.model), "stored-model");
}

// Needs no window: each text goes through VerbatimTextBoxMarkup into a box and must read back
// unchanged, including the empty text, entities and unbalanced raw tags.
TEST(SettingsTextBoxMarkup, EveryTextIsShownAndReadBackVerbatim) {
  const char* const texts[] = {"", "plain text\n", "<b>bold</b> &amp; &lt;", "a</raw>b", "</raw></raw>",
                               "<raw>inner</raw>", "ends with </raw", "&lt;/raw&gt;"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // A fresh box for each text, so nothing from the previous text can leak into this one.
    pcl::TextBox box;
    box.SetText(pcl::VerbatimTextBoxMarkup(text));
    EXPECT_EQ(U8(box.Text()), text);
  }
}

TEST_F(SettingsPanel, ProviderSwitchesKeepWhatWasTypedPerProvider) {
  // OpenAI's file exists before launch, so the panel opens on OpenAI (item 0) showing the file's
  // key.
  pcl::SaveProviderConfig(QuorvelSettings::openai, "https://file.example/v1", "sk-from-file", "gpt-file");
  const std::string compatEndpoint = U8(pcl::DefaultEndpointForProvider(QuorvelSettings::openai_compat));
  // The cache is 60 seconds old and keyed to openai_compat's default endpoint, which is where the
  // later switch lands.
  WriteCache(QuorvelSettings::openai_compat, compatEndpoint, {"local-a", "local-b", "local-c"}, 60);
  Open();
  ASSERT_EQ(G().Provider_ComboBox.CurrentItem(), 0);
  EXPECT_EQ(U8(G().ApiKey_Edit.Text()), "sk-from-file");

  // These values are only typed, never saved, so they can survive only as OpenAI's draft.
  TypePanel("https://typed.example/v1", "sk-typed", "typed-model");

  // Gemini was never selected and has no file: its default endpoint and
  // first suggested model.
  ASSERT_TRUE(host::SelectItem(G().Provider_ComboBox, QuorvelSettings::gemini));
  EXPECT_EQ(Status(), "Provider updated (unsaved).");
  EXPECT_EQ(W().settings.provider, QuorvelSettings::gemini);
  EXPECT_EQ(G().Endpoint_Edit.Text(), pcl::DefaultEndpointForProvider(QuorvelSettings::gemini));
  EXPECT_TRUE(G().ApiKey_Edit.Text().IsEmpty());
  EXPECT_EQ(U8(G().Model_ComboBox.EditText()), "gemini-2.5-pro");
  EXPECT_EQ(Hint(), "Common models (5). Pick one or type your own id.");
  // Waits out any configuration task the switch started before switching again.
  Finish();

  // Back to OpenAI: the typed values, not the file's.
  ASSERT_TRUE(host::SelectItem(G().Provider_ComboBox, QuorvelSettings::openai));
  EXPECT_EQ(U8(G().Endpoint_Edit.Text()), "https://typed.example/v1");
  EXPECT_EQ(U8(G().ApiKey_Edit.Text()), "sk-typed");
  EXPECT_EQ(U8(G().Model_ComboBox.EditText()), "typed-model");
  EXPECT_EQ(U8(W().settings.apiKey), "sk-typed");
  // Thirteen is OpenAI's suggestion count, the same figure SuggestedModelsPerProvider checks.
  EXPECT_EQ(ModelItems().size(), 13u);
  Finish();

  // OpenAI-compatible: one suggestion until its cached list arrives.
  ASSERT_TRUE(host::SelectItem(G().Provider_ComboBox, QuorvelSettings::openai_compat));
  // Before the cache task finishes, the edit text is the single built-in suggestion.
  EXPECT_EQ(U8(G().Model_ComboBox.EditText()), "llama3.2");
  EXPECT_EQ(Hint(), "Common models (1). Pick one or type your own id.");
  EXPECT_EQ(Status(), "Provider updated (unsaved).");
  Finish();
  // The cached ids replace the suggestions entirely, but the edit text stays llama3.2 even though
  // that id is not in the list.
  EXPECT_EQ(ModelItems(), (std::vector<std::string>{"local-a", "local-b", "local-c"}));
  EXPECT_EQ(Hint(), "Available models from API (3). Pick one or type your own id.");
  EXPECT_EQ(U8(G().Model_ComboBox.EditText()), "llama3.2");

  // Nothing of this reached the stored settings.
  EXPECT_TRUE(Contains(ProviderFile(QuorvelSettings::openai), "apiKey=sk-from-file"));
}

// The injected read fault makes the switch throw, and the provider and endpoint must stay as they
// were. A later Save must not write the compat key into OpenRouter's file.
TEST_F(SettingsPanel, UnreadableProviderFileLeavesTheProviderAsItWas) {
  UseLocalProvider("sk-compat-key");
  pcl::SaveProviderConfig(QuorvelSettings::openrouter, "https://router.example/v1", "", "");
  Open();
  host::InjectFault("File::ReadFile", "permission denied");
  EXPECT_THROW(host::SelectItem(G().Provider_ComboBox, QuorvelSettings::openrouter), pcl::Error);
  // Faults are cleared before Save so that its own file access runs normally.
  host::ClearFaults();
  EXPECT_EQ(W().settings.provider, QuorvelSettings::openai_compat);
  EXPECT_EQ(U8(W().settings.endpoint), provider.BaseUrl());
  ASSERT_TRUE(host::Click(G().Save_PushButton));
  EXPECT_FALSE(Contains(ProviderFile(QuorvelSettings::openrouter), "sk-compat-key"));
}

// No Open here, so there are no controls. The switch still loads OpenRouter's file, and because
// that file has no model, it falls back to the first suggestion.
TEST_F(SettingsPanel, ProviderSwitchWithoutControlsOnlySwitchesTheSettings) {
  pcl::SaveProviderConfig(QuorvelSettings::openrouter, "https://router.example/v1", "sk-router", "");
  W().ApplyProviderSelection(QuorvelSettings::openrouter);
  EXPECT_EQ(W().settings.provider, QuorvelSettings::openrouter);
  EXPECT_EQ(U8(W().settings.endpoint), "https://router.example/v1");
  EXPECT_EQ(U8(W().settings.model), "openrouter/auto");
  EXPECT_FALSE(W().configTaskRunning);
  // No configuration task or worker may be started without controls.
  EXPECT_EQ(W().configWorker, nullptr);
  // Nothing to fill and no draft to take without controls.
  W().UpdateControls();
  String e, k, m;
  // Without controls there is no draft, whether for a real provider or for Provider(7), which lies
  // outside the enum.
  EXPECT_FALSE(W().LoadProviderDraft(QuorvelSettings::openrouter, e, k, m));
  EXPECT_FALSE(W().LoadProviderDraft(QuorvelSettings::Provider(7), e, k, m));
}

TEST_F(SettingsPanel, SuggestedModelsPerProvider) {
  struct Case {
    int provider;
    size_t count;
    const char* first;
    const char* last;
  };
  // Providers 4 and -1 get no suggestions. The other cases pin each list's size and its two ends.
  const Case cases[] = {{0, 13, "gpt-5.2", "o3-mini"},
                        {1, 11, "openrouter/auto", "deepseek/deepseek-r1-0528"},
                        {2, 1, "llama3.2", "llama3.2"},
                        {3, 5, "gemini-2.5-pro", "gemini-2.0-flash-lite"},
                        {4, 0, "", ""},
                        {-1, 0, "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    const auto ids = W().SuggestedModelsForProvider(QuorvelSettings::Provider(c.provider));
    ASSERT_EQ(ids.Length(), c.count);
    // An empty list has no first or last entry to compare.
    if (c.count == 0) continue;
    EXPECT_EQ(U8(ids.First()), c.first);
    EXPECT_EQ(U8(ids.Last()), c.last);
  }
}

// Typing or picking a model changes only the control. settings.model keeps "m" from
// UseLocalProvider until Save.
TEST_F(SettingsPanel, ModelIdReachesTheSettingsOnlyWhenSaved) {
  UseLocalProvider();
  Open();
  // Setting fetchedModels directly and refilling the panel stands in for a completed fetch of two
  // ids.
  W().fetchedModels = pcl::Array<String>(std::vector<String>{"one", "two"});
  W().UpdateSettingsProviderUI();
  // A sentinel status shows whether any handler rewrote the label during the refill.
  G().SettingsStatus_Label.SetText("before");

  ASSERT_TRUE(host::Type(G().Model_ComboBox, "typed-id"));
  EXPECT_EQ(U8(W().settings.model), "m");
  // A refill neither fires the model handler nor loses the typing.
  W().UpdateSettingsProviderUI();
  EXPECT_EQ(Status(), "before");
  EXPECT_EQ(U8(G().Model_ComboBox.EditText()), "typed-id");

  // Item 1 is "two", the second fetched id.
  ASSERT_TRUE(host::SelectItem(G().Model_ComboBox, 1));
  EXPECT_EQ(U8(G().Model_ComboBox.EditText()), "two");
  EXPECT_EQ(Status(), "Model updated (unsaved).");
  EXPECT_EQ(U8(W().settings.model), "m");

  ASSERT_TRUE(host::Click(G().Save_PushButton));
  EXPECT_EQ(U8(W().settings.model), "two");
  // Save writes the picked model into openai_compat's provider file.
  EXPECT_TRUE(Contains(ProviderFile(QuorvelSettings::openai_compat), "model=two"));
  // Only the model changed: no fetch.
  EXPECT_EQ(Status(), "Settings saved.");
  // A model-only change triggers no fetch, so the plain saved message stays and no task runs.
  EXPECT_FALSE(W().configTaskRunning);
}

// A model id of only a space counts as no model and keeps Test disabled; any real id enables it.
TEST_F(SettingsPanel, TypedModelEnablesTheButtonsThatNeedOne) {
  UseLocalProvider();
  Open();
  ASSERT_TRUE(host::Type(G().Model_ComboBox, " "));
  EXPECT_FALSE(G().Test_PushButton.IsEnabled());
  ASSERT_TRUE(host::Type(G().Model_ComboBox, "local"));
  EXPECT_TRUE(G().Test_PushButton.IsEnabled());
}

// Key and endpoint edits reach the settings only on CompleteEdit, trimmed. A whitespace-only key
// counts as cleared.
TEST_F(SettingsPanel, KeyAndEndpointEditsUpdateTheWorkingSettings) {
  UseLocalProvider();
  Open();
  ASSERT_TRUE(host::Type(G().ApiKey_Edit, "  sk-new  "));
  ASSERT_TRUE(host::CompleteEdit(G().ApiKey_Edit));
  EXPECT_EQ(U8(W().settings.apiKey), "sk-new");
  EXPECT_EQ(Status(), "API key updated (unsaved).");
  ASSERT_TRUE(host::Type(G().ApiKey_Edit, " "));
  ASSERT_TRUE(host::CompleteEdit(G().ApiKey_Edit));
  EXPECT_TRUE(W().settings.apiKey.IsEmpty());
  EXPECT_EQ(Status(), "API key cleared (unsaved).");

  ASSERT_TRUE(host::Type(G().Endpoint_Edit, " http://127.0.0.1:9/v1 "));
  ASSERT_TRUE(host::CompleteEdit(G().Endpoint_Edit));
  EXPECT_EQ(U8(W().settings.endpoint), "http://127.0.0.1:9/v1");
  EXPECT_EQ(Status(), "Endpoint updated (unsaved).");
  // The endpoint change starts a cache task. Nothing is cached for this endpoint, so the status
  // ends on the defaults message.
  Finish();
  EXPECT_EQ(Status(), "No cached model list. Using defaults.");
}

TEST_F(SettingsPanel, CheckBoxesEditTheSettingsAndSayUnsaved) {
  UseLocalProvider();
  Open();
  auto& g = G();
  auto& s = W().settings;
  struct Case {
    pcl::CheckBox* box;
    std::function<bool()> field;
    pcl::Control* dependent;  // enabled with the check box, or null
    const char* onText;
    const char* offText;
  };
  const Case cases[] = {
    {&g.TemperatureOverride_CheckBox, [&] { return s.temperatureSet; }, &g.Temperature_NumericControl,
     "Temperature override enabled (unsaved).", "Temperature override disabled (unsaved)."},
    {&g.Vision_CheckBox, [&] { return s.enableVision; }, &g.ImageLimit_NumericControl,
     "Visual analysis enabled (unsaved).", "Visual analysis disabled (unsaved)."},
    {&g.HistorySnapshot_CheckBox, [&] { return s.includeHistorySnapshot; }, &g.HistorySteps_NumericControl,
     "History snapshot enabled (unsaved).", "History snapshot disabled (unsaved)."},
    {&g.RichFormatting_CheckBox, [&] { return s.enableRichFormatting; }, nullptr,
     "Rich formatting enabled (unsaved).", "Rich formatting disabled (unsaved)."},
    {&g.Streaming_CheckBox, [&] { return s.enableStreamingResponses; }, nullptr, "Streaming enabled (unsaved).",
     "Streaming disabled (unsaved)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.box->Text()));
    // Two clicks per box exercise both the on and off paths, whatever the starting state.
    for (int click = 0; click < 2; ++click) {
      ASSERT_TRUE(host::Click(*c.box));
      const bool on = c.box->IsChecked();
      EXPECT_EQ(c.field(), on);
      EXPECT_EQ(Status(), on ? c.onText : c.offText);
      if (c.dependent != nullptr) {
        // The dependent control's enabled state follows the check box after every click.
        EXPECT_EQ(c.dependent->IsEnabled(), on);
      }
    }
  }
}

TEST_F(SettingsPanel, RichFormattingRebuildsTheInstructionsFromTheTemplateBox) {
  UseLocalProvider();
  Open();
  ASSERT_TRUE(host::Type(G().Template_TextBox, "Always answer in haiku."));
  // The box is forced off first so that plain holds the instructions built without rich
  // formatting.
  if (G().RichFormatting_CheckBox.IsChecked()) {
    ASSERT_TRUE(host::Click(G().RichFormatting_CheckBox));
  }
  const String plain = W().formattingInstructions;
  ASSERT_TRUE(host::Click(G().RichFormatting_CheckBox));
  EXPECT_NE(W().formattingInstructions, plain);
  // Turning rich formatting on rebuilds the instructions from the template box's current text, not
  // from a saved template.
  EXPECT_TRUE(Contains(U8(W().formattingInstructions), "Always answer in haiku."));
}

TEST_F(SettingsPanel, UncheckingVisionDropsTheQueuedImages) {
  UseLocalProvider();
  Open();
  // Vision starts unchecked here; it must be on before an image can be queued.
  ASSERT_TRUE(host::Click(G().Vision_CheckBox));
  ASSERT_TRUE(G().Vision_CheckBox.IsChecked());
  pcl::QuorvelInterface::ChatAttachment draft;
  draft.sourceKind = pcl::QuorvelInterface::Screenshot;
  draft.label = "shot";
  draft.attachment.jpegBase64 = "AAAA";
  draft.attachment.contentHash = 42;
  W().AddDraftAttachment(draft);
  ASSERT_EQ(W().draftAttachments.size(), 1u);

  // Unchecking drops every queued image and disables the screenshot button.
  ASSERT_TRUE(host::Click(G().Vision_CheckBox));
  EXPECT_TRUE(W().draftAttachments.empty());
  EXPECT_FALSE(G().Screenshot_ToolButton.IsEnabled());
  // Checking again re-enables the button but does not bring back the dropped images.
  ASSERT_TRUE(host::Click(G().Vision_CheckBox));
  EXPECT_TRUE(W().draftAttachments.empty());
  EXPECT_TRUE(G().Screenshot_ToolButton.IsEnabled());
}

TEST_F(SettingsPanel, NumericControlsEditTheSettingsAndSayUnsaved) {
  UseLocalProvider();
  Open();
  auto& g = G();
  auto& s = W().settings;
  // These clicks check both boxes, so the temperature and image-limit controls are enabled for
  // input.
  ASSERT_TRUE(host::Click(g.TemperatureOverride_CheckBox));
  ASSERT_TRUE(host::Click(g.Vision_CheckBox));
  // Resetting the flag means the final check sees only what the numeric edits set.
  W().contextDirty = false;
  struct Case {
    pcl::NumericEdit* control;
    double value;
    std::function<double()> field;
    const char* status;
  };
  const Case cases[] = {
    {&g.Temperature_NumericControl, 1.3, [&] { return s.temperature; }, "Temperature updated (unsaved)."},
    {&g.VisionMaxPixels_NumericControl, 1536, [&] { return double(s.visionMaxPixels); },
     "Vision pixel cap updated (unsaved)."},
    {&g.ImageLimit_NumericControl, 3, [&] { return double(s.visualMemoryLimit); },
     "Visual memory limit updated (unsaved)."},
    {&g.HistorySteps_NumericControl, 5, [&] { return double(s.historyMaxItems); },
     "History item cap updated (unsaved)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Each entered value must reach its settings field and set its own unsaved status.
    ASSERT_TRUE(host::EnterValue(*c.control, c.value));
    EXPECT_DOUBLE_EQ(c.field(), c.value);
    EXPECT_EQ(Status(), c.status);
  }
  // The check box text follows the new history cap of 5.
  EXPECT_EQ(U8(g.HistorySnapshot_CheckBox.Text()), "Include history snapshot (last 5 steps)");
  // The history cap changes the snapshot: the context must be rebuilt.
  EXPECT_TRUE(W().contextDirty);
}

} // namespace
