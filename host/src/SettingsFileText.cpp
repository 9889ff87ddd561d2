#include "SettingsFileText.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace host {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

[[noreturn]] void Fail(const std::string& what, size_t at) {
  throw std::runtime_error(what + " at byte " + std::to_string(at));
}

// Just past the closing quote of the string whose opening quote is at `at`.
size_t StringEnd(std::string_view text, size_t at) {
  const size_t start = at;
  for (++at; at < text.size(); ++at) {
    if (text[at] == '\\')
      ++at; // the escaped character cannot end the string
    else if (text[at] == '"')
      return at + 1;
  }
  Fail("the string is not closed", start);
}

// The end of the value that starts at `at`: the first ',', '}' or ']' outside
// its own strings and brackets. Mismatched brackets inside it are left to
// the parser of the value.
size_t ValueEnd(std::string_view text, size_t at) {
  size_t depth = 0; // the file's object is one level more
  for (; at < text.size(); ++at) {
    switch (text[at]) {
    case '"':
      at = StringEnd(text, at) - 1;
      break;
    case '[':
    case '{':
      if (1 + ++depth > kSettingsNestingLimit)
        Fail("nested more than " + std::to_string(kSettingsNestingLimit) + " levels deep", at);
      break;
    case ']':
    case '}':
      if (depth == 0) return at;
      --depth;
      break;
    case ',':
      if (depth == 0) return at;
      break;
    default:
      break;
    }
  }
  Fail("the object is not closed", at);
}

} // namespace

std::vector<SettingsEntryText> SplitSettingsText(std::string_view text) {
  // A byte order mark that an editor put first, as the JSON library skips it.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  size_t at = SkipBlanks(text, text.substr(0, 3) == kByteOrderMark ? 3 : 0);
  if (at == text.size() || text[at] != '{') throw std::runtime_error("the settings are not a JSON object");
  std::vector<SettingsEntryText> entries;
  at = SkipBlanks(text, at + 1);
  if (at < text.size() && text[at] == '}') {
    ++at;
  } else {
    for (;;) {
      if (at == text.size() || text[at] != '"') Fail("a key was expected", at);
      const size_t keyEnd = StringEnd(text, at);
      const std::string_view key = text.substr(at, keyEnd - at);
      at = SkipBlanks(text, keyEnd);
      if (at == text.size() || text[at] != ':') Fail("':' was expected", at);
      const size_t start = SkipBlanks(text, at + 1);
      const size_t end = ValueEnd(text, start);
      size_t last = end;
      while (last > start && IsBlank(text[last - 1])) --last;
      entries.push_back({key, text.substr(start, last - start)});
      if (text[end] == ']') Fail("']' closes no array", end);
      at = SkipBlanks(text, end + 1);
      if (text[end] == '}') break;
    }
  }
  at = SkipBlanks(text, at);
  if (at != text.size()) Fail("text follows the settings object", at);
  return entries;
}

std::string JoinSettingsText(const std::map<std::string, std::string>& entries) {
  if (entries.empty()) return "{}";
  std::string text = "{";
  const char* separator = "\n  ";
  for (const auto& [key, value] : entries) {
    text += separator;
    text += nlohmann::json(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += ": ";
    text += value;
    separator = ",\n  ";
  }
  text += "\n}";
  return text;
}

} // namespace host
