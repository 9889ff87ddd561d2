// What the worker keeps of a reply: indented with sorted keys, unless that
// would grow past its bound, and a compact preview.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <requests/QuorvelResponseCopy.h>

#include <string>

namespace {

using nlohmann::json;
using pcl::String;

// Converts to UTF-8 so comparisons and failure messages use plain std::string.
std::string U8(const String& s) { return s.ToUTF8().Std(); }

// `depth` levels of arrays around `count` copies of `item`.
std::string Nested(size_t depth, size_t count, const std::string& item) {
  // For example, Nested(2, 3, "0") gives "[[0,0,0]]".
  std::string text(depth, '[');
  for (size_t i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + item;
  return text + std::string(depth, ']');
}

// The largest size a kept copy may have: the growth limit times the received length, plus fixed
// slack.
size_t Bound(const std::string& received) {
  return pcl::QuorvelResponseCopyGrowthLimit * received.size() + pcl::QuorvelResponseCopySlackBytes;
}

TEST(ResponseCopy, OrdinaryRepliesAreIndentedByTwoWithSortedKeys) {
  struct Row {
    const char* name;
    std::string received;
    std::string expected;
  } rows[] = {
      {"keys_out_of_order", R"({"b":1,"a":[true,null],"c":{}})",
       "{\n  \"a\": [\n    true,\n    null\n  ],\n  \"b\": 1,\n  \"c\": {}\n}"},
      {"escapes_and_whitespace_as_received", "{ \"t\" : \"caf\\u00e9 \\/ \\\"q\\\"\" ,\n\"n\":[ ] }",
       "{\n  \"n\": [],\n  \"t\": \"caf\xC3\xA9 / \\\"q\\\"\"\n}"},
      {"chat_completion",
       R"({"usage":{"total_tokens":3},"object":"chat.completion","choices":[{"message":{"role":"assistant","content":"Hi"},"index":0}]})",
       "{\n  \"choices\": [\n    {\n      \"index\": 0,\n      \"message\": {\n        \"content\": \"Hi\",\n"
       "        \"role\": \"assistant\"\n      }\n    }\n  ],\n  \"object\": \"chat.completion\",\n"
       "  \"usage\": {\n    \"total_tokens\": 3\n  }\n}"},
      // Small enough for the slack whatever its depth.
      {"small_but_deep", Nested(40, 3, "0"), json::parse(Nested(40, 3, "0")).dump(2)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const json reply = json::parse(row.received);
    EXPECT_EQ(row.expected, reply.dump(2)) << "the row's expectation is nlohmann's own indented form";
    EXPECT_EQ(U8(pcl::QuorvelResponseCopyJson(reply, row.received)), row.expected);
  }
}

// Small values nested deep grow a hundredfold when indented; such a reply
// is kept as received, and so stays within the bound.
TEST(ResponseCopy, ReplyThatWouldGrowPastTheBoundIsKeptAsReceived) {
  struct Row {
    const char* name;
    std::string received;
  } rows[] = {
      {"depth_200_many_empty_arrays", Nested(199, 20000, "[]")},
      {"depth_200_many_zeros", Nested(199, 20000, "0")},
      {"answer_beside_a_deep_member",
       R"({"choices":[{"message":{"content":"Deep answer"}}],"x":)" + Nested(250, 5000, "[1]") + "}"},
  };
  // The first assertion makes sure each row really exceeds the bound when indented, otherwise the
  // row would prove nothing. The copy must then equal the received text byte for byte, and so
  // stays within the bound.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const json reply = json::parse(row.received);
    ASSERT_GT(reply.dump(2).size(), Bound(row.received)) << "the row must pass the bound";
    const String copy = pcl::QuorvelResponseCopyJson(reply, row.received);
    EXPECT_TRUE(U8(copy) == row.received);
    EXPECT_LE(size_t(copy.Length()), Bound(row.received));
  }
}

// The preview is the first 512 bytes of the compact dump, each byte widened to one UTF-16 unit. So
// "é" appears as its two UTF-8 bytes, not one decoded character. The deep row checks that a reply
// too large for the copy still previews.
TEST(ResponseCopy, PreviewIsTheCompactFormsFirst512BytesOneCharacterEach) {
  struct Row {
    const char* name;
    json reply;
  } rows[] = {
      {"short", json::parse(R"({ "b" : 1 , "a" : "x" })")},
      {"long", json{{"content", std::string(3000, 'y')}, {"a", 1}}},
      {"deep", json::parse(Nested(199, 20000, "[]"))},
      {"non_ascii", json{{"t", "caf\xC3\xA9"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string compact = row.reply.dump();
    const std::string expected = compact.substr(0, 512);
    const String preview = pcl::QuorvelResponsePreview(row.reply);
    ASSERT_EQ(size_t(preview.Length()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(preview[i], char16_t(static_cast<unsigned char>(expected[i]))) << i;
  }
}

// The value holds the byte 0xFF, which is not valid UTF-8, so serialising it fails. The copy is
// then empty, not the received text, and the preview is a fixed notice.
TEST(ResponseCopy, AReplyThatCannotBeSerialisedLeavesNoCopyAndAPreviewNotice) {
  const json reply = {{"content", std::string("bad \xFF byte")}};
  EXPECT_EQ(pcl::QuorvelResponseCopyJson(reply, R"({"content":"bad"})"), String());
  EXPECT_EQ(U8(pcl::QuorvelResponsePreview(reply)), "Unable to preview response.");
}

} // namespace
