/*
 * Runs one chat turn's request on the worker thread, turns every failure into `error`, and gives
 * the GUI thread locked access to the streamed text and debug lines. The GUI drains both with the
 * take functions, each handing over what has gathered since the last call.
 */
#include <requests/QuorvelWorker.h>

#include <exception>

#include <pcl/Exception.h>

#include <requests/QuorvelTransport.h>

namespace pcl {

const char* const QuorvelStreamingNoteJson =
    "{\n  \"streaming\": true,\n  \"note\": \"SSE stream; see assistant.txt and streaming.json\"\n}\n";

QuorvelWorker::QuorvelWorker(const String& prompt_, const String& contextText_, const QuorvelSettings& settings_,
                             const std::vector<ChatMessage>& history_, const std::vector<VisualAttachment>& images,
                             uint64 primaryCount_)
    : prompt(prompt_), contextText(contextText_), settings(settings_), history(history_), debugEnabled(DebugEnvEnabled()),
      visualAttachments(images), primaryCount(primaryCount_), streamedText(QuorvelDownloadBufferLimit) {}

QuorvelWorker::~QuorvelWorker() = default;

bool QuorvelWorker::DebugEnvEnabled() const { return QuorvelIsDebugEnabled(); }

void QuorvelWorker::Run() {
  DebugLog("Worker.Run() start");
  // An abort before the start skips the request and leaves `error` empty, so a cancel is not shown
  // as a failure.
  if (abortRequested.load(std::memory_order_acquire)) {
    DebugLog("Worker aborted before start");
    finished.store(true, std::memory_order_release);
    return;
  }
  try {
    response = CallRealAPI();
    if (error.IsEmpty())
      DebugLog(String::Format("Worker finished OK. responseLen=%u", unsigned(response.Length())));
    else
      DebugLog("Worker finished with error: " + error);
  } catch (const Exception& e) {
    error = e.Message();
    DebugLog("Worker exception: " + error);
  } catch (const std::exception& e) {
    // The client's errors carry the provider's message, which is UTF-8.
    error = String::UTF8ToUTF16(e.what());
    DebugLog("Worker std::exception: " + error);
  } catch (...) {
    error = "Unexpected error in chat worker.";
    DebugLog(error);
  }
  // Reached on every path, after any exception too, so the GUI's polling always ends.
  finished.store(true, std::memory_order_release);
}

void QuorvelWorker::DebugLog(const String& line) {
  // debugEnabled is fixed at construction, so with debugging off a line is dropped without taking
  // the lock.
  if (!debugEnabled) return;
  AutoLock lock(debugMutex);
  debugLines.Add(line);
}

Array<String> QuorvelWorker::TakeDebugLog() {
  AutoLock lock(debugMutex);
  Array<String> lines = std::move(debugLines);
  debugLines.Clear();
  return lines;
}

String QuorvelWorker::TakeStreamDelta() {
  AutoLock lock(streamMutex);
  // With nothing new, or with UI updates off, nothing is decoded.
  if (streamUiDisabled || streamDeliveredBytes >= streamedText.Size()) return String();
  // Example: with 100 bytes handed out and 160 held, bytes [100, 160) are decoded and 160 becomes
  // the new mark; Decode stops at the first NUL, so text after one is never handed out even though
  // the mark moves on.
  String delta = streamedText.Decode(streamDeliveredBytes, streamedText.Size());
  streamDeliveredBytes = streamedText.Size();
  return delta;
}

String QuorvelWorker::StreamText() { return StreamTextFrom(0); }

void QuorvelWorker::DisableStreamingUIUpdates() {
  AutoLock lock(streamMutex);
  streamUiDisabled = true;
}

bool QuorvelWorker::AppendStreamText(std::string_view utf8) {
  AutoLock lock(streamMutex);
  return streamedText.Append(utf8);
}

size_type QuorvelWorker::StreamTextBytes() {
  AutoLock lock(streamMutex);
  return streamedText.Size();
}

// `from` should be a size taken from StreamTextBytes(), so the decoding starts between two
// appends.
String QuorvelWorker::StreamTextFrom(size_type from) {
  AutoLock lock(streamMutex);
  return streamedText.Decode(from, streamedText.Size());
}

bool QuorvelWorker::StreamTextLimitReached() {
  AutoLock lock(streamMutex);
  return streamedText.LimitReached();
}

} // namespace pcl
