/*
 * Builds Qt widgets for a window's control tree when it is shown, mirroring each Sizer as a nested
 * QBoxLayout. Peers are made once, tracked by QPointer, reparented on later builds, and deleted
 * with the backend. Change and destroy notices from threads other than the root thread are
 * ignored. A web view can get a peer with no parent before its window is shown, so documents and
 * scripts can reach it early.
 */
#include "QtGuiBackend.h"

#include <QBoxLayout>

#include <algorithm>
#include <cmath>

#include <pcl/SectionBar.h>
#include <pcl/Sizer.h>
#include <pcl/Thread.h>
#include <pcl/WebView.h>

#include "ControlPeers.h"
#include "QtDialogs.h"
#include "WebViewPeer.h"

namespace host::qt {

namespace {

// Walks depth first through nested sizers and each control's own sizer. Only controls that already
// have a peer are listed, so a window that has never been shown gives an empty list.
void CollectShown(const pcl::Sizer& sizer, std::vector<pcl::Control*>& out) {
  for (const pcl::Sizer::Item& item : sizer.Items()) {
    if (item.kind == pcl::Sizer::Item::SizerItem && item.sizer != nullptr) CollectShown(*item.sizer, out);
    if (item.kind != pcl::Sizer::Item::ControlItem || item.control == nullptr) continue;
    if (item.control->Peer() != nullptr) out.push_back(item.control);
    if (const pcl::Sizer* inner = item.control->GetSizer()) CollectShown(*inner, out);
  }
}

// A section that takes no stretch of the window's height (its bar's section
// placed with stretch 0) scrolls when the window is too small for it, so that
// opening it never grows the window: the sections that stretch give up their
// room first.
bool IsScrollingSection(const pcl::Sizer& sizer, const pcl::Sizer::Item& item) {
  // item.value is the stretch factor. The test passes only for a control placed with stretch 0 in
  // a vertical sizer that also holds a SectionBar whose Section() is that control.
  if (item.kind != pcl::Sizer::Item::ControlItem || item.control == nullptr || item.value != 0 || !sizer.IsVertical())
    return false;
  for (const pcl::Sizer::Item& other : sizer.Items())
    if (other.kind == pcl::Sizer::Item::ControlItem && other.control != nullptr)
      if (auto* bar = dynamic_cast<const pcl::SectionBar*>(other.control))
        if (bar->Section() == item.control) return true;
  return false;
}

} // namespace

QtGuiBackend::QtGuiBackend(PageGuard& guard) : guard_(guard) {}

QtGuiBackend::~QtGuiBackend() {
  // data() is null for a peer already destroyed, and deleting null does nothing, so only live
  // peers are deleted.
  for (const QPointer<pcl::ControlPeer>& peer : peers_) delete peer.data();
}

void QtGuiBackend::Track(pcl::ControlPeer* peer) {
  // Dead entries are pruned on each Track, so the list does not grow with destroyed peers.
  peers_.erase(std::remove_if(peers_.begin(), peers_.end(), [](const QPointer<pcl::ControlPeer>& p) { return p.isNull(); }),
               peers_.end());
  peers_.emplace_back(peer);
}

// Nothing to do yet: a control gets its widget when its window is shown.
void QtGuiBackend::ControlCreated(pcl::Control&) {}

void QtGuiBackend::ControlChanged(pcl::Control& control) {
  // Widgets are touched only on the GUI thread; a change signalled from another thread is not
  // shown here.
  if (!pcl::Thread::IsRootThread()) return;
  pcl::ControlPeer* peer = control.Peer();
  if (peer == nullptr) return;
  peer->Sync();
  // A section shown or hidden by code changes its bar's arrow too.
  if (peer->PeerKind() == pcl::ControlPeer::Kind::Container)
    for (const QPointer<pcl::ControlPeer>& p : peers_)
      if (p && p->PeerKind() == pcl::ControlPeer::Kind::SectionBar) p->Sync();
}

void QtGuiBackend::ControlDestroyed(pcl::Control& control) {
  if (!pcl::Thread::IsRootThread()) return;
  // The peer stays in peers_; if it is still alive when the backend is destroyed, it is deleted
  // then.
  if (pcl::ControlPeer* peer = control.Peer()) peer->Detach();
}

void QtGuiBackend::LoadDocument(pcl::WebView& view, const pcl::String& html) { WebViewPeerOf(view).Load(html); }

void QtGuiBackend::EvaluateScript(pcl::WebView& view, const pcl::String& script) {
  WebViewPeerOf(view).Evaluate(script);
}

int QtGuiBackend::ExecuteMessageBox(const pcl::MessageBox& box) {
  return host::qt::ExecuteMessageBox(box, automatic_, answers_);
}

pcl::WebViewPeer& QtGuiBackend::WebViewPeerOf(pcl::WebView& view) {
  pcl::ControlPeer* peer = view.Peer();
  // A view used before its window is shown gets a peer with no parent widget; Build later
  // reparents that widget into the window.
  if (peer == nullptr) {
    peer = new pcl::WebViewPeer(view, nullptr, guard_);
    Track(peer);
    peer->Sync();
  }
  // Relies on a WebView's peer being a WebViewPeer. MakeControlPeer ensures this by testing
  // WebView before every other type.
  return static_cast<pcl::WebViewPeer&>(*peer);
}

QWidget* QtGuiBackend::BuildWindow(pcl::Control& window) { return Build(window, nullptr)->Widget(); }

pcl::ControlPeer* QtGuiBackend::Build(pcl::Control& control, QWidget* parent, bool scrollingSection) {
  pcl::ControlPeer* peer = control.Peer();
  if (peer == nullptr) {
    peer = pcl::MakeControlPeer(control, parent, guard_, scrollingSection);
    Track(peer);
  } else if (peer->Widget()->parentWidget() != parent) {
    peer->Widget()->setParent(parent);
  }
  // Only a control built without a parent, the window itself, is marked top-level.
  if (parent == nullptr) peer->SetTopLevel();
  const pcl::Sizer* sizer = control.GetSizer();
  // The layout is built only once, so building a window that was shown before reuses its widgets
  // and layout.
  if (sizer != nullptr && peer->ContentWidget()->layout() == nullptr)
    peer->ContentWidget()->setLayout(BuildLayout(*sizer, control, peer->ContentWidget()));
  peer->Sync();
  return peer;
}

QBoxLayout* QtGuiBackend::BuildLayout(const pcl::Sizer& sizer, pcl::Control& owner, QWidget* ownerWidget) {
  auto* layout = new QBoxLayout(sizer.IsVertical() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  layout->setContentsMargins(sizer.Margin(), sizer.Margin(), sizer.Margin(), sizer.Margin());
  layout->setSpacing(sizer.Spacing());
  // Spacing marked as scaled is multiplied by this ratio and rounded. For example, 6 at a ratio of
  // 1.5 gives 9, and 5 at 1.5 gives 7.5, which lround makes 8.
  const double ratio = owner.DisplayPixelRatio();
  for (const pcl::Sizer::Item& item : sizer.Items()) {
    switch (item.kind) {
    case pcl::Sizer::Item::ControlItem:
      if (item.control != nullptr)
        layout->addWidget(Build(*item.control, ownerWidget, IsScrollingSection(sizer, item))->Widget(), item.value);
      break;
    case pcl::Sizer::Item::SizerItem:
      if (item.sizer != nullptr) layout->addLayout(BuildLayout(*item.sizer, owner, ownerWidget), item.value);
      break;
    case pcl::Sizer::Item::Spacing:
      layout->addSpacing(item.scaled ? int(std::lround(item.value * ratio)) : item.value);
      break;
    case pcl::Sizer::Item::Stretch:
      layout->addStretch(item.value);
      break;
    }
  }
  return layout;
}

std::vector<pcl::Control*> QtGuiBackend::ShownControls(const pcl::Control& window) const {
  std::vector<pcl::Control*> out;
  // A window without a sizer gives an empty list.
  if (const pcl::Sizer* sizer = window.GetSizer()) CollectShown(*sizer, out);
  return out;
}

} // namespace host::qt
