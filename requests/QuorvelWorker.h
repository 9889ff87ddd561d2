// One chat turn on a thread of its own. The window constructs a worker from
// the turn's prompt, context, settings, history and images, sets the tool
// reference and formatting instructions, starts it, polls IsFinished() with a
// timer and takes streamed text with TakeStreamDelta() meanwhile. The worker
// never calls the GUI.
//
// Threads: the GUI thread constructs, aborts, polls, takes stream deltas,
// reads the results once finished, waits for the thread and deletes the
// worker; the worker thread runs Run() and everything below it, including
// the download callbacks of its transfers. `abortRequested` and `finished`
// are atomics (release on store, acquire on load): the results written
// before `finished` is set are visible to a GUI thread that has seen it.
// The streamed text is guarded by streamMutex, the debug lines by
// debugMutex; no code holds both.
//
// Memory: the streamed text is kept once, as UTF-8, and decoded once into
// the answer, so a turn holds about three bytes per streamed byte at its
// end. It is bounded by QuorvelDownloadBufferLimit: a stream that passes it
// is stopped, and the text up to the limit is kept with a warning.
#pragma once
#include <atomic>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <pcl/Mutex.h>
#include <pcl/String.h>
#include <pcl/Thread.h>

#include <module/QuorvelSettings.h>
#include <requests/ChatMessage.h>
#include <requests/QuorvelStreamedText.h>
#include <requests/VisualAttachment.h>

namespace pcl {

class QuorvelWorker : public Thread {
public:
  // One request attempt of the turn, as recorded in responseAttemptsJson.
  struct ResponseAttemptMeta {
    bool streaming = false;
    String finishReason;
    int promptTokens = -1;     // usage; -1 when not reported
    int completionTokens = -1;
    int totalTokens = -1;
    int httpStatus = 0;        // status of a streaming attempt; 0 none
    bool networkError = false; // the streaming transfer failed
    bool receivedAnyStreamData = false;
    bool receivedAnyStreamBytes = false;
  };

  // GUI thread. Copies the arguments; `primaryCount` leading images belong
  // to this turn, the rest are references from earlier turns. Captures the
  // module-wide debug switch.
  QuorvelWorker(const String& prompt, const String& contextText, const QuorvelSettings& settings,
                const std::vector<ChatMessage>& history, const std::vector<VisualAttachment>& images, uint64 primaryCount);
  // Releases the members only; the owner waits for the thread first.
  ~QuorvelWorker() override;

  // The thread body: runs the request and sets `finished` as its last act.
  // Never throws; every failure ends in `error`.
  void Run() override;

  // GUI thread: asks the worker to stop. A transfer in progress, even one
  // that receives nothing, stops at its next download callback.
  void RequestAbort() { abortRequested.store(true, std::memory_order_release); }
  // GUI thread: true once every result member has its final value.
  bool IsFinished() const { return finished.load(std::memory_order_acquire); }

  // The module-wide debug switch (QuorvelIsDebugEnabled).
  bool DebugEnvEnabled() const;
  // Any thread: keeps the line when debugging was on at construction.
  void DebugLog(const String& line);
  // GUI thread: the lines collected so far; leaves none behind.
  Array<String> TakeDebugLog();
  // GUI thread: the streamed text not yet handed out; empty before the first
  // text and after DisableStreamingUIUpdates().
  String TakeStreamDelta();
  // Any thread: every streamed attempt's text so far, in order.
  String StreamText();
  // GUI thread: TakeStreamDelta() returns empty from now on, while the text
  // keeps accumulating for the final answer.
  void DisableStreamingUIUpdates();

  // Worker thread. The whole turn: checks the settings, builds the body,
  // runs the streaming attempt, the non-streaming retry or fallback and up
  // to three continuations after a length stop. Returns the answer (empty
  // on failure or cancel). Throws std::runtime_error for a missing
  // endpoint, model or key, and passes on a failure of a non-streaming
  // request when no answer text has arrived yet.
  String CallRealAPI();
  // Whether a streaming attempt that failed is repeated once without
  // streaming: only when nothing arrived, the turn is not cancelled, and the
  // failure was a network error or a status of 0, 408, 429, 500, 502, 503
  // or 504 (never 400, 404, 405, 406, 415).
  bool ShouldRetryNonStreaming(bool receivedAnyBytes, int httpStatus, bool networkError) const;
  // Whether an attempt that ended with `finishReason` is followed by a
  // continuation request: only after a length stop ("length" in any case,
  // blanks around it ignored), and never once the turn is cancelled or its
  // streamed text has reached its limit. The number of continuations is
  // limited by CallRealAPI.
  bool ShouldContinueAfterLengthStop(const String& finishReason);
  // The finish reason (trimmed) and the integer usage counts of a
  // non-streaming response, where present.
  static void ReadResponseMeta(const nlohmann::json& response, ResponseAttemptMeta& meta);
  // Adds one attempt to responseAttemptsJson (left empty if that fails).
  void AppendResponseAttemptMeta(const ResponseAttemptMeta& meta);
  // One streaming attempt with `payload` (which holds "stream": true).
  // Returns the attempt's text, empty on failure; sets the out-values and
  // `meta`, writes streamingDiagnosticsJson and may write error, warning and
  // rawResponseJson. Transfer problems are reported, not thrown; only
  // unexpected host errors propagate. A stream that passes the limit of the
  // streamed text is stopped there; its text up to the limit is returned
  // with the warning "Stream error (partial content recovered): Response
  // exceeds the download limit of 16777216 bytes." A stream closed cleanly
  // after some text but before "[DONE]" and any finish reason keeps its text
  // with the warning "Stream error (partial content recovered): The stream
  // ended before the provider finished the answer." The transfer ends in
  // the download callback whose block brings the parser to "[DONE]" or to
  // an event it refuses, even if the server keeps the connection open; that
  // end is not a network error.
  String CallStreamingAPI(const nlohmann::json& payload, const String& apiKey, const String& endpoint, bool& receivedAnyBytes,
                          int& httpStatus, bool& networkError, ResponseAttemptMeta& meta);

  // Inputs (written before the thread starts).
  String prompt;
  String contextText;
  QuorvelSettings settings;
  std::vector<ChatMessage> history;

  // Results, read by the GUI thread after IsFinished().
  String response;
  String error;   // user-facing error; empty on success and on cancel
  String warning; // one notice for the user, or empty
  String streamingDiagnosticsJson;
  String requestExportJson; // the first body with image data redacted
  String rawResponseJson;   // last non-streaming reply (QuorvelResponseCopyJson), or the streaming note
  String responseAttemptsJson;

  Mutex debugMutex;
  Array<String> debugLines; // guarded by debugMutex

  std::atomic<bool> abortRequested{false};
  std::atomic<bool> finished{false};
  const bool debugEnabled;

  std::vector<VisualAttachment> visualAttachments;
  uint64 primaryCount;
  String toolReference;          // written by the window before the start
  String formattingInstructions; // written by the window before the start

  Mutex streamMutex;                  // guards the three members below
  QuorvelStreamedText streamedText;   // every streamed attempt's text, in order
  size_type streamDeliveredBytes = 0; // how much of it TakeStreamDelta has handed out
  bool streamUiDisabled = false;

  // Worker thread only.
  bool useStreaming = false;
  int continuationCount = 0;
  bool continuedDueToLength = false;

  // Called by the stream consumer on the worker thread for every piece of
  // streamed answer text (UTF-8, whole sequences). False when the text
  // passed the limit: only what fits was kept.
  bool AppendStreamText(std::string_view utf8);
  // Any thread: the size of the streamed text in bytes, and its bytes from
  // `from` on decoded (for the text of one attempt).
  size_type StreamTextBytes();
  String StreamTextFrom(size_type from);
  // Any thread: whether the streamed text has reached its limit.
  bool StreamTextLimitReached();
};

// The fixed text put into rawResponseJson after a streaming attempt.
extern const char* const QuorvelStreamingNoteJson;

} // namespace pcl
