// The text of the host's settings.json: its entries found without parsing
// them, and a file made of entry texts.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Nesting deeper than this (the file's own object is the first level) makes
// the whole file unreadable. The host writes two levels; the JSON library's
// dump, copy and comparison recurse once per level, so a deeper file would
// end the program with a stack overflow.
constexpr std::size_t kSettingsNestingLimit = 64;

struct SettingsEntryText {
  std::string_view key;   // as written, quotes and escapes included
  std::string_view value; // as written, without the blanks around it
};

// Splits the text of a JSON object into its members in one forward pass,
// without recursion. Keys and values are delimited, not checked: the caller
// parses each. Throws std::runtime_error when the text is no object, is
// nested deeper than kSettingsNestingLimit, or holds more than blanks
// around its members.
std::vector<SettingsEntryText> SplitSettingsText(std::string_view text);

// The file text of the entries (key -> value as JSON text), in key order,
// each value written as given: its bytes are not re-indented.
std::string JoinSettingsText(const std::map<std::string, std::string>& entries);

} // namespace host
