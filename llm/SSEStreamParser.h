// Incremental parser of the server-sent-events stream of a streamed chat
// completion. Bytes arrive in chunks of any size; events are cut at a blank
// line (LF LF, or LF CR LF), their "data:" lines joined and each data value
// read as one chat.completion.chunk JSON object. The parser collects the
// answer text, the last finish reason and the token counts, and stops for
// good at "[DONE]" or at the first error.
//
// One parser per streaming attempt, used by one thread. Every byte is
// scanned once however the stream is chunked: the scan resumes where the
// previous chunk left it, and consumed events are dropped from the buffer at
// most once per chunk, so the cost is linear in the bytes received.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace llm {

class SSEStreamParser {
public:
  // Longest event accepted (bytes before its separator). A stream whose
  // pending event grows beyond it is ended with an error, which bounds the
  // memory a misbehaving server can make the parser hold.
  static constexpr size_t kMaxEventBytes = size_t(4) << 20;

  // With `keepContent` false the answer text is only handed out through
  // TakeDelta and Content() stays empty (ContentBytes() still counts it):
  // for a caller that keeps the text itself and need not hold it twice.
  explicit SSEStreamParser(bool keepContent = true) : keepContent_(keepContent) {}

  // Appends one chunk and processes every event it completes. Does nothing
  // once the parser is complete or in error; bytes after "[DONE]" or after
  // an error are never parsed. Linear in the chunk's length.
  void Feed(const char* data, size_t size);
  void Feed(std::string_view chunk) { Feed(chunk.data(), chunk.size()); }

  // Handles the text of one event without its separator: its "data:" lines
  // are joined with LF; "[DONE]" completes the stream, anything else goes to
  // ParseJsonChunk. Comments, event names, ids and retry fields are ignored.
  void ProcessEvent(std::string_view event);
  // Handles the data of one event: data nested deeper than kMaxReplyNesting
  // ends the stream with kReplyNestedTooDeeplyMessage before it is parsed; an
  // "error" member ends the stream with an error; "usage" fills the token counts; the first choice gives the finish
  // reason and appends its delta content. Both can come in one chunk.
  void ParseJsonChunk(std::string_view data);

  // Takes the answer text parsed since the last call. An incomplete UTF-8
  // sequence at the end stays for the next call, so the caller can decode
  // each piece on its own.
  std::string TakeDelta();

  const std::string& Content() const { return content_; } // the whole answer, UTF-8
  size_t ContentBytes() const { return contentBytes_; }    // its length, kept or not
  bool IsComplete() const { return complete_; }            // "[DONE]" seen
  bool HasError() const { return hasError_; }
  const std::string& ErrorMessage() const { return errorMessage_; } // UTF-8
  const std::string& FinishReason() const { return finishReason_; } // last one seen, "" none
  bool ReceivedAnyData() const { return receivedAnyData_; }         // a non-empty data value seen
  int64_t EventsProcessed() const { return eventsProcessed_; }
  int64_t DataEventsProcessed() const { return dataEventsProcessed_; }
  // Usage counts; -1 while not reported.
  int PromptTokens() const { return promptTokens_; }
  int CompletionTokens() const { return completionTokens_; }
  int TotalTokens() const { return totalTokens_; }

private:
  bool keepContent_;
  size_t contentBytes_ = 0;
  std::string buffer_;  // bytes not yet cut into events; starts with the pending event
  size_t scanPos_ = 0;  // no separator starts before this offset of buffer_
  std::string content_;
  std::string delta_;
  bool complete_ = false;
  bool hasError_ = false;
  bool receivedAnyData_ = false;
  std::string errorMessage_;
  std::string finishReason_;
  int64_t eventsProcessed_ = 0;
  int64_t dataEventsProcessed_ = 0;
  int promptTokens_ = -1;
  int completionTokens_ = -1;
  int totalTokens_ = -1;

  void Fail(std::string message);
};

// Length of the longest prefix of `text` that does not end inside a UTF-8
// sequence: a lead byte at the end whose continuation bytes have not all
// arrived is left out. Invalid bytes count as complete (the decoder
// replaces them). Constant time.
size_t Utf8CompletePrefixLength(std::string_view text);

} // namespace llm
