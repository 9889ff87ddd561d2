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
  host::KeepWebViewHistory(8, 8);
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
  EXPECT_TRUE(host::DocumentWaiting(page.view));
  EXPECT_EQ(host::ProcessEvents(), 1);  // the newest document's load starts...
  EXPECT_FALSE(host::DocumentWaiting(page.view));
  EXPECT_TRUE(page.log.empty());
  EXPECT_EQ(host::ProcessEvents(), 1);  // ...and ends
  EXPECT_EQ(page.log, (std::vector<std::string>{"loaded ok"}));
  EXPECT_EQ(host::RecordOf(page.view).loads, 1u);
  host::ClearRecord(page.view);
  EXPECT_TRUE(host::RecordOf(page.view).documents.empty());
  EXPECT_TRUE(host::RecordOf(page.view).scripts.empty());
}

// A GUI call that replaces the document several times loads only the last
// one, once the loop is idle; a document replaced after its load started
// cancels that load, as a browser's new navigation does.
TEST_F(GuiWebView, LoadsOnlyTheNewestDocumentOfEachTurnOfTheLoop) {
  const struct {
    const char* name;
    std::vector<int> documentsPerTurn;  // SetHTML calls in each turn of the loop
    std::size_t loads;
    std::size_t loadFinished;
  } cases[] = {
    {"one document", {1}, 1, 1},
    {"three in one call", {3}, 1, 1},
    {"two calls, two each", {2, 2}, 2, 2},
    {"a quiet turn between", {1, 0, 1}, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    int n = 0;
    for (int count : c.documentsPerTurn) {
      for (int i = 0; i < count; ++i) page.view.SetHTML(String::Format("<p>%d</p>", ++n));
      host::Pump(0);
    }
    host::Pump(10);
    EXPECT_EQ(host::RecordOf(page.view).loads, c.loads);
    EXPECT_EQ(host::RecordOf(page.view).documentsGiven, std::size_t(n));
    EXPECT_EQ(page.log.size(), c.loadFinished);
  }

  // Replaced between the start of its load and its end, twice: each newer
  // document cancels the load before it, and only the newest one reports.
  Page page;
  page.view.SetHTML("<p>first</p>");
  EXPECT_EQ(host::ProcessEvents(), 1);  // its load starts; the end is on its way
  page.view.SetHTML("<p>second</p>");
  host::PostEvent([&] { page.view.SetHTML("<p>third</p>"); });
  host::Pump(10);
  EXPECT_EQ(host::RecordOf(page.view).loads, 3u);
  EXPECT_EQ(page.log, std::vector<std::string>{"loaded ok"});
}

TEST_F(GuiWebView, KeepsHistoryOnlyWhenAskedAndThenBounded) {
  Page page;
  for (int i = 0; i < 50; ++i) {
    page.view.SetHTML(String::Format("<p>%d</p>", i));
    page.view.EvaluateScript(String::Format("s%d()", i));
  }
  host::WebViewRecord record = host::RecordOf(page.view);
  EXPECT_TRUE(record.documents.empty());
  EXPECT_TRUE(record.scripts.empty());
  EXPECT_EQ(record.documentsGiven, 50u);
  EXPECT_EQ(record.scriptsGiven, 50u);

  host::KeepWebViewHistory(3, 4);
  for (int i = 50; i < 60; ++i) {
    page.view.SetHTML(String::Format("<p>%d</p>", i));
    page.view.EvaluateScript(String::Format("s%d()", i));
  }
  record = host::RecordOf(page.view);
  EXPECT_EQ(record.documents, (std::vector<String>{"<p>57</p>", "<p>58</p>", "<p>59</p>"}));
  EXPECT_EQ(record.firstDocument, 57u);
  EXPECT_EQ(record.scripts, (std::vector<String>{"s56()", "s57()", "s58()", "s59()"}));
  EXPECT_EQ(record.firstScript, 56u);
  EXPECT_EQ(record.scriptDocument, (std::vector<std::size_t>{56, 57, 58, 59}));
  EXPECT_EQ(record.documentsGiven, 60u);

  host::ResetGui();  // back to keeping nothing
  page.view.SetHTML("<p>after</p>");
  EXPECT_TRUE(host::RecordOf(page.view).documents.empty());
  EXPECT_EQ(host::RecordOf(page.view).firstDocument, 61u);
}

TEST_F(GuiWebView, TestsDeliverLateRepeatedAndFailedLoads) {
  host::SetAutomaticLoadFinished(false);
  Page page;
  page.view.SetHTML("<p>doc</p>");
  EXPECT_EQ(host::Pump(1000), 1);  // the load starts; no end is delivered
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
  EXPECT_EQ(host::RecordOf(page.view).scriptsGiven, 3u);  // every attempt is counted
  host::MakeEvaluationsThrow(page.view, -1);
  for (int i = 0; i < 5; ++i) EXPECT_THROW(page.view.EvaluateScript("z()"), Error);
  host::ResetGui();
  EXPECT_NO_THROW(page.view.EvaluateScript("z()"));

  host::InjectFault("WebView::SetHTML", "page gone");
  EXPECT_THROW(page.view.SetHTML("<p>lost</p>"), Error);
  EXPECT_TRUE(page.view.HTML().IsEmpty());
  EXPECT_EQ(host::RecordOf(page.view).documentsGiven, 0u);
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
  EXPECT_EQ(host::RecordOf(next.view).documentsGiven, 0u);
}
