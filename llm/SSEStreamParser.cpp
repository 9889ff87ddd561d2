/*
 * Incremental parser of a server-sent-events stream of chat completion chunks. Feed appends each
 * chunk to a buffer, looks for event separators (LF LF or LF CR LF) from where the last scan
 * stopped, and hands each finished event to ProcessEvent, which joins its data lines.
 * ParseJsonChunk reads error, usage, finish reason and content delta from each JSON chunk into the
 * parser's fields. After "[DONE]" or a failure the buffer is released and later Feed calls return
 * at once. TakeDelta hands out the accumulated content only up to the last complete UTF-8
 * character.
 */
#include <llm/SSEStreamParser.h>

#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include <llm/JsonNesting.h>

namespace llm {

namespace {

// Token counts arrive as JSON integers of any width.
int SaturatedInt(const nlohmann::json& value) {
  // Unsigned values above the int range clamp to its maximum instead of wrapping.
  if (value.is_number_unsigned()) {
    const uint64_t v = value.get<uint64_t>();
    return v > uint64_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(v);
  }
  const int64_t v = value.get<int64_t>();
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return int(v);
}

void ReadCount(const nlohmann::json& usage, const char* key, int& count) {
  auto it = usage.find(key);
  // A missing or non-integer count leaves the previous value, so a later chunk's usage overrides
  // an earlier one key by key.
  if (it != usage.end() && it->is_number_integer()) count = SaturatedInt(*it);
}

std::string EventTooLargeMessage() {
  return "SSE event larger than " + std::to_string(SSEStreamParser::kMaxEventBytes) + " bytes.";
}

} // namespace

void SSEStreamParser::Fail(std::string message) {
  hasError_ = true;
  errorMessage_ = std::move(message);
}

void SSEStreamParser::Feed(const char* data, size_t size) {
  if (complete_ || hasError_ || size == 0) return;
  buffer_.append(data, size);

  const char* base = buffer_.data();
  const size_t end = buffer_.size();
  size_t eventStart = 0;
  // Resumes at scanPos_, the first byte not yet known to be free of a separator, so bytes of the
  // pending event are not searched again.
  size_t pos = scanPos_;
  while (pos < end) {
    const void* found = std::memchr(base + pos, '\n', end - pos);
    if (found == nullptr) {
      pos = end;
      break;
    }
    const size_t lf = size_t(static_cast<const char*>(found) - base);
    // A separator needs up to two more bytes; without them this line feed
    // stays undecided and the next chunk resumes the scan here.
    if (lf + 1 >= end) {
      pos = lf;
      break;
    }
    size_t separator = 0;
    // LF LF is a separator of two bytes; LF CR LF, checked next, of three; LF CR followed by
    // anything else is none.
    if (base[lf + 1] == '\n') {
      separator = 2;
    } else if (base[lf + 1] == '\r') {
      if (lf + 2 >= end) {
        pos = lf;
        break;
      }
      if (base[lf + 2] == '\n') separator = 3;
    }
    if (separator == 0) {
      pos = lf + 1;
      continue;
    }
    // The event length excludes the separator, and a finished event over the limit fails even when
    // it arrived in a single chunk.
    if (lf - eventStart > kMaxEventBytes) {
      Fail(EventTooLargeMessage());
      break;
    }
    ProcessEvent(std::string_view(base + eventStart, lf - eventStart));
    eventStart = lf + separator;
    pos = eventStart;
    // Bytes after "[DONE]" or after a failure are not parsed; the buffer holding them is discarded
    // below.
    if (complete_ || hasError_) break;
  }

  if (complete_ || hasError_) {
    // Swapping with an empty string releases the buffer's capacity, which clear() would keep.
    std::string().swap(buffer_);
    scanPos_ = 0;
    return;
  }
  // Every byte before `pos` belongs to the pending event, so checking here
  // gives the same verdict however the event was chunked.
  if (pos - eventStart > kMaxEventBytes) {
    Fail(EventTooLargeMessage());
    std::string().swap(buffer_);
    scanPos_ = 0;
    return;
  }
  // The buffer keeps only the pending event and scanPos_ becomes relative to it; with 100 bytes,
  // eventStart 60 and pos 95, 60 bytes are erased and scanPos_ is 35.
  if (eventStart > 0) buffer_.erase(0, eventStart);
  scanPos_ = pos - eventStart;
}

void SSEStreamParser::ProcessEvent(std::string_view event) {
  // Counts every event, including those holding only comments or non-data fields.
  ++eventsProcessed_;
  std::string data;
  size_t start = 0;
  // The condition is <= so that a last line without a line feed is still read; start then passes
  // the end and the loop stops.
  while (start <= event.size()) {
    size_t lf = event.find('\n', start);
    if (lf == std::string_view::npos) lf = event.size();
    std::string_view line = event.substr(start, lf - start);
    start = lf + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == ':') continue;
    // Only "data:" lines count; fields such as event: or id: are ignored, and a bare "data:" gives
    // an empty value.
    if (line.size() <= 4 || line.compare(0, 5, "data:") != 0) continue;
    std::string_view value = line.substr(5);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (!value.empty()) receivedAnyData_ = true;
    // Several data lines of one event are joined with LF, as the event-stream format specifies.
    if (!data.empty()) data += '\n';
    data.append(value.data(), value.size());
  }
  // An event whose data lines are all empty is skipped and does not count as a data event.
  if (data.empty()) return;
  ++dataEventsProcessed_;
  // Only the exact text "[DONE]" ends the stream; any other data must be JSON.
  if (data == "[DONE]") {
    complete_ = true;
    return;
  }
  ParseJsonChunk(data);
}

void SSEStreamParser::ParseJsonChunk(std::string_view data) {
  if (JsonNestingExceeds(data)) {
    Fail(kReplyNestedTooDeeplyMessage);
    return;
  }
  nlohmann::json chunk;
  try {
    chunk = nlohmann::json::parse(data.begin(), data.end());
  } catch (const nlohmann::json::exception& e) {
    Fail(std::string("Malformed SSE chunk: ") + e.what());
    return;
  }
  // Valid JSON that is not an object is ignored without an error.
  if (!chunk.is_object()) return;

  // Any "error" key fails the stream, even when its value is null or not an object; then the
  // generic message is used.
  auto error = chunk.find("error");
  if (error != chunk.end()) {
    std::string message = "API error in stream.";
    if (error->is_object()) {
      auto text = error->find("message");
      if (text != error->end() && text->is_string()) message = text->get<std::string>();
    }
    Fail(std::move(message));
    return;
  }

  // Several providers put the usage on the last content chunk, so the
  // choices below are read as well.
  auto usage = chunk.find("usage");
  if (usage != chunk.end() && usage->is_object()) {
    ReadCount(*usage, "prompt_tokens", promptTokens_);
    ReadCount(*usage, "completion_tokens", completionTokens_);
    ReadCount(*usage, "total_tokens", totalTokens_);
  }

  auto choices = chunk.find("choices");
  if (choices == chunk.end() || !choices->is_array() || choices->empty()) return;
  // Only the first choice is read; further choices are ignored.
  const nlohmann::json& choice = choices->front();
  if (!choice.is_object()) return;

  auto finish = choice.find("finish_reason");
  if (finish != choice.end() && finish->is_string()) {
    finishReason_ = finish->get<std::string>();
    if (finishReason_ == "error") {
      Fail("Stream ended with error.");
      return;
    }
    if (finishReason_ == "tool_calls") {
      Fail("Model requested tool calls; Quorvel streaming only supports text.");
      return;
    }
  }

  auto delta = choice.find("delta");
  if (delta == choice.end() || !delta->is_object()) return;
  auto content = delta->find("content");
  if (content == delta->end() || !content->is_string()) return;
  const std::string& text = content->get_ref<const std::string&>();
  if (text.empty()) return;
  contentBytes_ += text.size();
  // delta_ grows on every content chunk, whether or not content_ is kept, until TakeDelta drains
  // it.
  if (keepContent_) content_ += text;
  delta_ += text;
}

std::string SSEStreamParser::TakeDelta() {
  // For a delta ending in the first two bytes of a three-byte character, complete is size minus 2
  // and those two bytes stay for the next call.
  const size_t complete = Utf8CompletePrefixLength(delta_);
  std::string taken;
  if (complete == delta_.size()) {
    taken.swap(delta_);
  } else {
    taken.assign(delta_, 0, complete);
    delta_.erase(0, complete);
  }
  return taken;
}

// Steps back over at most four bytes to the last byte that is not a continuation byte, reads from
// it how long its sequence must be, and cuts before it when fewer bytes follow; for "a\xE2\x82" it
// returns 1.
size_t Utf8CompletePrefixLength(std::string_view text) {
  const size_t n = text.size();
  for (size_t back = 1; back <= 4 && back <= n; ++back) {
    const unsigned char c = static_cast<unsigned char>(text[n - back]);
    // A continuation byte has the bit pattern 10xxxxxx.
    if ((c & 0xC0) == 0x80) continue;
    size_t need = 1;
    if ((c & 0xE0) == 0xC0)
      need = 2;
    else if ((c & 0xF0) == 0xE0)
      need = 3;
    else if ((c & 0xF8) == 0xF0)
      need = 4;
    return back < need ? n - back : n;
  }
  // Returned when the last four bytes, or all of a shorter text, are continuation bytes; the text
  // is then handed out as it is.
  return n;
}

} // namespace llm
