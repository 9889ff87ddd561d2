// The in-memory web view: starts a document's load when the loop is idle
// again (so only the newest document of one GUI call is ever loaded),
// delivers load-finished through the event loop, keeps the history a test
// asks for, and lets tests deliver results, late or repeated events and
// throwing evaluations. With a backend installed, documents and scripts go
// to it as well.
#include <pcl/WebView.h>

#include <cstddef>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include <host/EventLoop.h>
#include <host/Faults.h>
#include <host/GuiBackend.h>
#include <host/GuiDriver.h>
#include <pcl/Exception.h>

#include "GuiSettings.h"

namespace host {

namespace {

struct ViewState {
  std::uint64_t serial = 0;
  WebViewRecord record;
  int throwCount = 0;
  std::uint64_t documentNumber = 0;  // of the newest document given; never reset
  bool waiting = false;             // a document waits for its load to start
  pcl::String waitingDocument;
};

// The live views. Posted events name a view by address and serial, and
// reach it only while that very view is alive.
struct Views {
  std::mutex mutex;
  std::unordered_map<const pcl::WebView*, ViewState> live;
  std::uint64_t nextSerial = 1;
  bool automaticLoadFinished = true;
  std::size_t keptDocuments = 0;
  std::size_t keptScripts = 0;
  std::function<void(pcl::WebView&, const pcl::String&)> observer;
};

Views& TheViews() {
  static Views* views = new Views;
  return *views;
}

std::uint64_t SerialOf(const pcl::WebView& view) {
  Views& v = TheViews();
  std::lock_guard<std::mutex> lock(v.mutex);
  auto it = v.live.find(&view);
  return it != v.live.end() ? it->second.serial : 0;
}

bool IsAlive(const pcl::WebView* view, std::uint64_t serial) {
  Views& v = TheViews();
  std::lock_guard<std::mutex> lock(v.mutex);
  auto it = v.live.find(view);
  return it != v.live.end() && it->second.serial == serial;
}

// Posts fn(view) to the loop; it runs only if the view still exists then.
void PostToView(pcl::WebView& view, std::function<void(pcl::WebView&)> fn, std::int64_t delayMs) {
  pcl::WebView* target = &view;
  std::uint64_t serial = SerialOf(view);
  PostEvent(
      [target, serial, fn = std::move(fn)] {
        if (IsAlive(target, serial)) fn(*target);
      },
      delayMs);
}

// Keeps at most `limit` of the newest entries of each list, with
// `first` counting those dropped from the front.
template <typename... Lists>
void TrimHistory(std::size_t limit, std::size_t& first, Lists&... lists) {
  auto& head = std::get<0>(std::tie(lists...));
  if (head.size() <= limit) return;
  const std::size_t drop = head.size() - limit;
  (lists.erase(lists.begin(), lists.begin() + std::ptrdiff_t(drop)), ...);
  first += drop;
}

// The waiting document's load starts now: only the newest one given since
// the last start is ever loaded.
void StartWaitingLoad(pcl::WebView& view) {
  Views& v = TheViews();
  pcl::String html;
  std::uint64_t given = 0;
  bool automatic = false;
  {
    std::lock_guard<std::mutex> lock(v.mutex);
    auto it = v.live.find(&view);
    if (it == v.live.end() || !it->second.waiting) return;
    ViewState& state = it->second;
    state.waiting = false;
    html = state.waitingDocument;
    state.waitingDocument = pcl::String();
    ++state.record.loads;
    given = state.documentNumber;
    automatic = v.automaticLoadFinished;
  }
  if (GuiBackend* backend = CurrentGuiBackend()) {
    backend->LoadDocument(view, html);
  } else if (automatic) {
    PostToView(
      view,
      [given](pcl::WebView& target) {
        // A newer document cancels this load; its own load reports instead.
        if (NewestDocumentNumber(target) == given) target.DeliverLoadFinished(true);
      },
      0);
  }
}

} // namespace

std::uint64_t NewestDocumentNumber(const pcl::WebView& view) {
  Views& v = TheViews();
  std::lock_guard<std::mutex> lock(v.mutex);
  auto it = v.live.find(&view);
  return it != v.live.end() ? it->second.documentNumber : 0;
}

WebViewRecord RecordOf(const pcl::WebView& view) {
  Views& v = TheViews();
  std::lock_guard<std::mutex> lock(v.mutex);
  auto it = v.live.find(&view);
  return it != v.live.end() ? it->second.record : WebViewRecord();
}

void ClearRecord(const pcl::WebView& view) {
  Views& v = TheViews();
  std::lock_guard<std::mutex> lock(v.mutex);
  auto it = v.live.find(&view);
  if (it != v.live.end()) it->second.record = WebViewRecord();
}

void KeepWebViewHistory(std::size_t documents, std::size_t scripts) {
  Views& v = TheViews();
  std::lock_guard<std::mutex> lock(v.mutex);
  v.keptDocuments = documents;
  v.keptScripts = scripts;
  for (auto& entry : v.live) {
    WebViewRecord& r = entry.second.record;
    TrimHistory(documents, r.firstDocument, r.documents);
    TrimHistory(scripts, r.firstScript, r.scripts, r.scriptDocument);
  }
}

bool DocumentWaiting(const pcl::WebView& view) {
  Views& v = TheViews();
  std::lock_guard<std::mutex> lock(v.mutex);
  auto it = v.live.find(&view);
  return it != v.live.end() && it->second.waiting;
}

void SetAutomaticLoadFinished(bool automatic) {
  Views& v = TheViews();
  std::lock_guard<std::mutex> lock(v.mutex);
  v.automaticLoadFinished = automatic;
}

void PostLoadFinished(pcl::WebView& view, bool ok, std::int64_t delayMs) {
  PostToView(view, [ok](pcl::WebView& target) { target.DeliverLoadFinished(ok); }, delayMs);
}

void PostScriptResult(pcl::WebView& view, const pcl::Variant& result, std::int64_t delayMs) {
  PostToView(view, [result](pcl::WebView& target) { target.DeliverScriptResult(result); }, delayMs);
}

void MakeEvaluationsThrow(pcl::WebView& view, int count) {
  Views& v = TheViews();
  std::lock_guard<std::mutex> lock(v.mutex);
  auto it = v.live.find(&view);
  if (it != v.live.end()) it->second.throwCount = count;
}

void SetScriptObserver(std::function<void(pcl::WebView&, const pcl::String&)> observer) {
  Views& v = TheViews();
  std::lock_guard<std::mutex> lock(v.mutex);
  v.observer = std::move(observer);
}

namespace gui {
void ResetWebViews() {
  Views& v = TheViews();
  std::function<void(pcl::WebView&, const pcl::String&)> dropped;
  std::lock_guard<std::mutex> lock(v.mutex);
  v.automaticLoadFinished = true;
  v.keptDocuments = v.keptScripts = 0;
  dropped.swap(v.observer);
  for (auto& entry : v.live) entry.second.throwCount = 0;
}
} // namespace gui

} // namespace host

namespace pcl {

WebView::WebView(Control& parent) : Control(parent) {
  host::Views& v = host::TheViews();
  std::lock_guard<std::mutex> lock(v.mutex);
  v.live[this].serial = v.nextSerial++;
}

WebView::~WebView() {
  host::Views& v = host::TheViews();
  std::lock_guard<std::mutex> lock(v.mutex);
  v.live.erase(this);
}

void WebView::SetHTML(const String& html) {
  host::CheckFault("WebView::SetHTML");
  html_ = html;
  bool post = false;
  {
    host::Views& v = host::TheViews();
    std::lock_guard<std::mutex> lock(v.mutex);
    // A view is registered for its whole life; never re-register one here,
    // or events posted for it after its end would find it alive.
    auto it = v.live.find(this);
    if (it == v.live.end()) return;
    host::ViewState& state = it->second;
    host::WebViewRecord& r = state.record;
    ++state.documentNumber;
    ++r.documentsGiven;
    if (v.keptDocuments > 0) {
      r.documents.push_back(html);
      host::TrimHistory(v.keptDocuments, r.firstDocument, r.documents);
    } else {
      r.documents.clear();
      r.firstDocument = r.documentsGiven;
    }
    post = !state.waiting;
    state.waiting = true;
    state.waitingDocument = html;
  }
  // As a browser's new navigation cancels the one before it: the documents a
  // GUI call replaces within itself are never loaded.
  if (post) host::PostToView(*this, host::StartWaitingLoad, 0);
}

void WebView::EvaluateScript(const String& script, const IsoString&) {
  std::function<void(WebView&, const String&)> observer;
  bool fail = false;
  {
    host::Views& v = host::TheViews();
    std::lock_guard<std::mutex> lock(v.mutex);
    auto it = v.live.find(this);
    if (it == v.live.end()) throw Error("WebView: script evaluation failed");
    host::ViewState& state = it->second;
    host::WebViewRecord& r = state.record;
    ++r.scriptsGiven;
    if (v.keptScripts > 0) {
      r.scripts.push_back(script);
      r.scriptDocument.push_back(r.documentsGiven - 1);  // SIZE_MAX before any document
      host::TrimHistory(v.keptScripts, r.firstScript, r.scripts, r.scriptDocument);
    } else {
      r.scripts.clear();
      r.scriptDocument.clear();
      r.firstScript = r.scriptsGiven;
    }
    if (state.throwCount != 0) {
      fail = true;
      if (state.throwCount > 0) --state.throwCount;
    }
    observer = v.observer;
  }
  if (fail) throw Error("WebView: script evaluation failed");
  host::CheckFault("WebView::EvaluateScript");
  if (host::GuiBackend* backend = host::CurrentGuiBackend())
    backend->EvaluateScript(*this, script);
  else if (observer)
    observer(*this, script);
}

void WebView::OnLoadFinished(state_event_handler handler, Control& receiver) { onLoadFinished_ = {handler, &receiver}; }

void WebView::OnScriptResultAvailable(result_event_handler handler, Control& receiver) {
  onScriptResult_ = {handler, &receiver};
}

void WebView::ClearScriptResultHandler() { onScriptResult_ = {}; }

void WebView::DeliverLoadFinished(bool ok) {
  if (onLoadFinished_) (onLoadFinished_.receiver->*onLoadFinished_.handler)(*this, ok);
}

void WebView::DeliverScriptResult(const Variant& result) {
  if (onScriptResult_) (onScriptResult_.receiver->*onScriptResult_.handler)(*this, result);
}

} // namespace pcl
