// The transcript document, the generation guard, the script queue and the
// page's readiness.
#include <fstream>
#include <sstream>

#include <host/EventLoop.h>
#include <host/GuiDriver.h>

#include "support/WindowHarness.h"
#include "interface/QuorvelJavaScriptString.h"
#include "interface/QuorvelTranscriptDocument.h"

namespace {

using qvltest::WindowTest;
using namespace pcl;

struct TranscriptBridge : WindowTest {
  std::string Guard(uint32 generation, const std::string& script) const {
    return "if(window.__qvlTranscriptGeneration===" + std::to_string(generation) + "){" + script + "}";
  }
  // Launch with load-finished held back, so tests deliver it themselves.
  void LaunchHeld() {
    host::SetAutomaticLoadFinished(false);
    Launch();
  }
};

TEST(JavaScriptString, EncodesTextAsASafeLiteral) {
  const struct {
    std::u16string text;
    std::string literal;
  } rows[] = {
    {u"", "\"\""},
    {u"a\r\nb", "\"a\\nb\""},
    {u"\x1b", "\"\\u001B\""},
    {u"tab\there", "\"tab\\there\""},
    {u"q\"b\\", "\"q\\\"b\\\\\""},
    {u"\u00e9", "\"\xc3\xa9\""},
    {u"</script>", "\"\\u003C/script>\""},
    {u"a\u2028b\u2029c", "\"a\\u2028b\\u2029c\""},
    {u"'single'", "\"'single'\""},
  };
  for (const auto& r : rows) EXPECT_EQ(EncodeJavaScriptString(String(r.text)).Std(), r.literal);
}

TEST_F(TranscriptBridge, ScriptsWaitForTheCurrentPageAndRunInOrder) {
  LaunchHeld();
  const uint32 g = W().transcriptGeneration;
  W().QueueTranscriptScript("first();");
  W().QueueTranscriptScript("second();");
  EXPECT_FALSE(W().CurrentPageReady());
  const size_t before = ScriptCount();

  host::PostLoadFinished(G().Transcript_WebView, true);
  host::Pump(5);
  EXPECT_FALSE(W().CurrentPageReady());  // load-finished only arms the timer
  host::Pump(10);
  ASSERT_TRUE(W().CurrentPageReady());
  const auto sent = ScriptsSince(before);
  // The queue (welcome scroll, the UI-state flags, then ours) runs before the
  // scripts of the ready refresh.
  auto pos = [&](const std::string& s) { return std::find(sent.begin(), sent.end(), s) - sent.begin(); };
  ASSERT_LT(pos(Guard(g, "first();")), long(sent.size()));
  EXPECT_EQ(pos(Guard(g, "second();")), pos(Guard(g, "first();")) + 1);

  // Once ready, a script runs at once.
  W().QueueTranscriptScript("third();");
  EXPECT_EQ(Scripts().back(), Guard(g, "third();"));
}

// The welcome opens at its top: the first page to load scrolls there once
// it is ready (after its own scroll to the end), and no later page does.
TEST_F(TranscriptBridge, TheFirstPageScrollsToItsTopOnceLoaded) {
  const std::string scrollToTop = "setTimeout(function(){ window.scrollTo(0, 0); }, 50);";
  LaunchReady();
  const host::WebViewRecord first = host::RecordOf(G().Transcript_WebView);
  size_t found = 0;
  for (size_t i = 0; i < first.scripts.size(); ++i)
    if (first.scripts[i].ToStdString() == Guard(W().transcriptGeneration, scrollToTop)) {
      ++found;
      EXPECT_EQ(first.scriptDocument[i], first.documentsGiven - 1);  // in the newest document
    }
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(first.loads, 1u);  // the launch's rebuilds load one page

  const size_t before = ScriptCount();
  W().RebuildTranscriptDocumentFromModel();
  SettlePage();
  ASSERT_TRUE(W().CurrentPageReady());
  for (const std::string& script : ScriptsSince(before)) EXPECT_EQ(script.find("scrollTo(0, 0)"), std::string::npos);
}

TEST_F(TranscriptBridge, StaleAndDuplicateLoadEventsNeverMarkAnOldPageReady) {
  LaunchHeld();
  const uint32 first = W().transcriptGeneration;
  W().QueueTranscriptScript("old();");
  W().RebuildTranscriptDocumentFromModel();
  W().RebuildTranscriptDocumentFromModel();
  const uint32 current = W().transcriptGeneration;
  EXPECT_EQ(current, first + 2);
  W().QueueTranscriptScript("new();");

  // Two late load events (of the older documents) arm one timer for the
  // current generation; the old page's script is gone.
  host::PostLoadFinished(G().Transcript_WebView, true);
  host::PostLoadFinished(G().Transcript_WebView, true, 3);
  host::Pump(30);
  EXPECT_TRUE(W().CurrentPageReady());
  EXPECT_EQ(W().transcriptReadyGeneration, current);
  const auto sent = Scripts();
  for (const auto& s : sent) EXPECT_EQ(s.find("old();"), std::string::npos);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), Guard(current, "new();")), 1);

  // A later load event means a document is loading: not ready until its timer.
  host::PostLoadFinished(G().Transcript_WebView, true);
  host::Pump(1);
  EXPECT_FALSE(W().CurrentPageReady());
  host::Pump(20);
  EXPECT_TRUE(W().CurrentPageReady());

  // A rebuild after the timer was armed: the timer finds a newer generation.
  W().RebuildTranscriptDocumentFromModel();
  host::PostLoadFinished(G().Transcript_WebView, true);
  host::Pump(2);
  W().RebuildTranscriptDocumentFromModel();
  host::Pump(20);
  EXPECT_FALSE(W().CurrentPageReady());
  host::PostLoadFinished(G().Transcript_WebView, true);
  host::Pump(20);
  EXPECT_TRUE(W().CurrentPageReady());
}

TEST_F(TranscriptBridge, AFailedLoadKeepsScriptsQueuedUntilTheNextRebuild) {
  LaunchHeld();
  W().QueueTranscriptScript("waiting();");
  host::PostLoadFinished(G().Transcript_WebView, false);
  host::Pump(50);
  EXPECT_FALSE(W().CurrentPageReady());
  EXPECT_FALSE(W().pendingTranscriptScripts.empty());
  W().RebuildTranscriptDocumentFromModel();
  for (const auto& p : W().pendingTranscriptScripts)
    EXPECT_EQ(p.script.ToStdString().find("waiting();"), std::string::npos);
}

TEST_F(TranscriptBridge, AThrowingEvaluationRebuildsThePageAFewTimesThenStops) {
  LaunchReady();
  const uint32 g = W().transcriptGeneration;
  host::MakeEvaluationsThrow(G().Transcript_WebView, 1);
  W().QueueTranscriptScript("boom();");
  EXPECT_EQ(W().transcriptGeneration, g + 1);
  SettlePage();
  EXPECT_TRUE(W().CurrentPageReady());

  // Every evaluation throws: the page is rebuilt a few times, then left alone.
  host::MakeEvaluationsThrow(G().Transcript_WebView, -1);
  const uint32 start = W().transcriptGeneration;
  W().QueueTranscriptScript("boom();");
  for (int i = 0; i < 20; ++i) SettlePage();
  const uint32 afterStorm = W().transcriptGeneration;
  EXPECT_LE(afterStorm - start, 4u);
  EXPECT_GE(afterStorm - start, 2u);
  EXPECT_FALSE(W().CurrentPageReady());

  // A change of the conversation rebuilds again.
  host::MakeEvaluationsThrow(G().Transcript_WebView, 0);
  W().AppendChatLine("system", "next");
  EXPECT_EQ(W().transcriptGeneration, afterStorm + 1);
  SettlePage();
  EXPECT_TRUE(W().CurrentPageReady());
}

TEST_F(TranscriptBridge, ReadyTimerArmingIsLogged) {
  LaunchReady();
  W().uiLogCapture = true;
  W().ArmTranscriptReadyTimer(nullptr);
  W().ArmTranscriptReadyTimer("");
  W().ArmTranscriptReadyTimer("test");
  W().uiLogCapture = false;
  ASSERT_GE(W().uiLogLines.size(), 3u);
  EXPECT_EQ(W().uiLogLines[0], String("Transcript ready timer armed: unknown"));
  EXPECT_EQ(W().uiLogLines[1], String("Transcript ready timer armed: unknown"));
  EXPECT_EQ(W().uiLogLines[2], String("Transcript ready timer armed: test"));
}

TEST_F(TranscriptBridge, DraftStripAndTypingIndicatorScripts) {
  LaunchReady();
  const uint32 g = W().transcriptGeneration;
  W().RefreshDraftAttachmentStrip();
  EXPECT_EQ(Scripts().back(), Guard(g, "window.__qvlSetDraftAttachments(\"\");"));
  W().ShowThinkingIndicator();
  EXPECT_EQ(Scripts().back(), Guard(g, "window.__qvlShowTyping();"));
  W().HideThinkingIndicator();
  EXPECT_EQ(Scripts().back(), Guard(g, "window.__qvlHideTyping();"));
}

// The body of a rebuilt document, from "<body>" to the generation script.
std::string BodyOf(const std::string& document) {
  const size_t start = document.find("<body>");
  const size_t end = document.find("</script><script>");
  return document.substr(start, end - start + 9);
}

TEST_F(TranscriptBridge, DocumentOfASmallConversationMatchesItsGolden) {
  LaunchReady();
  W().ResetChatPane();
  QuorvelInterface::ChatAttachment view;
  view.id = 1;
  view.sourceKind = QuorvelInterface::SingleView;
  view.label = "M31 <stretched>";
  view.attachment.jpegBase64 = "SlBFRw==";
  view.attachment.thumbnailJpegBase64 = "VEhVTUI=";
  view.attachment.widthPx = 1024;
  view.attachment.heightPx = 683;
  QuorvelInterface::ChatAttachment shot;
  shot.id = 2;
  shot.sourceKind = QuorvelInterface::Screenshot;
  shot.label = "   ";
  shot.attachment.jpegBase64 = "U0hPVA==";
  QuorvelInterface::ChatAttachment empty;
  empty.id = 3;

  W().AppendTranscriptEntryToModel("korrin", "### Welcome", false, {}, false);
  W().AppendTranscriptEntryToModel("user", "Is **M31** linear?", true, {view}, false);
  W().AppendTranscriptEntryToModel("korrin", "Yes.", true, {}, false);
  W().AppendTranscriptEntryToModel("korrin:error", "HTTP error 500", false, {}, false);
  W().AppendTranscriptEntryToModel("system", "Canceled.", false, {}, false);
  W().AppendTranscriptEntryToModel("user", "", false, {}, false);
  W().AppendTranscriptEntryToModel("Korrin:error", "capital", false, {}, false);
  W().AppendTranscriptEntryToModel("korrin", "partial *text*", false, {}, true);
  W().draftAttachments = {shot, empty};
  W().RebuildTranscriptDocumentFromModel();

  const std::string document = Documents().back();
  EXPECT_EQ(document.rfind("<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\"", 0), 0u);
  EXPECT_NE(document.find("<meta charset='utf-8'><style>"), std::string::npos);
  EXPECT_NE(document.find("__qvlAppendText = function"), std::string::npos);  // the page script, verbatim
  EXPECT_EQ(document.substr(document.size() - 23), "</script></body></html>");

  const std::string golden = std::string(QVL_SOURCE_DIR) + "/tests/fixtures/window/transcript-small.html";
  std::ifstream in(golden);
  std::stringstream expected;
  expected << in.rdbuf();
  const std::string body = BodyOf(document);
  if (std::getenv("QVL_UPDATE_GOLDEN") != nullptr) std::ofstream(golden) << body;
  EXPECT_EQ(body, expected.str());
}

TEST(TranscriptDocument, RoleLabels) {
  EXPECT_EQ(ChatRoleStyleFor("user"), String("User"));
  EXPECT_EQ(ChatRoleStyleFor("korrin:error:http"), String("Korrin (Error)"));
  EXPECT_EQ(ChatRoleStyleFor("korrin-draft"), String("Korrin"));
  EXPECT_EQ(ChatRoleStyleFor("system"), String("System"));
  EXPECT_EQ(ChatRoleStyleFor("tool"), String("tool"));
  EXPECT_EQ(ChatRoleStyleFor(""), String("Korrin"));
  EXPECT_EQ(ChatRoleStyleFor("Korrin:error"), String("Korrin:error"));
}

TEST(TranscriptDocument, AttachmentRowsSkipImagesWithoutData) {
  QuorvelInterface::ChatAttachment noData;
  EXPECT_EQ(FormatAttachmentRowHtml({}, true, true), String());
  EXPECT_EQ(FormatAttachmentRowHtml({noData}, true, true), String("<div class='attachment-row'></div>"));
}

} // namespace
