/*
 * Implements the host-facing side of the Quorvel interface: its identity, icon, features and the
 * round trip of its one QuorvelInstance. ImportProcess and ResetInstance replace that instance and
 * reset the chat pane, NewProcess hands out copies of it, and ApplyInstance launches a copy on the
 * current view. TheQuorvelInterface points at the live interface from construction until its
 * destructor. Teardown stops the six timers, aborts pending chat and config work, unregisters the
 * download sinks, stores the window size and only then deletes the control tree.
 */
#include "interface/QuorvelInterface.h"

#include <cmath>
#include <cstdlib>

#include <pcl/Settings.h>

#include "interface/QuorvelGUIData.h"
#include "module/QuorvelProcess.h"
#include "requests/QuorvelTransport.h"
#include "requests/QuorvelWorker.h"

namespace pcl {

QuorvelInterface* TheQuorvelInterface = nullptr;

QuorvelInterface::QuorvelInterface() : instance(TheQuorvelProcess) { TheQuorvelInterface = this; }

QuorvelInterface::~QuorvelInterface() {
  // No timer handler may run once teardown has begun.
  for (std::unique_ptr<Timer>* timer : {&chatPollTimer, &configPollTimer, &uiPollTimer, &transcriptReadyTimer,
                                        &promptUpgradeTimer, &workspaceRefreshTimer})
    if (*timer) (*timer)->Stop();

  AbortChatRequest(String(), true);
  AbortConfigTask(true);
  QuorvelUnregisterDownloadSinks();

  // The size is stored for the host's window bookkeeping; nothing here reads it.
  try {
    const Rect r = ClientRect();
    const double ratio = DisplayPixelRatio();
    // Dividing by the display pixel ratio stores logical units: a client 1600 pixels wide at ratio
    // 2 is saved as 800.
    Settings::Write("Quorvel/ui/width", int32(std::lround(std::abs(r.x1 - r.x0) / ratio)));
    Settings::Write("Quorvel/ui/height", int32(std::lround(std::abs(r.y1 - r.y0) / ratio)));
    Settings::Write("Quorvel/ui/displayRatio", ratio);
  } catch (...) {
    // A destructor must not throw; losing the window size is harmless.
  }

  // Cleared only while it still points here, so a newer interface's registration is never undone.
  if (TheQuorvelInterface == this) TheQuorvelInterface = nullptr;
  GUIData* gui = GUI;
  GUI = nullptr;  // nothing reached while the controls go may touch them
  delete gui;
}

IsoString QuorvelInterface::Id() const { return "Quorvel"; }

MetaProcess* QuorvelInterface::Process() const { return TheQuorvelProcess; }

IsoString QuorvelInterface::IconImageSVG() const {
  return TheQuorvelProcess != nullptr ? TheQuorvelProcess->IconImageSVG() : IsoString();
}

String QuorvelInterface::IconImageSVGFile() const { return String(); }

InterfaceFeatures QuorvelInterface::Features() const { return InterfaceFeature::ResetButton; }

void QuorvelInterface::ApplyInstance() const {
  QuorvelInstance copy(instance);
  copy.LaunchOnCurrentView();
}

void QuorvelInterface::ResetInstance() {
  // The defaults are a fresh instance of the process, taken in through ImportProcess like any
  // other instance.
  QuorvelInstance defaults(TheQuorvelProcess);
  ImportProcess(defaults);
  ResetChatPane();
}

ProcessImplementation* QuorvelInterface::NewProcess() const { return new QuorvelInstance(instance); }

bool QuorvelInterface::ValidateProcess(const ProcessImplementation& p, String& whyNot) const {
  // Passes a QuorvelInstance or anything derived from it; dynamic_cast gives null for every other
  // implementation.
  if (dynamic_cast<const QuorvelInstance*>(&p) != nullptr) return true;
  whyNot = "Not a Quorvel instance.";
  return false;
}

bool QuorvelInterface::RequiresInstanceValidation() const { return true; }

bool QuorvelInterface::ImportProcess(const ProcessImplementation& p) {
  instance.Assign(p);
  UpdateControls();
  ResetChatPane();
  return true;
}

bool QuorvelInterface::WantsImageNotifications() const { return true; }

} // namespace pcl
