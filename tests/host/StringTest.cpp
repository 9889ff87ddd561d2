/*
 * Checks the behaviour of host String and IsoString that other code depends on. String holds
 * UTF-16 code units, narrow text widens byte for byte, and UTF-8 conversion in either direction
 * turns invalid input into U+FFFD. Trimming, case mapping, strict number parsing, splitting and
 * formatting are also covered. The last test shows that pcl::Error derives from pcl::Exception but
 * not from std::exception.
 */
#include <gtest/gtest.h>

#include <pcl/Exception.h>
#include <pcl/String.h>

using pcl::IsoString;
using pcl::String;

TEST(HostString, LengthCountsUtf16CodeUnits) {
  // "é" is one unit, the telescope emoji U+1F52D is a surrogate pair.
  String s = String::UTF8ToUTF16("\xC3\xA9\xF0\x9F\x94\xAD");
  EXPECT_EQ(s.Length(), 3u);
  // Converting back must rejoin the surrogate pair into one four-byte sequence.
  EXPECT_EQ(s.ToUTF8(), IsoString("\xC3\xA9\xF0\x9F\x94\xAD"));
}

TEST(HostString, NarrowTextWidensByteForByte) {
  // Byte 0xE9 becomes code unit 0xE9, which UTF-8 then writes as the two bytes C3 A9.
  String s("caf\xE9");
  ASSERT_EQ(s.Length(), 4u);
  EXPECT_EQ(s[3], char16_t(0xE9));
  EXPECT_EQ(s.ToUTF8(), IsoString("caf\xC3\xA9"));
}

TEST(HostString, Utf8DecodingStopsAtNulAndReplacesInvalidBytes) {
  const char bytes[] = {'a', '\0', 'b'};
  // The length of 3 does not carry decoding past the NUL, so only a is kept.
  EXPECT_EQ(String::UTF8ToUTF16(bytes, 3), String("a"));
  struct Case { const char* utf8; std::u16string expected; } cases[] = {
    {"\xFF" "x", u"\uFFFDx"},             // never valid
    {"\xC3", u"\uFFFD"},                  // cut sequence
    {"\xE0\x80\x80", u"\uFFFD"},          // overlong
    {"\xED\xA0\x80", u"\uFFFD"},          // encoded surrogate
    {"\xF0\x9F\x94\xAD", u"\U0001F52D"},
  };
  for (const auto& c : cases) EXPECT_EQ(String::UTF8ToUTF16(c.utf8).Std(), c.expected) << c.utf8;
}

TEST(HostString, LoneSurrogateEncodesAsReplacementCharacter) {
  // 0xD800 has no low surrogate after it, so it is written as EF BF BD, the UTF-8 form of U+FFFD.
  String s(u"a\xD800z");
  EXPECT_EQ(s.ToUTF8(), IsoString("a\xEF\xBF\xBDz"));
}

TEST(HostString, TrimRemovesOnlyBlanksTabsAndLineBreaks) {
  EXPECT_EQ(String(" \t\r\nabc \n").Trimmed(), String("abc"));
  EXPECT_EQ(String(u"\u00A0x\u00A0").Trimmed().Length(), 3u); // no-break space stays
  // A vertical tab is not trimmed, and it shields the blank after it.
  EXPECT_EQ(String("\v x").Trimmed(), String("\v x"));
  EXPECT_EQ(IsoString("  a b\t").Trimmed(), IsoString("a b"));
}

TEST(HostString, CaseFoldingCoversLatinGreekAndCyrillic) {
  EXPECT_EQ(String::UTF8ToUTF16("ÀÉÎ M31 ΩЖ").CaseFolded(), String::UTF8ToUTF16("àéî m31 ωж"));
  EXPECT_EQ(String("abc").Uppercase(), String("ABC"));
}

TEST(HostString, NumbersParseStrictly) {
  int i = 0;
  double d = 0;
  EXPECT_TRUE(String(" 42 ").TryToInt(i));
  EXPECT_EQ(i, 42);
  EXPECT_FALSE(String("42x").TryToInt(i));
  EXPECT_FALSE(String("").TryToInt(i));
  // The value lies beyond the int range, so parsing fails instead of wrapping.
  EXPECT_FALSE(String("99999999999").TryToInt(i));
  EXPECT_TRUE(String("-1.5e3").TryToDouble(d));
  EXPECT_DOUBLE_EQ(d, -1500.0);
  // A comma is not accepted as the decimal separator.
  EXPECT_FALSE(String("1,5").TryToDouble(d));
  EXPECT_THROW(String("abc").ToInt(), pcl::Error);
}

TEST(HostString, SearchReplaceAndSplit) {
  String s("a/b//c");
  EXPECT_EQ(s.Split(u'/'), (pcl::StringList{"a", "b", "", "c"}));
  EXPECT_EQ(s.Replaced("/", "::"), String("a::b::::c"));
  EXPECT_TRUE(s.StartsWith("a/"));
  EXPECT_TRUE(s.EndsWith("/c"));
  EXPECT_FALSE(String("c").EndsWith("/c"));
  // A start of 10, past the six units, gives an empty string rather than a throw.
  EXPECT_EQ(s.Substring(10), String());
  EXPECT_EQ(String::Format("%s=%d", "x", 7), String("x=7"));
}

TEST(HostException, ErrorIsNotAStandardException) {
  // A catch of std::exception would therefore miss an Error, while a catch of pcl::Exception takes
  // it.
  static_assert(!std::is_base_of_v<std::exception, pcl::Error>);
  static_assert(std::is_base_of_v<pcl::Exception, pcl::Error>);
  try {
    throw pcl::Error("boom");
  } catch (const pcl::Exception& e) {
    EXPECT_EQ(e.Message(), String("boom"));
  }
}
