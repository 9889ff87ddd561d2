// The in-memory web view: records every document and script, delivers
// load-finished through the event loop, and lets tests deliver results,
// late or repeated events and throwing evaluations. With a backend
// installed, documents and scripts go to it as well.
#include <pcl/WebView.h>

#include <mutex>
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
};

// The live views. Posted events name a view by address and serial, and
// reach it only while that very view is alive.
struct Views {
  std::mutex mutex;
  std::unordered_map<const pcl::WebView*, ViewState> live;
  std::uint64_t nextSerial = 1;
  bool automaticLoadFinished = true;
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

} // namespace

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
  bool automatic;
  {
    host::Views& v = host::TheViews();
    std::lock_guard<std::mutex> lock(v.mutex);
    // A view is registered for its whole life; never re-register one here,
    // or events posted for it after its end would find it alive.
    auto it = v.live.find(this);
    if (it != v.live.end()) it->second.record.documents.push_back(html);
    automatic = v.automaticLoadFinished;
  }
  if (host::GuiBackend* backend = host::CurrentGuiBackend())
    backend->LoadDocument(*this, html);
  else if (automatic)
    host::PostLoadFinished(*this, true);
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
    state.record.scripts.push_back(script);
    state.record.scriptDocument.push_back(state.record.documents.size() - 1);  // npos before any document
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
