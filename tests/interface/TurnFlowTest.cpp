// Whole chat turns through the window against the local test provider:
// rows, history, what the provider received, status texts and export copies.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <host/ConsoleControl.h>
#include <host/Faults.h>

#include "TurnFixture.h"

namespace {

using namespace pcl;
using fakeprovider::JsonReply;
using fakeprovider::Reply;
using fakeprovider::StreamReply;
using nlohmann::json;
using qvltest::Row;
using qvltest::TurnWindowTest;

std::string Event(const std::string& data) { return "data: " + data + "\n\n"; }

std::string ContentEvent(const std::string& text) {
  return Event(R"({"object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":")" + text +
               R"("},"finish_reason":null}]})");
}


std::string CompletionBody(const std::string& content) {
  return R"({"object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":")" + content +
         R"("},"finish_reason":"stop"}]})";
}

// The last message the provider received.
json LastMessage(const fakeprovider::RecordedRequest& request) {
  return json::parse(request.body)["messages"].back();
}

struct TurnFlow : TurnWindowTest {
  bool HasUILog(const char* text) const {
    for (const String& line : W().uiLogLines)
      if (line.ToStdString() == text) return true;
    return false;
  }
};

TEST_F(TurnFlow, StreamingTurn) {
  provider.Enqueue(StreamReply(ContentEvent("Hello ") + ContentEvent("there.") + Event("[DONE]")));
  W().userTurnCount = 9;  // the tenth turn gets a turn hint
  ASSERT_TRUE(Send("What is M31?"));
  EXPECT_EQ(G().Status_Label.Text(), String("Working..."));
  EXPECT_TRUE(W().HasInFlightAssistantMessage());
  EXPECT_EQ(G().Composer_CodeEditor.Text(), String());
  ASSERT_TRUE(Finish());

  EXPECT_EQ(Rows(), (std::vector<Row>{{"user", "What is M31?", true}, {"korrin", "Hello there.", true}}));
  EXPECT_EQ(History(), (std::vector<std::pair<std::string, std::string>>{{"user", "What is M31?"},
                                                                           {"korrin", "Hello there."}}));
  // Only the worker's copy carries the hints.
  ASSERT_EQ(provider.Requests().size(), 1u);
  const json sent = LastMessage(provider.Requests()[0]);
  EXPECT_EQ(sent["role"], "user");
  EXPECT_EQ(sent["content"].dump().find("[TURN 10]\\n\\nWhat is M31?") != std::string::npos, true) << sent.dump();

  EXPECT_EQ(G().Status_Label.Text(), String("Response ready."));
  EXPECT_EQ(W().userTurnCount, 10u);
  EXPECT_FALSE(W().HasInFlightAssistantMessage());
  EXPECT_FALSE(W().worker);
  EXPECT_FALSE(W().chatPollTimer->IsRunning());
  EXPECT_FALSE(W().uiLogCapture);
  EXPECT_EQ(W().lastTurnExport.prompt, String("[TURN 10]\n\nWhat is M31?"));
  EXPECT_EQ(W().lastTurnExport.assistantText, String("Hello there."));
  EXPECT_FALSE(W().lastTurnExport.requestJson.IsEmpty());
  EXPECT_FALSE(W().lastTurnExport.streamingJson.IsEmpty());
  EXPECT_EQ(W().lastTurnExport.errorText, String());
  EXPECT_EQ(json::parse(W().lastTurnExport.requestMetaJson.ToStdString())["stage"], "prepared");
  EXPECT_TRUE(HasUILog("StartChatRequest: begin"));
  EXPECT_TRUE(HasUILog("Worker started"));
  // The final page shows the answer as a finished row.
  EXPECT_NE(Documents().back().find("Hello there."), std::string::npos);
}

// Send replaces the page twice in one GUI call (the user row, then the
// in-flight entry) and the end once more; the page loads only the newest
// document of each call.
TEST_F(TurnFlow, AStreamedTurnLoadsThePageOnceAtSendAndOnceAtTheEnd) {
  provider.Enqueue(StreamReply(ContentEvent("Hello ") + ContentEvent("there.") + Event("[DONE]")));
  const host::WebViewRecord before = host::RecordOf(G().Transcript_WebView);
  ASSERT_TRUE(Send("What is M31?"));
  const host::WebViewRecord atSend = host::RecordOf(G().Transcript_WebView);
  EXPECT_EQ(atSend.documentsGiven - before.documentsGiven, 2u);
  EXPECT_EQ(atSend.loads, before.loads);  // nothing loads inside the GUI call
  SettlePage();
  EXPECT_EQ(host::RecordOf(G().Transcript_WebView).loads - before.loads, 1u);
  ASSERT_TRUE(Finish());
  const host::WebViewRecord after = host::RecordOf(G().Transcript_WebView);
  EXPECT_EQ(after.documentsGiven - before.documentsGiven, 3u);
  EXPECT_EQ(after.loads - before.loads, 2u);
  EXPECT_NE(Documents().back().find("Hello there."), std::string::npos);
}

TEST_F(TurnFlow, NonStreamingTurnShowsTheTypingIndicator) {
  G().Streaming_CheckBox.SetChecked(false);
  provider.Enqueue(JsonReply(200, CompletionBody("Plain answer.")));
  const size_t before = ScriptCount();
  ASSERT_TRUE(Send("Hi"));
  EXPECT_DOUBLE_EQ(W().chatPollTimer->Interval(), 0.25);
  EXPECT_FALSE(W().HasInFlightAssistantMessage());
  SettlePage();  // the indicator waits for the page that shows the new row
  bool typing = false;
  for (const auto& s : ScriptsSince(before)) typing = typing || s.find("window.__qvlShowTyping();") != std::string::npos;
  EXPECT_TRUE(typing);
  ASSERT_TRUE(Finish());
  EXPECT_EQ(Rows(), (std::vector<Row>{{"user", "Hi", true}, {"korrin", "Plain answer.", true}}));
  EXPECT_EQ(G().Status_Label.Text(), String("Response ready."));
  EXPECT_EQ(json::parse(provider.Requests()[0].body).value("stream", false), false);
}

TEST_F(TurnFlow, FailureRows) {
  struct Case {
    const char* name;
    Reply reply;
    std::vector<Row> rows;  // after the user row; texts "*" are not compared
    const char* status;
  };
  const std::string partial = ContentEvent("Partial ") + ContentEvent("answer");
  Reply cut = StreamReply(partial + ContentEvent(" never") + Event("[DONE]"));
  cut.closeAfterBytes = long(partial.size());
  Reply warned = StreamReply(ContentEvent("Kept text") + Event("{\"choices\": [") + Event("[DONE]"));
  const Case cases[] = {
      {"HTTP error", JsonReply(400, R"({"error":{"message":"bad model"}})"), {{"korrin:error", "*", false}},
       "Request failed."},
      {"cut stream keeps the partial text with a notice", cut,
       {{"korrin", "Partial answer", true}, {"system", "*", false}}, "Response ready."},
      {"worker warning", warned, {{"korrin", "Kept text", true}, {"system", "*", false}}, "Response ready."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    W().ResetChatPane();
    provider.Enqueue(c.reply);
    ASSERT_TRUE(Send("question"));
    ASSERT_TRUE(Finish());
    std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), c.rows.size() + 1);
    EXPECT_EQ(rows[0], (Row{"user", "question", true}));
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(rows[i + 1].role, c.rows[i].role);
      EXPECT_EQ(rows[i + 1].counted, c.rows[i].counted);
      if (c.rows[i].text != "*") {
        EXPECT_EQ(rows[i + 1].text, c.rows[i].text);
      }
      EXPECT_FALSE(rows[i + 1].text.empty());
    }
    EXPECT_EQ(G().Status_Label.Text(), String(c.status));
    // Error and notice rows never enter the history.
    for (const auto& m : History()) EXPECT_TRUE(m.first == "user" || m.first == "korrin");
    EXPECT_EQ(W().lastTurnExport.errorText.IsEmpty(), std::string(c.status) != "Request failed.");
  }
}

TEST_F(TurnFlow, FailedStreamWithPartialTextKeepsAnUncountedAnswerRow) {
  auto& worker = StartHandDrivenTurn();
  worker.AppendStreamText("half an ans");
  host::Pump(300);
  FinishHandDrivenTurn("", "Stream interrupted.");
  EXPECT_EQ(Rows(), (std::vector<Row>{{"korrin", "half an ans", false}, {"korrin:error", "Stream interrupted.", false}}));
  EXPECT_TRUE(History().empty());
  EXPECT_EQ(G().Status_Label.Text(), String("Request failed."));
}

TEST_F(TurnFlow, ToolReferenceIsBuiltOnTheFirstTurnOnly) {
  provider.Enqueue(StreamReply(ContentEvent("one") + Event("[DONE]")));
  provider.Enqueue(StreamReply(ContentEvent("two") + Event("[DONE]")));
  ASSERT_TRUE(Send("first"));
  EXPECT_TRUE(W().toolReferenceAttempted);
  EXPECT_TRUE(HasUILog("Tool reference build started (deferred)"));
  ASSERT_TRUE(Finish());
  ASSERT_TRUE(Send("second"));
  EXPECT_FALSE(HasUILog("Tool reference build started (deferred)"));
  ASSERT_TRUE(Finish());
  EXPECT_EQ(json::parse(W().lastTurnExport.requestMetaJson.ToStdString())["tool_reference_build_attempted"], true);
}

TEST_F(TurnFlow, CtrlReturnSendsOnlyWhileSendIsEnabled) {
  // Nothing typed: Send is disabled and the composer keeps the key.
  host::Type(G().Composer_CodeEditor, "");
  EXPECT_FALSE(G().Send_PushButton.IsEnabled());
  EXPECT_FALSE(host::PressKey(G().Composer_CodeEditor, KeyCode::Return, KeyModifier::Control));
  EXPECT_FALSE(W().requestRunning);

  host::Type(G().Composer_CodeEditor, "hello");
  EXPECT_FALSE(host::PressKey(G().Composer_CodeEditor, KeyCode::Return));  // no Control: a new line
  EXPECT_FALSE(host::PressKey(G().Composer_CodeEditor, 'A', KeyModifier::Control));
  EXPECT_FALSE(W().requestRunning);

  provider.Enqueue(StreamReply(ContentEvent("ok") + Event("[DONE]")));
  EXPECT_TRUE(host::PressKey(G().Composer_CodeEditor, KeyCode::Return, KeyModifier::Control | KeyModifier::Shift));
  EXPECT_TRUE(W().requestRunning);
  ASSERT_TRUE(Finish());
}

TEST_F(TurnFlow, IncompleteSettingsSendNothing) {
  W().settings.provider = QuorvelSettings::openai;  // needs a key
  host::Type(G().Composer_CodeEditor, "hello");
  W().SubmitChatFromComposer();
  EXPECT_FALSE(W().requestRunning);
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(provider.Requests().empty());
}

TEST_F(TurnFlow, AMessageOfQueuedImagesAloneIsNotSentOutsideAnEdit) {
  QuorvelInterface::ChatAttachment draft;
  draft.id = 1;
  draft.attachment.viewId = "M31";
  draft.attachment.jpegBase64 = "/9j/";
  draft.attachment.widthPx = draft.attachment.heightPx = 4;
  W().settings.enableVision = true;
  W().draftAttachments = {draft};
  host::Type(G().Composer_CodeEditor, "   ");
  W().SubmitChatFromComposer();
  EXPECT_FALSE(W().requestRunning);
  EXPECT_TRUE(Rows().empty());
}

// Start failures of each kind, injected where the worker thread starts, that
// is after the user's row was added: the window goes idle, the row and its
// history message stay in place, and nothing reaches the provider.
TEST_F(TurnFlow, StartFailuresKeepTheUserRow) {
  struct Case {
    host::FaultKind kind;
    const char* errorText;
    const char* status;
  };
  const Case cases[] = {
      {host::FaultKind::HostError, "StartChatRequest exception (PCL Error): boom", "Unable to start chat request: boom"},
      {host::FaultKind::HostException, "StartChatRequest exception (PCL Exception): boom",
       "Unable to start chat request: boom"},
      {host::FaultKind::Standard, "StartChatRequest exception (std): boom", "Unable to start chat request: boom"},
      {host::FaultKind::Foreign, "StartChatRequest exception: unknown", "Unable to start chat request: unknown error"},
  };
  W().AppendTranscriptEntryToModel("user", "earlier", true, {}, false);
  W().AppendTranscriptEntryToModel("korrin", "reply", true, {}, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorText);
    auto rows = Rows();
    auto history = History();
    const uint32 turns = W().userTurnCount;
    host::ClearConsole();
    host::InjectFaultOfKind("Thread::Start", c.kind, "boom");
    EXPECT_TRUE(Send("typed question"));
    EXPECT_FALSE(W().requestRunning);
    EXPECT_FALSE(W().cancelRequested);
    EXPECT_FALSE(W().worker);
    EXPECT_FALSE(W().HasInFlightAssistantMessage());
    EXPECT_FALSE(W().chatPollTimer->IsRunning());
    EXPECT_FALSE(W().uiLogCapture);
    rows.push_back({"user", "typed question", true});
    history.push_back({"user", "typed question"});
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(History(), history);
    EXPECT_EQ(W().userTurnCount, turns + 1);
    EXPECT_EQ(G().Composer_CodeEditor.Text(), String());
    EXPECT_EQ(G().Status_Label.Text(), String(c.status));
    EXPECT_EQ(W().lastTurnExport.errorText, String(c.errorText));
    EXPECT_EQ(ConsoleTexts(host::ConsoleKind::Critical), std::vector<std::string>{std::string("Quorvel: ") + c.errorText});
    host::Pump(500);
    EXPECT_EQ(Rows(), rows);  // nothing arrives later either
  }
  EXPECT_TRUE(provider.Requests().empty());
}

TEST_F(TurnFlow, APreparationErrorLeavesTheFirstStageOfTheMetadata) {
  QuorvelInterface::ChatAttachment earlier;
  earlier.id = 1;
  earlier.attachment.viewId = "M42";
  earlier.attachment.jpegBase64 = "/9j/BBBB";
  earlier.attachment.widthPx = earlier.attachment.heightPx = 8;
  earlier.attachment.contentHash = 0xE;
  const uint32 row = W().AppendTranscriptEntryToModel("user", "earlier", true, {earlier}, false);
  QuorvelInterface::ChatAttachment bad;
  bad.id = 1;
  bad.attachment.viewId = "M31";
  bad.attachment.jpegBase64 = "/9j/";  // data without a size: invalid
  W().settings.enableVision = true;
  W().draftAttachments = {bad};
  ASSERT_TRUE(Send("look"));
  const std::string message = "Unable to prepare chat attachments: current image attachments are invalid.";
  EXPECT_EQ(G().Status_Label.Text().ToStdString(), "Unable to start chat request: " + message);
  EXPECT_EQ(ConsoleTexts(host::ConsoleKind::Critical),
            std::vector<std::string>{"Quorvel: StartChatRequest exception (PCL Error): " + message});
  EXPECT_EQ(Rows(), (std::vector<Row>{{"user", "earlier", true}}));
  EXPECT_FALSE(W().HasInFlightAssistantMessage());
  const json meta = json::parse(W().lastTurnExport.requestMetaJson.ToStdString());
  EXPECT_EQ(meta["stage"], "preparing_attachments");
  EXPECT_EQ(meta["draft_attachments_count"], 1);
  EXPECT_EQ(meta["attachments_count"], 1);
  EXPECT_EQ(meta["retained_visual_memory_count_before"], 1);
  EXPECT_EQ(meta["attachment_provenance"],
            json::parse(R"([{"tier":"retained","hash":"0x000000000000000E","origin_turn_number":1,)"
                        R"("origin_transcript_message_id":)" + std::to_string(row) + "}]"));
}

} // namespace
