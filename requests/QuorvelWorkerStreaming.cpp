// The streaming attempt of a chat turn: the request goes out on the host's
// network transfer, whose download callback hands every block to a stream
// consumer on this (the worker's) thread; the consumer feeds the
// server-sent-events parser and moves new answer text into the worker's
// stream text for the window.
#include <requests/QuorvelWorker.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <pcl/NetworkTransfer.h>

#include <llm/JsonNesting.h>
#include <llm/OpenAICompatClient.h>
#include <llm/PixInsightHttpTransport.h>
#include <llm/SSEStreamParser.h>
#include <requests/QuorvelAnswerExtraction.h>
#include <requests/QuorvelChatRequestBody.h>
#include <requests/QuorvelProviderHeaders.h>
#include <requests/QuorvelResponseCopy.h>
#include <requests/QuorvelTransport.h>

namespace pcl {

namespace {

// Thrown from the consumer to stop the transfer (the sink stops a transfer
// whose consumer throws).
struct StreamedTextLimitReached {};

class Consumer : public QuorvelStreamConsumer {
public:
  Consumer(llm::SSEStreamParser* parser, QuorvelWorker* worker, bool* receivedAnyBytes, uint64* downloadedBytes,
           uint64* deliveredBytes)
      : parser_(parser), worker_(worker), receivedAnyBytes_(receivedAnyBytes), downloadedBytes_(downloadedBytes),
        deliveredBytes_(deliveredBytes) {}

  void OnStreamBytes(const IsoString& bytes) override {
    if (bytes.IsEmpty()) return;
    *receivedAnyBytes_ = true;
    *downloadedBytes_ += bytes.Length();
    if (parser_->IsComplete() || parser_->HasError()) return;
    parser_->Feed(bytes.Begin(), bytes.Length());
    // The new text goes to the worker once per block, never per byte; the
    // worker keeps the only copy.
    const std::string delta = parser_->TakeDelta();
    if (delta.empty()) return;
    *deliveredBytes_ += delta.size();
    if (!worker_->AppendStreamText(delta)) {
      limitReached_ = true;
      throw StreamedTextLimitReached();
    }
  }

  // After "[DONE]" or a refused event nothing more is parsed, so the
  // transfer need not wait for the server to close the connection.
  bool WantsNoMoreBytes() const override { return parser_->IsComplete() || parser_->HasError(); }

  bool LimitReached() const { return limitReached_; }

private:
  llm::SSEStreamParser* parser_;
  QuorvelWorker* worker_;
  bool* receivedAnyBytes_;
  uint64* downloadedBytes_;
  uint64* deliveredBytes_;
  bool limitReached_ = false;
};

// Detaches the consumer on every way out of the transfer.
class ConsumerAttachment {
public:
  explicit ConsumerAttachment(QuorvelStreamConsumer* consumer) : consumer_(consumer) {}
  ~ConsumerAttachment() { QuorvelClearStreamConsumerForCurrentChannel(consumer_); }
  ConsumerAttachment(const ConsumerAttachment&) = delete;
  ConsumerAttachment& operator=(const ConsumerAttachment&) = delete;

private:
  QuorvelStreamConsumer* consumer_;
};

// The URL, handed to the host's transfer one byte per character.
String Widen(const std::string& bytes) { return String(bytes.c_str(), bytes.size()); }

int32 Low32(uint64 value) { return int32(uint32(value)); }

} // namespace

String QuorvelWorker::CallStreamingAPI(const nlohmann::json& payload, const String& apiKey, const String& endpoint,
                                       bool& receivedAnyBytes, int& httpStatus, bool& networkError,
                                       ResponseAttemptMeta& meta) {
  receivedAnyBytes = false;
  httpStatus = 0;
  networkError = false;
  streamingDiagnosticsJson.Clear();
  meta = ResponseAttemptMeta();
  meta.streaming = true;

  const std::string key = ToStdString(apiKey);
  llm::ClientConfig providerLines;
  providerLines.apiKey = key;
  QuorvelApplyProviderHeaders(providerLines, settings.provider);
  std::vector<std::string> headers = {"Content-Type: application/json"};
  if (!key.empty()) headers.push_back("Authorization: Bearer " + key);
  headers.insert(headers.end(), providerLines.extraHeaders.begin(), providerLines.extraHeaders.end());

  std::string url = llm::NormalizeBaseUrl(ToStdString(endpoint));
  if (!url.empty()) url += '/';
  url += "chat/completions";

  NetworkTransfer transfer;
  transfer.SetConnectionTimeout(60);
  try {
    transfer.SetURL(Widen(url), String(), String());
  } catch (...) {
    error = "Invalid endpoint URL.";
    return String();
  }
  if (url.compare(0, 5, "https") == 0) {
    try {
      transfer.SetSSL(true, false, true, true);
    } catch (...) {
      error = "SSL setup failed.";
      return String();
    }
  }
  // A line break inside a value (a key pasted across two lines, say) would
  // become a header line of its own once the lines are joined; the request
  // is refused instead, as the non-streaming transport refuses it.
  for (const std::string& line : headers)
    if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      error = "Invalid request headers.";
      return String();
    }
  try {
    transfer.SetCustomHTTPHeaders(llm::pixinsight::JoinHeaders(headers));
  } catch (...) {
    error = "Invalid request headers.";
    return String();
  }
  if (!QuorvelBindDownloadSink(transfer)) {
    error = "Unable to bind PixInsight download sink.";
    return String();
  }

  // The worker keeps the text; the parser only hands it out.
  llm::SSEStreamParser parser(false);
  const size_type attemptStart = StreamTextBytes();
  bool anyBytes = false;
  uint64 downloadedBytes = 0;
  uint64 deliveredBytes = 0;
  Consumer consumer(&parser, this, &anyBytes, &downloadedBytes, &deliveredBytes);
  if (!QuorvelSetStreamConsumerForCurrentChannel(&consumer)) {
    error = "Unable to bind streaming consumer.";
    return String();
  }
  bool posted = false;
  {
    ConsumerAttachment attachment(&consumer);
    try {
      posted = transfer.POST(QuorvelCompactJsonForHost(payload));
    } catch (...) {
      posted = false;
    }
  }

  httpStatus = transfer.ResponseCode();
  // Ending the transfer once the parser has finished is the stream's normal
  // end, whatever the server would have done with the connection.
  networkError = (!posted || !transfer.PerformedOK()) && !QuorvelDownloadEndedByConsumer();
  receivedAnyBytes = anyBytes;
  meta.receivedAnyStreamData = anyBytes;
  meta.receivedAnyStreamBytes = anyBytes;
  meta.httpStatus = httpStatus;
  meta.networkError = networkError;
  meta.finishReason = String::UTF8ToUTF16(parser.FinishReason());
  meta.promptTokens = parser.PromptTokens();
  meta.completionTokens = parser.CompletionTokens();
  meta.totalTokens = parser.TotalTokens();

  try {
    nlohmann::json diagnostics = nlohmann::json::object();
    diagnostics["assembled_chars"] = Low32(parser.ContentBytes());
    diagnostics["data_events_processed"] = Low32(uint64(parser.DataEventsProcessed()));
    diagnostics["delta_bytes"] = Low32(deliveredBytes);
    diagnostics["download_bytes"] = Low32(downloadedBytes);
    diagnostics["events_processed"] = Low32(uint64(parser.EventsProcessed()));
    diagnostics["finish_reason"] = parser.FinishReason();
    diagnostics["http_status"] = httpStatus;
    diagnostics["network_error"] = networkError;
    diagnostics["parser_complete"] = parser.IsComplete();
    diagnostics["parser_error_message"] = parser.ErrorMessage();
    diagnostics["parser_has_error"] = parser.HasError();
    diagnostics["received_any_bytes"] = anyBytes;
    diagnostics["received_any_sse_data"] = parser.ReceivedAnyData();
    diagnostics["stream_attempted"] = true;
    if (parser.CompletionTokens() >= 0) diagnostics["usage_completion_tokens"] = parser.CompletionTokens();
    if (parser.PromptTokens() >= 0) diagnostics["usage_prompt_tokens"] = parser.PromptTokens();
    if (parser.TotalTokens() >= 0) diagnostics["usage_total_tokens"] = parser.TotalTokens();
    // A parse error message quotes the bytes it stopped at, which need not be
    // UTF-8; replacing them keeps the diagnostics instead of losing them.
    streamingDiagnosticsJson =
        String::UTF8ToUTF16(diagnostics.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
  } catch (...) {
    streamingDiagnosticsJson.Clear();
  }

  if (abortRequested.load(std::memory_order_acquire)) {
    error.Clear();
    DebugLog("CallStreamingAPI() aborted by user");
    return String();
  }

  if (consumer.LimitReached()) {
    DebugLog("Streamed text reached the download limit; transfer stopped");
    error.Clear();
    warning = "Stream error (partial content recovered): Response exceeds the download limit of " +
              String::Number(uint64(QuorvelDownloadBufferLimit)) + " bytes.";
    if (rawResponseJson.IsEmpty()) rawResponseJson = QuorvelStreamingNoteJson;
    return StreamTextFrom(attemptStart);
  }

  if (!parser.ReceivedAnyData() && httpStatus > 399) {
    error = String::UTF8ToUTF16(llm::DescribeHttpError(httpStatus, QuorvelTakeDownloaded().Std()));
    return String();
  }

  // A server that ignores "stream" answers with one ordinary JSON body: no
  // event carried data, yet the bytes kept by the sink hold the answer.
  if (!parser.ReceivedAnyData() && !parser.HasError() && anyBytes) {
    const IsoString replyBytes = QuorvelTakeDownloaded();
    if (llm::JsonNestingExceeds(replyBytes.Std())) {
      error = llm::kReplyNestedTooDeeplyMessage;
      return String();
    }
    const nlohmann::json reply = nlohmann::json::parse(replyBytes.Std(), nullptr, false);
    if (reply.is_object()) {
      rawResponseJson = QuorvelResponseCopyJson(reply, replyBytes.Std());
      ReadResponseMeta(reply, meta);
      String replyError;
      const String text = ExtractAssistantMessage(reply, replyError);
      if (text.IsEmpty()) {
        error = replyError.IsEmpty() ? String("Response parse error: assistant content not found.") : replyError;
        return String();
      }
      error.Clear();
      return text;
    }
  }

  String text = StreamTextFrom(attemptStart);
  if (!parser.HasError()) {
    if (rawResponseJson.IsEmpty()) rawResponseJson = QuorvelStreamingNoteJson;
    if (!parser.IsComplete() && text.IsEmpty()) {
      error = networkError ? "Stream interrupted." : "Stream ended without content.";
      return String();
    }
    error.Clear();
    // A connection that broke before "[DONE]" may have cut the answer short.
    // One closed cleanly is complete only once the provider gave a finish
    // reason; without one the answer may stop mid-sentence.
    if (networkError && !parser.IsComplete())
      warning = "Stream error (partial content recovered): Stream interrupted.";
    else if (!parser.IsComplete() && parser.FinishReason().empty() && warning.IsEmpty())
      warning = "Stream error (partial content recovered): The stream ended before the provider finished the answer.";
    return text;
  }
  if (text.IsEmpty()) {
    error = String::UTF8ToUTF16(parser.ErrorMessage());
    return String();
  }
  warning = "Stream error (partial content recovered): " + String::UTF8ToUTF16(parser.ErrorMessage());
  error.Clear();
  return text;
}

} // namespace pcl
