/*
 * Tests of the context line grammar. ContextBuilder::Emit writes "key: value" lines behind its
 * keyPrefix, and Text joins them with line feeds. ParseContextLines reads such text back into
 * ContextLine pairs, which FindLineValue searches; AddContextLine builds pairs directly, and
 * FormatRectValue writes rectangles. Lines the parser cannot read as pairs, those with an empty
 * key or value, may be written but never come back from ParseContextLines.
 */
#include "context/ContextBuilder.h"

#include <gtest/gtest.h>

namespace pcl {
namespace {

std::string U8(const String& s) { return s.ToStdString(); }

TEST(ContextBuilderEmit, WritesEachValueKindInTheLineGrammar) {
  ContextBuilder b;
  // The value is trimmed and each of CR and LF becomes one space: "  M 31\r\nfield  " gives "M 31
  // field", two spaces where "\r\n" stood.
  b.Emit("fits.OBJECT", String(u"  M 31\r\nfield  "));
  b.Emit("a.empty", String());
  // Text overloads drop a line with an empty key, so these two calls write nothing and the eleven
  // calls give nine lines.
  b.Emit("", String(u"dropped"));
  b.Emit("", "dropped too");
  b.Emit("a.flag", true);
  b.Emit("a.off", false);
  // The last argument is the number of decimals: 0.5 with 4 gives "0.5000", and 1e20 with 1 is
  // written in full, not in exponent form.
  b.Emit("a.half", 0.5, 4);
  b.Emit("a.neg", -3);
  b.Emit("a.big", 1e20, 1);
  // Each byte of the IsoString becomes one character, so 0xE9 reads as U+00E9 and is not decoded
  // as UTF-8.
  b.Emit("a.iso", IsoString("caf\xE9"));
  b.Emit("a.cstr", "x\ny");
  ASSERT_EQ(b.lines.Length(), 9u);
  EXPECT_EQ(U8(b.lines[0]), "fits.OBJECT: M 31  field");
  EXPECT_EQ(U8(b.lines[1]), "a.empty: ");
  EXPECT_EQ(U8(b.lines[2]), "a.flag: true");
  EXPECT_EQ(U8(b.lines[3]), "a.off: false");
  EXPECT_EQ(U8(b.lines[4]), "a.half: 0.5000");
  EXPECT_EQ(U8(b.lines[5]), "a.neg: -3");
  EXPECT_EQ(U8(b.lines[6]), "a.big: 100000000000000000000.0");
  EXPECT_EQ(b.lines[7], String(u"a.iso: caf\u00E9"));  // widened byte for byte
  EXPECT_EQ(U8(b.lines[8]), "a.cstr: x y");
  // The parser drops a pair whose value is empty, so "a.empty: " reads back as nothing.
  EXPECT_TRUE(ParseContextLines(b.lines[1]).IsEmpty());
}

// Bool, integer and double overloads still write ": value" for an empty key. Only the String, C
// string and IsoString overloads skip it.
TEST(ContextBuilderEmit, OnlyTextOverloadsTestTheKey) {
  struct Case {
    void (*emit)(ContextBuilder&);
    const char* line;  // nullptr: nothing written
  } cases[] = {
      {[](ContextBuilder& b) { b.Emit("", true); }, ": true"},
      {[](ContextBuilder& b) { b.Emit("", -3); }, ": -3"},
      {[](ContextBuilder& b) { b.Emit("", 0.5, 4); }, ": 0.5000"},
      {[](ContextBuilder& b) { b.Emit("", String(u"x")); }, nullptr},
      {[](ContextBuilder& b) { b.Emit("", "x"); }, nullptr},
      {[](ContextBuilder& b) { b.Emit("", IsoString("x")); }, nullptr},
  };
  for (const Case& c : cases) {
    ContextBuilder b;
    c.emit(b);
    if (c.line == nullptr) {
      EXPECT_TRUE(b.lines.IsEmpty());
      continue;
    }
    ASSERT_EQ(b.lines.Length(), 1u) << c.line;
    EXPECT_EQ(U8(b.lines[0]), c.line);
    // The reader never turns such a line into a pair.
    EXPECT_TRUE(ParseContextLines(b.Text()).IsEmpty()) << c.line;
  }
}

TEST(ContextBuilderEmit, PutsThePrefixInFrontOfEveryKeyAndJoinsWithLineFeeds) {
  ContextBuilder b;
  b.keyPrefix = "img.";
  b.Emit("a", 1);
  b.Emit("b", "x");
  EXPECT_EQ(U8(b.Text()), "img.a: 1\nimg.b: x");
  EXPECT_EQ(U8(ContextBuilder().Text()), "");
}

// An empty key or a value that is only whitespace adds nothing. A key keeps its spaces, a value is
// trimmed with CR and LF turned into spaces, and false is written "false".
TEST(AddContextLine, KeepsKeysAsGivenAndDropsEmptyValues) {
  Array<ContextLine> lines;
  AddContextLine(lines, "a", String(u" \t\r\n "));
  AddContextLine(lines, "", "value");
  AddContextLine(lines, String(u" spaced "), String(u"v\r\nw"));
  AddContextLine(lines, "flag", false);
  AddContextLine(lines, "c", "  text ");
  ASSERT_EQ(lines.Length(), 3u);
  EXPECT_EQ(U8(lines[0].key), " spaced ");
  EXPECT_EQ(U8(lines[0].value), "v  w");
  EXPECT_EQ(U8(lines[1].value), "false");
  EXPECT_EQ(U8(lines[2].value), "text");
}

// A line splits at its first colon, with key and value trimmed, so "  d : x: y  " gives d and "x:
// y". "b:", ": c" and "no colon" give nothing. Duplicate keys stay in order.
TEST(ParseContextLines, KeepsOnlyNonEmptyPairsSplitAtTheFirstColon) {
  struct Case {
    const char16_t* text;
    std::vector<std::pair<std::string, std::string>> pairs;
  } cases[] = {
      {u"", {}},
      {u"a: 1\n\nb:\n: c\nno colon\n  d : x: y  ", {{"a", "1"}, {"d", "x: y"}}},
      {u"a: 1\r\nb: 2\r\n", {{"a", "1"}, {"b", "2"}}},
      {u"k: 1\nk: 2", {{"k", "1"}, {"k", "2"}}},
      {u"\n\n", {}},
      {u"url: http://x/y", {{"url", "http://x/y"}}},
  };
  for (const Case& c : cases) {
    Array<ContextLine> got = ParseContextLines(String(c.text));
    ASSERT_EQ(got.Length(), c.pairs.size()) << U8(String(c.text));
    for (size_t i = 0; i < got.Length(); ++i) {
      EXPECT_EQ(U8(got[i].key), c.pairs[i].first) << U8(String(c.text));
      EXPECT_EQ(U8(got[i].value), c.pairs[i].second) << U8(String(c.text));
    }
  }
}

// Round trip: "x:\r\ny" comes back as "x:  y", and 2.25 with two decimals comes back as "2.25".
TEST(ParseContextLines, ReadsBackWhatTheBuilderWrote) {
  ContextBuilder b;
  b.Emit("a.text", String(u"x:\r\ny"));
  b.Emit("a.num", 2.25, 2);
  Array<ContextLine> lines = ParseContextLines(b.Text());
  EXPECT_EQ(U8(FindLineValue(lines, "a.text")), "x:  y");
  EXPECT_EQ(U8(FindLineValue(lines, "a.num")), "2.25");
}

// Matching is exact and case-sensitive, so "ke" and "K" find nothing, and the first of two "k"
// lines wins.
TEST(FindLineValue, ReturnsTheFirstExactMatchOrEmpty) {
  Array<ContextLine> lines = ParseContextLines(String(u"k: first\nk: second\nkey: other"));
  EXPECT_EQ(U8(FindLineValue(lines, "k")), "first");
  EXPECT_EQ(U8(FindLineValue(lines, "key")), "other");
  EXPECT_EQ(U8(FindLineValue(lines, "ke")), "");
  EXPECT_EQ(U8(FindLineValue(lines, "K")), "");
}

// A rectangle with equal x or equal y corners, such as 10,20,10,70, has no area and gives "".
TEST(FormatRectValue, WritesCornersAndNothingForEmptyRectangles) {
  EXPECT_EQ(U8(FormatRectValue(Rect(10, 20, 110, 70))), "10,20,110,70");
  EXPECT_EQ(U8(FormatRectValue(Rect(-5, 0, 3, 4))), "-5,0,3,4");
  EXPECT_EQ(U8(FormatRectValue(Rect(10, 20, 10, 70))), "");
  EXPECT_EQ(U8(FormatRectValue(Rect(10, 20, 30, 20))), "");
}

} // namespace
} // namespace pcl
