// The settings section's last line: the installed module version and the
// system prompt's state, with the full build version in its tooltip.
#include "context/ContextWindowCollectors.h"
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "module/QuorvelSystemPromptStore.h"

namespace pcl {

namespace {

// The build version reads "<module version>+<build time>.b<build>.g<revision>";
// the label names only the module version in front of the "+".
String ModuleVersion() {
  const String build = QuorvelBuildVersion();
  const size_type plus = build.Find(u'+');
  return plus == String::notFound ? build : build.Left(plus);
}

} // namespace

String QuorvelInterface::InstalledVersionLabelForTests(const String& promptLabel) {
  String label = "Installed version: " + ModuleVersion();
  if (!promptLabel.IsEmpty()) label += " | Prompt: " + promptLabel;
  return label;
}

String QuorvelInterface::InstalledVersionToolTipForTests(const String& promptLabel) {
  String tip = "<p><b>Installed version</b></p><p>" + String(QuorvelBuildVersion()) + "</p>";
  if (!promptLabel.IsEmpty()) tip += "<p><b>Prompt state</b></p><p>" + promptLabel + "</p>";
  return tip;
}

void QuorvelInterface::RefreshInstalledVersionLabel() {
  if (GUI == nullptr) return;
  const String promptLabel = GetSystemPromptStateLabel();
  GUI->Version_Label.SetText(InstalledVersionLabelForTests(promptLabel));
  GUI->Version_Label.SetToolTip(InstalledVersionToolTipForTests(promptLabel));
}

} // namespace pcl
