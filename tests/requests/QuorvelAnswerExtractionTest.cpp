// Reading the assistant's text out of the response shapes providers return.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <requests/QuorvelAnswerExtraction.h>

namespace {

using nlohmann::json;
using pcl::String;

TEST(ExtractContentFromJson, Shapes) {
  struct Case {
    const char* name;
    json value;
    // The text expected from ExtractContentFromJson, where an empty String means nothing was
    // found.
    String text;
  } cases[] = {
      {"plain string", "Hello", "Hello"},
      {"text parts around an image part",
       json::parse(R"([{"type":"text","text":"A"},{"type":"image_url","image_url":{"url":"data:image/png;base64,xx"}},{"type":"text","text":"B"}])"),
       "A\nB"},
      {"object with text", json::parse(R"({"text":"T","content":"C"})"), "T"},
      {"object with content string", json::parse(R"({"text":5,"content":"C"})"), "C"},
      {"object with parts", json::parse(R"({"parts":[{"text":"A"},{"text":"B"}]})"), "A\nB"},
      {"content array is not descended into", json::parse(R"({"content":["A","B"]})"), ""},
      {"parts that are a string", json::parse(R"({"parts":"P"})"), "P"},
      {"array of strings skipping empty ones", json::parse(R"(["A","",null,3,"B"])"), "A\nB"},
      {"nested arrays", json::parse(R"([["A",["B"]],"C"])"), "A\nB\nC"},
      {"number", 42, ""},
      {"null", nullptr, ""},
      {"boolean", true, ""},
      {"UTF-8 decoded", "Gr\xC3\xB6\xC3\x9F\x65", String(u"Größe")},
  };
  for (const Case& c : cases) EXPECT_EQ(pcl::ExtractContentFromJson(c.value), c.text) << c.name;
}

// 100000 levels of nesting yield an empty String instead of deep recursion, while 60 levels still
// reach "x", so the depth limit lies above 60.
TEST(ExtractContentFromJson, HostileNestingGivesEmptyTextInsteadOfExhaustingTheStack) {
  std::string deep = std::string(100000, '[') + "\"x\"" + std::string(100000, ']');
  json value = json::parse(deep);
  EXPECT_EQ(pcl::ExtractContentFromJson(value), String());
  json shallow = json::parse(std::string(60, '[') + "\"x\"" + std::string(60, ']'));
  EXPECT_EQ(pcl::ExtractContentFromJson(shallow), String("x"));
}

TEST(ExtractAssistantMessage, Shapes) {
  struct Case {
    const char* name;
    json response;
    String text;
    // Preset to "unchanged" by the loop, so a success must leave it untouched.
    String error; // "unchanged" when the call succeeds
  } cases[] = {
      {"message content string", json::parse(R"({"choices":[{"message":{"role":"assistant","content":"Hi"}}]})"), "Hi",
       "unchanged"},
      {"message content parts", json::parse(R"({"choices":[{"message":{"content":[{"type":"text","text":"A"},{"type":"text","text":"B"}]}}]})"),
       "A\nB", "unchanged"},
      {"message text without content", json::parse(R"({"choices":[{"message":{"text":"T"}}]})"), "T", "unchanged"},
      {"delta instead of message", json::parse(R"({"choices":[{"delta":{"content":"D"}}]})"), "D", "unchanged"},
      {"empty message content falls back to the choice's content",
       json::parse(R"({"choices":[{"message":{"content":""},"content":"Own"}]})"), "Own", "unchanged"},
      {"later choice when the first has none",
       json::parse(R"({"choices":[5,{"message":{"content":""}},{"message":{"content":"Second"}}]})"), "Second",
       "unchanged"},
      {"choice with only text", json::parse(R"({"choices":[{"text":"ignored"}]})"), "",
       "Response parse error: assistant content not found."},
      {"error object with message", json::parse(R"({"error":{"message":"Quota exceeded"},"choices":[{"message":{"content":"x"}}]})"),
       "", "Quota exceeded"},
      {"error as a string", json::parse(R"({"error":"boom"})"), "", "API error (no message returned)."},
      {"error object without message", json::parse(R"({"error":{"code":1}})"), "", "API error (no message returned)."},
      {"empty choices", json::parse(R"({"choices":[]})"), "", "Response parse error: no choices returned."},
      {"empty object", json::object(), "", "Response parse error: no choices returned."},
      {"choices not an array", json::parse(R"({"choices":{"message":"x"}})"), "", "Response parse error: no choices returned."},
      {"not an object", json::parse("[1]"), "", "Response parse error: no choices returned."},
      {"null", nullptr, "", "Response parse error: empty payload."},
  };
  for (const Case& c : cases) {
    // Presetting the error shows whether the call wrote it at all.
    String error = "unchanged";
    EXPECT_EQ(pcl::ExtractAssistantMessage(c.response, error), c.text) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

} // namespace
