/*
 * Checks that JavaScriptStringLiteral wraps text in double quotes with every risky character
 * escaped. It does this first against exact expected literals, then by having a script module
 * evaluate each literal and give back the original text.
 */
#include "context/QuorvelScriptText.h"

#include <gtest/gtest.h>

#include <pcl/MetaModule.h>

#include "support/ScopedScriptModule.h"

namespace pcl {
namespace {

TEST(JavaScriptStringLiteral, EscapesEverythingThatCouldEndTheLiteral) {
  struct Case {
    std::u16string text;
    const char* literal;
  } cases[] = {
      {u"", "\"\""},
      {u"M31_L", "\"M31_L\""},
      {u"a\"b", "\"a\\\"b\""},
      {u"back\\slash", "\"back\\\\slash\""},
      {u"it's", "\"it's\""},
      {u"line\nbreak\r\t\x01\x7F", "\"line\\u000Abreak\\u000D\\u0009\\u0001\\u007F\""},
      {u"\u2028\u2029", "\"\\u2028\\u2029\""},
      {u"\u00e9\U0001F600", "\"\\u00E9\\uD83D\\uDE00\""},
      {u"\"); throw 1; (\"", "\"\\\"); throw 1; (\\\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JavaScriptStringLiteral(String(c.text)).ToStdString(), c.literal);
}

TEST(JavaScriptStringLiteral, TheEngineReadsBackTheOriginalText) {
  qvltest::ScopedScriptModule module;
  std::u16string all;
  // Covers every unit from 0 to 0xFF, then line separators, an astral character and U+FFFF; an
  // injection attempt and the empty string follow.
  for (char16_t c = 0; c < 0x100; ++c) all += c;
  all += u"\u2028\u2029\U0001F600\uFFFF";
  for (const std::u16string& text : {all, std::u16string(u"M31\"); throw new Error('x'); //"), std::u16string()}) {
    const String literal = JavaScriptStringLiteral(String(text));
    EXPECT_EQ(module->EvaluateScript(u"var s = " + literal + u"; s").ToString(), String(text));
  }
}

} // namespace
} // namespace pcl
