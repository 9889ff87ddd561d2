// A multi-line plain-text editor.
#pragma once
#include <pcl/Control.h>

namespace pcl {

// Keeps an editor's multi-line text, file path and word-wrap and read-only flags; SetText changes
// the text silently, while a person's edit reaches it through DeliverTyped, which may call the
// handler registered with OnTextUpdated.
class CodeEditor : public Control {
public:
  typedef void (Control::*editor_event_handler)(CodeEditor& sender);

  explicit CodeEditor(Control& parent = Null());

  String Text() const { return text_; }
  // Programmatic changes fire no event.
  void SetText(const String& text);
  void Clear() { SetText(String()); }
  String FilePath() const { return filePath_; }
  // Only stores the path.
  void SetFilePath(const String& path) { filePath_ = path; }
  bool IsDynamicWordWrapEnabled() const { return wordWrap_; }
  void EnableDynamicWordWrap(bool enable = true);
  bool IsReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly = true);

  void OnTextUpdated(editor_event_handler handler, Control& receiver);

  // Backend side: a person changed the text.
  bool DeliverTyped(const String& text);

private:
  String text_;
  String filePath_;
  bool wordWrap_ = false;
  bool readOnly_ = false;
  // Tests false until OnTextUpdated sets both a handler and a receiver.
  Slot<editor_event_handler> onTextUpdated_;
};

} // namespace pcl
