/*
 * Builds the console start-up banner as lines with 24-bit ANSI foreground colour escapes. Glyphs
 * maps each letter to five rows of five characters. GlyphRow joins row n of every letter of the
 * word with single spaces, colouring the first two letters purple and the rest light blue, and
 * frames the row with star-field text. StarField emits a colour code only where characters switch
 * between stars and non-stars, and closes each piece with a reset.
 */
#include "interface/QuorvelStartupBanner.h"

#include <array>
#include <map>

namespace pcl {

namespace {

const char* const Gold = "\x1b[38;2;255;220;100m";
const char* const SteelBlue = "\x1b[38;2;100;140;180m";
const char* const Purple = "\x1b[38;2;180;100;255m";
const char* const LightBlue = "\x1b[38;2;150;200;255m";
const char* const Reset = "\x1b[0m";

// Five rows of five characters per letter: "#" for ink.
const std::map<char, std::array<const char*, 5>>& Glyphs() {
  static const std::map<char, std::array<const char*, 5>> glyphs = {
    {'Q', {" ### ", "#   #", "# # #", "#  # ", " ## #"}},
    {'U', {"#   #", "#   #", "#   #", "#   #", " ### "}},
    {'O', {" ### ", "#   #", "#   #", "#   #", " ### "}},
    {'R', {"#### ", "#   #", "#### ", "#  # ", "#   #"}},
    {'V', {"#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'E', {"#####", "#    ", "#### ", "#    ", "#####"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#####"}},
  };
  return glyphs;
}

// Star-field text: "*" and "+" gold, blanks and "." steel blue.
IsoString StarField(const char* text) {
  IsoString line = SteelBlue;
  bool gold = false;
  // The text starts in steel blue. "  * " gives steel blue, two blanks, then gold and "*", then
  // steel blue and a blank, then the reset.
  for (const char* p = text; *p != '\0'; ++p) {
    const bool star = *p == '*' || *p == '+';
    if (star != gold) {
      line += star ? Gold : SteelBlue;
      gold = star;
    }
    line += *p;
  }
  line += Reset;
  return line;
}

IsoString GlyphRow(int row) {
  static const char word[] = "QUORVEL";
  IsoString line = StarField(row == 2 ? "  * " : "    ");
  for (int i = 0; word[i] != '\0'; ++i) {
    if (i > 0) line += ' ';
    auto glyph = Glyphs().find(word[i]);
    line += i < 2 ? Purple : LightBlue;
    // A letter missing from Glyphs becomes five blanks, so the row keeps its width.
    line += glyph != Glyphs().end() ? glyph->second[row] : "     ";
    line += Reset;
  }
  // Only rows 1 and 2 carry an extra star; the other rows end with an empty star field, which adds
  // just colour codes.
  line += row == 1 ? StarField("   *") : StarField("");
  return line;
}

} // namespace

Array<String> QuorvelStartupBannerLines() {
  Array<String> lines;
  lines.push_back(String());
  lines.push_back(String(StarField("      *  .       .   +     .      *")));
  for (int row = 0; row < 5; ++row) lines.push_back(String(GlyphRow(row)));
  lines.push_back(String(StarField("       .   *   .   .    +     *      .")));
  lines.push_back(String());
  return lines;
}

} // namespace pcl
