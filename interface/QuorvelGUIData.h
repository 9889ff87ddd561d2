// The chat window's control tree: the context row, the chat section, the
// collapsible Context Snapshot and LLM Settings sections and the two hidden
// download sinks. Built by the first Launch, owned through QuorvelInterface::GUI.
#pragma once
#include <pcl/Button.h>
#include <pcl/CodeEditor.h>
#include <pcl/ComboBox.h>
#include <pcl/Edit.h>
#include <pcl/Label.h>
#include <pcl/NumericControl.h>
#include <pcl/SectionBar.h>
#include <pcl/Sizer.h>
#include <pcl/TextBox.h>
#include <pcl/ViewList.h>
#include <pcl/WebView.h>

#include "interface/QuorvelInterface.h"
#include "requests/QuorvelTransport.h"

namespace pcl {

// The interface destructor nulls its GUI pointer before deleting this struct, so code reached
// while these controls are destroyed finds no GUI to touch.
struct QuorvelInterface::GUIData {
  // Explicit, so a QuorvelInterface never converts to a GUIData implicitly.
  explicit GUIData(QuorvelInterface& w);

  // C++ constructs these members in the order they are declared here and destroys them in reverse,
  // whatever order a constructor's initializer list names them in; moving a field moves its place
  // in both sequences.
  VerticalSizer Global_Sizer;

  Control ContextRow_Control;
  HorizontalSizer ContextRow_Sizer;
  ViewList Context_ViewList;
  ToolButton Pin_ToolButton;
  Label WorkspaceMode_Label;
  ToolButton WorkspaceMode_ToolButton;
  ToolButton WorkspaceRefresh_ToolButton;

  // Each of Chat_SectionBar, Context_SectionBar and Settings_SectionBar is declared before the
  // Control and sizer of its own section, so the bar is constructed before that section's
  // contents.
  SectionBar Chat_SectionBar;
  Control Chat_Control;
  VerticalSizer Chat_Sizer;
  WebView Transcript_WebView;
  VerticalSizer Composer_Sizer;
  CodeEditor Composer_CodeEditor;
  HorizontalSizer Attach_Sizer;
  ToolButton AttachView_ToolButton;
  ToolButton Screenshot_ToolButton;
  Label EditMode_Label;
  HorizontalSizer ChatButtons_Sizer;
  PushButton Send_PushButton;
  PushButton Cancel_PushButton;
  PushButton NewChat_PushButton;
  PushButton ExportChat_PushButton;
  PushButton ExportDebugBundle_PushButton;
  Label Status_Label;

  SectionBar Context_SectionBar;
  Control Context_Control;
  VerticalSizer Context_Sizer;
  Label ContextInfo_Label;
  Label ContextSummary_Label;
  Label RequestPreview_Label;
  TextBox Context_TextBox;

  SectionBar Settings_SectionBar;
  Control Settings_Control;
  VerticalSizer Settings_Sizer;
  Label SettingsInfo_Label;
  HorizontalSizer Provider_Sizer;
  Label Provider_Label;
  ComboBox Provider_ComboBox;
  HorizontalSizer Endpoint_Sizer;
  Label Endpoint_Label;
  Edit Endpoint_Edit;
  HorizontalSizer ApiKey_Sizer;
  Label ApiKey_Label;
  Edit ApiKey_Edit;
  HorizontalSizer Model_Sizer;
  Label Model_Label;
  ComboBox Model_ComboBox;
  NumericControl Temperature_NumericControl;
  HorizontalSizer TemperatureOverride_Sizer;
  CheckBox TemperatureOverride_CheckBox;
  HorizontalSizer Vision_Sizer;
  CheckBox Vision_CheckBox;
  HorizontalSizer VisionMaxPixels_Sizer;
  NumericControl VisionMaxPixels_NumericControl;
  HorizontalSizer ImageLimit_Sizer;
  NumericControl ImageLimit_NumericControl;
  HorizontalSizer HistorySnapshot_Sizer;
  CheckBox HistorySnapshot_CheckBox;
  HorizontalSizer HistorySteps_Sizer;
  NumericControl HistorySteps_NumericControl;
  HorizontalSizer RichFormatting_Sizer;
  CheckBox RichFormatting_CheckBox;
  HorizontalSizer Streaming_Sizer;
  CheckBox Streaming_CheckBox;
  Label Template_Label;
  TextBox Template_TextBox;
  Label SettingsSpacer_Label;
  Label SystemPrompt_Label;
  TextBox SystemPrompt_TextBox;
  // The model hint below the system prompt box (the settings panel writes it).
  Label ModelHint_Label;
  HorizontalSizer SettingsButtons_Sizer;
  PushButton Test_PushButton;
  PushButton FetchModels_PushButton;
  PushButton Save_PushButton;
  ComboBox ResetChoice_ComboBox;
  PushButton Reset_PushButton;
  Label Version_Label;
  Label SettingsStatus_Label;

  // Declared last, so these are destroyed first when the struct is deleted; by then the interface
  // destructor has aborted the chat request and the config task and has called
  // QuorvelUnregisterDownloadSinks.
  QuorvelDownloadSink chatDownloadSink;
  QuorvelDownloadSink configDownloadSink;
};

} // namespace pcl
