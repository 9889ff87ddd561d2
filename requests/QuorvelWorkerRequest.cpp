// The body of a chat turn: settings checks, the request body, and the
// attempts (streaming, non-streaming retry or fallback, continuations after
// a length stop), each recorded in the attempts document.
#include <requests/QuorvelWorker.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include <pcl/Exception.h>

#include <llm/OpenAICompatClient.h>
#include <llm/PixInsightHttpTransport.h>
#include <requests/QuorvelAnswerExtraction.h>
#include <requests/QuorvelChatMessages.h>
#include <requests/QuorvelChatRequestBody.h>
#include <requests/QuorvelExportSanitizer.h>
#include <requests/QuorvelProviderHeaders.h>
#include <requests/QuorvelResponseCopy.h>
#include <requests/QuorvelTransport.h>

namespace pcl {

namespace {

// Caps the automatic continuations after a length stop: with a value of 3, a turn sends at most
// four requests that produce text, not counting a non-streaming retry of a failed stream. A fourth
// length stop returns the joined text with a warning.
constexpr int kMaxContinuations = 3;
// Sent as a user message right after the assistant message that holds the cut-off text, so the
// next request asks the model to pick up where that text ended.
const char* const kContinuePrompt = "Continue exactly where you stopped. Do not repeat prior text. Finish the same response.";

// Publishes the worker's abort flag to this thread's download callbacks and
// withdraws it on every way out.
class AbortFlagPublication {
public:
  // Copying is deleted so that only one destructor withdraws the flag. A copy would clear the
  // published pointer while the original object was still in scope.
  explicit AbortFlagPublication(const std::atomic<bool>* flag) { QuorvelSetThreadDownloadAbortFlag(flag); }
  ~AbortFlagPublication() { QuorvelSetThreadDownloadAbortFlag(nullptr); }
  AbortFlagPublication(const AbortFlagPublication&) = delete;
  AbortFlagPublication& operator=(const AbortFlagPublication&) = delete;
};

// Leading and trailing spaces and letter case are ignored, so " Length " also counts as a length
// stop.
bool IsLengthStop(const String& finishReason) { return finishReason.Trimmed().CaseFolded() == "length"; }

// The text of the exception being handled; call only inside a catch block.
String CurrentExceptionText() {
  // Rethrows the exception being handled so that catch clauses can sort it by type. Called outside
  // a catch block, the bare throw calls std::terminate.
  try {
    throw;
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    // The client's errors carry the provider's message, which is UTF-8.
    return String::UTF8ToUTF16(e.what());
  } catch (...) {
    return "Unexpected error in chat worker.";
  }
}

// Clamps a JSON integer to the int range. For example, an unsigned 5000000000 becomes INT32_MAX,
// and a signed -5000000000 becomes INT32_MIN. Callers pass only values that pass
// is_number_integer.
int SaturatedCount(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return int(std::min<uint64_t>(value.get<uint64_t>(), uint64_t(INT32_MAX)));
  return int(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, value.get<int64_t>())));
}

// Builds one chat message object, with the content converted to a std::string for nlohmann::json.
nlohmann::json Message(const char* role, const String& content) {
  nlohmann::json message = nlohmann::json::object();
  message["role"] = role;
  message["content"] = ToStdString(content);
  return message;
}

} // namespace

// Reads only the first choice's finish_reason and the three usage counts. Any field that is
// missing or has the wrong type leaves meta unchanged, so the caller's reset values stay in place.
void QuorvelWorker::ReadResponseMeta(const nlohmann::json& response, ResponseAttemptMeta& meta) {
  if (!response.is_object()) return;
  auto choices = response.find("choices");
  if (choices != response.end() && choices->is_array() && !choices->empty() && choices->front().is_object()) {
    auto finish = choices->front().find("finish_reason");
    if (finish != choices->front().end() && finish->is_string())
      meta.finishReason = String::UTF8ToUTF16(finish->get<std::string>()).Trimmed();
  }
  auto usage = response.find("usage");
  if (usage == response.end() || !usage->is_object()) return;
  // Only integer values are read. A float or string token count is skipped rather than converted.
  auto read = [&](const char* key, int& count) {
    auto it = usage->find(key);
    if (it != usage->end() && it->is_number_integer()) count = SaturatedCount(*it);
  };
  read("prompt_tokens", meta.promptTokens);
  read("completion_tokens", meta.completionTokens);
  read("total_tokens", meta.totalTokens);
}

bool QuorvelWorker::ShouldContinueAfterLengthStop(const String& finishReason) {
  return IsLengthStop(finishReason) && !abortRequested.load(std::memory_order_acquire) && !StreamTextLimitReached();
}

// The checks run in this order. Any received byte or an abort rules out a retry. Then 400, 404,
// 405, 406 and 415 are refused even when there was a network error. A network error is retried.
// Otherwise only status 0 and the listed transient statuses are retried. For example, a network
// error with 404 gives false, 429 gives true, and 401 gives false.
bool QuorvelWorker::ShouldRetryNonStreaming(bool receivedAnyBytes, int httpStatus, bool networkError) const {
  if (receivedAnyBytes) return false;
  if (abortRequested.load(std::memory_order_acquire)) return false;
  switch (httpStatus) {
  case 400: case 404: case 405: case 406: case 415:
    return false;
  default:
    break;
  }
  if (networkError) return true;
  switch (httpStatus) {
  case 0: case 408: case 429: case 500: case 502: case 503: case 504:
    return true;
  default:
    return false;
  }
}

// Parses the stored document again on every call and appends one attempt. Text that fails to parse
// or is not an object restarts from an empty object, because parse with exceptions turned off
// returns a discarded value. Any exception while building the document clears the whole record.
void QuorvelWorker::AppendResponseAttemptMeta(const ResponseAttemptMeta& meta) {
  nlohmann::json document = nlohmann::json::object();
  if (!responseAttemptsJson.IsEmpty()) {
    document = nlohmann::json::parse(ToStdString(responseAttemptsJson), nullptr, false);
    if (!document.is_object()) document = nlohmann::json::object();
  }
  try {
    auto attempts = document.find("attempts");
    if (attempts == document.end() || !attempts->is_array()) document["attempts"] = nlohmann::json::array();
    nlohmann::json attempt = nlohmann::json::object();
    attempt["finish_reason"] = ToStdString(meta.finishReason);
    attempt["http_status"] = meta.httpStatus;
    attempt["network_error"] = meta.networkError;
    attempt["received_any_stream_bytes"] = meta.receivedAnyStreamBytes;
    attempt["received_any_stream_data"] = meta.receivedAnyStreamData;
    attempt["streaming"] = meta.streaming;
    if (meta.completionTokens >= 0) attempt["usage_completion_tokens"] = meta.completionTokens;
    if (meta.promptTokens >= 0) attempt["usage_prompt_tokens"] = meta.promptTokens;
    if (meta.totalTokens >= 0) attempt["usage_total_tokens"] = meta.totalTokens;
    document["attempts"].push_back(std::move(attempt));
    document["continuation_count"] = continuationCount;
    document["continued_due_to_length"] = continuedDueToLength;
    document["attempt_count"] = document["attempts"].size();
    // An attempt without a finish reason keeps the earlier final_finish_reason.
    if (!meta.finishReason.IsEmpty()) document["final_finish_reason"] = ToStdString(meta.finishReason);
    responseAttemptsJson = String::UTF8ToUTF16(document.dump(2));
  } catch (...) {
    responseAttemptsJson.Clear();
  }
}

// Validates the endpoint, then the model, then the key, throwing before any network work. Only the
// openai_compat provider may go without a key.
String QuorvelWorker::CallRealAPI() {
  DebugLog("CallRealAPI() begin");
  const String endpoint = settings.endpoint.Trimmed();
  if (endpoint.IsEmpty()) throw std::runtime_error("Endpoint URL is required.");
  const String model = settings.model.Trimmed();
  if (model.IsEmpty()) throw std::runtime_error("Model is required.");
  String apiKey = settings.apiKey;
  const char* debugKey = std::getenv("QVL_DEBUG_OAI_KEY");
  // A non-empty value in this environment variable replaces the key from the settings.
  if (debugKey != nullptr && *debugKey != '\0') apiKey = String::UTF8ToUTF16(debugKey);
  apiKey = apiKey.Trimmed();
  if (apiKey.IsEmpty() && settings.provider != QuorvelSettings::openai_compat)
    throw std::runtime_error("An API key is required.");

  // Stays published until the function returns or throws, so a cancel reaches every download
  // below.
  AbortFlagPublication abortFlag(&abortRequested);

  if (settings.temperatureSet && !QuorvelModelAcceptsTemperature(settings.provider, model))
    DebugLog("Temperature override ignored: model does not support temperature overrides.");
  const String systemText =
      BuildChatSystemText(settings.systemPrompt, formattingInstructions, toolReference, visualAttachments, primaryCount);
  nlohmann::json body = BuildChatRequestBody(
      settings, model,
      BuildChatCompletionMessagesForTests(systemText, prompt, contextText.Trimmed(), history, visualAttachments, primaryCount));
  const size_type images = size_type(std::count_if(visualAttachments.begin(), visualAttachments.end(),
                                                   [](const VisualAttachment& a) { return !a.jpegBase64.IsEmpty(); }));
  if (images != 0) DebugLog(String::Format("Attachments included: %u", unsigned(images)));

  // Taken once, before any attempt: no "stream" key, no continuation messages.
  try {
    // Taken before the loop adds "stream" or continuation messages. If sanitizing or dumping
    // throws, the export is cleared instead of failing the turn.
    requestExportJson = String::UTF8ToUTF16(QuorvelSanitizeRequestPayloadForExport(body).dump(2));
  } catch (...) {
    requestExportJson.Clear();
  }
  {
    std::string preview;
    const size_type bodyBytes = QuorvelMeasureCompactJson(body, 512, preview);
    DebugLog(String::Format("Request body bytes=%u", unsigned(bodyBytes)));
    if (debugEnabled) DebugLog("Body preview: " + String(preview.c_str(), preview.size()));
  }

  QuorvelScopedDownloadChannel channel(QuorvelDownloadChannel::Chat);
  useStreaming = settings.enableStreamingResponses;
  // Resets the state for each call so that the attempts document and continuation counts describe
  // this turn only.
  responseAttemptsJson.Clear();
  continuationCount = 0;
  continuedDueToLength = false;

  llm::pixinsight::PixInsightHttpTransport transport;
  llm::ClientConfig config;
  config.apiKey = ToStdString(apiKey);
  config.baseUrl = ToStdString(endpoint);
  // Applies to the non-streaming client. The streaming attempt sets its own connection timeout.
  config.timeoutSeconds = 60;
  QuorvelApplyProviderHeaders(config, settings.provider);
  const llm::OpenAICompatClient client(transport, config);

  String answer;
  // A continuation that fails must not lose the text of the earlier
  // attempts: it is returned with a warning that says it is incomplete.
  auto failAttempt = [&]() -> String {
    if (answer.IsEmpty()) return String();
    warning = "Continuation failed (partial content kept): " + error;
    DebugLog("Continuation failed; keeping " + String::Number(uint64(answer.Length())) + " characters: " + error);
    error.Clear();
    return answer;
  };

  // Each pass makes one attempt: streaming first when it is enabled, then non-streaming when no
  // text came back. A length stop may start another pass.
  for (;;) {
    ResponseAttemptMeta meta;
    String attemptText;

    if (useStreaming) {
      bool receivedAnyBytes = false;
      int httpStatus = 0;
      bool networkError = false;
      // "stream" is present only for the streaming request, so the non-streaming fallback and the
      // stored body never carry it.
      body["stream"] = true;
      attemptText = CallStreamingAPI(body, apiKey, endpoint, receivedAnyBytes, httpStatus, networkError, meta);
      body.erase("stream");
      meta.receivedAnyStreamData = receivedAnyBytes;
      meta.httpStatus = httpStatus;
      meta.networkError = networkError;
      // Recorded before the result is checked, so a failed stream still appears in the attempts
      // document.
      AppendResponseAttemptMeta(meta);
      if (abortRequested.load(std::memory_order_acquire)) return String();
      if (!error.IsEmpty()) {
        if (!ShouldRetryNonStreaming(receivedAnyBytes, httpStatus, networkError)) return failAttempt();
        DebugLog("Streaming failed (network). Retrying once without streaming.");
        warning = "Streaming failed (network). Retrying once without streaming (may be slower).";
        // Clearing the error lets the non-streaming block below run. useStreaming stays set, so
        // later continuations try streaming again.
        error.Clear();
      }
    }

    // Runs when streaming is off, when a failed stream is being retried, or when the stream
    // produced no text.
    if (attemptText.IsEmpty()) {
      nlohmann::json reply;
      std::string replyBytes;
      try {
        reply = client.ChatCompletions(body, &replyBytes);
      } catch (...) {
        if (abortRequested.load(std::memory_order_acquire)) {
          error.Clear();
          DebugLog("CallRealAPI() aborted by user");
          return String();
        }
        // On the first attempt the exception goes to the caller. On a continuation it becomes a
        // partial-content warning.
        if (answer.IsEmpty()) throw;
        error = CurrentExceptionText();
        return failAttempt();
      }
      rawResponseJson = QuorvelResponseCopyJson(reply, replyBytes);
      if (debugEnabled) {
        const String preview = QuorvelResponsePreview(reply);
        DebugLog(String::Format("Parse response preview=%u bytes", unsigned(preview.Length())));
        DebugLog("Response data: " + preview);
      }
      // A fresh meta keeps the streaming fields of a failed stream out of this record. That stream
      // was already recorded on its own.
      meta = ResponseAttemptMeta();
      ReadResponseMeta(reply, meta);
      attemptText = ExtractAssistantMessage(reply, error);
      AppendResponseAttemptMeta(meta);
      if (attemptText.IsEmpty()) {
        if (error.IsEmpty()) error = "Response parse error: assistant content not found.";
        DebugLog("Response parsing failed: " + error);
        return failAttempt();
      }
    }

    // Extraction may set an error even when text was found. Text wins, so the error is cleared.
    error.Clear();
    DebugLog("Assistant content length=" + String::Number(uint64(attemptText.Length())) +
             " finish_reason=" + (meta.finishReason.IsEmpty() ? String("<none>") : meta.finishReason));

    const bool moreWanted = ShouldContinueAfterLengthStop(meta.finishReason);
    // When the cap is reached, moreWanted stays true without continuing. For example, a fourth
    // length stop with continuationCount at 3 ends the loop with a warning.
    const bool continuing = moreWanted && continuationCount < kMaxContinuations;
    if (continuing) {
      continuedDueToLength = true;
      ++continuationCount;
      DebugLog(String::Format("Auto-continuing after length stop (%d/%d)", continuationCount, kMaxContinuations));
      // The body keeps growing across passes. Each continuation adds the latest partial text and
      // the continue prompt after all earlier messages.
      body["messages"].push_back(Message("assistant", attemptText));
      body["messages"].push_back(Message("user", kContinuePrompt));
    }
    // The first attempt's text becomes the answer without a copy: a
    // streamed answer can be many megabytes.
    if (answer.IsEmpty())
      answer = std::move(attemptText);
    else
      answer += attemptText;
    if (continuing) continue;
    // Replaces any earlier warning, such as the non-streaming retry notice.
    if (moreWanted) warning = "Response hit provider length limits repeatedly; appended as much as possible.";
    return answer;
  }
}

} // namespace pcl
