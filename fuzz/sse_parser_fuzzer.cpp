// Fuzz target for the server-sent-events parser. The first byte seeds the
// chunk sizes; the rest is the stream. Whatever the bytes, the parser must
// give the same outcome fed whole, in the seeded chunks and one byte at a
// time; the deltas taken after each chunk must be whole UTF-8 and add up to
// the assembled content; and the content must be valid UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <llm/SSEStreamParser.h>

#include "../tests/support/SSEOutcome.h"
#include "FuzzRequire.h"

namespace {

using qvltest::SSEOutcome;

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    const uint32_t minimum = n == 1 ? 0x80 : n == 2 ? 0x800 : 0x10000;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// Feeds `stream` in chunks whose sizes come from `nextSize`.
template <class NextSize>
SSEOutcome Parse(std::string_view stream, NextSize nextSize) {
  llm::SSEStreamParser parser;
  std::string deltas;
  size_t at = 0;
  while (at < stream.size()) {
    const size_t n = std::min(nextSize(), stream.size() - at);
    parser.Feed(stream.data() + at, n);
    at += n;
    const std::string delta = parser.TakeDelta();
    Require(llm::Utf8CompletePrefixLength(delta) == delta.size(), "a delta ends inside a UTF-8 sequence");
    deltas += delta;
  }
  return qvltest::ReadOutcome(parser, std::move(deltas));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint32_t seed = data[0];
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  const SSEOutcome whole = Parse(stream, [&] { return stream.size(); });
  Require(whole.deltas == whole.content, "deltas do not add up to the content");
  Require(IsValidUtf8(whole.content), "content is not valid UTF-8");
  Require(!(whole.complete && whole.hasError), "complete and in error at once");
  Require(whole.dataEvents <= whole.events, "more data events than events");
  Require(whole.hasError || whole.errorMessage.empty(), "error text without error");

  const SSEOutcome seeded = Parse(stream, [&] {
    seed = seed * 1103515245u + 12345u;
    return size_t((seed >> 16) % 97) + 1;
  });
  Require(seeded == whole, "chunked result differs from the whole result");

  if (stream.size() <= 8192) {
    const SSEOutcome bytes = Parse(stream, [] { return size_t(1); });
    Require(bytes == whole, "byte-by-byte result differs from the whole result");
  }
  return 0;
}
