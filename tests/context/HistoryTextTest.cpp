/*
 * Checks the text helpers the history preview is built from: quote and delimiter trimming, key
 * extraction, quoted-value lookup, identifier collection, ellipsis clamping, and the per-process
 * source ids and summaries. Each test is a table of inputs with exact expected strings, compared
 * as UTF-8 so failures print readably. The clamp test works on std::u16string instead, so
 * surrogate pairs can be placed at exact code-unit offsets.
 */
#include "context/QuorvelHistoryText.h"

#include <gtest/gtest.h>

namespace pcl {
namespace {

String S(const char* utf8) { return String::UTF8ToUTF16(utf8); }
std::string U8(const String& s) { return s.ToStdString(); }

std::vector<std::string> U8List(const Array<String>& list) {
  std::vector<std::string> out;
  for (const String& s : list) out.push_back(U8(s));
  return out;
}

// Builds statement lists, and also plain id lists for the summary checks.
Array<String> Statements(std::initializer_list<const char*> items) {
  Array<String> out;
  for (const char* s : items) out.Add(S(s));
  return out;
}

// One pair of quotes is removed only when the same quote kind both starts and ends the text, with
// no trimming first; a lone quote stays. Trailing ";", "," and blanks are stripped repeatedly
// while inner ";" stays. A key is the trimmed text after the last ".", and "P." with nothing after
// keeps the whole input.
TEST(HistoryText, QuoteDelimiterAndKeyHelpers) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case quotes[] = {{"\"", "\""}, {"\"\"", ""}, {"\"abc'", "\"abc'"}, {"'ab'", "ab"},
                         {" \"a\" ", " \"a\" "}, {"abc", "abc"}, {"\"a b \"", "a b "}};
  for (const Case& c : quotes) EXPECT_EQ(U8(TrimEnclosingQuotes(S(c.in))), c.out) << c.in;

  const Case delimiters[] = {{"value; ,;", "value"}, {";", ""}, {" a , ", "a"}, {"a;b", "a;b"}, {"", ""}};
  for (const Case& c : delimiters) EXPECT_EQ(U8(StripTrailingHistoryDelimiters(S(c.in))), c.out) << c.in;

  const Case keys[] = {{"P.channels ", "channels"}, {"P.", "P."}, {"expression", "expression"},
                       {" a.b.c ", "c"}, {"P. id", "id"}};
  for (const Case& c : keys) EXPECT_EQ(U8(ExtractHistoryAssignmentKey(S(c.in))), c.out) << c.in;
}

// After "name =" the first double quote anywhere later wins, even past a nearer single-quoted
// value, and the result is trimmed. Name matching is case-sensitive, and no "=", no quote or an
// unterminated quote gives an empty result.
TEST(HistoryText, QuotedValueAfterAName) {
  struct Case {
    const char* source;
    const char* name;
    const char* value;
  } cases[] = {
      {"P.id = \"M31_L\";", "id", "M31_L"},
      {"P.filePath = '/x/y.js';", "filePath", "/x/y.js"},
      {"P.id = \" spaced \";", "id", "spaced"},
      {"P.name = \"a\";", "id", ""},                 // name absent
      {"P.id = \"\";", "id", ""},                    // adjacent quotes
      {"P.id =", "id", ""},                          // "=" is the last code unit
      {"P.id", "id", ""},                            // no "=" at all
      {"P.id = 5; P.x = \"later\";", "id", "later"}, // the quote may be far away
      {"P.id = 'a'; P.b = \"c\";", "id", "c"},       // a double quote anywhere wins
      {"P.id = \"open", "id", ""},                   // unterminated
      {"P.filepath = \"a\";", "filePath", ""},       // case-sensitive
  };
  for (const auto& c : cases) EXPECT_EQ(U8(ExtractHistoryQuotedValue(S(c.source), S(c.name))), c.value) << c.source;
}

// Values are trimmed, empty ones and duplicates are skipped, escapes stay verbatim, the other
// quote kind inside is plain text, and an unterminated last string is ignored.
TEST(HistoryText, QuotedStringsAreDistinctAndKeepEscapes) {
  struct Case {
    const char* text;
    std::vector<std::string> ids;
  } cases[] = {
      {"[\"a\", \"a\"]", {"a"}},
      {"\"\" 'b'", {"b"}},
      {"\"x\\\"y\"", {"x\\\"y"}},
      {"\"a 'b' c\"", {"a 'b' c"}},
      {"\"done\" \"open", {"done"}},
      {"[[true,\" R \"],[true,'G'],[false,\"B\"]]", {"R", "G", "B"}},
      {"no quotes", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(U8List(ExtractQuotedHistoryStrings(S(c.text))), c.ids) << c.text;
}

// Items are trimmed before the exact comparison, so " Ha " and "Ha" merge while "ha" stays
// distinct, and blank items are skipped. Joining uses "," with no spaces.
TEST(HistoryText, AppendUniqueNonEmptyTrimsAndComparesExactly) {
  Array<String> list;
  std::set<String> seen;
  for (const char* item : {" Ha ", "Ha", "ha", "", "   ", "OIII"}) AppendUniqueNonEmpty(list, seen, S(item));
  EXPECT_EQ(U8List(list), (std::vector<std::string>{"Ha", "ha", "OIII"}));
  EXPECT_EQ(U8(JoinHistorySourceIds(list)), "Ha,ha,OIII");
  EXPECT_EQ(U8(JoinHistorySourceIds(Array<String>())), "");
}

// A max of zero or less means no limit. Otherwise max code units are kept and "..." is appended.
// In "abcd😀x" at 5, unit 5 would be the high surrogate, so only 4 are kept; in "abc😀x" the 5 units
// end on the pair's second half and the pair survives.
TEST(HistoryText, ClampWithEllipsis) {
  struct Case {
    std::u16string text;
    int max;
    std::u16string out;
    bool truncated;
  } cases[] = {
      {u"abcdef", 5, u"abcde...", true},
      {u"abcde", 5, u"abcde", false},
      {u"abcdef", 0, u"abcdef", false},
      {u"abcdef", -4, u"abcdef", false},
      // the cut would split the pair of U+1F600: keep one unit fewer
      {u"abcd\U0001F600x", 5, u"abcd...", true},
      {u"abc\U0001F600x", 5, u"abc\U0001F600...", true},
  };
  for (const auto& c : cases) {
    // Seeded opposite to the expected value so the flag must be written.
    bool truncated = !c.truncated;
    EXPECT_EQ(ClampWithEllipsis(String(c.text), c.max, truncated), String(c.out));
    EXPECT_EQ(truncated, c.truncated);
  }
}

// Only an exact, case-insensitive match of the whole text counts.
TEST(HistoryText, FalseLiteralIsCaseFoldedButNotTrimmed) {
  EXPECT_TRUE(IsFalseLiteral(S("false")));
  EXPECT_TRUE(IsFalseLiteral(S("FaLsE")));
  EXPECT_FALSE(IsFalseLiteral(S(" false")));
  EXPECT_FALSE(IsFalseLiteral(S("false;")));
  EXPECT_FALSE(IsFalseLiteral(S("0")));
}

// Ids are read from expression and expressionN keys in ascending key order. Function names before
// "(", reserved names in any case, "$T", numbers and all-lowercase names like x or y are skipped.
// Quotes are stripped and duplicates across keys are merged.
TEST(HistoryText, PixelMathIdentifiers) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> map;
    std::vector<std::string> ids;
  } cases[] = {
      {{{"expression", "\"$T*Ha + L\""}}, {"Ha", "L"}},
      {{{"expression", "max(Ha, OIII) + myFunc(SII)"}}, {"Ha", "OIII", "SII"}},
      {{{"expression", "iif(Ha > 0.5, Ha, MAX) + IIF"}}, {"Ha"}},    // reserved in any case
      {{{"expression", "x + y*Ha_2 + 10 + 0.25"}}, {"Ha_2"}},         // lower-only names, numbers
      {{{"expression", "R_1"}, {"expression1", "R_1+G"}, {"expression2", "'B'"}}, {"R_1", "G", "B"}},
      {{{"expression3", "C3"}, {"expression", "C0"}}, {"C0", "C3"}}, // ascending key order
      {{{"expressio", "Ha"}, {"symbols", "Ha"}}, {}},                // key too short / other keys
      {{{"expression", "\"\""}}, {}},
  };
  for (const auto& c : cases) {
    HistoryAssignmentMap map;
    for (const auto& [k, v] : c.map) map[S(k)] = S(v);
    EXPECT_EQ(U8List(ExtractPixelMathSourceIds(map)), c.ids) << c.map.front().second;
  }
}

// LRGB ids come from the channels list, then from every key ending in "Id" with a non-empty quoted
// value. The summary labels two ids as L and RGB but gives one as "inputs=", and process names
// match in any case. ChannelCombination ignores the later channels assignment (Z never appears)
// and labels only the first three ids. Other processes get no ids and an empty summary.
TEST(HistoryText, CombinationIdentifiersAndSummaries) {
  const Array<String> lrgb = Statements({"var P = new LRGBCombination;", "P.channels = [[true, \"R\"], [false, \"\"]];",
                                         "P.luminanceId = \"Lum\";", "P.RGBId = 'Color';", "P.mysteryViewId = \"X\";",
                                         "P.blueId = \"\";", "P.inheritAstrometric = true;"});
  const Array<String> lrgbIds = ExtractLrgbCombinationSourceIds(lrgb);
  EXPECT_EQ(U8List(lrgbIds), (std::vector<std::string>{"R", "Lum", "Color", "X"}));

  const Array<String> luminanceOnly = Statements({"P.luminanceId = \"Lum\";", "P.rgbId = \"RGB\";"});
  const Array<String> twoIds = ExtractHistorySourceIds(S("LRGBCombination"), luminanceOnly, {});
  EXPECT_EQ(U8(BuildHistorySourceSummary(S("LRGBCombination"), twoIds)), "L=Lum; RGB=RGB");
  EXPECT_EQ(U8(BuildHistorySourceSummary(S("lrgbcombination"), Statements({"Lum"}))), "inputs=Lum");

  const Array<String> channels =
      Statements({"P.colorSpace = 0;", "P.channels = [[true, \"A\"], [true, \"B\"], [true, \"C\"], [true, \"D\"]];",
                  "P.channels = [[true, \"Z\"]];"});
  const Array<String> ccIds = ExtractHistorySourceIds(S("ChannelCombination"), channels, {});
  EXPECT_EQ(U8List(ccIds), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(U8(JoinHistorySourceIds(ccIds)), "A,B,C,D");
  EXPECT_EQ(U8(BuildHistorySourceSummary(S("ChannelCombination"), ccIds)), "R=A; G=B; B=C");
  EXPECT_EQ(U8(BuildHistorySourceSummary(S("ChannelCombination"), Statements({"A", "B"}))), "channels=A,B");

  HistoryAssignmentMap pm;
  pm[S("expression")] = S("Ha*0.8 + OIII*0.2");
  const Array<String> pmIds = ExtractHistorySourceIds(S("PIXELMATH"), Array<String>(), pm);
  EXPECT_EQ(U8(BuildHistorySourceSummary(S("PixelMath"), pmIds)), "refs=Ha,OIII");

  EXPECT_TRUE(ExtractHistorySourceIds(S("Curves"), channels, pm).IsEmpty());
  EXPECT_EQ(U8(BuildHistorySourceSummary(S("Curves"), pmIds)), "");
  EXPECT_EQ(U8(BuildHistorySourceSummary(S("PixelMath"), Array<String>())), "");
}

} // namespace
} // namespace pcl
