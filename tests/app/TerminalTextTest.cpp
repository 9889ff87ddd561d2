// The host program's rule for text on a terminal: every control character
// other than tab and line feed becomes a visible escape.
#include <gtest/gtest.h>

#include <string>

#include "TerminalText.h"

namespace {

TEST(TerminalText, ControlCharactersBecomeVisibleEscapes) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text, tab\tand line\n", "plain text, tab\tand line\n"},
      {"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x94\xAD", "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x94\xAD"},
      // window title (OSC 0, ended by BEL), clipboard (OSC 52), screen clear (CSI 2J)
      {"\x1B]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"\x1B]52;c;ZWNobyBoaQ==\x1B\\", "\\x1b]52;c;ZWNobyBoaQ==\\x1b\\"},
      {"\x1B[2J\x1B[H", "\\x1b[2J\\x1b[H"},
      {"over\rwrite\b!", "over\\x0dwrite\\x08!"},
      {"del\x7F", "del\\x7f"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      // C1 controls as UTF-8 (CSI is U+009B), and the first character after them
      {"\xC2\x9B" "2J \xC2\x80 \xC2\x9F \xC2\xA0", "\\u009b2J \\u0080 \\u009f \xC2\xA0"},
      // bytes that are no UTF-8: a raw 8-bit CSI, a cut sequence, an encoded surrogate, an overlong form
      {"\x9B" "2J", "\\x9b2J"},
      {"cut \xE2\x86", "cut \\xe2\\x86"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"\xC0\xAF", "\\xc0\\xaf"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalText(c.text), c.shown) << c.shown;
}

// The module's coloured console lines (those that start with a colour code)
// keep their colour codes on a terminal and lose them elsewhere; every other
// sequence, and every code of a line that does not start with one (a quoted
// provider text), is escaped either way.
TEST(TerminalText, ConsoleLinesKeepOnlyColourCodesAndOnlyOnATerminal) {
  struct Case {
    std::string line;
    std::string onTerminal;
    std::string elsewhere;
  } cases[] = {
      {"\x1B[38;2;255;220;100m*\x1B[0m", "\x1B[38;2;255;220;100m*\x1B[0m", "*"},
      {"\x1B[ma\x1B[mb\x1B[1;31mc", "\x1B[ma\x1B[mb\x1B[1;31mc", "abc"},
      {"a\x1B[mb\x1B[1;31mc", "a\\x1b[mb\\x1b[1;31mc", "a\\x1b[mb\\x1b[1;31mc"},
      {"[Quorvel/chat] error: \x1B[8mhidden", "[Quorvel/chat] error: \\x1b[8mhidden",
       "[Quorvel/chat] error: \\x1b[8mhidden"},
      {"plain\ttext", "plain\ttext", "plain\ttext"},
      // not colour: cursor and screen commands, a private mode, an unended or broken sequence
      {"\x1B[2J\x1B[H", "\\x1b[2J\\x1b[H", "\\x1b[2J\\x1b[H"},
      {"\x1B[?25l", "\\x1b[?25l", "\\x1b[?25l"},
      {"\x1B[31", "\\x1b[31", "\\x1b[31"},
      {"\x1B[3 1m", "\\x1b[3 1m", "\\x1b[3 1m"},
      {"\x1B[0m\x1B]0;title\x07\x1B[0m", "\x1B[0m\\x1b]0;title\\x07\x1B[0m", "\\x1b]0;title\\x07"},
      {"\xC2\x9B" "31m", "\\u009b31m", "\\u009b31m"},
      {"\x1B[0m\x1B\x1B[0m", "\x1B[0m\\x1b\x1B[0m", "\\x1b"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConsoleLineText(c.line, true), c.onTerminal) << c.onTerminal;
    EXPECT_EQ(ConsoleLineText(c.line, false), c.elsewhere) << c.elsewhere;
  }
}

TEST(TerminalText, PrintFormatsThenEscapes) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  PrintTerminal(file, "%s: %d\n", "model \x1B[31mred", 7);
  WriteTerminal(file, std::string("raw\x1B", 4));
  std::rewind(file);
  char buffer[128] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  EXPECT_EQ(std::string(buffer, n), "model \\x1b[31mred: 7\nraw\\x1b");
}

TEST(TerminalText, OneLineValuesEscapeLineFeedsAndTabsToo) {
  EXPECT_EQ(TerminalLine("/tmp/two\nlines\tand \x1B[2J"), "/tmp/two\\x0alines\\x09and \\x1b[2J");
  EXPECT_EQ(TerminalLine("caf\xC3\xA9"), "caf\xC3\xA9");
}

} // namespace
