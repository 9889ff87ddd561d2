/*
 * Builds the panel that holds the chat, its image context and the LLM settings, and keeps the
 * window's height steady when a collapsible section opens or closes. ComputeLayoutMetrics turns
 * the window's font and pixel ratio into margins, widths and indents. The GUIData constructor uses
 * those metrics to configure every control, connect its events to QuorvelInterface handlers called
 * on the window, and nest the controls in sizers under one global sizer. It then sets that sizer
 * on the window and hides the Context Snapshot and LLM Settings sections. e_ToggleSection uses
 * sectionToggleHeight, shared between the start and the end of a toggle, to put the height back.
 */
#include "interface/QuorvelGUIData.h"

#include <cmath>

namespace pcl {

namespace {

// std::lround rounds halves away from zero, so 350 * 1.25 = 437.5 gives 438 and 24 * 1.5 gives 36.
int RoundToInt(double v) { return int(std::lround(v)); }

// Minimum height of a control from a base height computed at the window's
// pixel ratio, scaled again by the control's own ratio.
void SetBaseMinHeight(Control& control, int baseHeight) {
  // The base is scaled a second time here. With a window ratio of 1.5, H350 is 525; with a control
  // ratio of 1.5, the minimum becomes 787.5, which rounds to 788.
  control.SetMinHeight(RoundToInt(baseHeight * control.DisplayPixelRatio()));
}

// The label gets stretch 0 and the control stretch 100, so the control takes all extra width.
// Every label has the same minimum width and is right-aligned, so the controls of all labeled rows
// start at the same x.
void ConfigureLabeledRow(HorizontalSizer& sizer, Label& label, Control& control, const String& text,
                         const QuorvelInterface::UILayoutMetrics& m) {
  sizer.SetSpacing(m.rowSpacing);
  label.SetText(text);
  label.SetMinWidth(m.labelWidth);
  label.SetTextAlignment(TextAlign::Right | TextAlign::VertCenter);
  sizer.Add(label, 0);
  sizer.Add(control, 100);
}

// The label is fixed at the same labelWidth as the labeled rows, so numeric rows line up with
// them. Only the slider width is scaled by its own ratio; the edit box keeps the font-measured
// width of seven digits.
void ConfigureNumericControl(NumericControl& control, const String& text, const QuorvelInterface::UILayoutMetrics& m) {
  control.label.SetText(text);
  control.label.SetFixedWidth(m.labelWidth);
  control.label.SetTextAlignment(TextAlign::Right | TextAlign::VertCenter);
  control.slider.SetMinWidth(RoundToInt(m.sliderMinWidth * control.slider.DisplayPixelRatio()));
  control.edit.SetFixedWidth(m.numericEditWidth);
}

// A row that lines a control up behind an already physical indent.
void AddIndentedRow(HorizontalSizer& sizer, Control& control, int indent, int spacing, bool stretchAfter) {
  // Auto scaling is turned off only for the indent. The indent is already in physical pixels
  // (nestedIndent and checkIndent both include r), so scaling it again would push the control too
  // far right. Scaling is turned back on before the control is added.
  sizer.SetSpacing(spacing);
  sizer.DisableAutoScaling();
  sizer.AddSpacing(indent);
  sizer.EnableAutoScaling();
  sizer.Add(control);
  // The trailing stretch takes the free width, so a check box keeps its natural width at the left.
  // Numeric rows pass false.
  if (stretchAfter) sizer.AddStretch(100);
}

// Each icon button gets a 22 by 22 scaled size and the icon resource at the window's scale.
// NoFocus keeps it from taking keyboard focus.
void ConfigureIconButton(ToolButton& button, QuorvelInterface& w, const char* icon, const char* tip) {
  button.SetIcon(Bitmap(w.ScaledResource(icon)));
  button.SetScaledFixedSize(22, 22);
  button.SetFocusStyle(FocusStyle::NoFocus);
  button.SetToolTip(tip);
}

} // namespace

// Margin and spacing are plain numbers; the widths come from measuring text in the window's font;
// the two indents include the pixel ratio r.
QuorvelInterface::UILayoutMetrics QuorvelInterface::ComputeLayoutMetrics(const QuorvelInterface& w) {
  const double r = w.DisplayPixelRatio();
  const pcl::Font font = w.Font();
  UILayoutMetrics m;
  m.margin = 8;
  m.sectionSpacing = 6;
  m.rowSpacing = 4;
  // The width of this one label's text is used as the width of every row label.
  m.labelWidth = font.Width("Vision max pixels:");
  // The widths of 40 zeros (edits and combo boxes) and 60 zeros (text areas) give minimum sizes
  // that follow the font size.
  m.editMinWidth = font.Width(String(std::u16string(40, u'0')));
  m.comboMinWidth = font.Width(String(std::u16string(40, u'0')));
  m.textMinWidth = font.Width(String(std::u16string(60, u'0')));
  m.sliderMinWidth = 220;
  m.numericEditWidth = font.Width("0000000");
  m.nestedIndent = RoundToInt(24 * r);
  // The check rows start past the label column plus a 4-pixel gap scaled by r. For example,
  // labelWidth 110 at r 1.5 gives 110 + 6 = 116.
  m.checkIndent = m.labelWidth + RoundToInt(4 * r);
  return m;
}

// The heights below are base heights at the window's ratio. SetBaseMinHeight scales them again by
// each control's own ratio.
QuorvelInterface::GUIData::GUIData(QuorvelInterface& w) {
  const UILayoutMetrics m = ComputeLayoutMetrics(w);
  const double r = w.DisplayPixelRatio();
  const int H350 = RoundToInt(350 * r);
  const int H40 = RoundToInt(40 * r);
  const int H50 = RoundToInt(50 * r);

  Global_Sizer.SetMargin(m.margin);
  Global_Sizer.SetSpacing(m.sectionSpacing);

  // Context row.
  Context_ViewList.SetMinWidth(m.comboMinWidth);
  Context_ViewList.SetToolTip("Tracks the active image unless pinned.");
  Context_ViewList.Regenerate(true, true, false);
  // Each handler is a QuorvelInterface member cast to the event's handler type and called on w.
  Context_ViewList.OnViewSelected((ViewList::view_event_handler)&QuorvelInterface::e_ViewListSelected, w);

  // A checkable tool button stays down after a click, so pinning is a toggle.
  Pin_ToolButton.SetCheckable();
  ConfigureIconButton(Pin_ToolButton, w, ":/icons/pin.png", "<p>Pin context to the current view.</p>");
  Pin_ToolButton.OnClick((Button::click_event_handler)&QuorvelInterface::e_ContextPinClicked, w);

  WorkspaceMode_Label.SetText("Workspace Mode:");
  WorkspaceMode_Label.SetTextAlignment(TextAlign::Left | TextAlign::VertCenter);

  WorkspaceMode_ToolButton.SetCheckable();
  ConfigureIconButton(WorkspaceMode_ToolButton, w, ":/icons/control-multiple-selection.png",
                      "<p><b>Workspace Context Mode</b></p><p>When enabled, Quorvel combines metadata from all open "
                      "images into a detailed workspace report. This allows the LLM to reason about your entire "
                      "processing session across multiple files.</p>");
  WorkspaceMode_ToolButton.OnClick((Button::click_event_handler)&QuorvelInterface::e_WorkspaceModeClicked, w);

  ConfigureIconButton(WorkspaceRefresh_ToolButton, w, ":/icons/refresh.png", "<p>Refresh workspace snapshot.</p>");
  // The refresh button starts disabled.
  WorkspaceRefresh_ToolButton.Disable();
  WorkspaceRefresh_ToolButton.OnClick((Button::click_event_handler)&QuorvelInterface::e_WorkspaceRefreshClicked, w);

  ContextRow_Sizer.SetMargin(m.margin);
  ContextRow_Sizer.SetSpacing(4);
  ContextRow_Sizer.Add(Context_ViewList, 100);
  ContextRow_Sizer.AddSpacing(8);
  ContextRow_Sizer.Add(Pin_ToolButton);
  ContextRow_Sizer.AddSpacing(8);
  ContextRow_Sizer.Add(WorkspaceMode_Label);
  ContextRow_Sizer.AddSpacing(4);
  ContextRow_Sizer.Add(WorkspaceMode_ToolButton);
  ContextRow_Sizer.Add(WorkspaceRefresh_ToolButton);
  ContextRow_Sizer.AddStretch(100);
  ContextRow_Control.SetSizer(ContextRow_Sizer);
  // Stretch 0 keeps the context row at its natural height; extra height goes to the chat section.
  Global_Sizer.Add(ContextRow_Control, 0);

  // Chat section.
  Chat_SectionBar.SetTitle("Korrin Chat");
  Chat_SectionBar.DisableTitleCheckBox();
  // The section bar collapses and expands Chat_Control. The disabled title check box means the
  // section itself can't be switched off.
  Chat_SectionBar.SetSection(Chat_Control);

  Transcript_WebView.SetBackgroundColor(0xFFFFFFFFu);
  Transcript_WebView.SetMinWidth(m.textMinWidth);
  SetBaseMinHeight(Transcript_WebView, H350);
  // e_TranscriptLoaded is called when the web view finishes loading its page.
  Transcript_WebView.OnLoadFinished((WebView::state_event_handler)&QuorvelInterface::e_TranscriptLoaded, w);

  Composer_CodeEditor.SetMinWidth(m.editMinWidth);
  SetBaseMinHeight(Composer_CodeEditor, H40);
  Composer_CodeEditor.SetToolTip(
    "Type your prompt and press Send, or press Ctrl+Enter. Shift+Enter inserts a newline.");
  Composer_CodeEditor.SetFilePath(String());
  Composer_CodeEditor.EnableDynamicWordWrap();
  Composer_CodeEditor.SetFont(w.Font());
  // Focus, text changes and key presses of the composer each go to their own handler. The tooltip
  // promises that Ctrl+Enter sends and Shift+Enter inserts a newline, so e_ChatKeyPress must keep
  // that true.
  Composer_CodeEditor.OnGetFocus((Control::event_handler)&QuorvelInterface::e_EditGetFocus, w);
  Composer_CodeEditor.OnTextUpdated((CodeEditor::editor_event_handler)&QuorvelInterface::e_ChatTextUpdated, w);
  Composer_CodeEditor.OnKeyPress((Control::keyboard_event_handler)&QuorvelInterface::e_ChatKeyPress, w);

  AttachView_ToolButton.SetText("Attach View");
  AttachView_ToolButton.SetIcon(Bitmap(w.ScaledResource(":/icons/select-view.png")));
  AttachView_ToolButton.SetToolTip("<p>Attach a resized copy of the selected view to your next message.</p>");
  AttachView_ToolButton.OnClick((Button::click_event_handler)&QuorvelInterface::e_AttachImageClicked, w);

  Screenshot_ToolButton.SetText("Screenshot");
  Screenshot_ToolButton.SetIcon(Bitmap(w.ScaledResource(":/icons/camera.png")));
  Screenshot_ToolButton.SetToolTip("<p>Load a screenshot file to attach.</p>");
  Screenshot_ToolButton.OnClick((Button::click_event_handler)&QuorvelInterface::e_LoadScreenshot, w);

  EditMode_Label.SetText(String());
  EditMode_Label.SetTextAlignment(TextAlign::Left | TextAlign::VertCenter);
  EditMode_Label.SetToolTip("Editing earlier turns replaces the later branch after you apply the edit.");
  // The edit-mode label starts empty and hidden.
  EditMode_Label.Hide();

  Send_PushButton.SetText("Send");
  // Send, Cancel, Export Chat and Debug Bundle all start disabled; New Chat is the only chat
  // button enabled from the start.
  Send_PushButton.Disable();
  Send_PushButton.OnClick((Button::click_event_handler)&QuorvelInterface::e_ChatSend, w);
  Cancel_PushButton.SetText("Cancel");
  Cancel_PushButton.Disable();
  Cancel_PushButton.OnClick((Button::click_event_handler)&QuorvelInterface::e_ChatCancel, w);
  NewChat_PushButton.SetText("New Chat");
  NewChat_PushButton.OnClick((Button::click_event_handler)&QuorvelInterface::e_ChatNewChat, w);
  ExportChat_PushButton.SetText("Export Chat");
  ExportChat_PushButton.SetToolTip("Save the current transcript as Markdown");
  ExportChat_PushButton.Disable();
  ExportChat_PushButton.OnClick((Button::click_event_handler)&QuorvelInterface::e_ExportChat, w);
  ExportDebugBundle_PushButton.SetText("Debug Bundle");
  ExportDebugBundle_PushButton.SetToolTip(
    "Save a folder for a bug report: the whole conversation, the image context with its metadata, the images, "
    "the last request and reply, logs and settings (never the API key)");
  ExportDebugBundle_PushButton.Disable();
  ExportDebugBundle_PushButton.OnClick((Button::click_event_handler)&QuorvelInterface::e_ExportDebugBundle, w);

  Status_Label.SetText("Ready.");
  Status_Label.SetTextAlignment(TextAlign::Left | TextAlign::VertCenter);

  Attach_Sizer.SetSpacing(m.rowSpacing);
  Attach_Sizer.Add(AttachView_ToolButton);
  Attach_Sizer.Add(Screenshot_ToolButton);
  Attach_Sizer.AddStretch(100);

  ChatButtons_Sizer.SetSpacing(m.rowSpacing);
  // All five buttons have stretch 100, so they share the row's width equally.
  ChatButtons_Sizer.Add(Send_PushButton, 100);
  ChatButtons_Sizer.Add(Cancel_PushButton, 100);
  ChatButtons_Sizer.Add(NewChat_PushButton, 100);
  ChatButtons_Sizer.Add(ExportChat_PushButton, 100);
  ChatButtons_Sizer.Add(ExportDebugBundle_PushButton, 100);

  Composer_Sizer.SetSpacing(m.rowSpacing);
  Composer_Sizer.Add(Composer_CodeEditor);
  Composer_Sizer.Add(Attach_Sizer);
  Composer_Sizer.Add(EditMode_Label);
  Composer_Sizer.Add(ChatButtons_Sizer);
  Composer_Sizer.Add(Status_Label);

  Chat_Sizer.SetMargin(m.margin);
  Chat_Sizer.SetSpacing(m.sectionSpacing);
  // The transcript takes all extra height in the chat section; the composer stays at its natural
  // height.
  Chat_Sizer.Add(Transcript_WebView, 100);
  Chat_Sizer.Add(Composer_Sizer);
  Chat_Control.SetSizer(Chat_Sizer);
  Chat_Control.OnGetFocus((Control::event_handler)&QuorvelInterface::e_ControlGetFocus, w);

  Global_Sizer.Add(Chat_SectionBar);
  // Chat_Control is the only section with stretch 100 in the global sizer; Context_Control and
  // Settings_Control get 0.
  Global_Sizer.Add(Chat_Control, 100);

  // Context Snapshot section.
  Context_SectionBar.SetTitle("Context Snapshot");
  Context_SectionBar.DisableTitleCheckBox();
  Context_SectionBar.SetSection(Context_Control);
  // Only the Context Snapshot and LLM Settings bars report toggles to e_ToggleSection; the chat
  // bar has no toggle handler.
  Context_SectionBar.OnToggleSection((SectionBar::section_event_handler)&QuorvelInterface::e_ToggleSection, w);

  ContextInfo_Label.SetText(
    "Prepared image context that will be inserted into your next chat request.\n"
    "Workspace Mode uses all open main image windows; pinned mode keeps using the selected view.");
  ContextInfo_Label.SetTextAlignment(TextAlign::Left | TextAlign::Top);
  ContextSummary_Label.SetText("Single Image | ? images | Active: <none> | Captured: unknown");
  ContextSummary_Label.SetTextAlignment(TextAlign::Left | TextAlign::Top);
  RequestPreview_Label.SetText(
    "Debug extras | sys no | tools no | fmt no | att 0 | mem 0 | hints no | hash unknown");
  RequestPreview_Label.SetTextAlignment(TextAlign::Left | TextAlign::Top);
  // Whether the request preview is visible is decided once, here, from
  // ShouldShowContextRequestPreview.
  RequestPreview_Label.SetVisible(w.ShouldShowContextRequestPreview());
  Context_TextBox.SetReadOnly();
  Context_TextBox.SetMinWidth(m.textMinWidth);
  SetBaseMinHeight(Context_TextBox, H40);

  Context_Sizer.SetMargin(m.margin);
  Context_Sizer.SetSpacing(m.sectionSpacing);
  Context_Sizer.Add(ContextInfo_Label);
  Context_Sizer.Add(ContextSummary_Label);
  Context_Sizer.Add(RequestPreview_Label);
  Context_Sizer.Add(Context_TextBox);
  Context_Control.SetSizer(Context_Sizer);
  Context_Control.OnGetFocus((Control::event_handler)&QuorvelInterface::e_ControlGetFocus, w);

  Global_Sizer.Add(Context_SectionBar);
  Global_Sizer.Add(Context_Control, 0);

  // LLM Settings section.
  Settings_SectionBar.SetTitle("LLM Settings");
  Settings_SectionBar.DisableTitleCheckBox();
  Settings_SectionBar.SetSection(Settings_Control);
  Settings_SectionBar.OnToggleSection((SectionBar::section_event_handler)&QuorvelInterface::e_ToggleSection, w);

  SettingsInfo_Label.SetText(
    "Configure how Quorvel connects to your preferred LLM endpoint.\n"
    "Local servers (Ollama, LM Studio, llama.cpp) and OpenAI-compatible APIs are supported.");
  SettingsInfo_Label.SetTextAlignment(TextAlign::Left | TextAlign::Top);

  Provider_ComboBox.SetMinWidth(m.comboMinWidth);
  // e_SettingsProviderSelected receives the item index, so any mapping from index to provider
  // depends on this order: 0 OpenAI, 1 OpenRouter, 2 OpenAI-compatible, 3 Google Gemini.
  Provider_ComboBox.AddItem("OpenAI");
  Provider_ComboBox.AddItem("OpenRouter");
  Provider_ComboBox.AddItem("OpenAI-compatible");
  Provider_ComboBox.AddItem("Google Gemini");
  Provider_ComboBox.OnItemSelected((ComboBox::item_event_handler)&QuorvelInterface::e_SettingsProviderSelected, w);
  ConfigureLabeledRow(Provider_Sizer, Provider_Label, Provider_ComboBox, "Provider:", m);

  Endpoint_Edit.SetMinWidth(m.editMinWidth);
  Endpoint_Edit.OnEditCompleted((Edit::edit_event_handler)&QuorvelInterface::e_SettingsEditCompleted, w);
  ConfigureLabeledRow(Endpoint_Sizer, Endpoint_Label, Endpoint_Edit, "Endpoint URL:", m);

  ApiKey_Edit.SetMinWidth(m.editMinWidth);
  // Password mode masks the key as it is typed.
  ApiKey_Edit.SetPasswordMode();
  ApiKey_Edit.OnEditCompleted((Edit::edit_event_handler)&QuorvelInterface::e_SettingsEditCompleted, w);
  ConfigureLabeledRow(ApiKey_Sizer, ApiKey_Label, ApiKey_Edit, "API key:", m);

  // The model combo box is editable. A chosen item goes to e_SettingsModelSelected; typed text
  // goes to e_SettingsComboEdited.
  Model_ComboBox.SetEditEnabled();
  Model_ComboBox.SetMinWidth(m.editMinWidth);
  Model_ComboBox.OnItemSelected((ComboBox::item_event_handler)&QuorvelInterface::e_SettingsModelSelected, w);
  Model_ComboBox.OnEditTextUpdated((ComboBox::edit_event_handler)&QuorvelInterface::e_SettingsComboEdited, w);
  ConfigureLabeledRow(Model_Sizer, Model_Label, Model_ComboBox, "Model:", m);

  ConfigureNumericControl(Temperature_NumericControl, "Temperature:", m);
  // The slider range 0..200 is mapped onto the value range 0.0..2.0 shown with two decimals, so
  // one slider step is 0.01. Slider position 150 shows 1.50.
  Temperature_NumericControl.slider.SetRange(0, 200);
  Temperature_NumericControl.SetReal();
  Temperature_NumericControl.SetRange(0.0, 2.0);
  Temperature_NumericControl.SetPrecision(2);
  Temperature_NumericControl.OnValueUpdated(
    (NumericEdit::value_event_handler)&QuorvelInterface::e_SettingsNumericValueUpdated, w);

  // Many check boxes and numeric controls share these two handlers, so each handler must tell them
  // apart by the sender.
  const auto settingsClick = (Button::click_event_handler)&QuorvelInterface::e_SettingsCheckClicked;
  const auto settingsValue = (NumericEdit::value_event_handler)&QuorvelInterface::e_SettingsNumericValueUpdated;

  TemperatureOverride_CheckBox.SetText("Override temperature (advanced)");
  TemperatureOverride_CheckBox.SetToolTip(
    "When disabled, Quorvel uses the provider/model defaults. Some models reject temperature overrides.");
  TemperatureOverride_CheckBox.OnClick(settingsClick, w);

  Vision_CheckBox.SetText("Enable visual analysis (sends compressed preview image)");
  Vision_CheckBox.OnClick(settingsClick, w);

  ConfigureNumericControl(VisionMaxPixels_NumericControl, "Vision max pixels:", m);
  VisionMaxPixels_NumericControl.SetInteger();
  VisionMaxPixels_NumericControl.SetRange(256, 1024);
  // Four slider positions are spread over 256..1024: positions 0 to 3 give 256, 512, 768 and 1024.
  // Values in between can only be typed into the edit box.
  VisionMaxPixels_NumericControl.slider.SetRange(0, 3);
  VisionMaxPixels_NumericControl.OnValueUpdated(settingsValue, w);

  ConfigureNumericControl(ImageLimit_NumericControl, "Image limit:", m);
  ImageLimit_NumericControl.SetToolTip(
    "Maximum number of images retained across conversation turns (0 = disabled).");
  ImageLimit_NumericControl.SetInteger();
  // The tooltip gives 0 as "disabled", so the range must keep 0 as its lower end.
  ImageLimit_NumericControl.SetRange(0, 20);
  ImageLimit_NumericControl.OnValueUpdated(settingsValue, w);

  HistorySnapshot_CheckBox.SetText("Include history snapshot");
  HistorySnapshot_CheckBox.SetToolTip(
    "Adds a compact summary of the most recent process history items to the Context Snapshot. May include "
    "process parameter snippets.");
  HistorySnapshot_CheckBox.OnClick(settingsClick, w);

  ConfigureNumericControl(HistorySteps_NumericControl, "History steps:", m);
  HistorySteps_NumericControl.SetInteger();
  HistorySteps_NumericControl.SetRange(0, 20);
  // The numbers in the tooltip are formatted from the same 0 and 20 as SetRange, so the two must
  // change together.
  HistorySteps_NumericControl.SetToolTip(
    String::Format("Maximum number of recent history entries to include (%u-%u).", 0u, 20u));
  HistorySteps_NumericControl.OnValueUpdated(settingsValue, w);

  RichFormatting_CheckBox.SetText("Enable rich formatting (callouts, tool links)");
  RichFormatting_CheckBox.SetToolTip(
    "Disable for simpler LLMs that struggle with advanced formatting instructions.");
  RichFormatting_CheckBox.OnClick(settingsClick, w);

  Streaming_CheckBox.SetText("Stream responses (beta)");
  Streaming_CheckBox.SetToolTip(
    "Render partial assistant output while the request is in progress. If unsupported by the provider, Quorvel "
    "will fall back to non-streaming mode.");
  Streaming_CheckBox.OnClick(settingsClick, w);

  Template_Label.SetText("Formatting template (Markdown):");
  Template_Label.SetTextAlignment(TextAlign::Left | TextAlign::Top);
  Template_TextBox.SetReadOnly(false);
  Template_TextBox.SetMinWidth(m.textMinWidth);
  SetBaseMinHeight(Template_TextBox, H50);

  SettingsSpacer_Label.SetTextAlignment(TextAlign::Left | TextAlign::Top);

  SystemPrompt_Label.SetText("System prompt:");
  SystemPrompt_Label.SetTextAlignment(TextAlign::Left | TextAlign::Top);
  SystemPrompt_TextBox.SetReadOnly(false);
  SystemPrompt_TextBox.SetMinWidth(m.textMinWidth);
  SetBaseMinHeight(SystemPrompt_TextBox, H50);
  ModelHint_Label.SetTextAlignment(TextAlign::Left | TextAlign::Top);

  // Test, Fetch Models, Save and Reset all share e_SettingsButtonClicked, which must tell them
  // apart by the button.
  const auto settingsButton = (Button::click_event_handler)&QuorvelInterface::e_SettingsButtonClicked;
  Test_PushButton.SetText("Test");
  Test_PushButton.SetToolTip("Test the current endpoint/API key/model settings.");
  Test_PushButton.OnClick(settingsButton, w);
  FetchModels_PushButton.SetText("Fetch Models");
  FetchModels_PushButton.SetToolTip("Query the current provider endpoint for an up-to-date model list.");
  FetchModels_PushButton.OnClick(settingsButton, w);
  Save_PushButton.SetText("Save");
  Save_PushButton.SetToolTip("Persist all settings.");
  Save_PushButton.OnClick(settingsButton, w);
  ResetChoice_ComboBox.AddItem("Reset...");
  ResetChoice_ComboBox.AddItem("Defaults");
  ResetChoice_ComboBox.AddItem("Template");
  ResetChoice_ComboBox.AddItem("Prompt");
  // Item 0, "Reset...", is a prompt rather than an action. It is selected at start, and the Reset
  // button starts disabled to match. Selection changes go to e_SettingsResetSelectionChanged.
  ResetChoice_ComboBox.SetCurrentItem(0);
  ResetChoice_ComboBox.SetToolTip("Choose what to reset. This is destructive and cannot be undone.");
  ResetChoice_ComboBox.OnItemSelected(
    (ComboBox::item_event_handler)&QuorvelInterface::e_SettingsResetSelectionChanged, w);
  Reset_PushButton.SetText("Reset");
  Reset_PushButton.SetToolTip("Run the selected reset action.");
  Reset_PushButton.Disable();
  Reset_PushButton.OnClick(settingsButton, w);

  // Both version texts are built from an empty String.
  Version_Label.SetText(InstalledVersionLabelForTests(String()));
  Version_Label.SetToolTip(InstalledVersionToolTipForTests(String()));
  Version_Label.SetTextAlignment(TextAlign::Left | TextAlign::VertCenter);
  SettingsStatus_Label.SetText("Settings ready.");
  SettingsStatus_Label.SetTextAlignment(TextAlign::Left | TextAlign::VertCenter);

  Settings_Sizer.SetMargin(m.margin);
  Settings_Sizer.SetSpacing(m.sectionSpacing);
  Settings_Sizer.Add(SettingsInfo_Label);
  Settings_Sizer.Add(Provider_Sizer);
  Settings_Sizer.Add(Endpoint_Sizer);
  Settings_Sizer.Add(ApiKey_Sizer);
  Settings_Sizer.Add(Model_Sizer);
  Settings_Sizer.Add(Temperature_NumericControl);
  // Check box rows are indented by checkIndent and end with a stretch. The numeric rows nested
  // under them are indented by nestedIndent with no stretch.
  AddIndentedRow(TemperatureOverride_Sizer, TemperatureOverride_CheckBox, m.checkIndent, m.rowSpacing, true);
  Settings_Sizer.Add(TemperatureOverride_Sizer);
  AddIndentedRow(Vision_Sizer, Vision_CheckBox, m.checkIndent, m.rowSpacing, true);
  Settings_Sizer.Add(Vision_Sizer);
  AddIndentedRow(VisionMaxPixels_Sizer, VisionMaxPixels_NumericControl, m.nestedIndent, m.rowSpacing, false);
  Settings_Sizer.Add(VisionMaxPixels_Sizer);
  AddIndentedRow(ImageLimit_Sizer, ImageLimit_NumericControl, m.nestedIndent, m.rowSpacing, false);
  Settings_Sizer.Add(ImageLimit_Sizer);
  AddIndentedRow(HistorySnapshot_Sizer, HistorySnapshot_CheckBox, m.checkIndent, m.rowSpacing, true);
  Settings_Sizer.Add(HistorySnapshot_Sizer);
  AddIndentedRow(HistorySteps_Sizer, HistorySteps_NumericControl, m.nestedIndent, m.rowSpacing, false);
  Settings_Sizer.Add(HistorySteps_Sizer);
  AddIndentedRow(RichFormatting_Sizer, RichFormatting_CheckBox, m.checkIndent, m.rowSpacing, true);
  Settings_Sizer.Add(RichFormatting_Sizer);
  AddIndentedRow(Streaming_Sizer, Streaming_CheckBox, m.checkIndent, m.rowSpacing, true);
  Settings_Sizer.Add(Streaming_Sizer);
  Settings_Sizer.Add(Template_Label);
  Settings_Sizer.Add(Template_TextBox);
  Settings_Sizer.Add(SystemPrompt_Label);
  Settings_Sizer.Add(SystemPrompt_TextBox);
  Settings_Sizer.Add(ModelHint_Label);
  Settings_Sizer.Add(SettingsSpacer_Label);

  SettingsButtons_Sizer.SetSpacing(m.rowSpacing);
  SettingsButtons_Sizer.Add(Test_PushButton);
  SettingsButtons_Sizer.Add(FetchModels_PushButton);
  SettingsButtons_Sizer.AddStretch(100);
  SettingsButtons_Sizer.Add(Save_PushButton);
  SettingsButtons_Sizer.AddSpacing(m.rowSpacing);
  SettingsButtons_Sizer.Add(ResetChoice_ComboBox);
  SettingsButtons_Sizer.Add(Reset_PushButton);
  Settings_Sizer.Add(SettingsButtons_Sizer);
  Settings_Sizer.Add(Version_Label);
  Settings_Sizer.Add(SettingsStatus_Label);
  Settings_Control.SetSizer(Settings_Sizer);

  Global_Sizer.Add(Settings_SectionBar);
  Global_Sizer.Add(Settings_Control, 0);

  // The download sinks receive data only; they are never shown.
  chatDownloadSink.Hide();
  configDownloadSink.Hide();

  // The order matters. The layout is built and the window is fitted with every section shown. Then
  // the Context Snapshot and Settings sections are hidden, and the window is fitted again, so it
  // opens showing only the context row and the chat section.
  w.SetSizer(Global_Sizer);
  w.EnsureLayoutUpdated();
  w.AdjustToContents();
  Context_Control.Hide();
  Settings_Control.Hide();
  w.AdjustToContents();
}

void QuorvelInterface::e_ToggleSection(SectionBar&, Control&, bool start) {
  // The handler does nothing while GUI is null, because sectionToggleHeight and the layout belong
  // to a built panel.
  if (GUI == nullptr) return;
  const Rect r = ClientRect();
  // At the start of a toggle, the current client height is saved. At the end, the window is
  // resized to its current client width and that saved height. For example, a client area 600 high
  // stays 600 high after Settings expands, and the sections share those 600 pixels.
  if (start)
    sectionToggleHeight = std::abs(r.y1 - r.y0);
  else
    Resize(std::abs(r.x1 - r.x0), sectionToggleHeight);
}

} // namespace pcl
