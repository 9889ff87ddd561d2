// The nesting check every provider reply passes before it is parsed. The
// JSON library copies, compares and serialises a document recursively, so a
// reply nested deeply enough would exhaust a worker's stack; replies nested
// beyond a fixed depth are therefore refused unparsed. Even a bounded depth
// makes pretty-printing cost depth times size, so the copy kept of an
// accepted reply is indented only within a size bound and otherwise is the
// bytes received (requests/QuorvelResponseCopy.h).
#pragma once
#include <cstddef>
#include <string_view>

namespace llm {

// The deepest nesting of arrays and objects accepted in a provider's reply;
// real replies stay below ten.
constexpr size_t kMaxReplyNesting = 256;

// The error for a reply refused by the check.
extern const char* const kReplyNestedTooDeeplyMessage;

// Whether `text`, read as JSON, has more than `limit` arrays and objects open
// at once. Brackets inside strings (escapes honoured) do not count, and a
// closing bracket at depth 0 is ignored, so for any text the count bounds
// the depth that a parser reaches before it stops. One pass, no recursion,
// no allocation; any thread.
bool JsonNestingExceeds(std::string_view text, size_t limit = kMaxReplyNesting);

} // namespace llm
