// The seam between the stand-in's controls and a backend that shows them.
// Controls keep their own state; a backend installed here is told when a
// control is created, changed or destroyed, so that it can mirror the state
// into real widgets, and it turns a person's input into the controls'
// Deliver* calls. Without a backend (the tests) nothing is mirrored.
#pragma once
#include <cstdint>

#include <pcl/String.h>

namespace pcl {
class Control;
class WebView;
class MessageBox;
class Variant;
}

namespace host {

class GuiBackend {
public:
  virtual ~GuiBackend() = default;
  virtual void ControlCreated(pcl::Control& control) = 0;
  virtual void ControlChanged(pcl::Control& control) = 0;
  virtual void ControlDestroyed(pcl::Control& control) = 0;
  // Web view: load a document; evaluate a script (throw pcl::Error when it
  // cannot run); results and load-finished come back through the loop.
  virtual void LoadDocument(pcl::WebView& view, const pcl::String& html) = 0;
  virtual void EvaluateScript(pcl::WebView& view, const pcl::String& script) = 0;
  // A modal box: returns the button pressed.
  virtual int ExecuteMessageBox(const pcl::MessageBox& box) = 0;
};

// The number of the newest document given to the view (SetHTML counts them
// from 1; 0 for a view that no longer exists). A backend reports a
// document's load only while it is still the newest: the host reports a
// load on the GUI thread as it happens, so the load of a document replaced
// since never reaches the control.
std::uint64_t NewestDocumentNumber(const pcl::WebView& view);

// Installs the backend (null: the in-memory one). The program installs one
// before any control exists.
void SetGuiBackend(GuiBackend* backend);
GuiBackend* CurrentGuiBackend();

} // namespace host
