/*
 * Implements the pre-parse depth check as one scan over the bytes that tracks whether it is inside
 * a string and how many brackets are open.
 */
#include <llm/JsonNesting.h>

namespace llm {

const char* const kReplyNestedTooDeeplyMessage = "The provider's reply is nested too deeply.";

bool JsonNestingExceeds(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool inString = false;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i; // the escaped character cannot end the string
      else if (c == '"')
        inString = false;
      continue;
    }
    switch (c) {
    case '"':
      inString = true;
      break;
    case '[':
    case '{':
      // Returns at the first bracket past the limit, so the rest of the text is never read; with
      // limit 2, "[[[" stops at the third bracket.
      if (++depth > limit) return true;
      break;
    case ']':
    case '}':
      if (depth > 0) --depth;
      break;
    default:
      break;
    }
  }
  return false;
}

} // namespace llm
