// Texts from files quoted in the host program's messages: a key, a link's
// target, a library's reason. Any of them can hold control characters or be
// megabytes long, so messages quote them printable and cut.
#pragma once
#include <cstddef>
#include <string>

namespace host {

// Control characters written as "\xNN".
std::string Printable(const std::string& text);

// The text's first `bytes` bytes, less a UTF-8 character the cut would split.
std::string CutForMessage(const std::string& text, std::size_t bytes);

// A key of a file, cut after 80 bytes with its length added; printable.
std::string KeyForMessage(const std::string& key);

// A reason as a library gives it, cut after 500 bytes with "..." added: the
// JSON library's errors quote the token read so far, which can be a whole
// value.
std::string ReasonForMessage(const std::string& reason);

} // namespace host
