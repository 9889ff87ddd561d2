// Whole chat turns on the worker thread against the local test provider:
// streaming, retries, fallbacks, continuations, errors and cancels, checked
// through the worker's results and what the provider received.
#include <gtest/gtest.h>

#include <FakeProvider.h>

#include <host/NetworkControl.h>

#include <nlohmann/json.hpp>

#include <llm/SSEStreamParser.h>
#include <requests/QuorvelResponseCopy.h>
#include <requests/QuorvelTransport.h>
#include <requests/QuorvelWorker.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pcl;
using fakeprovider::JsonReply;
using fakeprovider::Reply;
using fakeprovider::StreamReply;
using nlohmann::json;

// Converts a pcl String to a std::string of its UTF-8 bytes, so the tests can compare worker
// output with plain literals and with JSON text.
std::string U8(const String& s) { return s.ToUTF8().Std(); }

// Frames one server-sent event: the "data: " line plus the blank line that ends the event; without
// the second newline the parser would still be waiting for the event's end.
std::string Event(const std::string& data) { return "data: " + data + "\n\n"; }

// Builds one streaming chunk whose delta carries text. Both pieces are spliced in raw: text must
// hold no quote or backslash, and finish is JSON as written, so callers pass "\"stop\"" for a
// string and rely on the default for a null finish reason.
std::string ContentEvent(const std::string& text, const char* finish = "null") {
  return Event(R"({"object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":")" + text +
               R"("},"finish_reason":)" + finish + "}]}");
}


// A whole non-streaming answer with usage 11/7/18, the counts later checked in the attempt
// records. Unlike ContentEvent, finish is quoted here, so callers pass "length" bare.
std::string CompletionBody(const std::string& content, const char* finish = "stop") {
  return R"({"object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":")" + content +
         R"("},"finish_reason":")" + finish + R"("}],"usage":{"prompt_tokens":11,"completion_tokens":7,"total_tokens":18}})";
}

// Exact match of a whole debug log line.
bool HasLine(const Array<String>& lines, const std::string& text) {
  for (const String& line : lines)
    if (U8(line) == text) return true;
  return false;
}

// Prefix match; for a line shorter than the prefix compare returns nonzero, so such lines never
// match.
bool HasLineStartingWith(const Array<String>& lines, const std::string& prefix) {
  for (const String& line : lines)
    if (U8(line).compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// Sets whether the host's transfers call their download handler while
// nothing arrives, and puts the previous setting back.
class ScopedIdleCallbacks {
public:
  // Keeps the setting that SetNetworkIdleCallbacks returns as the previous one, and the destructor
  // writes it back.
  explicit ScopedIdleCallbacks(bool enabled) : saved_(host::SetNetworkIdleCallbacks(enabled)) {}
  ~ScopedIdleCallbacks() { host::SetNetworkIdleCallbacks(saved_); }
  // Copies are deleted so the old setting is restored exactly once.
  ScopedIdleCallbacks(const ScopedIdleCallbacks&) = delete;
  ScopedIdleCallbacks& operator=(const ScopedIdleCallbacks&) = delete;

private:
  bool saved_;
};

// Each test gets its own provider and its own pair of download sinks, registered only while that
// test runs.
class ChatWorker : public ::testing::Test {
protected:
  // Records every request it gets; with nothing enqueued it answers with its own local answer (see
  // StreamingSuccess).
  fakeprovider::FakeProvider provider;
  QuorvelDownloadSink chatSink;
  QuorvelDownloadSink configSink;

  // The debug key is cleared first because, when set, it replaces the configured key (see
  // DebugKeyFromTheEnvironmentReplacesTheConfiguredKey). Debugging is on before any worker is
  // built, since a worker built with debugging off collects no log at all.
  void SetUp() override {
    ::unsetenv("QVL_DEBUG_OAI_KEY");
    QuorvelRegisterDownloadSinks(&chatSink, &configSink);
    QuorvelSetDebugEnabled(true);
  }

  // Undoes SetUp in reverse order; the environment key is cleared again because one test sets it.
  void TearDown() override {
    QuorvelSetDebugEnabled(false);
    QuorvelUnregisterDownloadSinks();
    ::unsetenv("QVL_DEBUG_OAI_KEY");
  }

  // openai_compat is used because it needs no key, and the endpoint points at this test's
  // provider; only streaming varies by default.
  QuorvelSettings Settings(bool streaming = true) const {
    QuorvelSettings s;
    s.provider = QuorvelSettings::openai_compat;
    s.endpoint = String(provider.BaseUrl().c_str());
    s.model = "test-model";
    s.systemPrompt = "You are a test.";
    s.enableStreamingResponses = streaming;
    return s;
  }

  // The second argument is the image context: it is trimmed and appended to the user message after
  // a separator (see the check on messages[1]). The history holds only the prompt as one user
  // message.
  std::unique_ptr<QuorvelWorker> MakeWorker(const QuorvelSettings& settings, const char* prompt = "Hello?",
                                            const std::vector<VisualAttachment>& images = {}, uint64 primary = 0) {
    return std::make_unique<QuorvelWorker>(String(prompt), String(" IMG=1 \n"), settings,
                                           std::vector<ChatMessage>{{"user", prompt}}, images, primary);
  }

  // Start runs the turn on the worker thread and Wait blocks until it ends, so callers read
  // finished results. A turn that never ends blocks here; the tests that stall the provider
  // therefore poll instead.
  std::unique_ptr<QuorvelWorker> RunTurn(const QuorvelSettings& settings, const char* prompt = "Hello?") {
    std::unique_ptr<QuorvelWorker> worker = MakeWorker(settings, prompt);
    worker->Start();
    worker->Wait();
    EXPECT_TRUE(worker->IsFinished());
    return worker;
  }

  // The attempt record lists every request of the turn with its streaming flag, status, finish
  // reason and usage, plus totals.
  static json Attempts(const QuorvelWorker& worker) { return json::parse(U8(worker.responseAttemptsJson)); }

  // Bodies in the order sent; json::parse throws if a recorded body is not JSON.
  std::vector<json> RequestBodies() const {
    std::vector<json> bodies;
    for (const auto& r : provider.Requests()) bodies.push_back(json::parse(r.body));
    return bodies;
  }
};

TEST_F(ChatWorker, StreamingSuccess) {
  auto worker = RunTurn(Settings());
  const auto requests = provider.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[0].HasHeader("Authorization")); // openai_compat runs without a key
  const json body = json::parse(requests[0].body);
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["model"], "test-model");

  // The test provider derives its answer from the request body, so the expected text follows the
  // request instead of being written here.
  const std::string expected = fakeprovider::LocalAnswerFor(requests[0].body);
  EXPECT_EQ(U8(worker->response), expected);
  // The first take hands out everything streamed so far, which for a finished turn is the whole
  // answer.
  EXPECT_EQ(U8(worker->TakeStreamDelta()), expected);
  EXPECT_EQ(worker->error, String());
  EXPECT_EQ(worker->warning, String());
  // A streaming turn keeps a fixed note here instead of a reply it could quote whole.
  EXPECT_EQ(U8(worker->rawResponseJson), QuorvelStreamingNoteJson);

  const json attempts = Attempts(*worker);
  EXPECT_EQ(attempts["attempt_count"], 1);
  EXPECT_EQ(attempts["attempts"][0]["streaming"], true);
  EXPECT_EQ(attempts["attempts"][0]["http_status"], 200);
  EXPECT_EQ(attempts["final_finish_reason"], "stop");
  EXPECT_EQ(attempts["continuation_count"], 0);

  const json diagnostics = json::parse(U8(worker->streamingDiagnosticsJson));
  EXPECT_EQ(diagnostics["parser_complete"], true);
  EXPECT_EQ(diagnostics["network_error"], false);
  // Both counts equal the answer's byte length here: the whole answer arrived as deltas and
  // nothing was cut.
  EXPECT_EQ(diagnostics["assembled_chars"], int(expected.size()));
  EXPECT_EQ(diagnostics["delta_bytes"], int(expected.size()));
  EXPECT_EQ(diagnostics["stream_attempted"], true);

  // The export copy is the body before any attempt: no "stream" key.
  const json exported = json::parse(U8(worker->requestExportJson));
  EXPECT_FALSE(exported.contains("stream"));
  EXPECT_EQ(exported["messages"], body["messages"]);
  // messages[0] is the system prompt and [1] the user turn; the image context loses its
  // surrounding blanks before it is appended.
  EXPECT_EQ(body["messages"][1]["content"], "Hello?\n\n---\n\nImage Context:\nIMG=1");

  // Taking the log drains it, so the second take just below is empty.
  const Array<String> log = worker->TakeDebugLog();
  EXPECT_TRUE(HasLine(log, "Worker.Run() start"));
  EXPECT_TRUE(HasLineStartingWith(log, "Request body bytes="));
  EXPECT_TRUE(HasLine(log, "Worker finished OK. responseLen=" + std::to_string(worker->response.Length())));
  EXPECT_TRUE(worker->TakeDebugLog().empty());
}

// A stream with only "[DONE]" gives no text and no error, so the worker repeats the turn once
// without streaming; that second body has no "stream" key at all, and no warning is shown.
TEST_F(ChatWorker, StreamWithOnlyDoneFallsBackToOneNonStreamingRequestWithoutNotice) {
  provider.Enqueue(StreamReply(Event("[DONE]")));
  auto worker = RunTurn(Settings());
  const auto bodies = RequestBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["stream"], true);
  EXPECT_FALSE(bodies[1].contains("stream"));
  EXPECT_EQ(U8(worker->response), fakeprovider::LocalAnswerFor(bodies[1].dump()));
  EXPECT_EQ(worker->warning, String());
  const json attempts = Attempts(*worker);
  ASSERT_EQ(attempts["attempt_count"], 2);
  EXPECT_EQ(attempts["attempts"][0]["streaming"], true);
  EXPECT_EQ(attempts["attempts"][1]["streaming"], false);
  // The repeated request is recorded as non-streaming, with 0 total tokens.
  EXPECT_EQ(attempts["attempts"][1]["usage_total_tokens"], 0);
}

TEST_F(ChatWorker, ConnectionRefusedRetriesOnceWithoutStreamingThenFails) {
  // The inner provider is destroyed at the end of its scope, leaving a port that nothing listens
  // on for this test's endpoint.
  int closedPort = 0;
  {
    fakeprovider::FakeProvider gone;
    closedPort = gone.Port();
  }
  QuorvelSettings settings = Settings();
  settings.endpoint = String(("http://127.0.0.1:" + std::to_string(closedPort) + "/v1").c_str());
  auto worker = RunTurn(settings);
  EXPECT_EQ(worker->response, String());
  EXPECT_NE(worker->error, String());
  // The warning is set before the retry, and the error comes from the retry's exception, so a
  // failed turn carries both.
  EXPECT_EQ(U8(worker->warning), "Streaming failed (network). Retrying once without streaming (may be slower).");
  const json attempts = Attempts(*worker);
  ASSERT_EQ(attempts["attempt_count"], 1); // the retry threw before it could be recorded
  EXPECT_EQ(attempts["attempts"][0]["network_error"], true);
  EXPECT_EQ(attempts["attempts"][0]["http_status"], 0);
  EXPECT_EQ(attempts["attempts"][0]["received_any_stream_bytes"], false);
  const Array<String> log = worker->TakeDebugLog();
  EXPECT_TRUE(HasLine(log, "Streaming failed (network). Retrying once without streaming."));
  EXPECT_TRUE(HasLine(log, "Worker std::exception: " + U8(worker->error)));
}

// closeAfterBytes 0 closes the connection before a single byte of the reply, which is a network
// failure with nothing received and so qualifies for the one non-streaming retry.
TEST_F(ChatWorker, ConnectionDroppedBeforeAnyByteIsRetriedWithoutStreaming) {
  Reply dropped = JsonReply(200, std::string(64, ' '));
  dropped.closeAfterBytes = 0;
  provider.Enqueue(dropped);
  auto worker = RunTurn(Settings());
  const auto bodies = RequestBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(U8(worker->response), fakeprovider::LocalAnswerFor(bodies[1].dump()));
  EXPECT_EQ(worker->error, String());
  EXPECT_EQ(U8(worker->warning), "Streaming failed (network). Retrying once without streaming (may be slower).");
  EXPECT_EQ(Attempts(*worker)["attempt_count"], 2);
}

TEST_F(ChatWorker, HttpErrorsOfTheStreamingRequest) {
  struct Row {
    const char* name;
    int status;
    std::string body;
    size_t requests;      // 2 when the turn was retried without streaming
    const char* error;    // "" when the retry succeeded
    const char* warning;
  } rows[] = {
      {"503_without_body_is_retried", 503, "", 2, "",
       "Streaming failed (network). Retrying once without streaming (may be slower)."},
      {"503_with_error_body_is_not_retried", 503, R"({"error":{"message":"Overloaded, try later."}})", 1,
       "Overloaded, try later.", ""},
      {"401_with_json_error", 401, R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error"}})", 1,
       "Incorrect API key provided.", ""},
      {"json_without_message_keeps_the_status", 429, R"({"detail":"slow down"})", 1, "HTTP error 429", ""},
      {"html_error_page", 502, "<html><body><h1>502 Bad Gateway</h1></body></html>", 1,
       "HTTP error 502: <Error response not JSON>", ""},
      {"400_without_body_is_not_retried", 400, "", 1, "HTTP error 400: <Error response not JSON>", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fakeprovider::FakeProvider local;
    Reply reply = JsonReply(row.status, row.body);
    // For the rows with an empty body, body[0] reads the string's terminating '\0', never '<', so
    // only the HTML row gets the text/html type.
    if (row.body[0] == '<') reply.headers = {{"Content-Type", "text/html"}};
    local.Enqueue(reply);
    QuorvelSettings settings = Settings();
    settings.endpoint = String(local.BaseUrl().c_str());
    auto worker = RunTurn(settings);
    EXPECT_EQ(local.Requests().size(), row.requests);
    EXPECT_EQ(U8(worker->error), row.error);
    EXPECT_EQ(U8(worker->warning), row.warning);
    // The response is empty exactly when no retry happened: each single-request row ends in an
    // error.
    EXPECT_EQ(worker->response.IsEmpty(), row.requests == 1);
    const json attempts = Attempts(*worker);
    EXPECT_EQ(attempts["attempts"][0]["http_status"], row.status);
    // Any body counts as received bytes, even an error body, and received bytes forbid the retry;
    // that is why the 503 with a body is not retried while the empty one is.
    EXPECT_EQ(attempts["attempts"][0]["received_any_stream_bytes"], !row.body.empty());
  }
}

// A provider's message is UTF-8 and reaches the user as the same text,
// whichever path reported it.
TEST_F(ChatWorker, NonAsciiProviderErrorsKeepTheirText) {
  // A message with multibyte UTF-8 sequences; each row must surface exactly these bytes.
  const std::string message = "Cl\xC3\xA9 API invalide \xE2\x80\x94 \xE6\x97\xA0\xE6\x95\x88";
  const std::string errorBody = R"({"error":{"message":")" + message + R"("}})";
  struct Row {
    const char* name;
    bool streaming;
    Reply reply;
    std::string error;
    std::string warning;
  } rows[] = {
      {"streaming_http_error", true, JsonReply(401, errorBody), message, ""},
      {"stream_error_event", true, StreamReply(Event(errorBody)), message, ""},
      {"stream_error_event_after_text", true, StreamReply(ContentEvent("Kept") + Event(errorBody)), "",
       "Stream error (partial content recovered): " + message},
      {"non_streaming_http_error", false, JsonReply(401, errorBody), message, ""},
  };
  // Each row gets a fresh provider so its single enqueued reply is the one the worker gets.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fakeprovider::FakeProvider local;
    local.Enqueue(row.reply);
    QuorvelSettings settings = Settings(row.streaming);
    settings.endpoint = String(local.BaseUrl().c_str());
    // When text arrived before the stream's error event, the provider's message moves from error
    // to warning and the text is kept.
    auto worker = RunTurn(settings);
    EXPECT_EQ(U8(worker->error), row.error);
    EXPECT_EQ(U8(worker->warning), row.warning);
  }
}

TEST_F(ChatWorker, StreamCutByTheNetworkAfterTextReturnsTheTextWithAWarning) {
  // closeAfterBytes stops right after these two events, so " never" and "[DONE]" are never sent.
  const std::string events = ContentEvent("Partial ") + ContentEvent("answer");
  Reply cut = StreamReply(events + ContentEvent(" never") + Event("[DONE]"));
  cut.closeAfterBytes = long(events.size());
  provider.Enqueue(cut);
  auto worker = RunTurn(Settings());
  // Bytes had arrived, so the cut is not retried; network_error is true and the parser never saw
  // the end.
  EXPECT_EQ(provider.Requests().size(), 1u);
  EXPECT_EQ(U8(worker->response), "Partial answer");
  EXPECT_EQ(worker->error, String());
  EXPECT_EQ(U8(worker->warning), "Stream error (partial content recovered): Stream interrupted.");
  const json diagnostics = json::parse(U8(worker->streamingDiagnosticsJson));
  EXPECT_EQ(diagnostics["network_error"], true);
  EXPECT_EQ(diagnostics["parser_complete"], false);
}

// A stream that the provider closes cleanly after some text, before
// "[DONE]" and before any finish reason, may stop mid-answer: the text is
// kept with a warning. A finish reason or "[DONE]" marks a whole answer.
TEST_F(ChatWorker, StreamClosedBeforeTheProviderFinishedKeepsTheTextWithAWarning) {
  const std::string unfinished =
      "Stream error (partial content recovered): The stream ended before the provider finished the answer.";
  // JsonReply with an event-stream content type sends the same events as a sized body instead of
  // StreamReply's chunked one.
  Reply sized = JsonReply(200, ContentEvent("Half an ") + ContentEvent("answer"));
  sized.headers = {{"Content-Type", "text/event-stream"}};
  struct Row {
    const char* name;
    Reply reply;
    std::string warning;
  } rows[] = {
      {"chunked_without_done_or_finish", StreamReply(ContentEvent("Half an ") + ContentEvent("answer")), unfinished},
      {"sized_without_done_or_finish", sized, unfinished},
      {"finish_reason_without_done", StreamReply(ContentEvent("Half an ") + ContentEvent("answer", "\"stop\"")), ""},
      {"done_without_finish_reason", StreamReply(ContentEvent("Half an ") + ContentEvent("answer") + Event("[DONE]")), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fakeprovider::FakeProvider local;
    local.Enqueue(row.reply);
    QuorvelSettings settings = Settings();
    settings.endpoint = String(local.BaseUrl().c_str());
    auto worker = RunTurn(settings);
    EXPECT_EQ(local.Requests().size(), 1u);
    EXPECT_EQ(U8(worker->response), "Half an answer");
    EXPECT_EQ(worker->error, String());
    EXPECT_EQ(U8(worker->warning), row.warning);
    // Every row here ends with the server closing cleanly, so none is a network failure, whatever
    // the warning says.
    EXPECT_EQ(json::parse(U8(worker->streamingDiagnosticsJson))["network_error"], false);
  }
}

// A stream that the provider keeps open once it is over, after "[DONE]" or
// after an event the parser refuses, used to hang the turn until a cancel:
// the transfer waited for the server to close. Now the turn ends at once,
// with what the stream already gave, and none of it counts as a network
// failure. It ends in the callback that delivers the stream's last block:
// the host's calls while nothing arrives are turned off for the second
// round, so a transfer that waited for one would hang. No time limit is
// set; 20 s is only the guard against a hang.
TEST_F(ChatWorker, StreamKeptOpenAfterItsEndFinishesTheTurn) {
  const std::string oversized = "data: " + std::string(llm::SSEStreamParser::kMaxEventBytes + 1024, 'z');
  // A usage-only chunk with empty choices, as sent after the finish reason; its counts must reach
  // both the diagnostics and the attempt.
  const std::string usage =
      Event(R"({"object":"chat.completion.chunk","choices":[],"usage":{"prompt_tokens":11,"completion_tokens":7,"total_tokens":18}})");
  struct Row {
    const char* name;
    std::string body;
    std::string response;
    std::string errorPrefix;   // "" none
    std::string warningPrefix; // "" none
    bool parserComplete;
    int totalTokens; // -1 none
  } rows[] = {
      {"done_then_stall", ContentEvent("Whole ") + ContentEvent("answer.", "\"stop\"") + Event("[DONE]"), "Whole answer.",
       "", "", true, -1},
      {"done_without_finish_reason_then_stall", ContentEvent("Whole answer.") + Event("[DONE]"), "Whole answer.", "", "",
       true, -1},
      {"usage_after_finish_reason_then_done_then_stall",
       ContentEvent("Whole ") + ContentEvent("answer.", "\"stop\"") + usage + Event("[DONE]"), "Whole answer.", "", "",
       true, 18},
      {"malformed_event_after_text_then_stall", ContentEvent("Kept text") + Event("{\"choices\": ["), "Kept text", "",
       "Stream error (partial content recovered): Malformed SSE chunk: ", false, -1},
      {"malformed_event_before_text_then_stall", Event("{oops}"), "", "Malformed SSE chunk: ", "", false, -1},
      {"oversized_event_after_text_then_stall", ContentEvent("Kept text") + oversized, "Kept text", "",
       "Stream error (partial content recovered): SSE event larger than 4194304 bytes.", false, -1},
      {"oversized_event_before_text_then_stall", oversized, "", "SSE event larger than 4194304 bytes.", "", false, -1},
  };
  // The whole table runs twice, with the host's idle callbacks on and then off; the scoped setting
  // restores the previous value after each round.
  for (const bool idleCallbacks : {true, false}) {
    const ScopedIdleCallbacks setting(idleCallbacks);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (idleCallbacks ? "" : ", no idle callbacks"));
      fakeprovider::FakeProvider local;
      Reply open = StreamReply(row.body);
      open.stallAfterBytes = long(row.body.size()); // every byte out in one write, then the connection idles
      local.Enqueue(open);
      QuorvelSettings settings = Settings();
      settings.endpoint = String(local.BaseUrl().c_str());
      auto worker = MakeWorker(settings);
      worker->Start();
      // Polling against a deadline instead of Wait, so a turn that never ends shows up as a
      // failure rather than blocking the suite.
      const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!worker->IsFinished() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Recovery only: abort the worker, then let the provider finish sending, so that Wait below
      // can return.
      if (!worker->IsFinished()) {
        ADD_FAILURE() << "the turn did not end while the provider kept the stream open";
        worker->RequestAbort();
        local.ReleaseStalls(); // without idle callbacks only the server's end stops the transfer
      }
      worker->Wait();

      EXPECT_EQ(local.Requests().size(), 1u); // neither a retry nor a continuation
      EXPECT_EQ(U8(worker->response), row.response);
      // rfind(prefix, 0) == 0 means "starts with"; an empty prefix always matches, so the next
      // check pins down whether any error was expected at all.
      EXPECT_EQ(U8(worker->error).rfind(row.errorPrefix, 0), 0u) << U8(worker->error);
      EXPECT_EQ(worker->error.IsEmpty(), row.errorPrefix.empty()) << U8(worker->error);
      EXPECT_EQ(U8(worker->warning).rfind(row.warningPrefix, 0), 0u) << U8(worker->warning);
      EXPECT_EQ(worker->warning.IsEmpty(), row.warningPrefix.empty()) << U8(worker->warning);
      // The turn has to end by itself; an abort line here would mean the guard's abort ended it.
      EXPECT_FALSE(HasLine(worker->TakeDebugLog(), "CallStreamingAPI() aborted by user"));
      const json diagnostics = json::parse(U8(worker->streamingDiagnosticsJson));
      EXPECT_EQ(diagnostics["network_error"], false);
      EXPECT_EQ(diagnostics["http_status"], 200);
      EXPECT_EQ(diagnostics["parser_complete"], row.parserComplete);
      EXPECT_EQ(diagnostics["parser_has_error"], !row.parserComplete);
      // The downloaded count can't exceed what the provider sent in its single write.
      EXPECT_LE(diagnostics["download_bytes"].get<size_t>(), row.body.size());
      const json attempts = Attempts(*worker);
      ASSERT_EQ(attempts["attempt_count"], 1);
      const json& attempt = attempts["attempts"][0];
      EXPECT_EQ(attempt["network_error"], false);
      // With no usage chunk, neither record may carry usage keys, not even zeros.
      if (row.totalTokens < 0) {
        EXPECT_FALSE(diagnostics.contains("usage_total_tokens"));
        EXPECT_FALSE(attempt.contains("usage_total_tokens"));
      } else {
        // The same three counts must appear in the diagnostics and in the attempt.
        for (const json* kept : {&diagnostics, &attempt}) {
          EXPECT_EQ(kept->value("usage_prompt_tokens", -1), 11);
          EXPECT_EQ(kept->value("usage_completion_tokens", -1), 7);
          EXPECT_EQ(kept->value("usage_total_tokens", -1), row.totalTokens);
        }
      }
    }
  }
}

TEST_F(ChatWorker, StreamCutBeforeAnyTextIsAnError) {
  // The comment line ": warming up\n\n" is exactly 14 bytes, so the cut falls right after it:
  // bytes arrived, which rules out a retry, yet no text did.
  Reply cut = StreamReply(": warming up\n\n" + ContentEvent("never"));
  cut.closeAfterBytes = 14;
  provider.Enqueue(cut);
  auto worker = RunTurn(Settings());
  EXPECT_EQ(provider.Requests().size(), 1u); // bytes arrived, so no retry
  EXPECT_EQ(worker->response, String());
  // With no text to keep, the interruption is reported as the error rather than as a warning.
  EXPECT_EQ(U8(worker->error), "Stream interrupted.");
}

TEST_F(ChatWorker, MalformedChunks) {
  {
    // The malformed event stops parsing, so " lost" after it is never appended.
    provider.Enqueue(StreamReply(ContentEvent("Kept text") + Event("{\"choices\": [") + ContentEvent(" lost")));
    auto worker = RunTurn(Settings());
    EXPECT_EQ(U8(worker->response), "Kept text");
    EXPECT_EQ(worker->error, String());
    EXPECT_EQ(U8(worker->warning).rfind("Stream error (partial content recovered): Malformed SSE chunk: ", 0), 0u)
        << U8(worker->warning);
  }
  {
    provider.Enqueue(StreamReply(Event("{oops}")));
    auto worker = RunTurn(Settings());
    EXPECT_EQ(worker->response, String());
    // A malformed first event leaves no text, so the parser's message is the error and
    // parser_has_error is set.
    EXPECT_EQ(U8(worker->error).rfind("Malformed SSE chunk: ", 0), 0u) << U8(worker->error);
    const json diagnostics = json::parse(U8(worker->streamingDiagnosticsJson));
    EXPECT_EQ(diagnostics["parser_has_error"], true);
  }
  // Two turns, one request each: a malformed chunk is never retried.
  EXPECT_EQ(provider.Requests().size(), 2u);
}

TEST_F(ChatWorker, StreamErrorObjectAndToolCalls) {
  // The enqueued replies are served in order, one to each turn below.
  provider.Enqueue(StreamReply(Event(R"({"error":{"message":"Rate limit reached"}})")));
  provider.Enqueue(StreamReply(ContentEvent("x", "\"tool_calls\"")));
  auto first = RunTurn(Settings());
  EXPECT_EQ(U8(first->error), "Rate limit reached");
  auto second = RunTurn(Settings());
  // A tool_calls finish fails the turn and drops even the "x" that the same chunk delivered.
  EXPECT_EQ(U8(second->error), "Model requested tool calls; Quorvel streaming only supports text.");
  EXPECT_EQ(second->response, String());
}

TEST_F(ChatWorker, FourLengthStopsMakeThreeContinuations) {
  // Each reply stops with "length", so every one invites a continuation; the fourth is past the
  // cap.
  for (int i = 1; i <= 4; ++i)
    provider.Enqueue(StreamReply(ContentEvent("part" + std::to_string(i) + " ", "\"length\"") + Event("[DONE]")));
  auto worker = RunTurn(Settings());
  EXPECT_EQ(U8(worker->response), "part1 part2 part3 part4 ");
  EXPECT_EQ(U8(worker->TakeStreamDelta()), "part1 part2 part3 part4 ");
  EXPECT_EQ(worker->error, String());
  // After the third continuation the cap is reached: the fourth part is appended, no fifth request
  // goes out, and this warning is set.
  EXPECT_EQ(U8(worker->warning), "Response hit provider length limits repeatedly; appended as much as possible.");
  EXPECT_EQ(worker->continuationCount, 3);
  EXPECT_TRUE(worker->continuedDueToLength);

  const json attempts = Attempts(*worker);
  EXPECT_EQ(attempts["attempt_count"], 4);
  EXPECT_EQ(attempts["continuation_count"], 3);
  EXPECT_EQ(attempts["continued_due_to_length"], true);
  EXPECT_EQ(attempts["final_finish_reason"], "length");

  const auto bodies = RequestBodies();
  ASSERT_EQ(bodies.size(), 4u);
  // base is the first request's message count (system and user).
  const size_t base = bodies[0]["messages"].size();
  for (size_t i = 1; i < 4; ++i) {
    const json& messages = bodies[i]["messages"];
    // Continuation i adds two messages, so request i holds base + 2i: for i = 2, messages[base +
    // 2] is the assistant's "part2 " and messages[base + 3] is the fixed continue prompt. Each
    // assistant message carries only the part its own request produced.
    ASSERT_EQ(messages.size(), base + 2 * i);
    EXPECT_EQ(messages[base + 2 * i - 2], json({{"role", "assistant"}, {"content", "part" + std::to_string(i) + " "}}));
    EXPECT_EQ(messages[base + 2 * i - 1],
              json({{"role", "user"},
                    {"content", "Continue exactly where you stopped. Do not repeat prior text. Finish the same response."}}));
  }
  // The export copy never grows with the continuations.
  EXPECT_EQ(json::parse(U8(worker->requestExportJson))["messages"].size(), base);
  const Array<String> log = worker->TakeDebugLog();
  // The log counts continuations against the cap; "(3/3)" is the last one.
  EXPECT_TRUE(HasLine(log, "Auto-continuing after length stop (3/3)"));
}

TEST_F(ChatWorker, LengthStopInAnyCaseWithBlanksIsContinuedWithoutStreaming) {
  // "LENGTH " is a length stop once trimmed and compared without case, so the worker continues.
  provider.Enqueue(JsonReply(200, CompletionBody("First half, ", "LENGTH ")));
  provider.Enqueue(JsonReply(200, CompletionBody("second half.")));
  auto worker = RunTurn(Settings(false));
  EXPECT_EQ(U8(worker->response), "First half, second half.");
  EXPECT_EQ(worker->warning, String());
  const json attempts = Attempts(*worker);
  EXPECT_EQ(attempts["attempt_count"], 2);
  EXPECT_EQ(attempts["attempts"][0]["streaming"], false);
  // The attempt keeps the finish reason trimmed but in its original case.
  EXPECT_EQ(attempts["attempts"][0]["finish_reason"], "LENGTH");
  EXPECT_EQ(attempts["attempts"][0]["usage_prompt_tokens"], 11);
  EXPECT_EQ(attempts["final_finish_reason"], "stop");
  // The kept reply is the last request's, here the continuation's.
  EXPECT_NE(U8(worker->rawResponseJson).find("second half."), std::string::npos);
}

// Only the continuation fails; the first request's text stays the answer, with no error.
TEST_F(ChatWorker, FailedContinuationKeepsTheTextAlreadyReceived) {
  struct Row {
    const char* name;
    bool streaming;
    Reply second;
    const char* warning;
  } rows[] = {
      {"streaming_error_status", true, JsonReply(500, R"({"error":{"message":"Internal failure"}})"),
       "Continuation failed (partial content kept): Internal failure"},
      {"non_streaming_error_status", false, JsonReply(500, R"({"error":{"message":"Internal failure"}})"),
       "Continuation failed (partial content kept): Internal failure"},
      {"non_streaming_without_content", false, JsonReply(200, R"({"choices":[{"message":{"content":""}}]})"),
       "Continuation failed (partial content kept): Response parse error: assistant content not found."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fakeprovider::FakeProvider local;
    if (row.streaming)
      local.Enqueue(StreamReply(ContentEvent("Kept so far", "\"length\"") + Event("[DONE]")));
    else
      local.Enqueue(JsonReply(200, CompletionBody("Kept so far", "length")));
    local.Enqueue(row.second);
    QuorvelSettings settings = Settings(row.streaming);
    settings.endpoint = String(local.BaseUrl().c_str());
    auto worker = RunTurn(settings);
    // Two requests: a failed continuation is never retried.
    EXPECT_EQ(local.Requests().size(), 2u);
    EXPECT_EQ(U8(worker->response), "Kept so far");
    EXPECT_EQ(worker->error, String());
    EXPECT_EQ(U8(worker->warning), row.warning);
  }
}

TEST_F(ChatWorker, ServerThatIgnoresStreamStillYieldsItsAnswer) {
  // The provider answers the streaming request with plain JSON; the worker reads it as a whole
  // completion, including its usage and its length stop.
  provider.Enqueue(JsonReply(200, CompletionBody("A plain JSON answer.", "length")));
  provider.Enqueue(JsonReply(200, CompletionBody(" And the rest.")));
  auto worker = RunTurn(Settings());
  const auto bodies = RequestBodies();
  ASSERT_EQ(bodies.size(), 2u); // the continuation after the length stop, not a repeat
  EXPECT_EQ(bodies[0]["stream"], true);
  EXPECT_EQ(U8(worker->response), "A plain JSON answer. And the rest.");
  EXPECT_EQ(worker->error, String());
  EXPECT_EQ(worker->warning, String());
  const json attempts = Attempts(*worker);
  EXPECT_EQ(attempts["attempts"][0]["finish_reason"], "length");
  EXPECT_EQ(attempts["attempts"][0]["usage_completion_tokens"], 7);
}

// A reply nested deeper than a few hundred levels is refused with a clear
// error however it arrives, an array or one extra member of an otherwise
// good answer; a shallow one is read. No depth may exhaust the worker's
// stack.
TEST_F(ChatWorker, DeeplyNestedRepliesAreReadOrRefused) {
  // Depth 10 is read and depths 300 and above are refused, whether the nesting comes from a plain
  // reply, a plain reply to a streaming request, or one stream event.
  const std::string kDeepError = "The provider's reply is nested too deeply.";
  const std::string choice = R"("choices":[{"index":0,"message":{"role":"assistant","content":"Deep answer"},"finish_reason":"stop"}])";
  const std::string chunk = R"("choices":[{"index":0,"delta":{"content":"Deep answer"},"finish_reason":"stop"}])";
  auto nest = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  enum Kind { NonStreaming, StreamingAnsweredWithPlainJson, StreamEvent };
  for (Kind kind : {NonStreaming, StreamingAnsweredWithPlainJson, StreamEvent}) {
    for (size_t depth : {size_t(10), size_t(300), size_t(10000), size_t(100000)}) {
      for (bool bareArray : {false, true}) {
        if (bareArray && depth == 10) continue; // no answer there to read
        SCOPED_TRACE("kind " + std::to_string(kind) + ", depth " + std::to_string(depth) + (bareArray ? ", array" : ""));
        // A bare array is only brackets; otherwise a good answer carries an extra member "x"
        // holding the nested brackets.
        const std::string reply = bareArray ? nest(depth) : "{" + (kind == StreamEvent ? chunk : choice) + ",\"x\":" + nest(depth) + "}";
        fakeprovider::FakeProvider local;
        // The stream case puts the whole nested object into one event before "[DONE]".
        local.Enqueue(kind == StreamEvent ? StreamReply(Event(reply) + Event("[DONE]")) : JsonReply(200, reply));
        QuorvelSettings settings = Settings(kind != NonStreaming);
        settings.endpoint = String(local.BaseUrl().c_str());
        auto worker = RunTurn(settings);
        EXPECT_EQ(local.Requests().size(), 1u);
        // The threshold is tested from both sides: 10 is under 256, and each larger depth is over
        // it.
        const bool refused = depth > 256;
        EXPECT_EQ(U8(worker->response), refused ? "" : "Deep answer");
        EXPECT_EQ(U8(worker->error), refused ? kDeepError : "");
        // A reply that was read is kept in its indented form.
        if (!refused && kind != StreamEvent) {
          EXPECT_EQ(U8(worker->rawResponseJson), json::parse(reply).dump(2));
        }
      }
    }
  }
}

// The kept copy of a reply (the debug bundle's response.json) is the reply
// indented by 2 with sorted keys, and the debug preview is its compact form,
// whichever request got the reply. A reply whose indented form would grow
// past its bound (small values nested deep) is kept as received instead.
TEST_F(ChatWorker, KeptReplyIsIndentedWithSortedKeysWithinItsBound) {
  const std::string ordinary = "{\"usage\": {\"total_tokens\": 18, \"prompt_tokens\": 11},\n \"object\": \"chat.completion\", "
                               "\"choices\": [{\"message\": {\"role\": \"assistant\", \"content\": \"Caf\\u00e9 \\/ " +
                               std::string(600, 'w') + "\"}, \"finish_reason\": \"stop\", \"index\": 0}]}";
  // Depth 200, under the refusal limit, holding 20000 empty arrays at the deepest level. Indented
  // by 2, each "[]" gets a line of roughly 400 spaces, so the indented form would be far larger
  // than the received bytes.
  std::string wide = std::string(199, '[');
  for (int i = 0; i < 20000; ++i) wide += i == 0 ? "[]" : ",[]";
  wide += std::string(199, ']');
  const std::string adversarial = R"({"choices":[{"index":0,"message":{"role":"assistant","content":"Caf\u00e9 \/ )" +
                                  std::string(600, 'w') + R"("},"finish_reason":"stop"}],"x":)" + wide + "}";
  const std::string answer = "Caf\xC3\xA9 / " + std::string(600, 'w');
  struct Row {
    const char* name;
    bool streaming; // a streaming request the server answered with plain JSON
    // A reference to one of the strings above, which outlive the rows.
    const std::string& received;
    bool indented;
  } rows[] = {
      {"non_streaming_ordinary", false, ordinary, true},
      {"streaming_ordinary", true, ordinary, true},
      {"non_streaming_depth_200_wide", false, adversarial, false},
      {"streaming_depth_200_wide", true, adversarial, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fakeprovider::FakeProvider local;
    local.Enqueue(JsonReply(200, row.received));
    QuorvelSettings settings = Settings(row.streaming);
    settings.endpoint = String(local.BaseUrl().c_str());
    auto worker = RunTurn(settings);
    EXPECT_EQ(worker->error, String());
    // The reply's escapes must come out as the same UTF-8 bytes as answer.
    EXPECT_TRUE(U8(worker->response) == answer);
    const json reply = json::parse(row.received);
    const std::string kept = U8(worker->rawResponseJson);
    if (row.indented) {
      EXPECT_EQ(kept, reply.dump(2));
      // nlohmann::json's default object keeps its keys sorted, so "choices" comes first and
      // "finish_reason" first within the choice, which is what dump(2) of the parsed reply gives.
      EXPECT_EQ(kept.rfind("{\n  \"choices\": [\n    {\n      \"finish_reason\": \"stop\",", 0), 0u) << kept.substr(0, 80);
    } else {
      EXPECT_TRUE(kept == row.received) << kept.substr(0, 80);
    }
    // The size bound holds both for the indented copy and for the copy kept as received.
    EXPECT_LE(kept.size(), QuorvelResponseCopyGrowthLimit * row.received.size() + QuorvelResponseCopySlackBytes);
    // Only the non-streaming request logs the preview: the compact form's
    // first 512 bytes, one character per byte.
    const Array<String> log = worker->TakeDebugLog();
    // Only the non-streaming path logs the preview size line, even when the streaming request got
    // plain JSON back.
    EXPECT_EQ(HasLine(log, "Parse response preview=512 bytes"), !row.streaming);
    const std::string expected = "Response data: " + reply.dump().substr(0, 512);
    size_t previews = 0;
    for (const String& line : log) {
      if (U8(line).compare(0, 15, "Response data: ") != 0) continue;
      ++previews;
      // Each byte of the compact form becomes one 16-bit character of the log line, so a multibyte
      // UTF-8 sequence shows up as several characters, not decoded.
      ASSERT_EQ(size_t(line.Length()), expected.size());
      for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(line[i], char16_t(static_cast<unsigned char>(expected[i]))) << i;
    }
    EXPECT_EQ(previews, row.streaming ? 0u : 1u);
  }
}

TEST_F(ChatWorker, PlainJsonErrorBodyOnAStreamingRequestIsReported) {
  // Status 200 with a JSON error body: the message is the turn's error, and the request is not
  // retried.
  provider.Enqueue(JsonReply(200, R"({"error":{"message":"Model is overloaded"}})"));
  auto worker = RunTurn(Settings());
  EXPECT_EQ(provider.Requests().size(), 1u);
  EXPECT_EQ(U8(worker->error), "Model is overloaded");
  EXPECT_EQ(worker->response, String());
}

// A stream longer than the limit is stopped there: the text up to the limit
// (never half a UTF-8 sequence) is the answer, with a warning, and the length
// stop in the cut-off part starts no continuation.
TEST_F(ChatWorker, StreamedTextBeyondTheDownloadLimitIsCutWithAWarning) {
  const size_t limit = QuorvelDownloadBufferLimit;
  std::string stream;
  const std::string block(65536, 'a');
  size_t sent = 0;
  // Adds 64 KiB blocks only while a further full block would stay under the limit, then pads the
  // text to limit - 1 bytes. If the limit is a multiple of 65536, the loop stops one block short
  // and the pad is 65535 bytes.
  for (; sent + block.size() < limit; sent += block.size()) stream += ContentEvent(block);
  stream += ContentEvent(std::string(limit - 1 - sent, 'a'));
  // The limit falls on the second byte of the first euro sign.
  stream += ContentEvent("\u20ac\u20ac", "\"length\"") + ContentEvent("more") + Event("[DONE]");
  provider.Enqueue(StreamReply(stream));
  auto worker = RunTurn(Settings());

  EXPECT_EQ(provider.Requests().size(), 1u);
  EXPECT_EQ(worker->error, String());
  EXPECT_EQ(U8(worker->warning),
            "Stream error (partial content recovered): Response exceeds the download limit of 16777216 bytes.");
  // The whole first euro sign is dropped: one byte of it would fit, but not the sequence, so the
  // text stays at limit - 1 bytes.
  ASSERT_EQ(worker->response.Length(), limit - 1);
  EXPECT_TRUE(U8(worker->response) == std::string(limit - 1, 'a'));
  // The streamed text is capped the same way, so the final delta equals the response.
  EXPECT_TRUE(worker->TakeStreamDelta() == worker->response);
  // The "length" in the chunk that was cut off starts no continuation.
  EXPECT_EQ(worker->continuationCount, 0);
}

TEST_F(ChatWorker, AbortMidStreamEndsTheTurnWithoutErrorOrAnswer) {
  const std::string first = ContentEvent("Streaming ");
  Reply stalled = StreamReply(first + ContentEvent("more") + Event("[DONE]"));
  // The provider sends the first event and then goes quiet, leaving the transfer open until the
  // abort.
  stalled.stallAfterBytes = long(first.size());
  provider.Enqueue(stalled);
  auto worker = MakeWorker(Settings());
  worker->Start();
  std::string shown;
  // Polls the delta until the first text shows, or the turn ends early and the loop stops.
  while (shown.empty() && !worker->IsFinished()) {
    shown += U8(worker->TakeStreamDelta());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(shown, "Streaming ");
  worker->RequestAbort();
  worker->Wait();
  EXPECT_TRUE(worker->IsFinished());
  // An aborted turn has neither answer nor error, yet StreamText keeps what was already shown.
  EXPECT_EQ(worker->response, String());
  EXPECT_EQ(worker->error, String());
  EXPECT_EQ(U8(worker->StreamText()), "Streaming ");
  EXPECT_EQ(provider.Requests().size(), 1u);
  EXPECT_TRUE(HasLine(worker->TakeDebugLog(), "CallStreamingAPI() aborted by user"));
}

TEST_F(ChatWorker, AbortEndsARequestThatReceivesNothing) {
  for (bool streaming : {true, false}) {
    SCOPED_TRACE(streaming);
    fakeprovider::FakeProvider local;
    Reply silent = JsonReply(200, CompletionBody("late"));
    // The provider accepts the request and sends nothing, not even headers.
    silent.stallBeforeHeaders = true;
    local.Enqueue(silent);
    QuorvelSettings settings = Settings(streaming);
    settings.endpoint = String(local.BaseUrl().c_str());
    auto worker = MakeWorker(settings);
    worker->Start();
    // Waits until the request reached the provider, so the abort hits a transfer that is already
    // running.
    ASSERT_TRUE(local.WaitForRequests(1));
    worker->RequestAbort();
    worker->Wait(); // returns only because the cancel stopped the transfer
    EXPECT_EQ(worker->response, String());
    EXPECT_EQ(worker->error, String());
    EXPECT_EQ(local.Requests().size(), 1u);
    // Each path logs its own abort line.
    EXPECT_TRUE(HasLine(worker->TakeDebugLog(),
                        streaming ? "CallStreamingAPI() aborted by user" : "CallRealAPI() aborted by user"));
  }
}

TEST_F(ChatWorker, AbortBeforeStartMakesNoRequest) {
  auto worker = MakeWorker(Settings());
  // An abort before Start makes Run stop at once: the log holds exactly two lines.
  worker->RequestAbort();
  worker->Start();
  worker->Wait();
  EXPECT_TRUE(worker->IsFinished());
  EXPECT_EQ(worker->response, String());
  EXPECT_EQ(worker->error, String());
  const Array<String> log = worker->TakeDebugLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(U8(log[0]), "Worker.Run() start");
  EXPECT_EQ(U8(log[1]), "Worker aborted before start");
  EXPECT_TRUE(provider.Requests().empty());
}

TEST_F(ChatWorker, MissingSettingsFailBeforeAnyRequest) {
  struct Row {
    const char* name;
    QuorvelSettings::Provider provider;
    // Each field is trimmed before the check, so blanks count as missing.
    const char* endpoint; // "" keeps the test provider's
    const char* model;
    const char* key;
    const char* error;
  } rows[] = {
      {"blank_endpoint", QuorvelSettings::openai_compat, " \t", "m", "", "Endpoint URL is required."},
      {"blank_model", QuorvelSettings::openai_compat, "", "  ", "", "Model is required."},
      {"hosted_provider_without_key", QuorvelSettings::openai, "", "m", " ", "An API key is required."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QuorvelSettings settings = Settings();
    settings.provider = row.provider;
    // The blank_endpoint row overwrites the endpoint; the other rows keep the test provider's.
    if (*row.endpoint != '\0') settings.endpoint = row.endpoint;
    settings.model = row.model;
    // openai_compat needs no key, so only the hosted provider row fails on a blank key.
    settings.apiKey = row.key;
    auto worker = RunTurn(settings);
    EXPECT_EQ(U8(worker->error), row.error);
    EXPECT_TRUE(HasLine(worker->TakeDebugLog(), std::string("Worker std::exception: ") + row.error));
  }
  // Every row kept or replaced the fixture provider's endpoint, and none reached it.
  EXPECT_TRUE(provider.Requests().empty());
}

TEST_F(ChatWorker, RequestBodyAndHeadersFollowTheProvider) {
  struct Row {
    const char* name;
    QuorvelSettings::Provider provider;
    const char* model;
    bool temperatureSet;
    double temperature;
    uint32 maxTokens;
    // nullptr becomes a JSON null here.
    json temperatureSent; // null: no "temperature" key
    const char* tokenKey; // "" none
    const char* extraHeader;
    const char* extraValue;
  } rows[] = {
      {"openai_gpt5_drops_temperature", QuorvelSettings::openai, "Vendor-GPT-5-mini", true, 0.3, 0, nullptr, "", "", ""},
      {"compat_keeps_temperature_for_any_model", QuorvelSettings::openai_compat, "Vendor-GPT-5-mini", true, 0.3, 0, 0.3,
       "", "", ""},
      {"temperature_clamped_high", QuorvelSettings::openai, "gpt-4o", true, 3.5, 0, 2.0, "", "", ""},
      {"temperature_clamped_low", QuorvelSettings::openrouter, "some/model", true, -1, 0, 0.0, "", "X-Title", "Quorvel"},
      {"temperature_not_set", QuorvelSettings::openai, "gpt-4o", false, 0.9, 0, nullptr, "", "", ""},
      {"gemini_max_completion_tokens", QuorvelSettings::gemini, "gemini-2.5-pro", false, 0, 4096, nullptr,
       "max_completion_tokens", "x-goog-api-key", "sk-test"},
      {"compat_max_tokens", QuorvelSettings::openai_compat, "local", false, 0, 512, nullptr, "max_tokens", "", ""},
      {"o3_model_drops_temperature", QuorvelSettings::gemini, "o3-mini", true, 1.0, 0, nullptr, "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fakeprovider::FakeProvider local;
    QuorvelSettings settings = Settings();
    // The doubled slash at the end still yields the path /v1/chat/completions.
    settings.endpoint = String((local.BaseUrl() + "//").c_str());
    settings.provider = row.provider;
    settings.model = row.model;
    // The surrounding blanks are trimmed: the header carries "Bearer sk-test".
    settings.apiKey = " sk-test ";
    settings.temperatureSet = row.temperatureSet;
    settings.temperature = row.temperature;
    settings.maxTokens = row.maxTokens;
    auto worker = RunTurn(settings);
    EXPECT_EQ(worker->error, String());
    const auto requests = local.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    EXPECT_EQ(requests[0].Header("Authorization"), "Bearer sk-test");
    if (*row.extraHeader != '\0') {
      EXPECT_EQ(requests[0].Header(row.extraHeader), row.extraValue);
    }
    const json body = json::parse(requests[0].body);
    // A null in the table means the body must have no temperature key; otherwise the clamped
    // value, within 0 to 2, is expected.
    if (row.temperatureSent.is_null())
      EXPECT_FALSE(body.contains("temperature"));
    else
      EXPECT_DOUBLE_EQ(body.value("temperature", -99.0), row.temperatureSent.get<double>());
    // At most one token key is sent, and only when maxTokens is set and the provider uses it.
    for (const char* key : {"max_tokens", "max_completion_tokens"})
      EXPECT_EQ(body.contains(key), std::string(key) == row.tokenKey) << key;
    if (*row.tokenKey != '\0') {
      EXPECT_EQ(body[row.tokenKey], row.maxTokens);
    }
    // The log line appears only when a temperature was set and then dropped; a clamped value is
    // sent and does not log.
    EXPECT_EQ(HasLine(worker->TakeDebugLog(), "Temperature override ignored: model does not support temperature overrides."),
              row.temperatureSet && row.temperatureSent.is_null());
  }
}

TEST_F(ChatWorker, KeyWithALineBreakIsRefusedOnEveryPath) {
  struct Row {
    const char* name;
    bool streaming;
  } rows[] = {{"streaming", true}, {"non_streaming", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QuorvelSettings settings = Settings(row.streaming);
    // A line break in the key would add a header line; both paths refuse it with the same error
    // before sending anything.
    settings.apiKey = "sk-abc\nX-Injected: yes";
    auto worker = RunTurn(settings);
    EXPECT_EQ(U8(worker->error), "Invalid request headers.");
    EXPECT_TRUE(worker->response.IsEmpty());
  }
  EXPECT_TRUE(provider.Requests().empty());
}

TEST_F(ChatWorker, DebugKeyFromTheEnvironmentReplacesTheConfiguredKey) {
  ::setenv("QVL_DEBUG_OAI_KEY", "sk-from-env", 1);
  QuorvelSettings settings = Settings(false);
  settings.provider = QuorvelSettings::openai;
  settings.apiKey = "sk-configured";
  auto worker = RunTurn(settings);
  ASSERT_EQ(provider.Requests().size(), 1u);
  EXPECT_EQ(provider.Requests()[0].Header("Authorization"), "Bearer sk-from-env");
}

TEST_F(ChatWorker, ImagesAreSentAndRedactedInTheExportCopy) {
  VisualAttachment image;
  image.viewId = "M31";
  image.jpegBase64 = "/9j/AAAA";
  image.widthPx = 64;
  image.heightPx = 48;
  image.maxPixels = 1024;
  image.originTurnNumber = 2;
  // A copy with no image data: it is skipped, so two of the three attachments are sent.
  VisualAttachment empty = image;
  empty.jpegBase64.Clear();
  // The last argument is the count of primary attachments, 2, matching the system note.
  auto worker = MakeWorker(Settings(), "Describe it", {image, empty, image}, 2);
  worker->Start();
  worker->Wait();
  EXPECT_EQ(worker->error, String());
  const json body = json::parse(provider.Requests().at(0).body);
  const json& system = body["messages"][0];
  EXPECT_EQ(system["role"], "system");
  EXPECT_NE(system["content"].get<std::string>().find("Visual attachments ready (2 total: 2 primary, 0 reference)."),
            std::string::npos);
  const json& parts = body["messages"][1]["content"];
  // The user content is the text part plus the two images that have data.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1]["image_url"]["url"], "data:image/jpeg;base64,/9j/AAAA");
  const std::string exported = U8(worker->requestExportJson);
  EXPECT_EQ(exported.find("/9j/AAAA"), std::string::npos);
  // The export copy keeps only the length of the base64, here 8 characters.
  EXPECT_NE(exported.find("data:image/jpeg;base64,<redacted base64; chars=8>"), std::string::npos);
  EXPECT_TRUE(HasLine(worker->TakeDebugLog(), "Attachments included: 2"));
}

TEST(ChatWorkerStreamText, DeltasAreHandedOutOnceAndStopWhenDisabled) {
  // Debugging is off at construction, so this worker never collects a log.
  QuorvelSetDebugEnabled(false);
  QuorvelWorker worker("p", "", QuorvelSettings(), {}, {}, 0);
  EXPECT_EQ(worker.TakeStreamDelta(), String());
  // Nothing has been handed out yet.
  EXPECT_EQ(worker.streamDeliveredBytes, 0u);
  worker.AppendStreamText("Hello ");
  worker.AppendStreamText("there");
  // Appends since the last take come out joined, and only once.
  EXPECT_EQ(worker.TakeStreamDelta(), String("Hello there"));
  EXPECT_EQ(worker.TakeStreamDelta(), String());
  worker.AppendStreamText("!");
  EXPECT_EQ(worker.TakeStreamDelta(), String("!"));
  // After this the text still grows, but no delta is handed out any more.
  worker.DisableStreamingUIUpdates();
  worker.AppendStreamText(" more");
  EXPECT_EQ(worker.TakeStreamDelta(), String());
  EXPECT_EQ(worker.StreamText(), String("Hello there! more"));

  // Debugging off at construction: nothing is collected even if it is
  // switched on later.
  QuorvelSetDebugEnabled(true);
  worker.DebugLog("ignored");
  EXPECT_TRUE(worker.TakeDebugLog().empty());
  QuorvelSetDebugEnabled(false);
}

// After a cancel no continuation request may go out, even when the attempt
// that was cancelled ended with a length stop; nor once the streamed text is
// full.
TEST(ChatWorkerContinuation, OnlyALengthStopIsContinuedNeverAfterACancelOrAtTheLimit) {
  QuorvelSetDebugEnabled(false);
  struct Row {
    const char* finishReason;
    bool continued;
  } rows[] = {{"length", true},  {" LENGTH\t", true}, {"Length", true},         {"stop", false},
              {"", false},       {"lengthy", false},  {"content_filter", false}, {"len gth", false}};
  QuorvelWorker worker("p", "", QuorvelSettings(), {}, {}, 0);
  for (const Row& row : rows)
    EXPECT_EQ(worker.ShouldContinueAfterLengthStop(String(row.finishReason)), row.continued) << row.finishReason;
  // After an abort no continuation is allowed, even for a length stop.
  worker.RequestAbort();
  EXPECT_FALSE(worker.ShouldContinueAfterLengthStop("length"));

  QuorvelWorker full("p", "", QuorvelSettings(), {}, {}, 0);
  // Text that fills the buffer exactly is still accepted and continuation is still allowed; one
  // more byte is refused, and from then on no continuation may follow.
  EXPECT_TRUE(full.AppendStreamText(std::string(QuorvelDownloadBufferLimit, 'x')));
  EXPECT_TRUE(full.ShouldContinueAfterLengthStop("length"));
  EXPECT_FALSE(full.AppendStreamText("y"));
  EXPECT_FALSE(full.ShouldContinueAfterLengthStop("length"));
}

TEST(ChatWorkerRetry, OnlyNetworkFailuresBeforeAnyByteAreRetried) {
  QuorvelWorker worker("p", "", QuorvelSettings(), {}, {}, 0);
  struct Row {
    bool bytes;
    int status;
    bool networkError;
    bool retry;
  } rows[] = {
      {false, 0, true, true},    {false, 0, false, true},   {false, 408, false, true}, {false, 429, false, true},
      {false, 500, false, true}, {false, 502, false, true}, {false, 503, false, true}, {false, 504, false, true},
      {false, 501, false, false}, {false, 401, false, false}, {false, 200, false, false}, {false, 200, true, true},
      {false, 400, true, false}, {false, 404, true, false}, {false, 405, true, false}, {false, 406, true, false},
      {false, 415, true, false}, {true, 503, true, false},  {true, 0, true, false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(worker.ShouldRetryNonStreaming(row.bytes, row.status, row.networkError), row.retry)
        << row.bytes << " " << row.status << " " << row.networkError;
  // After an abort even the clearest case, no bytes with a 503 and a network error, is not
  // retried.
  worker.RequestAbort();
  EXPECT_FALSE(worker.ShouldRetryNonStreaming(false, 503, true));
}

} // namespace
