/*
 * Shows each document a WebView is given in a locked-down web engine page and reports loads and
 * script results back to the view. Load hands the HTML to the guard under the peer's key and gets
 * a URL for it. If a load is already under way, that URL waits in next_, so only the newest
 * waiting document follows it. LoadEnded then starts the waiting document, or, once the owed
 * document has loaded, posts DeliverLoadFinished. Every report reaches the view through
 * host::PostEvent. Idle reads the same counters and timers to tell whether anything is still
 * pending.
 */
#include "WebViewPeer.h"

#include <QChildEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <random>

#include <host/EventLoop.h>
#include <host/GuiBackend.h>
#include <pcl/Console.h>
#include <pcl/Exception.h>

#include "PageGuard.h"
#include "QtStrings.h"

namespace pcl {

namespace {

using host::qt::PageGuard;

// Only http and https count; file, data or any other scheme is never handed to the system browser.
bool IsWebLink(const QUrl& url) { return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"); }

// Everything a transcript page does not need is off: no windows, plug-ins,
// clipboard access, file or remote access from the page, prefetching,
// navigation by dropping a file on the view, error pages or screen capture.
void RestrictSettings(QWebEngineSettings* s) {
  // Scripts stay on because Evaluate and RunScript run code in the page through runJavaScript.
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
  s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  s->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
  s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
  s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
  s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
  s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
  s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
}

// The page a link that asks for a new window gets: it hands a web link to
// the system browser, refuses anything else, and goes away.
class LinkCatcher : public QWebEnginePage {
public:
  // byPerson is fixed when the page is made, from whether a person's click or Enter came just
  // before.
  LinkCatcher(QWebEngineProfile* profile, QObject* parent, PageGuard& guard, bool byPerson)
      : QWebEnginePage(profile, parent), guard_(guard), byPerson_(byPerson) {}

protected:
  // The first navigation this page is asked for is the link's target. It is answered once, the
  // page deletes itself, and false means nothing ever loads in it.
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (byPerson_ && IsWebLink(url))
      guard_.OpenExternally(url);
    else
      guard_.RecordRefusedNavigation(url);
    deleteLater();
    return false;
  }

private:
  PageGuard& guard_;
  bool byPerson_;
};

// How long after a person's click or Enter in the page a link may still
// open outside: the navigation it starts follows within moments.
constexpr qint64 PersonActivationMilliseconds = 1000;

// Each peer takes the next number as its key, starting at 1; the guard keeps the peer's documents
// under it until the destructor removes them.
std::uint64_t nextViewKey = 1;

// GUI thread only.
int loadEventDelayMinMs = 0;
// Both bounds stay 0 until SetLoadEventDelay is called, and a zero maximum means load events are
// posted without delay.
int loadEventDelayMaxMs = 0;
std::minstd_rand loadEventDelays{std::random_device{}()};

} // namespace

// The view's page: it goes only to the document it was given (and to
// anchors inside it); any other navigation is refused and recorded. A web
// link a person clicked opens in the system browser instead; a navigation
// the page starts by itself opens nothing, so that no script could send
// data out through the browser.
class WebViewPeer::Page : public QWebEnginePage {
public:
  Page(QWebEngineProfile* profile, QObject* parent, PageGuard& guard) : QWebEnginePage(profile, parent), guard_(guard) {}

  // Only one URL is expected at a time; each Start replaces it.
  void Expect(const QUrl& url) { expected_ = url; }
  void NotePersonActivation() { activation_.start(); }

protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    // A main-frame navigation to the expected URL is taken and becomes current_, but a reload of
    // it is refused like any other navigation.
    if (isMainFrame && type != NavigationTypeReload && url == expected_) {
      current_ = url;
      return true;
    }
    // A jump to an anchor in the shown document compares both URLs without their fragments. Before
    // any document has loaded, current_ is empty and this never matches.
    if (isMainFrame && url.hasFragment() && !current_.isEmpty() &&
        url.adjusted(QUrl::RemoveFragment) == current_.adjusted(QUrl::RemoveFragment))
      return true;
    guard_.RecordRefusedNavigation(url);
    // The navigation is recorded as refused even when the link opens outside; only a link click
    // with a fresh activation opens anything.
    if (type == NavigationTypeLinkClicked && IsWebLink(url) && TakePersonActivation()) guard_.OpenExternally(url);
    return false;
  }

  QWebEnginePage* createWindow(WebWindowType) override {
    // The activation is used up here, when the window is asked for, not when the catcher later
    // sees the link.
    return new LinkCatcher(profile(), this, guard_, TakePersonActivation());
  }

  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int,
                                const QString&) override {
    // Kept for the record, never printed: the text may quote the page.
    if (level == ErrorMessageLevel) guard_.RecordConsoleError(message);
  }

private:
  // One click opens one link at most.
  bool TakePersonActivation() {
    // Example: after a click at time t, a link at t+400 ms is taken as a person's, and a second
    // link at t+500 ms finds the timer invalidated and is not.
    const bool recent = activation_.isValid() && activation_.elapsed() <= PersonActivationMilliseconds;
    activation_.invalidate();
    return recent;
  }

  PageGuard& guard_;
  QUrl expected_;
  QUrl current_;
  QElapsedTimer activation_;
};

WebViewPeer::WebViewPeer(WebView& view, QWidget* parent, PageGuard& guard)
    : ControlPeer(view, Kind::WebView), view_(view), guard_(guard), key_(QString::number(nextViewKey++)),
      qView_(new QWebEngineView(parent)), page_(new Page(guard.Profile(), qView_, guard)) {
  RestrictSettings(page_->settings());
  qView_->setPage(page_);
  // The custom menu offers only Copy and Select All from the page.
  qView_->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(qView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(qView_);
    menu.addAction(page_->action(QWebEnginePage::Copy));
    menu.addAction(page_->action(QWebEnginePage::SelectAll));
    menu.exec(qView_->mapToGlobal(at));
  });
  QObject::connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    // Only ends matter here; a failed load ends the same way as a successful one, with ok false.
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
    LoadEnded(info.url(), info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
  });
  QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, this,
                   [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                     if (status == QWebEnginePage::NormalTerminationStatus) return;
                     // Evaluate throws while this is set, and the next Load clears it.
                     rendererGone_ = true;
                     Console().WarningLn("WebView: the page's renderer has stopped");
                     // No load ends now; the next document starts afresh.
                     loading_.clear();
                     next_.clear();
                     owed_.clear();
                     scriptsRunning_ = 0;
                     ++pageNumber_;
                     // The newest document number is used, so the view hears of the failure if no
                     // newer document arrives first. Raising pageNumber_ keeps callbacks of older
                     // scripts from lowering the zeroed count.
                     PostLoadFinished(false, host::NewestDocumentNumber(view_));
                   });
  QObject::connect(page_, &QWebEnginePage::featurePermissionRequested, this,
                   [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                     // Every feature the page asks for, such as camera or location, is denied.
                     page_->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                   });
  QObject::connect(page_, &QWebEnginePage::fullScreenRequested, this,
                   [](QWebEngineFullScreenRequest request) { request.reject(); });
  SetWidget(qView_);
  // Inner widgets get the filter so that clicks and keys inside the page are seen; widgets added
  // later are caught through ChildAdded below.
  for (QWidget* inner : qView_->findChildren<QWidget*>()) inner->installEventFilter(this);
}

WebViewPeer::~WebViewPeer() { guard_.RemoveDocuments(key_); }

bool WebViewPeer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qView_) {
    if (event->type() == QEvent::ChildAdded)
      if (auto* inner = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) inner->installEventFilter(this);
    // Events on the view itself go to the base filter; events on inner widgets only note an
    // activation and always pass on, unfiltered.
    return ControlPeer::eventFilter(watched, event);
  }
  const bool click = event->type() == QEvent::MouseButtonRelease &&
                     static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
  const bool enter = event->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                                                          static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
  if (click || enter) page_->NotePersonActivation();
  return false;
}

void SetLoadEventDelay(int minMs, int maxMs) {
  // Negative minimums become 0, and the maximum is never below the minimum: (−5, 3) gives 0 to 3,
  // and (50, 20) gives 50 to 50.
  loadEventDelayMinMs = std::max(minMs, 0);
  loadEventDelayMaxMs = std::max(maxMs, loadEventDelayMinMs);
}

void WebViewPeer::PostDelivery(std::function<void()> deliver, bool loadEvent) {
  // Counted until the posted event runs, so Idle stays false while a report is on its way.
  ++eventsOnTheirWay_;
  QPointer<WebViewPeer> self(this);
  const int delay =
    loadEvent && loadEventDelayMaxMs > 0
      ? std::uniform_int_distribution<int>(loadEventDelayMinMs, loadEventDelayMaxMs)(loadEventDelays)
      : 0;
  host::PostEvent(
    [self, deliver = std::move(deliver), loadEvent] {
      // If the peer is gone, nothing runs. If it has lost its owner, the count still drops but
      // nothing is delivered.
      if (!self) return;
      --self->eventsOnTheirWay_;
      // The quiet period in Idle counts from when the load event reaches the view, not from when
      // it was posted.
      if (loadEvent) self->lastLoadEvent_.start();
      if (self->Owner() != nullptr) deliver();
    },
    delay);
}

void WebViewPeer::PostLoadFinished(bool ok, std::uint64_t document) {
  PostDelivery(
    [this, ok, document] {
      // A load that finishes after a newer Load reports nothing; only the newest document's end
      // reaches the view.
      if (host::NewestDocumentNumber(view_) == document) view_.DeliverLoadFinished(ok);
    },
    true);
}

bool WebViewPeer::Idle(int quietMs) const {
  // Example: with quietMs 300 and a load event delivered 200 ms ago, the peer is not idle even
  // with nothing pending.
  return loading_.isEmpty() && next_.isEmpty() && owed_.isEmpty() && eventsOnTheirWay_ == 0 && scriptsRunning_ == 0 &&
         (!lastLoadEvent_.isValid() || lastLoadEvent_.elapsed() >= quietMs);
}

void WebViewPeer::Load(const String& html) {
  lastLoadEvent_.start();
  // The document is stored as UTF-8 bytes.
  const QUrl url = guard_.AddDocument(key_, host::qt::ToQString(html).toUtf8());
  owed_ = url;
  owedNumber_ = host::NewestDocumentNumber(view_);
  rendererGone_ = false;
  // A running load is never cut short. Example: if A, B and C are loaded quickly, A starts, C
  // replaces B in next_, and only C is owed.
  if (loading_.isEmpty())
    Start(url);
  else
    next_ = url;
}

void WebViewPeer::Start(const QUrl& url) {
  lastLoadEvent_.start();
  loading_ = url;
  page_->Expect(url);
  page_->load(url);
}

void WebViewPeer::LoadEnded(const QUrl& url, bool ok) {
  // Ends of any URL other than the one in flight are ignored; fragments are stripped before
  // comparing.
  if (url.adjusted(QUrl::RemoveFragment) != loading_) return;
  loading_.clear();
  // Scripts sent to the page this load replaced may never answer.
  scriptsRunning_ = 0;
  ++pageNumber_;
  if (!next_.isEmpty()) {
    const QUrl newest = next_;
    next_.clear();
    Start(newest);
    return;
  }
  // A load that is no longer owed, because a newer document replaced it or it was already
  // reported, ends silently.
  if (url.adjusted(QUrl::RemoveFragment) != owed_) return;
  owed_.clear();
  // The page goes nowhere back: the documents it showed before are not kept.
  page_->history()->clear();
  PostLoadFinished(ok, owedNumber_);
}

void WebViewPeer::Evaluate(const String& script) {
  // Nothing is queued once the renderer has stopped; the caller gets the error instead.
  if (rendererGone_) throw Error("WebView: the page's renderer has stopped");
  ++scriptsRunning_;
  QPointer<WebViewPeer> self(this);
  page_->runJavaScript(host::qt::ToQString(script), [self, page = pageNumber_](const QVariant& value) {
    if (!self) return;
    // A callback from a page already replaced leaves the count alone, because LoadEnded or a
    // renderer stop has already zeroed it.
    if (self->pageNumber_ == page) --self->scriptsRunning_;
    const Variant result = VariantFromQt(value);
    // Script results are not load events, so they are posted with no delay.
    self->PostDelivery([view = &self->view_, result] { view->DeliverScriptResult(result); }, false);
  });
}

void WebViewPeer::RunScript(const QString& script, std::function<void(const QVariant&)> done) {
  // Unlike Evaluate, this neither counts toward Idle nor checks rendererGone_, and it calls done
  // inside the engine's callback.
  page_->runJavaScript(script, [done = std::move(done)](const QVariant& value) { done(value); });
}

Variant VariantFromQt(const QVariant& value) {
  // Only booleans, integers, floating-point numbers and strings carry over; any other type, such
  // as a list, map or null, becomes an empty Variant.
  switch (value.typeId()) {
  case QMetaType::Bool:
    return Variant(value.toBool());
  case QMetaType::Int:
  case QMetaType::LongLong:
    return Variant(int64(value.toLongLong()));
  case QMetaType::UInt:
  case QMetaType::ULongLong:
    return Variant(uint64(value.toULongLong()));
  case QMetaType::Double:
  case QMetaType::Float:
    return Variant(value.toDouble());
  case QMetaType::QString:
    return Variant(host::qt::ToPclString(value.toString()));
  default:
    return Variant();
  }
}

} // namespace pcl
