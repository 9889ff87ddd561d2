// The streaming answer in the page, completion of a hand-driven worker, and
// cancelling: what the transcript keeps and what the page is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <nlohmann/json.hpp>

#include <host/ModuleControl.h>
#include <pcl/TimePoint.h>

#include "TurnFixture.h"

namespace {

using namespace pcl;
using fakeprovider::Reply;
using nlohmann::json;
using qvltest::Row;
using qvltest::TurnWindowTest;

struct Append {
  int64 at;             // host monotonic milliseconds
  uint32 generation;    // of the guard
  std::string domId;
  std::string text;
};

struct TurnStreaming : TurnWindowTest {
  void SetUp() override {
    TurnWindowTest::SetUp();
    host::SetScriptObserver([this](WebView&, const String& script) {
      const std::string s = script.ToStdString();
      const std::string head = "if(window.__qvlTranscriptGeneration===";
      const size_t call = s.find("){window.__qvlAppendText(");
      if (s.rfind(head, 0) != 0 || call == std::string::npos) return;
      // The two literals are JSON-compatible strings: ("id","text");}
      const std::string args = s.substr(call + 25, s.size() - (call + 25) - 3);
      const json parsed = json::parse("[" + args + "]");
      appends.push_back({MonotonicMilliseconds(), uint32(std::stoul(s.substr(head.size(), call - head.size()))),
                         parsed[0].get<std::string>(), parsed[1].get<std::string>()});
    });
  }

  std::string Appended() const {
    std::string all;
    for (const Append& a : appends) all += a.text;
    return all;
  }

  std::vector<Append> appends;
};

TEST_F(TurnStreaming, AppendsAreThrottledAndCarryEverythingReceived) {
  auto& worker = StartHandDrivenTurn();
  const std::string domId = W().inFlightAssistant.domId.ToStdString();
  std::string sent;
  for (int i = 0; i < 40; ++i) {  // a chunk every 50 ms
    const std::string chunk = "w" + std::to_string(i) + " ";
    sent += chunk;
    worker.AppendStreamText(chunk);
    host::Pump(50);
    // The row holds everything the window has taken from the worker so far.
    const std::string shown = W().FindTranscriptEntryById(W().inFlightAssistant.entryId)->text.ToStdString();
    EXPECT_EQ(shown, W().inFlightAssistant.fullText.ToStdString());
    EXPECT_EQ(sent.rfind(shown, 0), 0u);
  }
  host::Pump(300);  // the rest goes out without new text arriving
  ASSERT_GE(appends.size(), 5u);
  for (size_t i = 0; i < appends.size(); ++i) {
    EXPECT_EQ(appends[i].domId, domId);
    EXPECT_EQ(appends[i].generation, W().transcriptGeneration);
    if (i > 0) {
      EXPECT_GE(appends[i].at - appends[i - 1].at, 200) << i;
    }
  }
  EXPECT_EQ(Appended(), sent);
  EXPECT_TRUE(W().inFlightAssistant.pendingUiDelta.IsEmpty());
}

TEST_F(TurnStreaming, NothingIsAppendedUntilTheNewPageIsReadyThenAllAtOnce) {
  auto& worker = StartHandDrivenTurn();
  worker.AppendStreamText("before ");
  host::Pump(300);
  ASSERT_EQ(Appended(), "before ");

  // A second document is loading: no append may go to either page...
  host::SetAutomaticLoadFinished(false);
  W().RebuildTranscriptDocumentFromModel();
  worker.AppendStreamText("during ");
  host::Pump(300);
  worker.AppendStreamText("load");
  host::Pump(300);
  EXPECT_EQ(appends.size(), 1u);
  // ...and once it is ready the text that arrived meanwhile goes in one call,
  // while what the new document already shows is not sent again.
  host::PostLoadFinished(G().Transcript_WebView, true);
  host::Pump(300);
  ASSERT_EQ(appends.size(), 2u);
  EXPECT_EQ(appends[1].text, "during load");
  EXPECT_EQ(appends[1].generation, W().transcriptGeneration);
}

TEST_F(TurnStreaming, ARebuildMidStreamNeverShowsTheTextTwice) {
  auto& worker = StartHandDrivenTurn();
  worker.AppendStreamText("Seen by the rebuild.");
  host::Pump(100);  // recorded, but held back by the throttle
  ASSERT_TRUE(appends.empty());
  W().RebuildTranscriptDocumentFromModel();  // the document now shows the text
  SettlePage();
  EXPECT_NE(Documents().back().find("Seen by the rebuild."), std::string::npos);
  worker.AppendStreamText(" New.");
  host::Pump(400);
  ASSERT_EQ(appends.size(), 1u);
  EXPECT_EQ(appends[0].text, " New.");
}

TEST_F(TurnStreaming, AFailingPageCallSwitchesToWholeRebuilds) {
  auto& worker = StartHandDrivenTurn();
  // Every evaluation fails for a while (the append and whatever else the
  // window sends meanwhile).
  host::MakeEvaluationsThrow(G().Transcript_WebView, -1);
  worker.AppendStreamText("text");
  const size_t documents = DocumentCount();
  host::Pump(300);
  host::MakeEvaluationsThrow(G().Transcript_WebView, 0);
  EXPECT_FALSE(W().inFlightAssistant.incrementalRender);
  EXPECT_GT(DocumentCount(), documents);
  SettlePage();
  worker.AppendStreamText(" more");  // the worker hands out no more text
  host::Pump(300);
  EXPECT_TRUE(appends.empty());
  FinishHandDrivenTurn("text more");
  EXPECT_EQ(Rows(), (std::vector<Row>{{"korrin", "text more", true}}));
}

TEST_F(TurnStreaming, FinalAnswerLongerReplacesShorterDoesNot) {
  struct Case {
    const char* streamed;
    const char* final;
    const char* shown;
  };
  for (const Case& c : {Case{"Start", "Start and continuation", "Start and continuation"},
                        Case{"Streamed text", "Short", "Streamed text"}}) {
    SCOPED_TRACE(c.final);
    W().ResetChatPane();
    auto& worker = StartHandDrivenTurn();
    worker.AppendStreamText(c.streamed);
    host::Pump(100);
    FinishHandDrivenTurn(c.final);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"korrin", c.shown, true}}));
    EXPECT_EQ(History().back().second, c.shown);
  }
}

TEST_F(TurnStreaming, EmptySuccessAddsNoRowAndAWarningComesAfterTheAnswer) {
  StartHandDrivenTurn();
  FinishHandDrivenTurn("");
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(G().Status_Label.Text(), String("Response ready."));

  StartHandDrivenTurn(false);
  FinishHandDrivenTurn("Answer", "", "Heads up.");
  EXPECT_EQ(Rows(), (std::vector<Row>{{"korrin", "Answer", true}, {"system", "Heads up.", false}}));
}

// The page's load-finished is posted, and on a busy machine it can arrive
// after the window has handed the view the turn's final document: the ready
// pass it starts sends the queue, the action flags among them, to the page
// being replaced. The final page still gets both flags after its own load.
TEST_F(TurnStreaming, ALateLoadEventOfTheReplacedPageLeavesTheActionsOnAfterTheAnswer) {
  StartHandDrivenTurn();
  host::SetAutomaticLoadFinished(false);
  const uint32 during = W().transcriptGeneration;
  FinishHandDrivenTurn("The answer.");
  ASSERT_FALSE(W().requestRunning);
  const uint32 final = W().transcriptGeneration;
  ASSERT_GT(final, during);

  host::PostLoadFinished(G().Transcript_WebView, true);  // the replaced page's
  host::Pump(50);
  const size_t before = ScriptCount();
  host::PostLoadFinished(G().Transcript_WebView, true);  // the final page's own
  host::Pump(50);
  ASSERT_TRUE(W().CurrentPageReady());
  ASSERT_EQ(W().transcriptGeneration, final);
  const std::vector<std::string> sent = ScriptsSince(before);
  for (const char* flag : {"window.__qvlSetActionsEnabled(true);", "window.__qvlSetTranscriptActionsEnabled(true);"})
    EXPECT_EQ(std::count(sent.begin(), sent.end(),
                         "if(window.__qvlTranscriptGeneration===" + std::to_string(final) + "){" + flag + "}"),
              1)
        << flag;
}

TEST_F(TurnStreaming, CancelMidStreamKeepsThePartialTextOutOfTheHistory) {
  auto& worker = StartHandDrivenTurn();
  worker.AppendStreamText("Partial");
  host::Pump(300);
  ASSERT_TRUE(host::Click(G().Cancel_PushButton));
  EXPECT_EQ(Rows(), (std::vector<Row>{{"korrin", "Partial", false}, {"system", "Canceled.", false}}));
  EXPECT_EQ(G().Status_Label.Text(), String("Canceled."));
  EXPECT_TRUE(W().requestRunning);  // the worker is left to finish
  EXPECT_TRUE(W().worker->abortRequested.load());
  EXPECT_TRUE(History().empty());

  // A second click while the cancel is pending adds nothing.
  host::Click(G().Cancel_PushButton);
  EXPECT_EQ(Rows().size(), 2u);

  // Text arriving after the cancel is not streamed into the page.
  const size_t appended = appends.size();
  worker.AppendStreamText(" late");
  host::Pump(300);
  EXPECT_EQ(appends.size(), appended);

  const size_t documents = DocumentCount();
  FinishHandDrivenTurn("Partial late", "", "a notice");
  EXPECT_FALSE(W().requestRunning);
  EXPECT_EQ(Rows(), (std::vector<Row>{{"korrin", "Partial", false}, {"system", "Canceled.", false}}));
  EXPECT_EQ(DocumentCount(), documents);  // nothing rebuilt
  EXPECT_EQ(G().Status_Label.Text(), String("Canceled."));
  EXPECT_EQ(W().lastTurnExport.noticeText, String("a notice"));
}

// A cancel takes only the streamed text: the worker's answer is not its to
// read while the worker may still be writing it.
TEST_F(TurnStreaming, CancelKeepsTheStreamedTextAndNotAnUnfinishedAnswer) {
  auto& worker = StartHandDrivenTurn();
  worker.AppendStreamText("Partial");
  worker.response = "Partial text and an answer the worker is still writing";
  host::Pump(300);
  worker.AppendStreamText(" text");  // not polled yet: the cancel takes it
  ASSERT_TRUE(host::Click(G().Cancel_PushButton));
  EXPECT_EQ(Rows(), (std::vector<Row>{{"korrin", "Partial text", false}, {"system", "Canceled.", false}}));
  FinishHandDrivenTurn("Partial text and an answer the worker is still writing");
  EXPECT_EQ(Rows(), (std::vector<Row>{{"korrin", "Partial text", false}, {"system", "Canceled.", false}}));
  EXPECT_TRUE(History().empty());
}

// The worker may stop between the cancel's abort request and the moment the
// cancel builds its row; the row is still what streamed, never the answer.
TEST_F(TurnStreaming, CancelOfAWorkerThatHasJustStoppedKeepsTheStreamedText) {
  auto& worker = StartHandDrivenTurn();
  worker.AppendStreamText("Streamed");
  host::Pump(300);
  worker.response = "an answer the worker wrote as it stopped";
  worker.finished.store(true);
  ASSERT_TRUE(host::Click(G().Cancel_PushButton));
  ASSERT_TRUE(Finish());
  EXPECT_EQ(Rows(), (std::vector<Row>{{"korrin", "Streamed", false}, {"system", "Canceled.", false}}));
  EXPECT_EQ(G().Status_Label.Text(), String("Canceled."));
  EXPECT_TRUE(History().empty());
}

// A worker thread that keeps rewriting its answer until it is told to stop,
// as a real one does while a continuation arrives: under the thread
// sanitizer a cancel that read the answer before the worker finished is
// reported as a data race.
struct AnswerRewritingWorker : QuorvelWorker {
  AnswerRewritingWorker(const QuorvelSettings& s)
      : QuorvelWorker("q", "", s, std::vector<ChatMessage>{}, std::vector<VisualAttachment>{}, 0) {}
  void Run() override {
    for (unsigned n = 0; !abortRequested.load(std::memory_order_acquire); ++n) {
      response = String::Format("an answer that is still being written, pass %u", n);
      writes.fetch_add(1, std::memory_order_release);
      Sleep(1);
    }
    finished.store(true, std::memory_order_release);
  }
  std::atomic<unsigned> writes{0};
};

TEST_F(TurnStreaming, CancelWhileTheWorkerThreadWritesItsAnswer) {
  StartHandDrivenTurn();
  auto* worker = new AnswerRewritingWorker(W().settings);
  W().worker.reset(worker);
  worker->AppendStreamText("Streamed");
  worker->Start();
  ASSERT_TRUE(host::PumpUntil([&] { return worker->writes.load(std::memory_order_acquire) > 2; }, 30000));
  ASSERT_TRUE(host::Click(G().Cancel_PushButton));
  ASSERT_TRUE(Finish());
  EXPECT_EQ(Rows(), (std::vector<Row>{{"korrin", "Streamed", false}, {"system", "Canceled.", false}}));
  EXPECT_EQ(G().Status_Label.Text(), String("Canceled."));
}

TEST_F(TurnStreaming, CancelBeforeAnyTextRemovesThePlaceholder) {
  StartHandDrivenTurn();
  ASSERT_TRUE(host::Click(G().Cancel_PushButton));
  EXPECT_EQ(Rows(), (std::vector<Row>{{"system", "Canceled.", false}}));
  FinishHandDrivenTurn("");
  EXPECT_EQ(Rows(), (std::vector<Row>{{"system", "Canceled.", false}}));
}

TEST_F(TurnStreaming, AnAbortThatWaitsLeavesNoRowAndNoNotice) {
  auto& worker = StartHandDrivenTurn();
  worker.AppendStreamText("Partial");
  host::Pump(300);
  worker.finished.store(true);  // what the stopped worker does
  W().AbortChatRequest(String(), true);
  EXPECT_TRUE(Rows().empty());
  EXPECT_FALSE(W().worker);
  EXPECT_FALSE(W().requestRunning);
  EXPECT_FALSE(W().chatPollTimer->IsRunning());
}

TEST_F(TurnStreaming, CancelAndTeardownOfARealStreamingTurn) {
  const std::string first = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Streaming...\"}}]}\n\n";
  Reply stalled;
  stalled.headers = {{"Content-Type", "text/event-stream"}};
  stalled.body = first + "data: [DONE]\n\n";
  stalled.chunked = true;
  stalled.stallAfterBytes = long(first.size());
  provider.Enqueue(stalled);
  provider.Enqueue(stalled);

  ASSERT_TRUE(Send("long question"));
  ASSERT_TRUE(host::PumpUntil([this] { return W().inFlightAssistant.hasText; }, 30000));
  ASSERT_TRUE(host::Click(G().Cancel_PushButton));
  ASSERT_TRUE(Finish());  // the worker stops although the provider sends nothing more
  EXPECT_EQ(Rows(), (std::vector<Row>{{"user", "long question", true},
                                      {"korrin", "Streaming...", false},
                                      {"system", "Canceled.", false}}));
  EXPECT_EQ(G().Status_Label.Text(), String("Canceled."));

  // Closing the module in the middle of a stream ends the worker first.
  ASSERT_TRUE(Send("again"));
  ASSERT_TRUE(host::PumpUntil([this] { return W().inFlightAssistant.hasText; }, 30000));
  host::UninstallModule();
  EXPECT_EQ(TheQuorvelInterface, nullptr);
  host::Pump(500);  // no timer of the old window may run
}

} // namespace
