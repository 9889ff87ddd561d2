// An embedded web page. SetHTML loads a document; its load-finished event
// arrives later through the GUI event loop. EvaluateScript runs a script in
// the current page; its value arrives through the script-result event.
#pragma once
#include <pcl/Control.h>
#include <pcl/Variant.h>

namespace pcl {

class WebView : public Control {
public:
  typedef void (Control::*state_event_handler)(WebView& sender, bool state);
  typedef void (Control::*result_event_handler)(WebView& sender, const Variant& result);

  explicit WebView(Control& parent = Null());
  ~WebView() override;

  // Throws Error when the page cannot take the document.
  void SetHTML(const String& html);
  String HTML() const { return html_; }
  // Throws Error when the script cannot be evaluated.
  void EvaluateScript(const String& script, const IsoString& language = "JavaScript");

  void OnLoadFinished(state_event_handler handler, Control& receiver);
  void OnScriptResultAvailable(result_event_handler handler, Control& receiver);
  // Removes the script-result handler (the receiver of a one-shot hook).
  void ClearScriptResultHandler();
  bool HasScriptResultHandler() const { return bool(onScriptResult_); }

  // Backend side: deliver the events.
  void DeliverLoadFinished(bool ok);
  void DeliverScriptResult(const Variant& result);

private:
  String html_;
  Slot<state_event_handler> onLoadFinished_;
  Slot<result_event_handler> onScriptResult_;
};

} // namespace pcl
