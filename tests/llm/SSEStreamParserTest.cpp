// The stream parser must give the same result however the bytes are cut
// into chunks: every case runs whole, split in two at every offset, and one
// byte at a time, and all runs must agree with the expected outcome.
#include <gtest/gtest.h>

#include <llm/SSEStreamParser.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/SSEOutcome.h"

namespace {

using llm::SSEStreamParser;

using qvltest::SSEOutcome;

// Feeds `stream` cut at the given ascending offsets, taking the delta after
// every chunk as the streaming consumer does.
SSEOutcome Parse(const std::string& stream, const std::vector<size_t>& cuts) {
  // A fresh parser for each run, so no state carries over between the whole, split and
  // byte-by-byte passes of one case.
  SSEStreamParser parser;
  std::string deltas;
  size_t start = 0;
  // Feeds the bytes from `start` up to `end` and moves `start` on. The cuts must be ascending and
  // no larger than the stream, or `end - start` wraps around. An empty stream with no cuts feeds
  // zero bytes once.
  auto feed = [&](size_t end) {
    parser.Feed(stream.data() + start, end - start);
    start = end;
    std::string delta = parser.TakeDelta();
    // Utf8CompletePrefixLength drops a trailing unfinished sequence, so equality means the parser
    // held nothing back. Fed byte by byte, "\xC3\xA9" must never hand out "\xC3" on its own.
    EXPECT_EQ(llm::Utf8CompletePrefixLength(delta), delta.size()) << "a delta ends inside a UTF-8 sequence";
    deltas += delta;
  };
  for (size_t cut : cuts) feed(cut);
  // The last feed covers the tail after the final cut. With no cuts it feeds the whole stream in
  // one call.
  feed(stream.size());
  return qvltest::ReadOutcome(parser, std::move(deltas));
}

// One SSE event: the `data: ` field plus a separator. The default blank line ends the event, and
// cases pass CRLF separators or build events by hand when they need another ending.
std::string Data(const std::string& json, const char* separator = "\n\n") { return "data: " + json + separator; }

std::string Delta(const std::string& text, const char* finish = "null") {
  return R"({"choices":[{"index":0,"delta":{"content":")" + text + R"("},"finish_reason":)" + finish + "}]}";
}

// The expected outcome of one stream, checked field by field in ExpectMatches.
struct Case {
  const char* name;
  std::string stream;
  std::string content;
  std::string finishReason;
  bool complete;
  bool hasError;
  std::string error;      // exact error text, or its beginning when errorIsPrefix
  bool errorIsPrefix;
  // `events` counts every block ended by a blank line, while `dataEvents` counts only those
  // carrying data. In comments_names_ids_retry the keep-alive comment, the message event, the
  // ping, the comment pair and [DONE] make 5 events, but only 2 have data.
  int64_t events;
  int64_t dataEvents;
  // False when no event carried a non-empty data value, as in empty_data_values and
  // cr_only_lines_never_end_an_event.
  bool receivedAnyData;
  // -1 means the count was never reported. usage_floats_and_strings_ignored keeps -1 for 1.5 and
  // "4" and reads only the integer 9.
  int promptTokens;
  int completionTokens;
  int totalTokens;
};

std::vector<Case> Cases() {
  // The role chunk carries an empty content string, so it adds an event but no text.
  const std::string role = R"({"choices":[{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":null}]})";
  const std::string stop = R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})";
  std::vector<Case> cases;
  // Five events: role, "Hello", " world", the stop chunk and [DONE], which sets `complete`.
  cases.push_back({"lf_separators", Data(role) + Data(Delta("Hello")) + Data(Delta(" world")) + Data(stop) + Data("[DONE]"),
                   "Hello world", "stop", true, false, "", false, 5, 5, true, -1, -1, -1});
  cases.push_back({"crlf_separators",
                   Data(role, "\r\n\r\n") + Data(Delta("Hi"), "\r\n\r\n") + Data(stop, "\r\n\r\n") + Data("[DONE]", "\r\n\r\n"),
                   "Hi", "stop", true, false, "", false, 4, 4, true, -1, -1, -1});
  // Both "\n\r\n" and "\r\n\n" end an event. There is no [DONE], so the stream is not complete.
  cases.push_back({"lf_crlf_separator", "data: " + Delta("a") + "\n\r\ndata: " + Delta("b") + "\r\n\n", "ab", "", false,
                   false, "", false, 2, 2, true, -1, -1, -1});
  cases.push_back({"comments_names_ids_retry",
                   ": keep-alive\n\nevent: message\nid: 7\nretry: 1000\n" + Data(Delta("x")) + "event: ping\n\n" +
                       ":only a comment\n:another\n\n" + Data("[DONE]"),
                   "x", "", true, false, "", false, 5, 2, true, -1, -1, -1});
  cases.push_back({"data_without_space", "data:" + Delta("tight") + "\n\ndata:[DONE]\n\n", "tight", "", true, false, "",
                   false, 2, 2, true, -1, -1, -1});
  // The two data lines form one event, and their values join into a single JSON text.
  cases.push_back({"multi_line_data",
                   "data: {\"choices\":\ndata: [{\"delta\":{\"content\":\"joined\"}}]}\n\n",
                   "joined", "", false, false, "", false, 1, 1, true, -1, -1, -1});
  // The joined values "{" and "}" make an empty object: an event with data but no text.
  cases.push_back({"braces_on_two_lines_make_an_empty_object", "data: {\ndata: }\n\n", "", "", false, false, "", false, 1, 1,
                   true, -1, -1, -1});
  // "data:" and "data: " both give an empty value. They count as events but not as data events.
  cases.push_back({"empty_data_values", "data:\n\ndata: \n\n", "", "", false, false, "", false, 2, 0, false, -1, -1, -1});
  // [DONE] marks completion, and nothing after it is counted, so the third event adds neither text
  // nor an event.
  cases.push_back({"done_with_space", Data(Delta("a")) + "data: [DONE]\n\n" + Data(Delta("ignored")), "a", "", true, false,
                   "", false, 2, 2, true, -1, -1, -1});
  // Only the one space after the colon is dropped. "[DONE] " is therefore not the end marker and
  // fails as JSON.
  cases.push_back({"done_with_trailing_space_is_json", Data(Delta("a")) + "data: [DONE] \n\n", "a", "", false, true,
                   "Malformed SSE chunk: ", true, 2, 2, true, -1, -1, -1});
  // The unterminated "data: {broken" arrives after [DONE] and causes no error.
  cases.push_back({"bytes_after_done_are_not_parsed", Data("[DONE]") + "data: {broken", "", "", true, false, "", false, 1, 1,
                   true, -1, -1, -1});
  // Once the malformed chunk fails, the following "lost" event is neither read nor counted (2
  // events).
  cases.push_back({"malformed_chunk_keeps_earlier_text", Data(Delta("kept")) + Data("{\"choices\":") + Data(Delta("lost")),
                   "kept", "", false, true, "Malformed SSE chunk: ", true, 2, 2, true, -1, -1, -1});
  // An error object's message is used exactly as the error text. Earlier text stays.
  cases.push_back({"error_object_with_message", Data(Delta("part")) + Data(R"({"error":{"message":"quota exceeded","code":429}})"),
                   "part", "", false, true, "quota exceeded", false, 2, 2, true, -1, -1, -1});
  // Even a null `error` marks the stream as failed. The chunk's own choices are not read.
  cases.push_back({"error_null", Data(R"({"error":null,"choices":[{"delta":{"content":"no"}}]})"), "", "", false, true,
                   "API error in stream.", false, 1, 1, true, -1, -1, -1});
  cases.push_back({"error_string", Data(R"({"error":"overloaded"})"), "", "", false, true, "API error in stream.", false, 1,
                   1, true, -1, -1, -1});
  // A "length" finish keeps the chunk's text and causes no error.
  cases.push_back({"finish_length_keeps_content", Data(Delta("cut", "\"length\"")) + Data("[DONE]"), "cut", "length", true,
                   false, "", false, 2, 2, true, -1, -1, -1});
  // An "error" finish drops that chunk's "b" and stops parsing, so "c" is never counted.
  cases.push_back({"finish_error_drops_chunk_text", Data(Delta("a")) + Data(Delta("b", "\"error\"")) + Data(Delta("c")), "a",
                   "error", false, true, "Stream ended with error.", false, 2, 2, true, -1, -1, -1});
  // A "tool_calls" finish also drops its chunk's text and sets the fixed error message.
  cases.push_back({"finish_tool_calls", Data(Delta("call", "\"tool_calls\"")), "", "tool_calls", false, true,
                   "Model requested tool calls; Quorvel streaming only supports text.", false, 1, 1, true, -1, -1, -1});
  // A null finish_reason leaves an earlier "stop" in place.
  cases.push_back({"finish_null_keeps_earlier_reason", Data(Delta("a", "\"stop\"")) + Data(Delta("b")), "ab", "stop", false,
                   false, "", false, 2, 2, true, -1, -1, -1});
  // A chunk with empty choices still supplies the usage counts.
  cases.push_back({"usage_only_chunk",
                   Data(Delta("t")) + Data(R"({"choices":[],"usage":{"prompt_tokens":12,"completion_tokens":3,"total_tokens":15}})") +
                       Data("[DONE]"),
                   "t", "", true, false, "", false, 3, 3, true, 12, 3, 15});
  cases.push_back({"usage_with_choices_keeps_text_and_reason",
                   Data(R"({"choices":[{"delta":{"content":"end"},"finish_reason":"length"}],"usage":{"prompt_tokens":5,"completion_tokens":2,"total_tokens":7}})"),
                   "end", "length", false, false, "", false, 1, 1, true, 5, 2, 7});
  cases.push_back({"usage_floats_and_strings_ignored",
                   Data(R"({"usage":{"prompt_tokens":1.5,"completion_tokens":"4","total_tokens":9}})"), "", "", false, false,
                   "", false, 1, 1, true, -1, -1, 9});
  // Only the first element of `choices` is read, so neither "two" nor its "stop" is taken.
  cases.push_back({"only_first_choice_read",
                   Data(R"({"choices":[{"delta":{"content":"one"}},{"delta":{"content":"two"},"finish_reason":"stop"}]})"),
                   "one", "", false, false, "", false, 1, 1, true, -1, -1, -1});
  // JSON that is not an object counts as an event but is skipped without an error.
  cases.push_back({"non_object_json_ignored", Data("[1,2]") + Data("\"text\"") + Data(Delta("z")), "z", "", false, false, "",
                   false, 3, 3, true, -1, -1, -1});
  cases.push_back({"utf8_raw_and_escaped",
                   Data(Delta("h\xC3\xA9llo ")) + Data(Delta("\xE2\x82\xAC \xF0\x9F\x8C\x8C ")) + Data(Delta("\\u00e9\\ud83c\\udf0c")),
                   "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x8C\x8C \xC3\xA9\xF0\x9F\x8C\x8C", "", false, false, "", false, 3, 3, true,
                   -1, -1, -1});
  // A single newline does not end the event, so "b" is never delivered.
  cases.push_back({"pending_event_without_separator", Data(Delta("a")) + "data: " + Delta("b") + "\n", "a", "", false,
                   false, "", false, 1, 1, true, -1, -1, -1});
  // A chunk nested too deeply is refused before it is parsed; the text
  // before it stays.
  cases.push_back({"deeply_nested_chunk_keeps_earlier_text",
                   Data(Delta("kept")) +
                       Data(R"({"choices":[{"delta":{"content":"lost"}}],"x":)" + std::string(300, '[') +
                            std::string(300, ']') + "}") +
                       Data(Delta("after")),
                   "kept", "", false, true, "The provider's reply is nested too deeply.", false, 2, 2, true, -1, -1, -1});
  // 200 levels is read while 300 is refused, so the depth limit lies between them.
  cases.push_back({"chunk_nested_within_the_limit_is_read",
                   Data(R"({"choices":[{"delta":{"content":"deep"}}],"x":)" + std::string(200, '[') +
                        std::string(200, ']') + "}"),
                   "deep", "", false, false, "", false, 1, 1, true, -1, -1, -1});
  // Lone CRs never form a blank line here, so no event ends: 0 events and no data.
  cases.push_back({"cr_only_lines_never_end_an_event", "data: " + Delta("a") + "\r\r" + "data: [DONE]\r\r", "", "", false,
                   false, "", false, 0, 0, false, -1, -1, -1});
  return cases;
}

void ExpectMatches(const Case& c, const SSEOutcome& o) {
  EXPECT_EQ(o.content, c.content);
  // The deltas handed out must add up to exactly the kept content.
  EXPECT_EQ(o.deltas, c.content);
  EXPECT_EQ(o.finishReason, c.finishReason);
  EXPECT_EQ(o.complete, c.complete);
  EXPECT_EQ(o.hasError, c.hasError);
  // compare(0, n, error) == 0 checks that the message starts with `error`. The detail after
  // "Malformed SSE chunk: " is not fixed by this table.
  if (c.errorIsPrefix)
    EXPECT_EQ(o.errorMessage.compare(0, c.error.size(), c.error), 0) << o.errorMessage;
  else
    EXPECT_EQ(o.errorMessage, c.error);
  EXPECT_EQ(o.receivedAnyData, c.receivedAnyData);
  EXPECT_EQ(o.events, c.events);
  EXPECT_EQ(o.dataEvents, c.dataEvents);
  EXPECT_EQ(o.promptTokens, c.promptTokens);
  EXPECT_EQ(o.completionTokens, c.completionTokens);
  EXPECT_EQ(o.totalTokens, c.totalTokens);
}

TEST(SSEStreamParser, EveryCaseGivesTheSameResultWholeSplitAndByteByByte) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Only the whole run is checked against the table. The split and byte-by-byte runs are
    // compared to it, so they must match the table too.
    const SSEOutcome whole = Parse(c.stream, {});
    ExpectMatches(c, whole);
    // Cuts run from 1 to size − 1. Cuts at 0 or at the size would only add an empty chunk.
    for (size_t cut = 1; cut < c.stream.size(); ++cut) {
      const SSEOutcome split = Parse(c.stream, {cut});
      // ASSERT returns from the test at the first mismatch, which also skips the remaining cases
      // instead of reporting every offset.
      ASSERT_EQ(split, whole) << "split at " << cut;
    }
    std::vector<size_t> everyByte;
    // Offsets 1 through size − 1 make every Feed call carry exactly one byte.
    for (size_t i = 1; i < c.stream.size(); ++i) everyByte.push_back(i);
    EXPECT_EQ(Parse(c.stream, everyByte), whole) << "byte by byte";
  }
}

// Up to the event size limit a chunk can nest millions deep; every depth
// gives the text or the clear error, never a parse that exhausts the stack.
TEST(SSEStreamParser, DeeplyNestedChunksAreReadOrRefusedWhole) {
  struct Case {
    size_t depth;
    bool refused;
  } cases[] = {{10, false}, {300, true}, {10000, true}, {100000, true}, {2000000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    SSEStreamParser parser;
    parser.Feed(Data(R"({"choices":[{"delta":{"content":"text"}}],"x":)" + std::string(c.depth, '[') +
                     std::string(c.depth, ']') + "}"));
    EXPECT_EQ(parser.HasError(), c.refused);
    EXPECT_EQ(parser.ErrorMessage(), c.refused ? "The provider's reply is nested too deeply." : "");
    EXPECT_EQ(parser.Content(), c.refused ? "" : "text");
  }
}

// A parser that does not keep the content hands out the same text through
// its deltas and counts the same number of bytes.
TEST(SSEStreamParser, WithoutKeptContentTheDeltasCarryAllTheText) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    SSEStreamParser kept;
    // Constructed with false, the parser leaves Content() empty but still counts the bytes in
    // ContentBytes.
    SSEStreamParser handedOut(false);
    std::string deltas;
    for (size_t at = 0; at < c.stream.size(); at += 7) {
      // The last chunk is shorter: a 20-byte stream is fed as 7, 7 and 6 bytes.
      const size_t n = std::min<size_t>(7, c.stream.size() - at);
      kept.Feed(c.stream.data() + at, n);
      handedOut.Feed(c.stream.data() + at, n);
      deltas += handedOut.TakeDelta();
    }
    EXPECT_EQ(deltas, c.content);
    EXPECT_EQ(handedOut.Content(), "");
    EXPECT_EQ(handedOut.ContentBytes(), c.content.size());
    EXPECT_EQ(kept.ContentBytes(), c.content.size());
    EXPECT_EQ(handedOut.IsComplete(), c.complete);
    EXPECT_EQ(handedOut.HasError(), c.hasError);
  }
}

TEST(SSEStreamParser, DeltaIsTakenOnceAndContentAccumulates) {
  SSEStreamParser parser;
  parser.Feed(Data(Delta("one ")));
  EXPECT_EQ(parser.TakeDelta(), "one ");
  // TakeDelta empties the pending delta, so a second call without new input returns nothing.
  EXPECT_EQ(parser.TakeDelta(), "");
  parser.Feed(Data(Delta("two")));
  EXPECT_EQ(parser.TakeDelta(), "two");
  // Taking deltas does not drain Content(), which keeps every text fed so far.
  EXPECT_EQ(parser.Content(), "one two");
}

// An event of exactly the size limit is parsed; one byte more ends the
// stream with an error, and both verdicts hold whether the event arrives
// whole or in small chunks.
TEST(SSEStreamParser, EventSizeLimitIsTheSameWholeAndChunked) {
  const std::string head = "data: " + Delta("big");
  for (size_t extra : {size_t(0), size_t(1)}) {
    SCOPED_TRACE(extra);
    // The event before its "\n\n" is exactly kMaxEventBytes long when `extra` is 0, and one byte
    // longer when it is 1. The padding is JSON whitespace after the object.
    std::string stream = head + std::string(SSEStreamParser::kMaxEventBytes - head.size() + extra, ' ') + "\n\n" +
                         Data(Delta(" after"));
    std::vector<size_t> cuts;
    // Cuts every 4096 bytes, so the oversized event crosses many chunks.
    for (size_t at = 4096; at < stream.size(); at += 4096) cuts.push_back(at);
    const SSEOutcome whole = Parse(stream, {});
    EXPECT_EQ(Parse(stream, cuts), whole);
    if (extra == 0) {
      EXPECT_FALSE(whole.hasError);
      EXPECT_EQ(whole.content, "big after");
    } else {
      EXPECT_TRUE(whole.hasError);
      EXPECT_EQ(whole.errorMessage, "SSE event larger than 4194304 bytes.");
      // Going over the limit loses even the earlier "big" and the following " after".
      EXPECT_EQ(whole.content, "");
    }
  }
}

// A pending event that never ends stops growing at the limit instead of
// holding everything the server sends.
TEST(SSEStreamParser, EndlessEventFailsOnceItPassesTheLimit) {
  SSEStreamParser parser;
  const std::string block(65536, 'x');
  parser.Feed("data: ");
  size_t fed = 6;
  // The bound of twice the limit ends the loop even if no error ever comes.
  while (!parser.HasError() && fed < 2 * SSEStreamParser::kMaxEventBytes) {
    parser.Feed(block);
    fed += block.size();
  }
  EXPECT_TRUE(parser.HasError());
  // The error must come within the block that carries the pending event past the limit.
  EXPECT_LE(fed, SSEStreamParser::kMaxEventBytes + block.size() + 6);
}

TEST(Utf8CompletePrefixLength, HoldsBackOnlyAnUnfinishedSequence) {
  struct Row {
    std::string text;
    size_t expected;
  } rows[] = {
      {"", 0},
      {"abc", 3},
      {"a\xC3", 1},                 // two-byte lead alone
      {"a\xC3\xA9", 3},             // complete
      {"a\xE2\x82", 1},             // three-byte sequence missing one
      {"a\xE2\x82\xAC", 4},
      {"a\xF0\x9F\x8C", 1},         // four-byte sequence missing one
      {"a\xF0\x9F\x8C\x8C", 5},
      {"a\x80\x80\x80\x80", 5},     // stray continuation bytes: left to the decoder
      {"a\xFF", 2},                 // invalid byte: left to the decoder
  };
  // Streaming the row's text on failure shows which input broke.
  for (const Row& row : rows) EXPECT_EQ(llm::Utf8CompletePrefixLength(row.text), row.expected) << row.text;
}

} // namespace
