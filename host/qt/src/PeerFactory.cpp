#include <QWidget>

#include <pcl/WebView.h>

#include "ControlPeers.h"
#include "WebViewPeer.h"

namespace pcl {

ContainerPeer::ContainerPeer(Control& control, QWidget* parent) : ControlPeer(control, Kind::Container) {
  SetWidget(new QWidget(parent));
}

ControlPeer* MakeControlPeer(Control& control, QWidget* parent, host::qt::PageGuard& guard) {
  // Most derived classes first: a NumericControl is a NumericEdit, a
  // CheckBox a Button.
  if (auto* c = dynamic_cast<WebView*>(&control)) return new WebViewPeer(*c, parent, guard);
  if (auto* c = dynamic_cast<NumericEdit*>(&control)) return new NumericPeer(*c, parent);
  if (auto* c = dynamic_cast<Button*>(&control)) return new ButtonPeer(*c, parent);
  if (auto* c = dynamic_cast<SectionBar*>(&control)) return new SectionBarPeer(*c, parent);
  if (auto* c = dynamic_cast<Label*>(&control)) return new LabelPeer(*c, parent);
  if (auto* c = dynamic_cast<Edit*>(&control)) return new EditPeer(*c, parent);
  if (auto* c = dynamic_cast<CodeEditor*>(&control)) return new CodeEditorPeer(*c, parent);
  if (auto* c = dynamic_cast<TextBox*>(&control)) return new TextBoxPeer(*c, parent);
  if (auto* c = dynamic_cast<ComboBox*>(&control)) return new ComboBoxPeer(*c, parent);
  if (auto* c = dynamic_cast<ViewList*>(&control)) return new ViewListPeer(*c, parent);
  return new ContainerPeer(control, parent);
}

} // namespace pcl
