// The peer of a WebView: a QWebEngineView whose page shows the documents the
// control is given, served from memory, and refuses to go anywhere else.
// Load-finished and script results reach the control through the host's
// event loop, as in memory.
#pragma once
#include <QElapsedTimer>
#include <QUrl>
#include <QVariant>

#include <cstdint>
#include <functional>

#include <pcl/WebView.h>

#include "ControlPeer.h"

class QWebEngineView;

namespace host::qt {
class PageGuard;
}

namespace pcl {

class WebViewPeer : public ControlPeer {
public:
  WebViewPeer(WebView& view, QWidget* parent, host::qt::PageGuard& guard);
  ~WebViewPeer() override;

  void Load(const String& html);
  // Throws Error when the page's renderer has stopped.
  void Evaluate(const String& script);
  // Runs a script in the page for the host itself (a driver or test): the
  // value goes to `done`, not to the control.
  void RunScript(const QString& script, std::function<void(const QVariant&)> done);
  QWebEngineView* View() const { return qView_; }
  // True when the newest document has loaded, the control has heard so at
  // least quietMs milliseconds ago, and every script given has answered.
  bool Idle(int quietMs) const;

protected:
  void SyncState() override {}
  // Also watches the view's inner widgets, which take the page's mouse and
  // keys: a person's click or Enter there is what lets a link open outside.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  class Page;
  void Start(const QUrl& url);
  void LoadEnded(const QUrl& url, bool ok);
  // Posts the delivery of an event (a load's end, or a script's value) to
  // the control through the host's loop; a load's end late by the delay
  // tests ask for (SetLoadEventDelay).
  void PostDelivery(std::function<void()> deliver, bool loadEvent);
  // Posts the load-finished of the document numbered `document`
  // (host::NewestDocumentNumber). It reaches the control only if no newer
  // document has been given by then.
  void PostLoadFinished(bool ok, std::uint64_t document);

  WebView& view_;
  host::qt::PageGuard& guard_;
  QString key_;  // names this view's documents
  QWebEngineView* qView_;
  Page* page_;
  // One load at a time: a document given while another loads waits, and
  // only the newest waits (Chromium may drop a load that overtakes one about
  // to commit, and report the older one as finished). The control hears of
  // the newest document only: the others are superseded.
  QUrl loading_;
  QUrl next_;
  QUrl owed_;  // the document whose load-finished the control is owed
  std::uint64_t owedNumber_ = 0;  // its number among the documents the control was given
  bool rendererGone_ = false;
  int eventsOnTheirWay_ = 0;  // load-finished and script results posted, not yet delivered
  int scriptsRunning_ = 0;  // sent to the page now shown, not yet answered
  int pageNumber_ = 0;      // counts the pages shown
  QElapsedTimer lastLoadEvent_;  // a document given, its load started or ended
};

// Test switch: every web view's load-finished reaches its control a random
// minMs to maxMs milliseconds later than it would (0 and 0: no delay), as on
// a busy machine.
void SetLoadEventDelay(int minMs, int maxMs);

// A script value as the host's Variant: strings, numbers and booleans; any
// other value is an invalid Variant.
Variant VariantFromQt(const QVariant& value);

} // namespace pcl
