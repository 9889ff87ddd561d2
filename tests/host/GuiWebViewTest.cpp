// The in-memory web view: its record of documents and scripts, load-finished
// through the loop (automatic, late, repeated), injected script results,
// throwing evaluations, and no event after the view is gone.
#include <gtest/gtest.h>

#include <memory>

#include <host/Clock.h>
#include <host/EventLoop.h>
#include <host/Faults.h>
#include <host/GuiDriver.h>
#include <pcl/Exception.h>

using namespace pcl;

namespace {

struct Page : Control {
  Page() {
    view.OnLoadFinished(static_cast<WebView::state_event_handler>(&Page::Loaded), *this);
    view.OnScriptResultAvailable(static_cast<WebView::result_event_handler>(&Page::Result), *this);
  }
  void Loaded(WebView&, bool ok) { log.push_back(std::string("loaded ") + (ok ? "ok" : "failed")); }
  void Result(WebView&, const Variant& v) {
    const char* type = v.GetType() == Variant::Type::String ? "String" : v.GetType() == Variant::Type::IsoString ? "IsoString" : "other";
    log.push_back(std::string("result ") + type + " " + v.ToString().ToStdString());
  }
  std::vector<std::string> log;
  WebView view;
};

class GuiWebView : public ::testing::Test {
protected:
  void SetUp() override {
    host::ClearEvents();
    host::ResetGui();
    host::ClearFaults();
    host::SetVirtualClock(0);
  }
  void TearDown() override {
    host::ClearEvents();
    host::ResetGui();
    host::ClearFaults();
    host::UseRealClock();
  }
};

} // namespace

TEST_F(GuiWebView, RecordsDocumentsAndScriptsAndLoadsThroughTheLoop) {
  Page page;
  page.view.EvaluateScript("early()");
  page.view.SetHTML("<p>one</p>");
  page.view.EvaluateScript("a()");
  page.view.SetHTML("<p>two</p>");
  page.view.EvaluateScript("b()");
  host::WebViewRecord record = host::RecordOf(page.view);
  EXPECT_EQ(record.documents, (std::vector<String>{"<p>one</p>", "<p>two</p>"}));
  EXPECT_EQ(record.scripts, (std::vector<String>{"early()", "a()", "b()"}));
  EXPECT_EQ(record.scriptDocument, (std::vector<std::size_t>{SIZE_MAX, 0, 1}));
  EXPECT_EQ(page.view.HTML(), String("<p>two</p>"));
  EXPECT_TRUE(page.log.empty());  // load-finished comes through the loop
  EXPECT_EQ(host::ProcessEvents(), 2);
  EXPECT_EQ(page.log, (std::vector<std::string>{"loaded ok", "loaded ok"}));
  host::ClearRecord(page.view);
  EXPECT_TRUE(host::RecordOf(page.view).documents.empty());
  EXPECT_TRUE(host::RecordOf(page.view).scripts.empty());
}

TEST_F(GuiWebView, TestsDeliverLateRepeatedAndFailedLoads) {
  host::SetAutomaticLoadFinished(false);
  Page page;
  page.view.SetHTML("<p>doc</p>");
  EXPECT_EQ(host::Pump(1000), 0);
  host::PostLoadFinished(page.view, false, 100);
  host::PostLoadFinished(page.view, true, 300);
  host::PostLoadFinished(page.view, true, 300);
  host::Pump(99);
  EXPECT_TRUE(page.log.empty());
  host::Pump(1);
  EXPECT_EQ(page.log, std::vector<std::string>{"loaded failed"});
  host::Pump(200);
  EXPECT_EQ(page.log, (std::vector<std::string>{"loaded failed", "loaded ok", "loaded ok"}));
}

TEST_F(GuiWebView, ScriptResultsArriveWhenTheTestSays) {
  Page page;
  std::vector<std::string> seen;
  host::SetScriptObserver([&](WebView& view, const String& script) {
    seen.push_back(script.ToStdString());
    if (script == "answer()") {
      host::PostScriptResult(view, String("wide"), 10);
      host::PostScriptResult(view, IsoString("narrow"), 20);
      host::PostScriptResult(view, Variant(42), 30);
    }
  });
  page.view.EvaluateScript("answer()");
  page.view.EvaluateScript("silent()");
  EXPECT_EQ(seen, (std::vector<std::string>{"answer()", "silent()"}));
  host::Pump(30);
  EXPECT_EQ(page.log, (std::vector<std::string>{"result String wide", "result IsoString narrow", "result other 42"}));
  page.view.ClearScriptResultHandler();
  EXPECT_FALSE(page.view.HasScriptResultHandler());
  host::PostScriptResult(page.view, String("ignored"));
  host::Pump(0);
  EXPECT_EQ(page.log.size(), 3u);
}

TEST_F(GuiWebView, EvaluationsThrowWhenMadeTo) {
  Page page;
  int observed = 0;
  host::SetScriptObserver([&](WebView&, const String&) { ++observed; });
  host::MakeEvaluationsThrow(page.view, 2);
  for (int i = 0; i < 2; ++i) {
    try {
      page.view.EvaluateScript("x()");
      ADD_FAILURE() << "no throw";
    } catch (const Error& e) {
      EXPECT_EQ(e.Message(), String("WebView: script evaluation failed"));
    }
  }
  EXPECT_NO_THROW(page.view.EvaluateScript("y()"));
  EXPECT_EQ(observed, 1);  // only the evaluation that ran
  EXPECT_EQ(host::RecordOf(page.view).scripts.size(), 3u);  // every attempt is recorded
  host::MakeEvaluationsThrow(page.view, -1);
  for (int i = 0; i < 5; ++i) EXPECT_THROW(page.view.EvaluateScript("z()"), Error);
  host::ResetGui();
  EXPECT_NO_THROW(page.view.EvaluateScript("z()"));

  host::InjectFault("WebView::SetHTML", "page gone");
  EXPECT_THROW(page.view.SetHTML("<p>lost</p>"), Error);
  EXPECT_TRUE(page.view.HTML().IsEmpty());
  EXPECT_TRUE(host::RecordOf(page.view).documents.empty());
  EXPECT_EQ(host::ProcessEvents(), 0);
}

TEST_F(GuiWebView, NoEventReachesADestroyedView) {
  auto page = std::make_unique<Page>();
  page->view.SetHTML("<p>gone</p>");
  host::PostScriptResult(page->view, String("late"), 5);
  host::PostLoadFinished(page->view, true, 5);
  page.reset();
  // A new view, perhaps at the same address, must not get the old view's events.
  Page next;
  EXPECT_EQ(host::Pump(10), 3);  // the events run, and find no view
  EXPECT_TRUE(next.log.empty());
  EXPECT_TRUE(host::RecordOf(next.view).documents.empty());
}
