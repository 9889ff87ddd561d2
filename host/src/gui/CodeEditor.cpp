/*
 * Holds an editor's text and its word-wrap and read-only flags; delivered typing replaces the
 * whole text only while the control accepts input and is writable, is reported through Changed,
 * and then reaches the text-updated handler.
 */
#include <pcl/CodeEditor.h>

namespace pcl {

CodeEditor::CodeEditor(Control& parent) : Control(parent) {}

void CodeEditor::SetText(const String& text) {
  text_ = text;
  Changed();
}

void CodeEditor::EnableDynamicWordWrap(bool enable) {
  wordWrap_ = enable;
  Changed();
}

void CodeEditor::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  Changed();
}

void CodeEditor::OnTextUpdated(editor_event_handler handler, Control& receiver) {
  onTextUpdated_ = {handler, &receiver};
}

bool CodeEditor::DeliverTyped(const String& text) {
  if (!AcceptsInput() || readOnly_) return false;
  text_ = text;
  Changed();
  if (onTextUpdated_) (onTextUpdated_.receiver->*onTextUpdated_.handler)(*this);
  return true;
}

} // namespace pcl
