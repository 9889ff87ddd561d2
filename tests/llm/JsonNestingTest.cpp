// The nesting check that guards every parse of a provider's reply: it must
// count what a parser would open, never what sits inside strings, and agree
// with the parser's own depth at the limit.
#include <gtest/gtest.h>

#include <llm/JsonNesting.h>

#include <nlohmann/json.hpp>

#include <string>

namespace {

std::string Nested(size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonNesting, CountsOnlyBracketsAParserWouldOpen) {
  struct Case {
    const char* name;
    std::string text;
    size_t limit;
    bool exceeds;
  } cases[] = {
      {"empty", "", 0, false},
      {"scalar", "42", 0, false},
      {"at_the_limit", Nested(3), 3, false},
      {"one_past_the_limit", Nested(4), 3, true},
      {"objects_and_arrays_mixed", R"({"a":[{"b":[1]}]})", 3, true},
      {"siblings_do_not_add_up", "[[1],[2],[3],[4]]", 2, false},
      {"brackets_inside_a_string", R"(["[[[[{{{{"])", 1, false},
      {"escaped_quote_keeps_the_string_open", R"(["\"[[[[", 1])", 1, false},
      {"escaped_backslash_closes_the_string", R"(["\\", [[1]]])", 2, true},
      {"unicode_escape", R"(["\u005b[[", {}])", 2, false},
      {"stray_closers_do_not_hide_depth", "]]]]" + Nested(3), 2, true},
      {"unterminated_string_stops_counting", "[\"" + Nested(10), 1, false},
      {"object_members", R"({"k":{"k":{"k":{}}}})", 4, false},
  };
  for (const Case& c : cases) EXPECT_EQ(llm::JsonNestingExceeds(c.text, c.limit), c.exceeds) << c.name;
}

// At the default limit the parser accepts what the check lets through, and a
// reply one level deeper is refused before any parse.
TEST(JsonNesting, DefaultLimitAgreesWithTheParsersDepth) {
  const std::string atLimit = Nested(llm::kMaxReplyNesting);
  EXPECT_FALSE(llm::JsonNestingExceeds(atLimit));
  EXPECT_TRUE(nlohmann::json::accept(atLimit));
  EXPECT_TRUE(llm::JsonNestingExceeds(Nested(llm::kMaxReplyNesting + 1)));
  EXPECT_TRUE(llm::JsonNestingExceeds(Nested(1000000)));
  EXPECT_STREQ(llm::kReplyNestedTooDeeplyMessage, "The provider's reply is nested too deeply.");
}

} // namespace
