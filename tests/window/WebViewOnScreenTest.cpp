// The web view on Qt WebEngine: documents served from memory (beyond the
// 2 MB a data: URL holds), script results and load-finished through the
// host's loop, and a page that can neither fetch anything nor navigate away.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <host/ConsoleControl.h>
#include <pcl/Sizer.h>
#include <pcl/WebView.h>

#include "OnScreen.h"
#include "support/fakeprovider/FakeProvider.h"

namespace qvltest {
namespace {

class PageRecorder : public pcl::Control {
public:
  void Loaded(pcl::WebView&, bool ok) { loads.push_back(ok); }
  void Result(pcl::WebView&, const pcl::Variant& value) { results.push_back(value); }
  std::vector<bool> loads;
  std::vector<pcl::Variant> results;
};

class WebViewOnScreenTest : public ::testing::Test {
protected:
  void SetUp() override {
    sizer.Add(view, 100);
    window.SetSizer(sizer);
    view.OnLoadFinished((pcl::WebView::state_event_handler)&PageRecorder::Loaded, recorder);
    view.OnScriptResultAvailable((pcl::WebView::result_event_handler)&PageRecorder::Result, recorder);
    Screen().ShowWindow(window, 640, 480);
    Screen().ClearGuardRecord();
    Screen().SetExternalLinkOpener([this](const std::string& url) { opened.push_back(url); });
  }

  void TearDown() override {
    Screen().DelayLoadEvents(0, 0);
    Screen().SetExternalLinkOpener(nullptr);
    Screen().CloseWindow(window);
  }

  // Gives the view a document and waits for its load-finished event.
  bool Load(const std::string& html) {
    const size_t before = recorder.loads.size();
    view.SetHTML(pcl::String::UTF8ToUTF16(html));
    return Screen().RunUntil([&] { return recorder.loads.size() > before; }, 30000) && recorder.loads.back();
  }

  // Evaluates through the control, as the module does; the value arrives as
  // a script-result event.
  pcl::Variant Evaluate(const std::string& script) {
    const size_t before = recorder.results.size();
    view.EvaluateScript(pcl::String::UTF8ToUTF16(script));
    EXPECT_TRUE(Screen().RunUntil([&] { return recorder.results.size() > before; }, 10000)) << script;
    return recorder.results.size() > before ? recorder.results.back() : pcl::Variant();
  }

  std::string PageText(const std::string& script) {
    pcl::Variant value;
    EXPECT_TRUE(Screen().EvaluateInPage(view, pcl::String::UTF8ToUTF16(script), value)) << script;
    return value.IsString() ? value.ToString().ToStdString() : std::string("<not a string>");
  }

  static bool Logged(const std::string& text) {
    for (const host::ConsoleLine& line : host::ConsoleLines())
      if (line.text.ToStdString() == text) return true;
    return false;
  }

  fakeprovider::FakeProvider provider;
  pcl::Control window;
  pcl::VerticalSizer sizer;
  pcl::WebView view{window};
  PageRecorder recorder;
  std::vector<std::string> opened;
};

TEST_F(WebViewOnScreenTest, ServesALargeDocumentFromMemoryAndDeliversTypedScriptResults) {
  const std::string unicodeText = "\xCE\xA9 \xE2\x89\x88 \xC3\xBCn\xC3\xAF" "code \xE2\x9C\x93";
  // Over 2 MB: more than Qt's setHtml (a data: URL) can carry.
  const std::string filler(3 * 1024 * 1024, 'x');
  ASSERT_TRUE(Load("<!doctype html><html><head><meta charset='utf-8'></head><body>"
                   "<p id='t'>" + unicodeText + "</p>"
                   "<div id='big' style='display:none'>" + filler + "</div></body></html>"));
  EXPECT_EQ(recorder.loads, std::vector<bool>{true});

  struct Case {
    const char* script;
    enum { Text, Number, Boolean, None } kind;
    std::string text;
    double number;
  };
  const Case cases[] = {
      {"document.getElementById('t').textContent", Case::Text, unicodeText, 0},
      {"document.getElementById('big').textContent.length", Case::Number, "", 3.0 * 1024 * 1024},
      {"6 * 7 + 0.5", Case::Number, "", 42.5},
      {"document.title === ''", Case::Boolean, "", 1},
      {"({a: 1})", Case::None, "", 0},
      {"undefined", Case::None, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const pcl::Variant value = Evaluate(c.script);
    switch (c.kind) {
    case Case::Text:
      ASSERT_EQ(value.GetType(), pcl::Variant::Type::String);
      EXPECT_EQ(value.ToString().ToStdString(), c.text);
      break;
    case Case::Number:
      ASSERT_TRUE(value.IsNumeric());
      EXPECT_NE(value.GetType(), pcl::Variant::Type::Bool);
      EXPECT_DOUBLE_EQ(value.ToDouble(), c.number);
      break;
    case Case::Boolean:
      ASSERT_EQ(value.GetType(), pcl::Variant::Type::Bool);
      EXPECT_TRUE(value.ToBool());
      break;
    case Case::None:
      EXPECT_FALSE(value.IsValid());
      break;
    }
  }
  EXPECT_EQ(Screen().GuardRecord().documentsServed, 1);
}

TEST_F(WebViewOnScreenTest, EveryRequestOfThePageIsBlockedAndCounted) {
  // No policy in this document: the request interceptor alone must stop it.
  const std::string base = provider.Url("");
  ASSERT_TRUE(Load("<!doctype html><html><head><link rel='stylesheet' href='" + base + "/style.css'></head><body>"
                   "<img src='" + base + "/probe.png'>"
                   "<script>fetch('" + base + "/fetch').catch(function(){});</script></body></html>"));
  ASSERT_TRUE(Screen().RunUntil([] { return Screen().GuardRecord().blockedRequests.size() >= 3; }, 10000));
  std::vector<std::string> blocked = Screen().GuardRecord().blockedRequests;
  std::sort(blocked.begin(), blocked.end());
  EXPECT_EQ(blocked, (std::vector<std::string>{base + "/fetch", base + "/probe.png", base + "/style.css"}));
  EXPECT_TRUE(provider.Requests().empty());
  EXPECT_TRUE(Logged("WebView: request blocked: " + base + "/probe.png"));
}

TEST_F(WebViewOnScreenTest, ThePageStaysOnItsDocumentAndWebLinksOpenOutside) {
  ASSERT_TRUE(Load("<!doctype html><html><body style='height:3000px'>"
                   "<a id='anchor' href='#end'>anchor</a> "
                   "<a id='same' href='https://example.org/same'>same</a> "
                   "<a id='tab' href='https://example.org/tab' target='_blank' rel='noopener'>tab</a>"
                   "<p id='end' style='margin-top:2000px'>end</p></body></html>"));
  const std::string document = PageText("location.href");
  ASSERT_EQ(document.rfind("quorvel:", 0), 0u) << document;

  // An anchor inside the document is no navigation away.
  ASSERT_TRUE(Screen().ClickPageElement(view, "#anchor"));
  ASSERT_TRUE(Screen().RunUntil([&] { return PageText("location.hash") == "#end"; }, 10000));
  EXPECT_TRUE(Screen().GuardRecord().refusedNavigations.empty());

  // Web links, in this view or a new one, go to the system browser.
  ASSERT_TRUE(Screen().ClickPageElement(view, "#same"));
  ASSERT_TRUE(Screen().RunUntil([&] { return opened.size() == 1; }, 10000));
  ASSERT_TRUE(Screen().ClickPageElement(view, "#tab"));
  ASSERT_TRUE(Screen().RunUntil([&] { return opened.size() == 2; }, 10000));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/same", "https://example.org/tab"}));

  // A script that sends the page away is refused as well.
  const std::string away = provider.Url("/away");
  EXPECT_EQ(PageText("location.href = '" + away + "'; 'sent'"), "sent");
  ASSERT_TRUE(Screen().RunUntil(
    [&] {
      const auto refused = Screen().GuardRecord().refusedNavigations;
      return std::find(refused.begin(), refused.end(), away) != refused.end();
    },
    10000));
  EXPECT_EQ(PageText("location.href"), document + "#end");
  EXPECT_TRUE(Logged("WebView: navigation refused: " + away));
  // Only what a person clicked opens outside: a page sending itself away
  // opens nothing (a script could otherwise send data out that way).
  EXPECT_EQ(Screen().GuardRecord().externalLinks, opened);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/same", "https://example.org/tab"}));
  EXPECT_TRUE(provider.Requests().empty());
  EXPECT_EQ(recorder.loads, std::vector<bool>{true});
  EXPECT_TRUE(Screen().GuardRecord().blockedRequests.empty());
}

// The host reports a document's load as it happens, so the load of a
// document replaced since never reaches the control: not even one that had
// ended, and whose event was still on its way, when the next was given.
TEST_F(WebViewOnScreenTest, TheLoadOfAReplacedDocumentIsNeverDelivered) {
  Screen().DelayLoadEvents(3000, 3000);
  const std::string shown = "(function(){var p=document.getElementById('d');"
                            "return document.readyState + ' ' + (p ? p.textContent : '');})()";
  auto shows = [&](const std::string& text) {
    pcl::Variant value;
    return Screen().EvaluateInPage(view, pcl::String::UTF8ToUTF16(shown), value) && value.IsString() &&
           value.ToString().ToStdString() == "complete " + text;
  };
  view.SetHTML("<!doctype html><html><body><p id='d'>first</p></body></html>");
  ASSERT_TRUE(Screen().RunUntil([&] { return shows("first"); }, 30000));
  Screen().RunFor(500);  // the view has heard of the load by now; the control has not
  ASSERT_TRUE(recorder.loads.empty());

  view.SetHTML("<!doctype html><html><body><p id='d'>second</p></body></html>");
  ASSERT_TRUE(Screen().WaitForPage(view, 30000));
  EXPECT_TRUE(shows("second"));
  EXPECT_EQ(recorder.loads, std::vector<bool>{true});
}

} // namespace
} // namespace qvltest
