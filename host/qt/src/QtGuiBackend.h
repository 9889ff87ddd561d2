// The Qt backend behind host::GuiBackend. Peers are made lazily, when a
// window is shown, by walking its sizer tree; a web view's peer is made as
// soon as it is given a document, so that the page loads while the window is
// still being built. Controls report their changes on the GUI thread only:
// reports from other threads (controls made by worker threads) are ignored.
#pragma once
#include <QPointer>

#include <deque>
#include <vector>

#include <host/GuiBackend.h>

class QBoxLayout;
class QWidget;

namespace pcl {
class ControlPeer;
class Sizer;
class WebViewPeer;
}

namespace host::qt {

class PageGuard;

class QtGuiBackend : public host::GuiBackend {
public:
  explicit QtGuiBackend(PageGuard& guard);
  // Deletes every peer left, with its widget, and unlinks its controls.
  ~QtGuiBackend() override;

  void ControlCreated(pcl::Control& control) override;
  void ControlChanged(pcl::Control& control) override;
  void ControlDestroyed(pcl::Control& control) override;
  void LoadDocument(pcl::WebView& view, const pcl::String& html) override;
  void EvaluateScript(pcl::WebView& view, const pcl::String& script) override;
  int ExecuteMessageBox(const pcl::MessageBox& box) override;

  // The top-level widget of the control, built with everything in its layout.
  QWidget* BuildWindow(pcl::Control& window);
  pcl::WebViewPeer& WebViewPeerOf(pcl::WebView& view);
  // Every control with a peer in the window's layout, in layout order.
  std::vector<pcl::Control*> ShownControls(const pcl::Control& window) const;

  void SetAutomaticAnswers(bool automatic) { automatic_ = automatic; }
  void QueueMessageBoxAnswer(int button) { answers_.push_back(button); }

private:
  pcl::ControlPeer* Build(pcl::Control& control, QWidget* parent, bool scrollingSection = false);
  QBoxLayout* BuildLayout(const pcl::Sizer& sizer, pcl::Control& owner, QWidget* ownerWidget);
  void Track(pcl::ControlPeer* peer);

  PageGuard& guard_;
  std::vector<QPointer<pcl::ControlPeer>> peers_;
  bool automatic_ = false;
  std::deque<int> answers_;
};

} // namespace host::qt
